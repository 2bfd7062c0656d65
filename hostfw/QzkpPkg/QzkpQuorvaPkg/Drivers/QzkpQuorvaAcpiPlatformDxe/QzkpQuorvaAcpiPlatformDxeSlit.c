/** @file
  SLIT: distances between the proximity domains, 4 (system memory) or 8
  (with job memory) localities.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

STATIC CONST QZKP_SLIT_TEMPLATE  mSlitTemplate = {
  QZKP_ACPI_HEADER (EFI_ACPI_SYSTEM_LOCALITY_INFORMATION_TABLE_SIGNATURE, sizeof (QZKP_SLIT_TEMPLATE), 1),
  0,
};

// From row to column, between the CMGs: neighbours 20, the others 30.
STATIC CONST UINT8  mBaseDistance[4][4] = {
  { 10, 20, 30, 30 },
  { 20, 10, 30, 30 },
  { 30, 30, 10, 20 },
  { 30, 30, 20, 10 },
};

VOID
QzkpQuorvaInstallSlit (
  VOID
  )
{
  UINTN                        NumberOfSystemLocalities;
  EFI_ACPI_DESCRIPTION_HEADER  *Slit;
  UINT8                        *DisMat;

  DEBUG ((DEBUG_VERBOSE, "%a start \n", __func__));
  NumberOfSystemLocalities = (HwdGetJobMemorySize () != 0) ? 4 * 2 : 4;
  ASSERT (NumberOfSystemLocalities == 4 || NumberOfSystemLocalities == 4*2);

  Slit = AllocateZeroPool (sizeof (mSlitTemplate) + NumberOfSystemLocalities * NumberOfSystemLocalities);
  ASSERT (Slit != NULL);
  CopyMem (Slit, &mSlitTemplate, sizeof (mSlitTemplate));
  DisMat = (UINT8 *)Slit + sizeof (mSlitTemplate);
  for (UINTN Row = 0; Row < NumberOfSystemLocalities; Row++) {
    for (UINTN Col = 0; Col < NumberOfSystemLocalities; Col++) {
      // Job memory (domains 4 and up) lies 30 further away.
      UINT8 Extra = ((Row >= 4) != (Col >= 4)) ? 30 : 0;
      DisMat[Row * NumberOfSystemLocalities + Col] = (UINT8)(mBaseDistance[Row % 4][Col % 4] + Extra);
    }
  }

  Slit->Length += (UINT32)(NumberOfSystemLocalities * NumberOfSystemLocalities);
  ((QZKP_SLIT_TEMPLATE *)Slit)->NumberOfSystemLocalities = NumberOfSystemLocalities;
  PatchAcpiHeader (Slit);
  InstallAcpiTableOrStop (Slit, Slit->Length);
  FreePool (Slit);
  DEBUG ((DEBUG_INFO, "  SLIT ... installed.\n"));
  DEBUG ((DEBUG_VERBOSE, "%a end \n", __func__));
}
