/** @file
  SMBIOS side of the simulated DXE core: the SMBIOS protocol keeping the
  added records, and the table written out the way a dump of the firmware's
  SMBIOS 3 entry point and structure table looks (the entry point at 0, the
  table at 0x20), which dmidecode reads with --from-dump.
**/
#include "HostEmuInternal.h"
#include <Library/BaseMemoryLib.h>
#include <Protocol/Smbios.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Keeps a fixed table of SMBIOS records behind an installable protocol and, separately, a small
// set of simulated network interfaces. Records enter through the protocol's add call as private
// copies, may have strings replaced, and are then read back by index or written to a dump file in
// the order they were added. Both halves hold their state in file-level arrays with a count, and
// each has its own reset that empties only its half. Pointers handed out refer straight into that
// state, so they last only until the next change or reset.
#define RECORDS_MAX  64

// One stored record. Data is a malloc buffer owned by the table: SmbiosUpdateString swaps it for a
// new one and HostEmuSmbiosReset frees it.
typedef struct {
  UINT8  *Data;
  UINTN  Size;         // formatted area and string-set
} RECORD;

STATIC RECORD      mRecords[RECORDS_MAX];
STATIC UINTN       mRecordCount;
// Status that SmbiosAdd returns instead of storing. Zero is EFI_SUCCESS, so adding works before
// any reset has run.
STATIC EFI_STATUS  mForcedStatus;

/// Size of a record: its formatted area and the string-set up to the double
/// NUL (MaxSize bounds the search).
STATIC UINTN
RecordSize (CONST UINT8 *Record, UINTN MaxSize)
{
  // Byte 1 of a record is the length of its formatted area, so the string-set starts at that
  // index. With length 4 and the strings "A" and "B", the set fills bytes 4 to 8, the double NUL
  // is found at 7 and the size is 9. Without strings the two NULs at 4 and 5 give 6. A result of 0
  // means no terminator was found within MaxSize.
  UINTN  I = Record[1];

  if (I + 2 > MaxSize) {
    return 0;
  }

  if ((Record[I] == 0) && (Record[I + 1] == 0)) {
    return I + 2;
  }

  for (; I + 1 < MaxSize; I++) {
    if ((Record[I] == 0) && (Record[I + 1] == 0)) {
      return I + 2;
    }
  }

  return 0;
}

STATIC RECORD *
FindRecord (UINT16 Handle)
{
  for (UINTN I = 0; I < mRecordCount; I++) {
    UINT16 H;
    // The handle sits at byte 2 of a plain byte buffer, so it is copied out instead of being read
    // through a cast pointer.
    memcpy (&H, mRecords[I].Data + 2, 2);
    if (H == Handle) {
      return &mRecords[I];
    }
  }

  return NULL;
}

STATIC EFI_STATUS EFIAPI
SmbiosAdd (CONST EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle,
           EFI_SMBIOS_TABLE_HEADER *Record)
{
  (VOID)This;
  (VOID)ProducerHandle;
  if ((SmbiosHandle == NULL) || (Record == NULL) || (Record->Length < sizeof (*Record))) {
    return EFI_INVALID_PARAMETER;
  }

  // A forced status is returned before the handle or the table is touched, but only for calls
  // whose parameters were valid.
  if (mForcedStatus != EFI_SUCCESS) {
    return mForcedStatus;
  }

  if (mRecordCount == RECORDS_MAX) {
    return EFI_OUT_OF_RESOURCES;
  }

  // The reserved handle asks for one to be chosen: the lowest value not in use. With 0, 1 and 3
  // taken, the caller gets 2. The search ends quickly because fewer than RECORDS_MAX records exist
  // at this point.
  if (*SmbiosHandle == SMBIOS_HANDLE_PI_RESERVED) {
    UINT16 H = 0;
    while (FindRecord (H) != NULL) {
      H++;
    }

    *SmbiosHandle = H;
  } else if (FindRecord (*SmbiosHandle) != NULL) {
    return EFI_ALREADY_STARTED;
  }

  UINTN Size = RecordSize ((CONST UINT8 *)Record, 0x10000);
  if (Size == 0) {
    return EFI_INVALID_PARAMETER;
  }

  UINT8 *Copy = malloc (Size);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  memcpy (Copy, Record, Size);
  // The assigned handle goes into the copy, which FindRecord searches; the caller's record keeps
  // its own handle bytes.
  memcpy (Copy + 2, SmbiosHandle, 2);
  mRecords[mRecordCount].Data = Copy;
  mRecords[mRecordCount].Size = Size;
  mRecordCount++;
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
SmbiosUpdateString (CONST EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, UINTN *StringNumber, CHAR8 *String)
{
  (VOID)This;
  if ((SmbiosHandle == NULL) || (StringNumber == NULL) || (String == NULL) || (*StringNumber == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN Length = strlen (String);
  // The limit is checked before the lookup, so an overlong string gives EFI_UNSUPPORTED even for
  // an unknown handle.
  if (Length > SMBIOS_STRING_MAX_LENGTH) {
    return EFI_UNSUPPORTED;
  }

  RECORD *R = FindRecord (*SmbiosHandle);
  if (R == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  // Find string N in the string-set.
  UINTN Pos = R->Data[1];
  // Strings are numbered from 1 and each step skips one string with its NUL. A NUL where a string
  // should begin is the end of the set, so asking for string 3 of two gives EFI_NOT_FOUND.
  for (UINTN N = 1; N < *StringNumber; N++) {
    if (R->Data[Pos] == 0) {
      return EFI_NOT_FOUND;
    }

    Pos += strlen ((CONST CHAR8 *)R->Data + Pos) + 1;
  }

  if (R->Data[Pos] == 0) {
    return EFI_NOT_FOUND;
  }

  UINTN Old  = strlen ((CONST CHAR8 *)R->Data + Pos);
  // Only the text changes length. Replacing "abc" with "hello" in a 20-byte record gives 20 - 3 +
  // 5 = 22 bytes.
  UINTN Size = R->Size - Old + Length;
  UINT8 *New = malloc (Size);
  if (New == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  memcpy (New, R->Data, Pos);
  memcpy (New + Pos, String, Length);
  // The tail starts at the old string's NUL, so it brings along the terminator, the later strings
  // and the closing double NUL.
  memcpy (New + Pos + Length, R->Data + Pos + Old, R->Size - Pos - Old);
  free (R->Data);
  R->Data = New;
  R->Size = Size;
  return EFI_SUCCESS;
}

// The two NULL members are Remove and GetNext, so records can be added and updated through the
// protocol but not removed or listed. The version reported is 3.2, the same as in the dump's entry
// point.
STATIC EFI_SMBIOS_PROTOCOL  mSmbiosProtocol = { SmbiosAdd, SmbiosUpdateString, NULL, NULL, 3, 2 };

VOID
HostEmuSmbiosReset (VOID)
{
  for (UINTN I = 0; I < mRecordCount; I++) {
    free (mRecords[I].Data);
  }

  mRecordCount  = 0;
  mForcedStatus = EFI_SUCCESS;
}

VOID
HostEmuInstallSmbiosProtocol (VOID)
{
  HostEmuInstallProtocol (&gEfiSmbiosProtocolGuid, &mSmbiosProtocol);
}

VOID
HostEmuForceSmbiosAddStatus (EFI_STATUS Status)
{
  mForcedStatus = Status;
}

UINTN
HostEmuSmbiosRecordCount (VOID)
{
  return mRecordCount;
}

CONST VOID *
HostEmuSmbiosRecord (UINTN Index, UINTN *Size)
{
  if (Index >= mRecordCount) {
    return NULL;
  }

  if (Size != NULL) {
    *Size = mRecords[Index].Size;
  }

  // The pointer is the table's own buffer. A string update of this record or a reset frees it, so
  // callers must not keep it across either.
  return mRecords[Index].Data;
}

BOOLEAN
HostEmuSmbiosWriteDump (CONST CHAR8 *Path)
{
  STATIC CONST UINT8  EndOfTable[] = { 127, 4, 0xFF, 0xFE, 0, 0 };
  // Starts with the end-of-table record, so an empty table still has a size of 6.
  UINT32              TableSize    = sizeof (EndOfTable);
  UINT8               Entry[32]    = { '_', 'S', 'M', '3', '_' };
  UINT8               Sum          = 0;
  UINT64              Address      = 0x20;

  for (UINTN I = 0; I < mRecordCount; I++) {
    TableSize += (UINT32)mRecords[I].Size;
  }

  // SMBIOS 3.2 entry point: length 0x18, entry point revision 1, the
  // structure table's maximum size and address.
  Entry[6] = 0x18;
  Entry[7] = 3;
  Entry[8] = 2;
  Entry[9] = 0;
  Entry[10] = 1;
  memcpy (Entry + 12, &TableSize, 4);
  memcpy (Entry + 16, &Address, 8);
  for (UINTN I = 0; I < 0x18; I++) {
    Sum = (UINT8)(Sum + Entry[I]);
  }

  // Makes the 0x18 entry point bytes add up to 0 modulo 256. Entry[5] must still be 0 while
  // summing. With no records the sum ends in 0xD5 and the checksum is 0x2B.
  Entry[5] = (UINT8)(0 - Sum);

  FILE *F = fopen (Path, "wb");
  if (F == NULL) {
    return FALSE;
  }

  // All 32 bytes are written although the entry point is 0x18 long; the zero padding puts the
  // table at 0x20, as Address says.
  BOOLEAN Ok = fwrite (Entry, sizeof (Entry), 1, F) == 1;
  for (UINTN I = 0; Ok && I < mRecordCount; I++) {
    Ok = fwrite (mRecords[I].Data, mRecords[I].Size, 1, F) == 1;
  }

  Ok = Ok && (fwrite (EndOfTable, sizeof (EndOfTable), 1, F) == 1);
  // fclose comes first in the condition so that the file is closed even after a failed write, and
  // so that an error while flushing also yields FALSE.
  return (BOOLEAN)((fclose (F) == 0) && Ok);
}

// ---- simple network ---------------------------------------------------------------
#include <Protocol/SimpleNetwork.h>

#define NETWORKS_MAX  4

STATIC EFI_SIMPLE_NETWORK_MODE      mSnpMode[NETWORKS_MAX];
STATIC EFI_SIMPLE_NETWORK_PROTOCOL  mSnp[NETWORKS_MAX];
STATIC UINTN                        mSnpCount;

VOID
HostEmuSimpleNetworkReset (VOID)
{
  // Only the count is reset; HostEmuAddSimpleNetwork zeroes a slot before using it again.
  mSnpCount = 0;
}

EFI_HANDLE
HostEmuAddSimpleNetwork (UINT8 Bus, UINT8 Device, UINT8 Function, CONST UINT8 *StationAddress)
{
  if (mSnpCount == NETWORKS_MAX) {
    return NULL;
  }

  // The slot number doubles as the index of the protocol and of its mode data, which stay paired
  // through the Mode pointer. Zeroing both leaves the protocol's function pointers NULL, so only
  // the mode data is usable. StationAddress must supply 6 bytes.
  UINTN N = mSnpCount++;
  memset (&mSnpMode[N], 0, sizeof (mSnpMode[N]));
  memset (&mSnp[N], 0, sizeof (mSnp[N]));
  mSnpMode[N].HwAddressSize = 6;
  memcpy (mSnpMode[N].CurrentAddress.Addr, StationAddress, 6);
  memcpy (mSnpMode[N].PermanentAddress.Addr, StationAddress, 6);
  mSnp[N].Revision = 0x00010000;
  mSnp[N].Mode     = &mSnpMode[N];
  EFI_HANDLE PciIo = HostEmuPciInstallPciIo (Bus, Device, Function);
  return HostEmuInstallChild (PciIo, &gEfiSimpleNetworkProtocolGuid, &mSnp[N]);
}
