/** @file
  ACPI platform driver: at the end of the DXE phase installs the static
  tables of the firmware image and the tables built from the node's
  hardware description, all stamped with the node's OEM identity.
**/
#include <Uefi.h>
#include <Guid/EventGroup.h>
#include <Library/AcpiLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

#define HWD_NODE_OEM_ID  194

EFI_GUID  gQzkpQuorvaAcpiTableFileGuid = { 0x1406176D, 0x84BB, 0x40BC, { 0xB6, 0x7B, 0x07, 0xFB, 0x5E, 0x9F, 0xF9, 0xEC } };

EFI_ACPI_TABLE_PROTOCOL  *mAcpiTableProtocol;
STATIC UINT8             mOemId[6];
STATIC UINT32            mCreatorId;

VOID
InitAcpiIdentity (
  VOID
  )
{
  HwdReadBuffer (HWD_TYPE_NODE, HWD_NODE_OEM_ID, sizeof (mOemId), mOemId);
  for (UINTN Index = 0; Index < sizeof (mOemId); Index++) {
    if (mOemId[Index] == '\0') {
      mOemId[Index] = ' ';
    }
  }

  mCreatorId = QZKP_ACPI_RUNTIME_CREATOR_ID;
}

VOID
PatchAcpiHeader (
  IN OUT EFI_ACPI_DESCRIPTION_HEADER  *AcpiHeader
  )
{
  ASSERT (AcpiHeader != NULL);
  if (CompareMem (AcpiHeader->OemId, QZKP_ACPI_OEM_ID, sizeof (AcpiHeader->OemId)) == 0) {
    CopyMem (AcpiHeader->OemId, mOemId, sizeof (AcpiHeader->OemId));
  }

  if (AcpiHeader->CreatorId == QZKP_ACPI_CREATOR_ID) {
    AcpiHeader->CreatorId = mCreatorId;
  }
}

VOID
InstallAcpiTableOrStop (
  IN VOID   *Table,
  IN UINTN  Length
  )
{
  EFI_STATUS  Status;
  UINTN       TableKey;

  ASSERT (mAcpiTableProtocol != NULL);
  Status = mAcpiTableProtocol->InstallAcpiTable (mAcpiTableProtocol, Table, Length, &TableKey);
  ASSERT_EFI_ERROR (Status);
}

STATIC BOOLEAN
HasOemTableId (
  IN CONST EFI_ACPI_DESCRIPTION_HEADER  *AcpiHeader,
  IN CONST CHAR8                        *OemTableId
  )
{
  return (BOOLEAN)(CompareMem (&AcpiHeader->OemTableId, OemTableId, sizeof (AcpiHeader->OemTableId)) == 0);
}

BOOLEAN
EFIAPI
CheckAcpiTable (
  IN EFI_ACPI_DESCRIPTION_HEADER  *AcpiHeader
  )
{
  CONST CHAR8  *Signature = (CONST CHAR8 *)&AcpiHeader->Signature;

  DEBUG ((DEBUG_INFO, "- '%c%c%c%c' ACPI Table ... ", Signature[0], Signature[1], Signature[2], Signature[3]));
  if ((AcpiHeader->Signature == EFI_ACPI_SECONDARY_SYSTEM_DESCRIPTION_TABLE_SIGNATURE) &&
      !(CcpFlagByte1Bit1 () && CcpFlagByte15Bit0 () && HasOemTableId (AcpiHeader, "SSDT_VIO")))
  {
    DEBUG ((DEBUG_INFO, "ignored.\n"));
    return FALSE;
  }

  DEBUG ((DEBUG_INFO, "installed.\n"));
  PatchAcpiHeader (AcpiHeader);
  return TRUE;
}

BOOLEAN
EFIAPI
CheckPciSsdt (
  IN EFI_ACPI_DESCRIPTION_HEADER  *AcpiHeader
  )
{
  if ((AcpiHeader->Signature != EFI_ACPI_SECONDARY_SYSTEM_DESCRIPTION_TABLE_SIGNATURE) ||
      !HasOemTableId (AcpiHeader, "SSDT_PCI"))
  {
    return FALSE;
  }

  PatchAcpiHeader (AcpiHeader);
  DEBUG ((DEBUG_INFO, "  SSDT[PCI] ... installed.\n"));
  return TRUE;
}

VOID
EFIAPI
QzkpQuorvaInstallAcpiTablesEventFunction (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  EFI_STATUS  Status;

  (VOID)Event;
  (VOID)Context;
  DEBUG ((DEBUG_INFO, "%a start. \n", __func__));
  InitAcpiIdentity ();
  Status = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&mAcpiTableProtocol);
  ASSERT_EFI_ERROR (Status);

  LocateAndInstallAcpiFromFvConditional (&gQzkpQuorvaAcpiTableFileGuid, CheckAcpiTable);
  InstallMadt ();
  IortStart ();
  InstallPciTables ();
  QzkpQuorvaInstallSrat ();
  QzkpQuorvaInstallSlit ();
  InstallIort ();
  DEBUG ((DEBUG_INFO, "%a finish. \n", __func__));
}

EFI_STATUS
EFIAPI
QzkpQuorvaAcpiPlatformDxeEntry (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_EVENT  Event;

  (VOID)ImageHandle;
  (VOID)SystemTable;
  return gBS->CreateEventEx (
                EVT_NOTIFY_SIGNAL,
                TPL_CALLBACK,
                QzkpQuorvaInstallAcpiTablesEventFunction,
                NULL,
                &gEfiEndOfDxeEventGroupGuid,
                &Event
                );
}
