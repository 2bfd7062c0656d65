/** @file
  SMBIOS type 9: the PCI Express card slot and the SSD slot, in use when the
  PCI enumeration found their bus.
**/
#include <Uefi.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include "QzkpQuorvaSmbiosPlatformDxe.h"

STATIC CONST CHAR8 *CONST  mSlotStrings[] = { "-" };

STATIC EFI_STATUS
InstallSlot (
  IN UINT16       Handle,
  IN UINT32       BusInfoIndex,
  IN UINT8        SlotType,
  IN UINT8        Width,
  IN UINT8        Length,
  IN CONST CHAR8  *Designation
  )
{
  UINT8              F[17] = { 9, 17, (UINT8)Handle, (UINT8)(Handle >> 8), 1, SlotType, Width, 3, Length };
  PciBusInfo         *Info;
  EFI_SMBIOS_HANDLE  SmbiosHandle;
  EFI_STATUS         Status;
  CHAR8              Text[16];

  if ((BusInfoIndex != PCI_DEV_SSD) && (BusInfoIndex != PCI_DEV_PCI_SLOT)) {
    ASSERT ((BOOLEAN)(0==1));
    return EFI_INVALID_PARAMETER;
  }

  F[11] = 0x04;
  F[12] = 0x01;
  Info  = GetPciBusInfoByIndex (BusInfoIndex);
  if ((Info != NULL) && Info->Valid) {
    F[7]  = 4;           // in use
    F[15] = Info->Bus;
  }

  Status = SmbiosAddRecord (F, sizeof (F), mSlotStrings, 1, &SmbiosHandle);
  if (!EFI_ERROR (Status)) {
    AsciiSPrint (Text, sizeof (Text), Designation, (UINT32)(mNodeNumber & 1));
    Status = SmbiosSetString (SmbiosHandle, 1, Text);
  }

  return Status;
}

EFI_STATUS
InstallType09SystemSlots (
  VOID
  )
{
  EFI_STATUS  First  = InstallSlot (0x200D, PCI_DEV_PCI_SLOT, 0xB6, 0x0D, 4, "PCIECARD#%02d");
  EFI_STATUS  Second = InstallSlot (0x200E, PCI_DEV_SSD, 0x17, 0x0A, 1, "SSD#%02d");

  return EFI_ERROR (First) ? First : Second;
}
