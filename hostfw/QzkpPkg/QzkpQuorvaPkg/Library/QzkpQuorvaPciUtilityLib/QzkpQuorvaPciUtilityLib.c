/** @file
  PCI helpers shared by the modules: the root bridge I/O protocol,
  capability walks, bridge bus numbers, handles by bus location, and the PCI
  bus information table that records on which buses the node's fixed PCIe
  devices sit. The table lives in the SRAM work area because the modules
  that build and read it are separate images.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/PciIo.h>

#define PCI_CAPBILITY_POINTER_OFFSET  0x34
#define PCI_BRIDGE_SECONDARY_BUS      0x19
#define PCI_BRIDGE_SUBORDINATE_BUS    0x1A
#define PCI_EXPRESS_CAPABILITY_START  0x100

EFI_STATUS
EFIAPI
GetPciRootBridgeIo (
  OUT EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  **Protocol
  )
{
  EFI_STATUS  Status;

  if (Protocol == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  Status = gBS->LocateProtocol (&gEfiPciRootBridgeIoProtocolGuid, NULL, (VOID **)Protocol);
  if (EFI_ERROR (Status) || (*Protocol == NULL)) {
    return EFI_NOT_FOUND;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
LocatePciCapabilityRegBlockPciRootBridgeIo (
  IN  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *PciRootBridgeIo,
  IN  UINT64                           PciAddress,
  IN  UINT8                            CapId,
  OUT UINT8                            *Offset
  )
{
  EFI_STATUS  Status;
  UINT8       CapabilityPtr = 0;
  UINT16      CapabilityEntry;

  ASSERT (PciRootBridgeIo != NULL);
  ASSERT (Offset != NULL);
  DEBUG ((DEBUG_INFO, "%a() start\n", __func__));
  Status = PciRootBridgeIo->Pci.Read (PciRootBridgeIo, EfiPciWidthUint8, PciAddress | PCI_CAPBILITY_POINTER_OFFSET, 1, &CapabilityPtr);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a() : PciRootBridgeIo->Pci.Read() failed.\n", __func__));
    DEBUG ((DEBUG_ERROR, "  Status[%r], Address[0x%016llx], CapabilityPtr[0x%x].\n", Status, PciAddress, CapabilityPtr));
    return Status;
  }

  // A list of at most 48 entries (one per dword above the header): a
  // looping list ends the walk too.
  for (UINTN Steps = 0; (CapabilityPtr > 0x3F) && ((CapabilityPtr & 3) == 0) && (Steps < 48); Steps++) {
    Status = PciRootBridgeIo->Pci.Read (PciRootBridgeIo, EfiPciWidthUint16, PciAddress | CapabilityPtr, 1, &CapabilityEntry);
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_ERROR, "%a() : PciRootBridgeIo->Pci.Read() failed.\n", __func__));
      DEBUG ((DEBUG_ERROR, "  Status[%r], Address[0x%016llx], CapabilityPtr[0x%x].\n", Status, PciAddress, CapabilityPtr));
      return Status;
    }

    if ((UINT8)CapabilityEntry == CapId) {
      *Offset = CapabilityPtr;
      DEBUG ((DEBUG_INFO, "%a() end\n", __func__));
      return EFI_SUCCESS;
    }

    CapabilityPtr = (UINT8)(CapabilityEntry >> 8);
  }

  DEBUG ((DEBUG_INFO, "%a() end\n", __func__));
  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
LocatePciExpressCapabilityRegBlockPciRootBridgeIo (
  IN  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *PciRootBridgeIo,
  IN  UINT64                           PciAddress,
  IN  UINT16                           CapId,
  OUT UINT32                           *Offset
  )
{
  EFI_STATUS  Status;
  UINT32      CapabilityPtr = PCI_EXPRESS_CAPABILITY_START;
  UINT32      CapabilityEntry;
  UINTN       Steps;

  ASSERT (PciRootBridgeIo != NULL);
  ASSERT (Offset != NULL);
  DEBUG ((DEBUG_INFO, "%a() start\n", __func__));
  // At most one entry per dword of the extended space: a looping chain ends.
  for (Steps = 0; (CapabilityPtr != 0) && (Steps < (0x1000 - 0x100) / 4); Steps++) {
    CapabilityPtr &= 0xFFC;
    if (CapabilityPtr < PCI_EXPRESS_CAPABILITY_START) {
      break;   // the chain must stay in the extended space
    }

    DEBUG ((DEBUG_INFO, "%a() ; CapabilityPtr[0x%x]\n", __func__, CapabilityPtr));
    Status = PciRootBridgeIo->Pci.Read (PciRootBridgeIo, EfiPciWidthUint32, PciAddress | ((UINT64)CapabilityPtr << 32),
                                        1, &CapabilityEntry);
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_ERROR, "%a() : PciRootBridgeIo->Pci.Read() failed\n", __func__));
      DEBUG ((DEBUG_ERROR, "  Status[%r], CapabilityPtr[0x%x]\n", Status, CapabilityPtr));
      return Status;
    }

    DEBUG ((DEBUG_INFO, "%a() : CapabilityEntry[0x%08llx]\n", __func__, (UINT64)CapabilityEntry));
    if ((UINT16)CapabilityEntry == CapId) {
      *Offset = CapabilityPtr;
      DEBUG ((DEBUG_INFO, "%a() end\n", __func__));
      return EFI_SUCCESS;
    }

    CapabilityPtr = CapabilityEntry >> 20;
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
GetPciSecSubBus (
  IN  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *PciRootBridgeIo,
  IN  UINT8                            Bus,
  IN  UINT8                            Device,
  IN  BOOLEAN                          CheckChild,
  OUT UINT8                            *SecBus,
  OUT UINT8                            *SubBus
  )
{
  EFI_STATUS  Status;
  UINT8       Secondary, Subordinate;
  UINT32      Id;

  ASSERT (PciRootBridgeIo != NULL);
  ASSERT (SecBus != NULL);
  ASSERT (SubBus != NULL);
  Status = PciRootBridgeIo->Pci.Read (PciRootBridgeIo, EfiPciWidthUint8, EFI_PCI_ADDRESS (Bus, Device, 0, PCI_BRIDGE_SECONDARY_BUS), 1, &Secondary);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a() : Pci.Read [%d:%d:%d] Sec Bus Read failed [%r]\n", __func__, Bus, Device, 0, Status));
    return Status;
  }

  Status = PciRootBridgeIo->Pci.Read (PciRootBridgeIo, EfiPciWidthUint8, EFI_PCI_ADDRESS (Bus, Device, 0, PCI_BRIDGE_SUBORDINATE_BUS), 1, &Subordinate);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a() : Pci.Read [%d:%d:%d] Sub Bus Read failed [%r]\n", __func__, Bus, Device, 0, Status));
    return Status;
  }

  if (CheckChild) {
    Status = PciRootBridgeIo->Pci.Read (PciRootBridgeIo, EfiPciWidthUint32, EFI_PCI_ADDRESS (Secondary, 0, 0, 0), 1, &Id);
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_ERROR, "%a() : Pci.Read [%d:%d:%d] VendorId/DeviceId Read failed [%r]\n", __func__, Secondary, 0, 0, Status));
      return Status;
    }

    if (Id == 0xFFFFFFFF) {
      DEBUG ((DEBUG_INFO, "%a() Pci.Read [%d:%d:%d] VndorId/DeviceID = 0x%08x\n", __func__, Secondary, 0, 0, Id));
      return EFI_NOT_FOUND;
    }
  }

  *SecBus = Secondary;
  *SubBus = Subordinate;
  return EFI_SUCCESS;
}

PciBusInfo *
EFIAPI
GetPciBusInfoBase (
  VOID
  )
{
  return (PciBusInfo *)(GetNsSramWorkBase () + QZKP_WORK_PCI_BUS_INFO);
}

VOID
EFIAPI
SetPciBusInfo (
  IN PciBusInfo  *PciBusInfo,
  IN UINT32      DeviceIndex,
  IN UINT8       Bus,
  IN UINT8       SubBus
  )
{
  ASSERT (PciBusInfo != NULL);
  ASSERT (DeviceIndex < PCI_DEV_MAX);
  if ((PciBusInfo == NULL) || (DeviceIndex >= PCI_DEV_MAX)) {
    return;
  }

  PciBusInfo[DeviceIndex].Valid  = 1;
  PciBusInfo[DeviceIndex].Device = (UINT8)DeviceIndex;
  PciBusInfo[DeviceIndex].Bus    = Bus;
  PciBusInfo[DeviceIndex].SubBus = SubBus;
}

PciBusInfo *
EFIAPI
GetPciBusInfoByIndex (
  IN UINT32  DeviceIndex
  )
{
  ASSERT (DeviceIndex < PCI_DEV_MAX);
  return GetPciBusInfoBase () + DeviceIndex;
}

PciBusInfo *
EFIAPI
FindPciBusInfoByBus (
  IN UINT8  Bus
  )
{
  PciBusInfo  *Info = GetPciBusInfoBase ();
  UINT32      Index;

  for (Index = 0; Index < PCI_DEV_MAX; Index++) {
    if ((Info[Index].Valid != 0) && (Info[Index].Bus <= Bus) && (Bus <= Info[Index].SubBus)) {
      return &Info[Index];
    }
  }

  return NULL;
}

EFI_STATUS
EFIAPI
QzkpMorvelCreatePciBusInfo (
  VOID
  )
{
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridgeIo;
  PciBusInfo                       *Info;
  UINT8                            Sec, Sub, SwitchBus;
  UINT32                           Index;
  STATIC CONST UINT8               DownstreamDevice[] = { 8, 9, 16 };

  DEBUG ((DEBUG_INFO, "%a() start\n", __func__));
  Info = GetPciBusInfoBase ();
  DEBUG ((DEBUG_INFO, "%a() PciBusInfo Address = 0x%p\n", __func__, Info));
  ZeroMem (Info, sizeof (PciBusInfo) * PCI_DEV_MAX);

  if (!EFI_ERROR (GetPciRootBridgeIo (&RootBridgeIo))) {
    SetPciBusInfo (Info, PCI_DEV_ROOT_PORT, 0, 0);
    SetPciBusInfo (Info, PCI_DEV_ROOT_SECOND, 0, 0);
    if (!EFI_ERROR (GetPciSecSubBus (RootBridgeIo, 0, 0, TRUE, &Sec, &Sub))) {
      SetPciBusInfo (Info, PCI_DEV_SWITCH_UP, Sec, Sec);
      if (!EFI_ERROR (GetPciSecSubBus (RootBridgeIo, Info[PCI_DEV_SWITCH_UP].Bus, 0, FALSE, &Sec, &Sub))) {
        SetPciBusInfo (Info, PCI_DEV_SWITCH_INTERNAL, Sec, Sec);
        SwitchBus = Info[PCI_DEV_SWITCH_INTERNAL].Bus;
        for (Index = 0; Index < ARRAY_SIZE (DownstreamDevice); Index++) {
          if (!EFI_ERROR (GetPciSecSubBus (RootBridgeIo, SwitchBus, DownstreamDevice[Index], TRUE, &Sec, &Sub))) {
            SetPciBusInfo (Info, PCI_DEV_SSD + Index, Sec, Sub);
          }
        }
      }
    }
  }

  for (Index = 0; Index < PCI_DEV_MAX; Index++) {
    DEBUG ((DEBUG_INFO, "%a(): PciBusInfo[%d] Valid=%d, Device=%d, Bus=%d, SubBus=%d\n", __func__, Index,
            Info[Index].Valid, Info[Index].Device, Info[Index].Bus, Info[Index].SubBus));
  }

  DEBUG ((DEBUG_INFO, "%a() done.\n", __func__));
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
GetPciIoLocation (
  IN  EFI_HANDLE  Handle,
  OUT UINTN       *Bus,
  OUT UINTN       *Device,
  OUT UINTN       *Function
  )
{
  EFI_PCI_IO_PROTOCOL  *PciIo;
  EFI_STATUS           Status;
  UINTN                Segment;

  if ((Bus == NULL) || (Device == NULL) || (Function == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Status = gBS->HandleProtocol (Handle, &gEfiPciIoProtocolGuid, (VOID **)&PciIo);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  return PciIo->GetLocation (PciIo, &Segment, Bus, Device, Function);
}

EFI_STATUS
EFIAPI
FindHandleByPciLocation (
  IN  EFI_GUID    *Protocol,
  IN  UINTN       Bus,
  IN  UINTN       Device,
  IN  UINTN       Function,
  OUT EFI_HANDLE  *Handle
  )
{
  EFI_STATUS                Status;
  EFI_HANDLE                *Handles = NULL;
  UINTN                     Count = 0, Index;
  EFI_DEVICE_PATH_PROTOCOL  *DevicePath;
  EFI_HANDLE                PciHandle;
  UINTN                     B, D, F;

  ASSERT (Protocol != NULL);
  ASSERT (Handle != NULL);
  Status = gBS->LocateHandleBuffer (ByProtocol, Protocol, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = EFI_NOT_FOUND;
  for (Index = 0; Index < Count; Index++) {
    Status = gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath);
    if (EFI_ERROR (Status)) {
      break;
    }

    Status = gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &DevicePath, &PciHandle);
    if (EFI_ERROR (Status)) {
      break;
    }

    Status = GetPciIoLocation (PciHandle, &B, &D, &F);
    if (EFI_ERROR (Status)) {
      break;
    }

    if ((B == Bus) && (D == Device) && (F == Function)) {
      *Handle = Handles[Index];
      break;
    }

    Status = EFI_NOT_FOUND;
  }

  FreePool (Handles);
  return Status;
}
