/** @file
  Fuzz target: the test application's ACPI walk over any table bytes. The
  first input byte picks the signature (every walk of the catalogue is
  reached); the table's length is its true size. No walk may read past it.
**/
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "FuzzNode.h"
#include "QzkpQuorvaUefiTestAcpi.h"

int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  static HOST_EMU_SP_BOOT_DATA  Boot;

  FuzzNodeOnce (&Boot);
  if (Size < 1) {
    return 0;
  }

  UINT8  Pick   = Data[0];
  UINT32 Length = (UINT32)(Size - 1 < 8 ? 8 : Size - 1);
  UINT8  *Table = calloc (1, Length);   // exactly the table: ASan sees any read past it
  if (Table == NULL) {
    return 0;
  }

  memcpy (Table, Data + 1, Size - 1);
  // A signature of the management table (or, past its end, the input's own).
  UINTN Entries = 0;
  while (mManagementTable[Entries].TableType != TABLE_TYPE_END) {
    Entries++;
  }

  if (Pick % (Entries + 1) < Entries) {
    memcpy (Table, mManagementTable[Pick % (Entries + 1)].Signature, 4);
  }

  memcpy (Table + 4, &Length, 4);
  HostEmuConsoleClear ();
  mPassCount = 0;
  mFailCount = 0;
  ACPITableDump (Table);
  free (Table);
  return 0;
}
