/** @file
  SMBIOS type 1 (system information) with the system UUID made from the
  network controller's MAC address.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include <Protocol/SimpleNetwork.h>
#include "QzkpQuorvaSmbiosPlatformDxe.h"

EFI_STATUS
SmbiosGetSystemMacAddress (
  OUT UINT8  *MacAddress
  )
{
  PciBusInfo                   *Info = GetPciBusInfoByIndex (PCI_DEV_GBE);
  EFI_HANDLE                   Handle;
  EFI_SIMPLE_NETWORK_PROTOCOL  *Snp;
  EFI_STATUS                   Status;

  if ((Info == NULL) || !Info->Valid) {
    return EFI_NOT_FOUND;
  }

  Status = FindHandleByPciLocation (&gEfiSimpleNetworkProtocolGuid, Info->Bus, 0, 0, &Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->OpenProtocol (Handle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp, gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyMem (MacAddress, Snp->Mode->CurrentAddress.Addr, 6);
  DEBUG ((DEBUG_INFO, "%a() get mac address success. [%02x:%02x:%02x:%02x:%02x:%02x]\n", __func__,
          MacAddress[0], MacAddress[1], MacAddress[2], MacAddress[3], MacAddress[4], MacAddress[5]));
  gBS->CloseProtocol (Handle, &gEfiSimpleNetworkProtocolGuid, gImageHandle, NULL);
  return EFI_SUCCESS;
}

STATIC CONST CHAR8 *CONST  mType1Strings[] = { "-", "-", "-", "-", "-", "HPC" };

EFI_STATUS
InstallType01SystemInfo (
  VOID
  )
{
  UINT8              F[27] = { 1, 27, 0xFE, 0xFF, 1, 2, 3, 4 };
  UINT8              Mac[6];
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Text[65];

  // UUID 8CDB9098-D03F-11E9-8001-<MAC>, in the UEFI GUID byte order.
  if (!EFI_ERROR (SmbiosGetSystemMacAddress (Mac))) {
    SmbiosPut32 (F, 8, 0x8CDB9098);
    SmbiosPut16 (F, 12, 0xD03F);
    SmbiosPut16 (F, 14, 0x11E9);
    F[16] = 0x80;
    F[17] = 0x01;
    CopyMem (F + 18, Mac, 6);
  } else {
    DEBUG ((DEBUG_ERROR, "ERROR: can't get system mac address\n"));
  }

  F[24] = 1;
  F[25] = 5;
  F[26] = 6;
  Status = SmbiosAddRecord (F, sizeof (F), mType1Strings, ARRAY_SIZE (mType1Strings), &Handle);
  if (!EFI_ERROR (Status)) {
    SmbiosHwdString (HWD_TYPE_NODE, 224, 16, Text);
    Status = SmbiosSetString (Handle, 1, Text);
  }

  if (!EFI_ERROR (Status)) {
    SmbiosHwdString (HWD_TYPE_NODE, 128, 64, Text);
    Status = SmbiosSetString (Handle, 2, Text);
  }

  return Status;
}
