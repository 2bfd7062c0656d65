/** @file
  PCI platform protocol: the platform's call points in PCI enumeration.
**/
#pragma once
#include <Uefi.h>
#include <Protocol/PciRootBridgeIo.h>

typedef struct _EFI_PCI_PLATFORM_PROTOCOL EFI_PCI_PLATFORM_PROTOCOL;

/// Phases of the host bridge's resource allocation.
typedef enum {
  EfiPciHostBridgeBeginEnumeration,
  EfiPciHostBridgeBeginBusAllocation,
  EfiPciHostBridgeEndBusAllocation,
  EfiPciHostBridgeBeginResourceAllocation,
  EfiPciHostBridgeAllocateResources,
  EfiPciHostBridgeSetResources,
  EfiPciHostBridgeFreeResources,
  EfiPciHostBridgeEndResourceAllocation,
  EfiPciHostBridgeEndEnumeration,
  EfiMaxPciHostBridgeEnumerationPhase
} EFI_PCI_HOST_BRIDGE_RESOURCE_ALLOCATION_PHASE;

/// Phases of one controller's resource allocation.
typedef enum {
  EfiPciBeforeChildBusEnumeration,
  EfiPciBeforeResourceCollection
} EFI_PCI_CONTROLLER_RESOURCE_ALLOCATION_PHASE;

/// Before or after the host bridge driver's own work in a phase.
typedef enum {
  BeforePciHostBridge = 0,
  ChipsetEntry        = 0,
  AfterPciHostBridge  = 1,
  ChipsetExit         = 1,
  MaximumChipsetPhase
} EFI_PCI_EXECUTION_PHASE;

typedef struct {
  UINT8   Register;
  UINT8   Function;
  UINT8   Device;
  UINT8   Bus;
  UINT32  ExtendedRegister;
} EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS;
typedef EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS  EFI_PCI_CONFIGURATION_ADDRESS;

typedef UINT32  EFI_PCI_PLATFORM_POLICY;
#define EFI_RESERVE_NONE_IO_ALIAS  0x0000

typedef EFI_STATUS (EFIAPI *EFI_PCI_PLATFORM_PHASE_NOTIFY)(IN EFI_PCI_PLATFORM_PROTOCOL *This,
  IN EFI_HANDLE HostBridge, IN EFI_PCI_HOST_BRIDGE_RESOURCE_ALLOCATION_PHASE Phase, IN EFI_PCI_EXECUTION_PHASE ExecPhase);
typedef EFI_STATUS (EFIAPI *EFI_PCI_PLATFORM_PREPROCESS_CONTROLLER)(IN EFI_PCI_PLATFORM_PROTOCOL *This,
  IN EFI_HANDLE HostBridge, IN EFI_HANDLE RootBridge, IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS PciAddress,
  IN EFI_PCI_CONTROLLER_RESOURCE_ALLOCATION_PHASE Phase, IN EFI_PCI_EXECUTION_PHASE ExecPhase);
typedef EFI_STATUS (EFIAPI *EFI_PCI_PLATFORM_GET_PLATFORM_POLICY)(IN CONST EFI_PCI_PLATFORM_PROTOCOL *This,
  OUT EFI_PCI_PLATFORM_POLICY *PciPolicy);
typedef EFI_STATUS (EFIAPI *EFI_PCI_PLATFORM_GET_PCI_ROM)(IN CONST EFI_PCI_PLATFORM_PROTOCOL *This,
  IN EFI_HANDLE PciHandle, OUT VOID **RomImage, OUT UINTN *RomSize);

struct _EFI_PCI_PLATFORM_PROTOCOL {
  EFI_PCI_PLATFORM_PHASE_NOTIFY           PlatformNotify;
  EFI_PCI_PLATFORM_PREPROCESS_CONTROLLER  PlatformPrepController;
  EFI_PCI_PLATFORM_GET_PLATFORM_POLICY    GetPlatformPolicy;
  EFI_PCI_PLATFORM_GET_PCI_ROM            GetPciRom;
};

extern EFI_GUID  gEfiPciPlatformProtocolGuid;
