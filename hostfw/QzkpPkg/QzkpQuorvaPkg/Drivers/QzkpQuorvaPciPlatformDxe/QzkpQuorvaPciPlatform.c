/** @file
  PCI platform driver of the compute node.

  The PCI bus driver calls it during enumeration: once the host bridge has
  assigned the bus numbers, the PCI bus information of the node is built
  (the service processor and the error handler find devices by it); before
  the resources of each controller are collected, its error reporting is
  switched on so that PCIe errors reach the processor as system errors.
**/
#include "QzkpQuorvaPciPlatform.h"

#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>

/// One 16-bit configuration access; a missing protocol or value is an
/// internal error.
STATIC
EFI_STATUS
PciAccess16 (
  IN     EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridge,
  IN     BOOLEAN                          Write,
  IN     UINT64                           Address,
  IN OUT UINT16                           *RegVal
  )
{
  ASSERT (RootBridge != ((void *) 0));
  ASSERT (RegVal != ((void *) 0));
  // The same check again at run time, because ASSERT does nothing in builds that disable
  // assertions; those builds then return an error instead of using a null pointer.
  if ((RootBridge == NULL) || (RegVal == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // Read and Write of the protocol share one signature, so the direction only selects the function
  // pointer. The count of 1 moves a single 16-bit register.
  return (Write ? RootBridge->Pci.Write : RootBridge->Pci.Read)(RootBridge, EfiPciWidthUint16, Address, 1, RegVal);
}

STATIC
EFI_STATUS
PciRead16 (
  IN  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridge,
  IN  UINT64                           Address,
  OUT UINT16                           *RegVal
  )
{
  return PciAccess16 (RootBridge, FALSE, Address, RegVal);
}

STATIC
EFI_STATUS
PciWrite16 (
  IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridge,
  IN UINT64                           Address,
  IN UINT16                           *RegVal
  )
{
  return PciAccess16 (RootBridge, TRUE, Address, RegVal);
}

/// Sets bits of a 16-bit register; nothing is written when the read fails.
STATIC
EFI_STATUS
PciOr16 (
  IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridge,
  IN UINT64                           Address,
  IN UINT16                           OrData
  )
{
  EFI_STATUS  Status;
  UINT16      Value;

  Status = PciRead16 (RootBridge, Address, &Value);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // OR keeps the bits that are already set: a register holding 0x0100 becomes 0x0107 when 0x0007
  // is added.
  Value |= OrData;
  return PciWrite16 (RootBridge, Address, &Value);
}

// Reads the first 64 bytes of configuration space, so Buffer must hold 16 UINT32. The
// identification register is probed first: an absent function and a failing probe both give
// EFI_NOT_FOUND, while an error of the block read is returned unchanged.
STATIC
EFI_STATUS
ReadPciConfigHeader (
  IN  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridgeIo,
  OUT UINT32                           *Buffer,
  IN  UINT8                            Bus,
  IN  UINT8                            Device,
  IN  UINT8                            Function
  )
{
  EFI_STATUS  Status;
  UINT32      Id;

  Status = RootBridgeIo->Pci.Read (RootBridgeIo, EfiPciWidthUint32,
                                   EFI_PCI_ADDRESS (Bus, Device, Function, QZKP_PCI_VENDOR_ID_OFFSET), 1, &Id);
  // The low half of the first dword is the vendor id; 0xFFFF is what a read yields when no
  // function answers at that address.
  if (EFI_ERROR (Status) || ((Id & 0xFFFF) == 0xFFFF)) {
    return EFI_NOT_FOUND;
  }

  return RootBridgeIo->Pci.Read (RootBridgeIo, EfiPciWidthUint32, EFI_PCI_ADDRESS (Bus, Device, Function, 0), 16,
                                 Buffer);
}

// Works from the general to the special: bridge control for bridges, device control for PCI
// Express functions, root control for root ports. Only bits are added, so a repeated call changes
// nothing more. A failing step ends the sequence, but the registers written before it keep their
// new value.
EFI_STATUS
EFIAPI
QzkpQuorvaPciIoRasRegisterSetting (
  IN EFI_PCI_CONFIGURATION_ADDRESS  PciAddress
  )
{
  EFI_STATUS                       Status;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridgeIo;
  UINT32                           Header[16];
  UINT8                            HeaderType;
  UINT8                            CapOffset;
  UINT16                           Capabilities;
  UINT64                           Base;
  UINT8                            Bus, Device, Function;

  Bus      = PciAddress.Bus;
  Device   = PciAddress.Device;
  Function = PciAddress.Function;
  DEBUG ((DEBUG_INFO, "%a: Start platform specific PCI configuration setting for BDF (%d, %d, %d)\n", __func__,
          Bus, Device, Function));

  // The low byte of the address is the register offset and is left zero here, so each step below
  // can OR its own offset in: bus 1, device 0, function 0 gives 0x01000000, and its bridge control
  // register is 0x0100003E.
  Base = EFI_PCI_ADDRESS (Bus, Device, Function, 0);
  // The body runs once; the loop exists so that break leads from each step to the closing message,
  // which reports the final status on success and failure alike.
  do {
    Status = GetPciRootBridgeIo (&RootBridgeIo);
    if (EFI_ERROR (Status) || (RootBridgeIo == NULL)) {
      Status = EFI_NOT_FOUND;
      break;
    }

    Status = ReadPciConfigHeader (RootBridgeIo, Header, Bus, Device, Function);
    if (EFI_ERROR (Status)) {
      break;
    }

    // The mask removes bit 7, the multi-function flag: a root port that reports 0x81 is still
    // recognised as header type 1.
    HeaderType = ((UINT8 *)Header)[QZKP_PCI_HEADER_TYPE_OFFSET] & QZKP_PCI_HEADER_TYPE_MASK;
    if ((HeaderType == QZKP_PCI_HEADER_P2P_BRIDGE) || (HeaderType == QZKP_PCI_HEADER_CARDBUS_BRIDGE)) {
      // Offset 0x3E is the bridge control register only in the two bridge header layouts. An
      // ordinary device has other data there, so the header type has to be checked before this
      // write.
      Status = PciOr16 (RootBridgeIo, Base | QZKP_PCI_BRIDGE_CONTROL_OFFSET, QZKP_PCI_BRIDGE_SERR_ENABLE);
      if (EFI_ERROR (Status)) {
        break;
      }
    }

    Status = LocatePciCapabilityRegBlockPciRootBridgeIo (RootBridgeIo, Base, QZKP_PCI_EXPRESS_CAP_ID, &CapOffset);
    if (EFI_ERROR (Status)) {
      // Conventional PCI: only the bridge setting applies.
      Status = EFI_SUCCESS;
      break;
    }

    // The cast keeps the sum within the offset byte, so it cannot alter the function number in
    // Base. A capability at 0x40 puts device control at 0x48.
    Status = PciOr16 (RootBridgeIo, Base | (UINT8)(CapOffset + QZKP_PCIE_DEVICE_CONTROL_OFFSET),
                      QZKP_PCIE_ERROR_ENABLE_BITS);
    if (EFI_ERROR (Status)) {
      break;
    }

    Status = PciRead16 (RootBridgeIo, Base | (UINT8)(CapOffset + QZKP_PCIE_CAPABILITIES_OFFSET), &Capabilities);
    if (EFI_ERROR (Status)) {
      break;
    }

    // Bits 7:4 hold the port type: 0x0042 gives 4, a root port. An endpoint (0) or a switch
    // downstream port (6) is finished after device control.
    if (((Capabilities >> 4) & 0xF) == QZKP_PCIE_PORT_TYPE_ROOT_PORT) {
      Status = PciOr16 (RootBridgeIo, Base | (UINT8)(CapOffset + QZKP_PCIE_ROOT_CONTROL_OFFSET),
                        QZKP_PCIE_ERROR_ENABLE_BITS);
    }
  } while (FALSE);

  // The unit tests search the console output for this text, including the status name that %r
  // prints, so a change of wording must be made there too.
  DEBUG ((DEBUG_INFO, "%a: [%r] platform specific PCI configuration setting for BDF (%d, %d, %d)\n", __func__,
          Status, Bus, Device, Function));
  return Status;
}

STATIC
EFI_STATUS
EFIAPI
PciPlatformNotify (
  IN EFI_PCI_PLATFORM_PROTOCOL                      *This,
  IN EFI_HANDLE                                     HostBridge,
  IN EFI_PCI_HOST_BRIDGE_RESOURCE_ALLOCATION_PHASE  Phase,
  IN EFI_PCI_EXECUTION_PHASE                        ExecPhase
  )
{
  (VOID)This;
  (VOID)HostBridge;
  // The bus driver announces a phase both before and after the host bridge driver handles it;
  // testing both values builds the information on one of the two calls. Its status is returned to
  // the bus driver, unlike errors in PciPlatformPrepController.
  if ((Phase == EfiPciHostBridgeEndBusAllocation) && (ExecPhase == AfterPciHostBridge)) {
    return QzkpMorvelCreatePciBusInfo ();
  }

  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
PciPlatformPrepController (
  IN EFI_PCI_PLATFORM_PROTOCOL                     *This,
  IN EFI_HANDLE                                    HostBridge,
  IN EFI_HANDLE                                    RootBridge,
  IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS   PciAddress,
  IN EFI_PCI_CONTROLLER_RESOURCE_ALLOCATION_PHASE  Phase,
  IN EFI_PCI_EXECUTION_PHASE                       ExecPhase
  )
{
  (VOID)This;
  (VOID)HostBridge;
  (VOID)RootBridge;
  if ((Phase == EfiPciBeforeResourceCollection) && (ExecPhase == AfterPciHostBridge)) {
    // A controller that cannot be set up still takes part in enumeration.
    QzkpQuorvaPciIoRasRegisterSetting (PciAddress);
  }

  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
PciPlatformGetPlatformPolicy (
  IN  CONST EFI_PCI_PLATFORM_PROTOCOL  *This,
  OUT EFI_PCI_PLATFORM_POLICY          *PciPolicy
  )
{
  (VOID)This;
  if (PciPolicy == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *PciPolicy = EFI_RESERVE_NONE_IO_ALIAS;
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
EFIAPI
PciPlatformGetPciRom (
  IN  CONST EFI_PCI_PLATFORM_PROTOCOL  *This,
  IN  EFI_HANDLE                       PciHandle,
  OUT VOID                             **RomImage,
  OUT UINTN                            *RomSize
  )
{
  (VOID)This;
  (VOID)PciHandle;
  (VOID)RomImage;
  (VOID)RomSize;
  // The platform supplies no option ROMs.
  return EFI_NOT_FOUND;
}

// The initialisers are positional and must follow the member order of the protocol. The structure
// is static because its address is published and stays in use after the entry point has returned.
STATIC EFI_PCI_PLATFORM_PROTOCOL  mPciPlatform = {
  PciPlatformNotify,
  PciPlatformPrepController,
  PciPlatformGetPlatformPolicy,
  PciPlatformGetPciRom
};

EFI_STATUS
EFIAPI
QzkpQuorvaPciPlatformDxeInitialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  Handle;

  (VOID)SystemTable;
  // A non-null handle makes the protocol appear on the driver's own image handle; with a null one,
  // InstallProtocolInterface would create a new handle.
  Handle = ImageHandle;
  Status = gBS->InstallProtocolInterface (&Handle, &gEfiPciPlatformProtocolGuid, EFI_NATIVE_INTERFACE, &mPciPlatform);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
