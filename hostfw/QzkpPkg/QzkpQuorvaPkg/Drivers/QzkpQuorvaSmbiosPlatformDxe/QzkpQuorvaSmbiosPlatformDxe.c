/** @file
  SMBIOS platform driver: at ready-to-boot adds the node's records, in the
  order of the handler table, stopping the series at the first failure.
**/
#include <Uefi.h>
#include <Guid/EventGroup.h>
#include <Library/ArmLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include "QzkpQuorvaSmbiosPlatformDxe.h"

#define CORE_USABLE  4

// The three globals are filled by the ready-to-boot function before the first handler runs;
// handlers take no parameters and depend on them.
EFI_SMBIOS_PROTOCOL  *mSmbios;
UINT8                mNodeNumber;
UINT32               mUsableCores;

// ---- helpers --------------------------------------------------------------------------

VOID SmbiosPut16 (OUT UINT8 *F, IN UINTN Offset, IN UINT16 Value) { CopyMem (F + Offset, &Value, 2); }
// The three Put helpers copy bytes because many record fields lie at odd offsets, such as 5 or 15,
// where a direct store would be misaligned.
VOID SmbiosPut32 (OUT UINT8 *F, IN UINTN Offset, IN UINT32 Value) { CopyMem (F + Offset, &Value, 4); }
VOID SmbiosPut64 (OUT UINT8 *F, IN UINTN Offset, IN UINT64 Value) { CopyMem (F + Offset, &Value, 8); }

// Builds the record as SMBIOS lays it out: the formatted area, then the NUL-terminated strings,
// then one more NUL. Length must equal the length byte Formatted[1], which tells readers where the
// strings begin. Strings must not be empty, since an empty one would end the set early; hence the
// "-" placeholders that are replaced later.
EFI_STATUS
SmbiosAddRecord (
  IN  UINT8               *Formatted,
  IN  UINTN               Length,
  IN  CONST CHAR8 *CONST  *Strings,
  IN  UINTN               StringCount,
  OUT EFI_SMBIOS_HANDLE   *Handle
  )
{
  // The extra byte is the NUL that closes the string-set. The port connector record needs 9 + 1 +
  // 5 = 15 bytes with "MLAN"; a record of 11 bytes without strings needs 11 + 1 + 1 = 13.
  UINTN       Size = Length + 1;
  UINT8       *Record;
  UINTN       Pos;
  EFI_STATUS  Status;

  if (mSmbios == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN Index = 0; Index < StringCount; Index++) {
    Size += AsciiStrLen (Strings[Index]) + 1;
  }

  Size  += (StringCount == 0) ? 1 : 0;   // an empty string-set is two NULs
  // The zeroed buffer supplies all terminators, as the loop below copies only the characters and
  // steps over one byte after each string.
  Record = AllocateZeroPool (Size);
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (Record, Formatted, Length);
  Pos = Length;
  for (UINTN Index = 0; Index < StringCount; Index++) {
    CopyMem (Record + Pos, Strings[Index], AsciiStrLen (Strings[Index]));
    Pos += AsciiStrLen (Strings[Index]) + 1;
  }

  // Bytes 2 and 3 of the formatted area are the wanted handle: 0x01, 0x10 asks for 0x1001. The
  // value 0xFFFE lets the protocol choose a free one; Add stores the handle it used in Handle,
  // which callers need for later string updates.
  CopyMem (Handle, Formatted + 2, sizeof (*Handle));
  Status = mSmbios->Add (mSmbios, NULL, Handle, (EFI_SMBIOS_TABLE_HEADER *)Record);
  FreePool (Record);
  return Status;
}

EFI_STATUS
SmbiosSetString (
  IN EFI_SMBIOS_HANDLE  Handle,
  IN UINTN              StringNumber,
  IN CONST CHAR8        *String
  )
{
  // Text that is missing from the hardware data leaves the placeholder in the record and counts as
  // success, so the series goes on.
  if ((String == NULL) || (String[0] == '\0')) {
    return EFI_SUCCESS;
  }

  // The string number counts from 1, as in the record itself. The protocol takes the handle and
  // the number by address.
  return mSmbios->UpdateString (mSmbios, &Handle, &StringNumber, (CHAR8 *)String);
}

EFI_STATUS
SmbiosSetStrings (
  IN EFI_SMBIOS_HANDLE          Handle,
  IN CONST SMBIOS_STRING_VALUE  *Values,
  IN UINTN                      Count
  )
{
  EFI_STATUS  Status = EFI_SUCCESS;

  // Stops at the first failing update; strings replaced before it stay replaced.
  for (UINTN Index = 0; Index < Count && !EFI_ERROR (Status); Index++) {
    Status = SmbiosSetString (Handle, Values[Index].Number, Values[Index].Text);
  }

  return Status;
}

// Buffer must have room for Length + 1 bytes: a field that fills its whole width has no terminator
// of its own, so one is added. Callers use 17 bytes for 16 and 49 for 48.
VOID
SmbiosHwdString (
  IN  UINT32  Type,
  IN  UINTN   Offset,
  IN  UINTN   Length,
  OUT CHAR8   *Buffer
  )
{
  HwdReadBuffer (Type, Offset, Length, Buffer);
  Buffer[Length] = '\0';
}

// ---- type 0: BIOS -----------------------------------------------------------------------

STATIC CONST CHAR8 *CONST  mType0Strings[] = { "-", "-", "Jan 13 2022" };

STATIC EFI_STATUS
InstallType00BiosInfo (
  VOID
  )
{
  UINT8              F[26] = { 0, 26, 0xFE, 0xFF, 1, 2, 0, 0, 3, 0x3F };
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Version[16];

  SmbiosPut64 (F, 10, (1U << 7) | (1U << 16) | (1U << 28));   // PCI, selectable boot, ACPI
  F[18] = 0x01;
  F[19] = 0x08;
  F[20] = 1;
  // Major and minor release as numbers; they repeat the 1 and 9 of the version string built below,
  // so both places must change together.
  F[21] = 9;
  F[22] = HwdRead8 (HWD_TYPE_NODE, 240);
  // Offsets 22 and 23 are the release of the embedded controller firmware, which is read from the
  // hardware data and not fixed here.
  F[23] = HwdRead8 (HWD_TYPE_NODE, 241);
  Status = SmbiosAddRecord (F, sizeof (F), mType0Strings, ARRAY_SIZE (mType0Strings), &Handle);
  if (!EFI_ERROR (Status)) {
    Status = SmbiosSetString (Handle, 1, "MIRKANO");
  }

  if (!EFI_ERROR (Status)) {
    AsciiSPrint (Version, sizeof (Version), "%d.%d.%d", 1, 9, 0);
    Status = SmbiosSetString (Handle, 2, Version);
  }

  return Status;
}

// ---- type 2: baseboard, type 3: chassis ------------------------------------------------------

STATIC CONST CHAR8 *CONST  mDashStrings[] = { "-", "-", "-", "-", "-", "-" };

STATIC EFI_STATUS
InstallType02Baseboard (
  VOID
  )
{
  UINT8              F[49] = { 2, 49, 0x01, 0x10, 1, 2, 3, 4, 5, 0x0D, 6 };
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Manufacturer[17];
  CHAR8              Product[17];
  CHAR8              Serial[17];
  CHAR8              Version[49];
  CHAR8              Location[8];

  // Handle of the chassis record, which InstallType03Chassis adds with the same fixed number.
  SmbiosPut16 (F, 11, 0x1000);
  F[13] = 0x0A;
  // The 17 contained handles run from 0x2000 to 0x2010 and fill offsets 15 to 48, exactly up to
  // the record length of 49. In this range lie the processor (0x2000), the caches (0x2001 to
  // 0x2003), the port connector (0x200C) and the IPMI device (0x200F). Another entry needs a
  // longer array, length byte and count.
  F[14] = 17;
  for (UINT16 Index = 0; Index < 17; Index++) {
    SmbiosPut16 (F, 15 + 2 * Index, (UINT16)(0x2000 + Index));
  }

  Status = SmbiosAddRecord (F, sizeof (F), mDashStrings, 6, &Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  SmbiosHwdString (HWD_TYPE_NODE, 32, 16, Manufacturer);
  SmbiosHwdString (HWD_TYPE_NODE, 48, 16, Product);
  SmbiosHwdString (HWD_TYPE_NODE, 80, 48, Version);
  SmbiosHwdString (HWD_TYPE_NODE, 64, 16, Serial);
  AsciiSPrint (Location, sizeof (Location), "%d", mNodeNumber);
  // Number 5, the asset tag, is not in the list and keeps its placeholder.
  SMBIOS_STRING_VALUE Values[] = {
    { 1, Manufacturer }, { 2, Product }, { 3, Version }, { 4, Serial }, { 6, Location }
  };
  return SmbiosSetStrings (Handle, Values, ARRAY_SIZE (Values));
}

STATIC EFI_STATUS
InstallType03Chassis (
  VOID
  )
{
  UINT8              F[25] = { 3, 25, 0x00, 0x10, 1, 0x11, 2, 3, 4, 2, 2, 2, 2 };
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Text[17];

  F[19] = 1;       // one contained element of 3 bytes
  F[20] = 3;
  F[21] = 0x0A;
  F[22] = 10;
  F[23] = 10;
  // The SKU string number follows the contained elements, so its offset depends on them: 21 + 1 *
  // 3 = 24.
  F[24] = 5;
  Status = SmbiosAddRecord (F, sizeof (F), mDashStrings, 5, &Handle);
  if (!EFI_ERROR (Status)) {
    // The same hardware data field also supplies the text of the OEM strings record.
    SmbiosHwdString (HWD_TYPE_NODE, 224, 16, Text);
    Status = SmbiosSetString (Handle, 1, Text);
  }

  return Status;
}

// ---- type 4: processor, type 7: caches -------------------------------------------------------

STATIC EFI_STATUS
InstallType04Processor (
  VOID
  )
{
  UINT8              F[48] = { 4, 48, 0x00, 0x20, 1, 3, 0xFE, 2 };
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  UINT32             Midr = (UINT32)ArmReadMidr ();
  CHAR8              Socket[8];
  CHAR8              Version[9];
  CHAR8              Part[17];

  // The processor id field is 8 bytes wide; the 32-bit MIDR fills the lower half and the upper
  // half becomes zero.
  SmbiosPut64 (F, 8, Midr);
  F[16] = 3;
  F[17] = 0x80;
  SmbiosPut16 (F, 20, HwdRead16 (HWD_TYPE_PE, 82));
  SmbiosPut16 (F, 22, HwdRead16 (HWD_TYPE_PE, 80));
  F[24] = 0x41;
  F[25] = 1;
  // Links to the cache records by their fixed handles: 0x2001 is the L1 instruction cache and
  // 0x2003 the L2 cache. 0xFFFF states that there is no L3 record.
  SmbiosPut16 (F, 26, 0x2001);
  SmbiosPut16 (F, 28, 0x2003);
  SmbiosPut16 (F, 30, 0xFFFF);
  F[32] = 4;
  F[33] = 5;
  F[34] = 6;
  // Core count, enabled cores and threads get the same number, one thread per core. The 16-bit
  // fields at offsets 42 to 46 repeat them; at most 52 cores are counted, so the byte fields
  // cannot overflow.
  F[35] = (UINT8)mUsableCores;
  F[36] = (UINT8)mUsableCores;
  F[37] = (UINT8)mUsableCores;
  SmbiosPut16 (F, 38, 0x00AC);
  // The family byte at offset 6 is 0xFE, which refers readers to this 16-bit field, as the ARMv8
  // value does not fit in a byte.
  SmbiosPut16 (F, 40, 0x0101);
  SmbiosPut16 (F, 42, (UINT16)mUsableCores);
  SmbiosPut16 (F, 44, (UINT16)mUsableCores);
  SmbiosPut16 (F, 46, (UINT16)mUsableCores);
  Status = SmbiosAddRecord (F, sizeof (F), mDashStrings, 6, &Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Only the lowest bit of the node number matters: nodes 0 and 2 are "CPU0", nodes 1 and 3 are
  // "CPU1".
  AsciiSPrint (Socket, sizeof (Socket), "CPU%a", ((mNodeNumber & 1) != 0) ? "1" : "0");
  AsciiSPrint (Version, sizeof (Version), "%08x", Midr);
  SmbiosHwdString (HWD_TYPE_PE, 64, 16, Part);
  SMBIOS_STRING_VALUE Values[] = { { 1, Socket }, { 3, Version }, { 2, "MIRKANO" }, { 6, Part } };
  return SmbiosSetStrings (Handle, Values, ARRAY_SIZE (Values));
}

STATIC CONST CHAR8 *CONST  mCacheStrings[] = { "L1I Cache", "L1D Cache", "L2 Cache" };

STATIC EFI_STATUS
InstallType07Caches (
  VOID
  )
{
  // The low three bits of Configuration are the cache level minus one, so 0x0180 is an L1 and
  // 0x0181 an L2 cache; bit 7 marks the cache as enabled. The handles must match those in the
  // processor record.
  STATIC CONST struct {
    UINT16  Handle;
    UINT16  Configuration;
    UINT8   Ecc;
    UINT8   CacheType;
    UINT8   Associativity;
  } Caches[] = {
    { 0x2001, 0x0280, 4, 3, 5 },
    { 0x2002, 0x0180, 5, 4, 5 },
    { 0x2003, 0x0181, 5, 5, 8 },
  };

  for (UINTN Index = 0; Index < ARRAY_SIZE (Caches); Index++) {
    UINT8              F[27] = { 7, 27 };
    // Each usable core adds 64 KiB to each L1 cache, so the core count is already the size in
    // units; the shared L2 is 512 * 64 KiB = 32 MiB.
    UINT32             Size  = (Index < 2) ? mUsableCores : 512;   // 64 KiB units
    EFI_SMBIOS_HANDLE  Handle;
    EFI_STATUS         Status;

    SmbiosPut16 (F, 2, Caches[Index].Handle);
    // Every cache record carries all three names, and this number selects its own: index 2 gives
    // string 3, "L2 Cache".
    F[4] = (UINT8)(Index + 1);
    SmbiosPut16 (F, 5, Caches[Index].Configuration);
    // Bit 15 says that the size is in 64 KiB units instead of 1 KiB: 48 cores give 0x8030, which
    // is 3 MiB.
    SmbiosPut16 (F, 7, (UINT16)(Size | 0x8000));
    SmbiosPut16 (F, 9, (UINT16)(Size | 0x8000));
    SmbiosPut16 (F, 11, 2);
    SmbiosPut16 (F, 13, 2);
    F[16] = Caches[Index].Ecc;
    F[17] = Caches[Index].CacheType;
    F[18] = Caches[Index].Associativity;
    // The 32-bit size fields use bit 31 for the same unit flag.
    SmbiosPut32 (F, 19, Size | 0x80000000);
    SmbiosPut32 (F, 23, Size | 0x80000000);
    Status = SmbiosAddRecord (F, sizeof (F), mCacheStrings, ARRAY_SIZE (mCacheStrings), &Handle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return EFI_SUCCESS;
}

// ---- types 8, 11, 13, 32, 38, 41 -------------------------------------------------------------

STATIC EFI_STATUS
InstallType08PortConnector (
  VOID
  )
{
  STATIC CONST CHAR8 *CONST  Strings[] = { "MLAN" };
  // Both the internal and the external designator refer to string 1, so one name serves the two.
  UINT8                      F[9]      = { 8, 9, 0x0C, 0x20, 1, 0x0B, 1, 0x0B, 0x1F };
  EFI_SMBIOS_HANDLE          Handle;

  return SmbiosAddRecord (F, sizeof (F), Strings, 1, &Handle);
}

STATIC EFI_STATUS
InstallType11OemStrings (
  VOID
  )
{
  UINT8              F[5] = { 11, 5, 0xFE, 0xFF, 1 };
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Text[17];

  Status = SmbiosAddRecord (F, sizeof (F), mDashStrings, 1, &Handle);
  if (!EFI_ERROR (Status)) {
    SmbiosHwdString (HWD_TYPE_NODE, 224, 16, Text);
    Status = SmbiosSetString (Handle, 1, Text);
  }

  return Status;
}

STATIC EFI_STATUS
InstallType13BiosLanguage (
  VOID
  )
{
  STATIC CONST CHAR8 *CONST  Strings[] = { "en|US|iso8859-1" };
  UINT8                      F[22]     = { 13, 22, 0xFE, 0xFF, 1, 1 };
  EFI_SMBIOS_HANDLE          Handle;

  // Number of the string that is the current language; it must not exceed the count of strings
  // passed below.
  F[21] = 1;
  return SmbiosAddRecord (F, sizeof (F), Strings, 1, &Handle);
}

STATIC EFI_STATUS
InstallType32BootInfo (
  VOID
  )
{
  // The bytes after the header stay zero, and a boot status of 0 means that no error was detected.
  UINT8              F[11] = { 32, 11, 0xFE, 0xFF };
  EFI_SMBIOS_HANDLE  Handle;

  return SmbiosAddRecord (F, sizeof (F), NULL, 0, &Handle);
}

STATIC EFI_STATUS
InstallType38IpmiDevice (
  VOID
  )
{
  UINT8              F[18] = { 38, 18, 0x0F, 0x20, 1, 0x20, 0, 0xFF };
  EFI_SMBIOS_HANDLE  Handle;

  // Bit 0 of the base address is clear, which marks the interface as memory-mapped rather than in
  // I/O space.
  SmbiosPut64 (F, 8, 0x1C070000);
  // The top two bits, 01, state that the interface registers lie 4 bytes apart; bit 3 says that
  // the interrupt details are given, including the number that follows.
  F[16] = 0x4A;
  F[17] = 0x29;
  return SmbiosAddRecord (F, sizeof (F), NULL, 0, &Handle);
}

STATIC EFI_STATUS
InstallType41OnboardDevice (
  VOID
  )
{
  UINT8              F[11] = { 41, 11, 0x10, 0x20, 1, 0x85, 1 };
  PciBusInfo         *Info = GetPciBusInfoByIndex (PCI_DEV_GBE);
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Text[16];

  if ((Info == NULL) || !Info->Valid) {
    return EFI_SUCCESS;     // no network controller, no record
  }

  // The bus number results from enumeration and so cannot be a constant; the segment, device and
  // function fields stay 0.
  F[9]   = Info->Bus;
  Status = SmbiosAddRecord (F, sizeof (F), mDashStrings, 1, &Handle);
  if (!EFI_ERROR (Status)) {
    // Gives "GBE#10" on odd nodes and "GBE#00" on even ones.
    AsciiSPrint (Text, sizeof (Text), "GBE#%02d", ((mNodeNumber & 1) != 0) ? 10 : 0);
    Status = SmbiosSetString (Handle, 1, Text);
  }

  return Status;
}

// ---- the series ------------------------------------------------------------------------------

typedef EFI_STATUS (*SMBIOS_HANDLER)(VOID);

// Records name each other by fixed handles, so the baseboard may list processor and cache records
// that are added after it. A new handler needs a free slot in this table.
STATIC CONST SMBIOS_HANDLER  mHandlers[QZKP_SMBIOS_HANDLER_SLOTS] = {
  InstallType00BiosInfo,
  InstallType01SystemInfo,
  InstallType02Baseboard,
  InstallType03Chassis,
  InstallType04Processor,
  InstallType07Caches,
  InstallType08PortConnector,
  InstallType09SystemSlots,
  InstallType11OemStrings,
  InstallType13BiosLanguage,
  InstallMemoryTables,
  InstallType32BootInfo,
  InstallType38IpmiDevice,
  InstallType41OnboardDevice,
  NULL
};

VOID
EFIAPI
QzkpQuorvaInstallSmbiosTablesEventFunction (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS  Status;

  (VOID)Event;
  (VOID)Context;
  // Has to succeed before anything else, as every handler adds its record through mSmbios.
  Status = gBS->LocateProtocol (&gEfiSmbiosProtocolGuid, NULL, (VOID **)&mSmbios);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Could not locate SMBIOS protocol.  %r\n", Status));
    return;
  }

  mNodeNumber  = HwdRead8 (HWD_TYPE_NODE, HWD_NODE_NUMBER);
  mUsableCores = 0;
  for (UINTN Index = 0; Index < 52; Index++) {
    // The comparison yields 1 or 0, so the sum is the number of the 52 state bytes that equal
    // CORE_USABLE.
    mUsableCores += (HwdRead8 (HWD_TYPE_PE, Index) == CORE_USABLE);
  }

  for (UINTN Index = 0; Index < QZKP_SMBIOS_HANDLER_SLOTS; Index++) {
    if (mHandlers[Index] == NULL) {
      // An empty slot is skipped rather than taken as the end, so slots in the middle of the table
      // may be NULL.
      continue;
    }

    Status = mHandlers[Index] ();
    if (EFI_ERROR (Status)) {
      // The index is the slot in mHandlers, not the SMBIOS type: 5 means the type 7 cache records.
      // Records added before the failure remain.
      DEBUG ((DEBUG_ERROR, "Counld not install SMBIOS table.  Index=%d, ReturnStatus=%r\n", (UINT32)Index, Status));
      return;
    }
  }
}

EFI_STATUS
EFIAPI
QzkpQuorvaSmbiosPlatformDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_EVENT  Event;

  (VOID)ImageHandle;
  (VOID)SystemTable;
  // Only registers the function; the SMBIOS protocol is looked up when the event is signalled, so
  // it need not exist when this driver starts. The event is not closed, which keeps the
  // registration alive after the entry point returns.
  return gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, QzkpQuorvaInstallSmbiosTablesEventFunction, NULL,
                             &gEfiEventReadyToBootGuid, &Event);
}
