/** @file
  Library checks of the compute node on a plain virtual machine. The
  application plays the service processor's part first: it reserves the
  SRAM window and writes the bundled boot data (layout header, hardware
  description tables) there, then the libraries' constructors run and each
  check prints "PASS <name>" or "FAIL <name>: <what>" on the serial port.
  The last line is "LIBTEST RESULT: <passed> passed, <failed> failed".

  Boot scripts come from files of the boot disk named on the command line
  (startup.nsh): "QzkpQuorvaLibTest.efi <script> <kind> <number>" checks that
  the script chooses that kind and device number; kind 0 means the script is
  refused.
**/
#include <Uefi.h>
#include <Library/ArmPlatformLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/LoadedImage.h>
#include <HostEmu/SpBootData.h>
#include <UefiTarget.h>
#include "QzkpQuorvaBdsBootScript.h"
#include "QzkpQuorvaNvStorage.h"

// Runs a fixed series of library checks, then one boot script check for each triple on the command
// line, and turns the totals into the exit status. Each check reports through one function that
// counts and prints, so a failure does not stop the run. The checks share the SRAM window: those
// that rewrite it must put the default boot data back from the file-level copy, because later
// checks read it.
STATIC UINTN  mPassed;
STATIC UINTN  mFailed;

// What is printed only on failure. Several callers pass the text they actually produced, so the
// log shows the wrong value itself.
STATIC VOID
Check (IN CONST CHAR8 *Name, IN BOOLEAN Ok, IN CONST CHAR8 *What)
{
  if (Ok) {
    mPassed++;
    UefiTargetSerialPrint ("PASS %a\n", Name);
  } else {
    mFailed++;
    UefiTargetSerialPrint ("FAIL %a: %a\n", Name, What);
  }
}

// Reference copy of the default boot data, filled at the start of the run. Checks modify copies of
// it and use the original to restore the window.
STATIC HOST_EMU_SP_BOOT_DATA  mBoot;

STATIC VOID
CheckPrint (VOID)
{
  CHAR8   Ascii[64];
  CHAR16  Wide[64];

  // The double dash in the expected text is the separator followed by the sign of -5.
  AsciiSPrint (Ascii, sizeof (Ascii), "%a-%d-%x-%016lx", "node", -5, 0xBEEF, 0x1234ULL);
  Check ("print.ascii", AsciiStrCmp (Ascii, "node--5-beef-0000000000001234") == 0, Ascii);
  AsciiSPrint (Ascii, sizeof (Ascii), "%r", EFI_NOT_FOUND);
  Check ("print.status", AsciiStrCmp (Ascii, "Not Found") == 0, Ascii);
  // The size is given in bytes, not characters, so sizeof is right for the wide buffer.
  UnicodeSPrint (Wide, sizeof (Wide), L"%s=%d", L"cores", 52);
  Check ("print.unicode", StrCmp (Wide, L"cores=52") == 0, "unicode text differs");
}

STATIC VOID
CheckCoreNumbering (VOID)
{
  STATIC CONST struct {
    UINTN  MpId;
    // The expected position is bits 8 to 15 times 13 plus the low byte: 0x030C gives 3 x 13 + 12 =
    // 51. The last two cases carry higher bits that must not count, so 0x81000201 is still 2 x 13
    // + 1 = 27.
    UINTN  Position;
  } Cases[] = { { 0x0000, 0 }, { 0x0100, 13 }, { 0x030C, 51 }, { 0x000F, 15 }, { 0x81000201, 27 }, { 0x0001000C, 12 } };
  BOOLEAN  Ok = TRUE;

  for (UINTN Index = 0; Index < ARRAY_SIZE (Cases); Index++) {
    Ok = Ok && (GetCorePosition (Cases[Index].MpId) == Cases[Index].Position);
  }

  Check ("cores.position", Ok, "a core position differs");
  Check ("cores.primary", IsPrimaryCore (0x80000000) == 1 && IsPrimaryCore (0x0001) == 0 && IsPrimaryCore (0x0400) == 1,
         "primary core mask");
}

// Compares the library's memory list with rows of CMG number, first address and last address, the
// last one inclusive. Order matters, and each entry must be marked as system memory. The head
// returned by GetMemoryInfo only anchors the list and is not compared.
STATIC BOOLEAN
MemoryListIs (IN CONST UINT64 (*Expected)[3], IN UINTN Count)
{
  MEMORY_INFO_ENTRY  *Head = GetMemoryInfo ();
  LIST_ENTRY         *Link;
  UINTN              Index = 0;

  for (Link = GetFirstNode (&Head->Link); !IsNull (&Head->Link, Link); Link = GetNextNode (&Head->Link, Link), Index++) {
    MEMORY_INFO_ENTRY  *Entry = MEMORY_INFO_FROM_LINK (Link);

    // The index test comes first so that a list longer than expected fails before a row past the
    // end is read.
    if ((Index >= Count) || (Entry->CmgNum != Expected[Index][0]) || (Entry->MemBase != Expected[Index][1]) ||
        (Entry->MemBase + Entry->MemSize - 1 != Expected[Index][2]) || !Entry->IsSystem)
    {
      return FALSE;
    }
  }

  // Catches a list that is too short, which the loop alone would let through.
  return Index == Count;
}

STATIC VOID
CheckMemoryLists (VOID)
{
  STATIC CONST UINT64  Small[][3] = { { 0, 0x80000000, 0xBFFFFFFF } };
  // CMG 0's 8 GiB appear as three ranges of 4, 2 and 2 GiB, highest first. CMG 1 has one 8 GiB
  // range, CMG 2 is missing because its status is set to 0, and CMG 3 has the 2 GiB given to it
  // below.
  STATIC CONST UINT64  Full[][3]  = {
    { 0, 0x8100000000, 0x81FFFFFFFF }, { 0, 0x8000000000, 0x807FFFFFFF }, { 0, 0x80000000, 0xFFFFFFFF },
    { 1, 0x8800000000, 0x89FFFFFFFF }, { 3, 0x9800000000, 0x987FFFFFFF },
  };
  HOST_EMU_SP_BOOT_DATA  Data = mBoot;

  Data.CmgStatus[2] = 0;
  Data.CmgSize[3]   = 2ULL << 30;
  HostEmuSpWriteBootData (&Data);
  Check ("memory.full-node", MemoryListIs (Full, ARRAY_SIZE (Full)), "list of the full node differs");

  // The statuses of all CMGs are cleared before CMG 0 is turned on again, so sizes still set for
  // the others must not produce entries.
  SetMem (Data.CmgStatus, sizeof (Data.CmgStatus), 0);
  Data.CmgStatus[0] = 4;
  Data.CmgSize[0]   = 1ULL << 30;
  HostEmuSpWriteBootData (&Data);
  Check ("memory.small-cmg", MemoryListIs (Small, ARRAY_SIZE (Small)), "list of one small CMG differs");

  // Sizes stay as they were; status 3 alone has to be enough to leave a CMG out.
  SetMem (Data.CmgStatus, sizeof (Data.CmgStatus), 3);
  HostEmuSpWriteBootData (&Data);
  Check ("memory.none", IsListEmpty (&GetMemoryInfo ()->Link), "list not empty without a CMG");
  // Each write clears the whole window, so the default data goes back before the trace check uses
  // the log area.
  HostEmuSpWriteBootData (&mBoot);
}

STATIC VOID
CheckHardwareDescription (VOID)
{
  // One byte more than the six read below, so the text is terminated for the comparison.
  CHAR8  Oem[7] = { 0 };

  Check ("hwd.sizes", HwdGetTableSize (HWD_TYPE_HEADER) == 128 && HwdGetTableSize (HWD_TYPE_NODE) == 256 &&
         HwdGetTableSize (HWD_TYPE_INTERCONNECT) == 128, "table sizes");
  Check ("hwd.node", HwdRead8 (HWD_TYPE_NODE, HWD_NODE_NUMBER) == 5 && HwdRead8 (HWD_TYPE_NODE, HWD_NODE_TYPE) == 1,
         "node number or type");
  Check ("hwd.memory", HwdRead64 (HWD_TYPE_MEMORY, HWD_MEM_CMG_SIZE (1)) == (8ULL << 30), "CMG 1 size");
  HwdReadBuffer (HWD_TYPE_NODE, 194, 6, Oem);
  Check ("hwd.oem", AsciiStrCmp (Oem, "QZKPQV") == 0, Oem);
  // The default boot data leaves the job memory size at zero.
  Check ("hwd.job-memory", !HwdIsJobMemoryEnabled (), "job memory enabled");
}

STATIC VOID
CheckTraceRing (VOID)
{
  UINT32         Before = 0;
  UINT32         After  = 0;
  EFI_STATUS     First;
  EFI_STATUS     Second;
  TraceLogEntry  Entry;

  // Taking the index advances it, as each written entry does.
  QzkpGetTraceEntryIndex (&Before);
  First  = QzkpRegisterTrace (EFI_PROGRESS_CODE, 0x03058300, &gEfiCallerIdGuid, NULL);
  Second = QzkpRegisterTrace (EFI_PROGRESS_CODE, 0x03058301, &gEfiCallerIdGuid, NULL);
  QzkpGetTraceEntryIndex (&After);
  Check ("trace.ring", !EFI_ERROR (First) && !EFI_ERROR (Second) && After == Before + 3,
         "two entries did not take two places of the ring");
  // Reads the second entry straight from the window at Before + 2, so the check does not depend on
  // a library function for reading entries.
  SramReadBuffer (QzkpGetTraceLogAreaBaseAddress () + (Before + 2) * sizeof (Entry), sizeof (Entry), &Entry);
  Check ("trace.entry", Entry.Value == 0x03058301 && Entry.Version == 3 && CompareGuid (&Entry.CallerId, &gEfiCallerIdGuid),
         "the second entry differs");
  // A window offset: the internal log area of the layout.
  Check ("trace.area", QzkpGetTraceLogAreaSize () != 0 &&
         QzkpGetTraceLogAreaBaseAddress () + QzkpGetTraceLogAreaSize () <= QZKP_SRAM_SIZE,
         "trace area outside the window");
}

STATIC VOID
CheckNvStorage (VOID)
{
  // Fifteen characters and the NUL fill the 16 bytes exactly.
  STATIC CONST UINT8  Data[16] = "variable-store!";
  UINT8               Back[16] = { 0 };
  UINTN               Size     = sizeof (Data);
  EFI_STATUS          Status;

  // The driver's variables are set by hand here, and they must be in place before the protocol's
  // functions are called.
  mNvStorageBase      = NV_STORAGE_BASE;
  mNvStorageBlockSize = NV_STORAGE_BLOCK_SIZE;
  mNvStorageNumBlocks = NV_STORAGE_NUM_BLOCKS;
  // Begins with an erased store. The write below goes to block 1, so block 0 stays without a
  // header and the header check has to fail.
  SetMem ((VOID *)mNvStorageBase, NV_STORAGE_SIZE, NV_STORAGE_ERASED_BYTE);
  Status = mNvStorageFvbProtocol.Write (&mNvStorageFvbProtocol, 1, 0x20, &Size, (UINT8 *)Data);
  Check ("nv.write", !EFI_ERROR (Status) && Size == sizeof (Data), "write refused");
  // Size is both input and output, so it is set again before each call.
  Size   = sizeof (Back);
  Status = mNvStorageFvbProtocol.Read (&mNvStorageFvbProtocol, 1, 0x20, &Size, Back);
  Check ("nv.read", !EFI_ERROR (Status) && CompareMem (Back, Data, sizeof (Data)) == 0, "read back differs");
  Check ("nv.header", EFI_ERROR (ValidateVariableFvHeader (mNvStorageBase, NV_STORAGE_BLOCK_SIZE, NV_STORAGE_NUM_BLOCKS)),
         "an erased store passed as a variable store");
  Size   = sizeof (Data);
  // Blocks count from 0, which makes NV_STORAGE_NUM_BLOCKS the first one past the end.
  Status = mNvStorageFvbProtocol.Write (&mNvStorageFvbProtocol, NV_STORAGE_NUM_BLOCKS, 0, &Size, (UINT8 *)Data);
  Check ("nv.past-end", EFI_ERROR (Status), "a write past the last block was taken");
}

/// The node's secure firmware is not on a virtual machine: an OEM call is
/// reported as unsupported on the serial port (the runner checks the line)
/// and fails; it is never issued, so nothing traps or hangs.
STATIC VOID
CheckSecureMonitorCalls (VOID)
{
  UINT8  Request[2] = { 0xE0, 0x01 };
  UINT8  Response[8];

  Check ("smc.ipmi", EFI_ERROR (CallOemSmcIpmi (Request, sizeof (Request), NULL, 0, Response, sizeof (Response), NULL, 0)),
         "an IPMI call succeeded without a secure monitor");
}

/// One boot script of the disk: placed where the service processor puts it.
STATIC VOID
CheckBootScript (IN CONST CHAR16 *File, IN UINT32 Kind, IN UINT64 Number)
{
  // Loads the file, places its text in the window and asks the boot script parser for its choice.
  // A file that cannot be read counts as a failed check, so a missing script does not go
  // unnoticed.
  SramLayout  Layout;
  CHAR8       *Text;
  UINTN       Size;
  UINT32      Device = 0;
  UINT64      DeviceNum = BOOT_DEVICE_NUM_NONE;
  CHAR8       *Option = NULL;
  CHAR8       Name[64];
  EFI_STATUS  Status;

  AsciiSPrint (Name, sizeof (Name), "bootscript.%s", File);
  Status = UefiTargetReadFile (File, (VOID **)&Text, &Size);
  if (EFI_ERROR (Status)) {
    Check (Name, FALSE, "the file cannot be read");
    return;
  }

  SramGetLayout (&Layout);
  // Clears the full area first, otherwise the end of a longer earlier script would remain behind a
  // shorter one.
  SetMem ((VOID *)(UINTN)(QZKP_SRAM_BASE + Layout.HwdAreaOffset + QZKP_HWD_BOOT_SCRIPT), BOOT_SCRIPT_SIZE, 0);
  // Text beyond BOOT_SCRIPT_SIZE is cut off so that it cannot run into the data behind the script
  // area.
  SramWriteBuffer (Layout.HwdAreaOffset + QZKP_HWD_BOOT_SCRIPT, MIN (Size, BOOT_SCRIPT_SIZE), Text);
  FreePool (Text);
  Status = QzkpQuorvaBdsGetBootParameter (&Device, &DeviceNum, &Option);
  // The option string is allocated by the parser and has to be freed here; it stays NULL when
  // there is none.
  if (Option != NULL) {
    FreePool (Option);
  }

  // A refused script must give exactly EFI_NOT_FOUND and leave no device kind set. The number from
  // the command line is not compared in this case.
  if (Kind == BOOT_DEVICE_NONE) {
    Check (Name, Status == EFI_NOT_FOUND && Device == BOOT_DEVICE_NONE, "a damaged script was taken");
  } else {
    Check (Name, !EFI_ERROR (Status) && Device == Kind && DeviceNum == Number, "kind or number differs");
  }
}

/// The words of the command line after the image name.
STATIC UINTN
Arguments (OUT CHAR16 **Words, IN UINTN Max)
{
  // Splits the load options at spaces; quotes have no special meaning. For "t.efi a.txt 1 0" it
  // returns 4 words, the image name first. Without load options, or when memory runs out, it
  // returns 0 and the script checks are skipped.
  EFI_LOADED_IMAGE_PROTOCOL  *Image;
  CHAR16                     *Line;
  UINTN                      Count = 0;

  if (EFI_ERROR (gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      (Image->LoadOptions == NULL) || (Image->LoadOptionsSize < sizeof (CHAR16)))
  {
    return 0;
  }

  // The extra zeroed character ends the text even if the load options come without a terminator.
  Line = AllocateZeroPool (Image->LoadOptionsSize + sizeof (CHAR16));
  if (Line == NULL) {
    return 0;
  }

  CopyMem (Line, Image->LoadOptions, Image->LoadOptionsSize);
  while (*Line != L'\0' && Count < Max) {
    // Overwriting the spaces ends the previous word. Trailing spaces lead to the break below, so
    // they do not add an empty word.
    while (*Line == L' ') {
      *Line++ = L'\0';
    }

    if (*Line == L'\0') {
      break;
    }

    // The words point into Line, so that buffer has to stay allocated after the return.
    Words[Count++] = Line;
    while (*Line != L'\0' && *Line != L' ') {
      Line++;
    }
  }

  return Count;
}

STATIC UINT64
WordNumber (IN CONST CHAR16 *Word)
{
  UINT64  Value = 0;

  // Stops at the first character that is not a digit: "12x" gives 12, and a word without leading
  // digits gives 0.
  for ( ; *Word >= L'0' && *Word <= L'9'; Word++) {
    Value = Value * 10 + (*Word - L'0');
  }

  return Value;
}

// Runs the checks in a fixed order. Filling mBoot does not write the window, so
// CheckHardwareDescription tests the boot data already there, and it has to come before
// CheckMemoryLists, which rewrites it. The status is EFI_SUCCESS only if no check failed.
EFI_STATUS
EFIAPI
QzkpQuorvaLibTestMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  CHAR16  *Words[16];
  UINTN   Count = Arguments (Words, ARRAY_SIZE (Words));

  HostEmuSpDefaultBootData (&mBoot);
  UefiTargetSerialPrint ("LIBTEST START\n");
  CheckPrint ();
  CheckCoreNumbering ();
  CheckHardwareDescription ();
  CheckMemoryLists ();
  CheckTraceRing ();
  CheckNvStorage ();
  CheckSecureMonitorCalls ();
  // Words[0] is the image's own name; then script, kind and number triples.
  for (UINTN Index = 1; Index + 2 < Count; Index += 3) {
    // A dash stands for a script that names no device number.
    UINT64  Number = (Words[Index + 2][0] == L'-') ? BOOT_DEVICE_NUM_NONE : WordNumber (Words[Index + 2]);

    CheckBootScript (Words[Index], (UINT32)WordNumber (Words[Index + 1]), Number);
  }

  // The counters are UINTN, but %d takes a 32-bit argument, hence the casts.
  UefiTargetSerialPrint ("LIBTEST RESULT: %d passed, %d failed\n", (INT32)mPassed, (INT32)mFailed);
  return (mFailed == 0) ? EFI_SUCCESS : EFI_ABORTED;
}
