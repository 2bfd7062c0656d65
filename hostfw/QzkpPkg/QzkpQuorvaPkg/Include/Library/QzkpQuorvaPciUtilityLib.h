/** @file
  PCI helpers shared by the modules and the PCI bus information table in the
  SRAM work area.
**/
#pragma once

#include <Uefi.h>
#include <Protocol/PciRootBridgeIo.h>

/* PCI_DEV_MAX is a count, so the highest number is 6. The exception handler uses these numbers
   both as the index for GetPciBusInfoByIndex and as the Device value of an entry found by bus, so
   renumbering them also means changing its IndexOfKind table. */
#define PCI_DEV_MAX              7
#define PCI_DEV_ROOT_PORT        0
#define PCI_DEV_ROOT_SECOND      1
#define PCI_DEV_SWITCH_UP        2
#define PCI_DEV_SWITCH_INTERNAL  3
#define PCI_DEV_SSD              4
#define PCI_DEV_GBE              5
#define PCI_DEV_PCI_SLOT         6

typedef struct {
  /* Zero means the entry is not filled in; check it before using Bus. */
  UINT8  Valid;
  UINT8  Device;
  UINT8  Bus;
  UINT8  SubBus;
} PciBusInfo;
/* The table lies in shared SRAM, so the entry size is fixed; seven entries take 28 bytes. */
STATIC_ASSERT (sizeof (PciBusInfo) == 4, "PCI bus information entry is 4 bytes");

EFI_STATUS EFIAPI GetPciRootBridgeIo (OUT EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **Protocol);
EFI_STATUS EFIAPI LocatePciCapabilityRegBlockPciRootBridgeIo (IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *PciRootBridgeIo,
                                                             IN UINT64 PciAddress, IN UINT8 CapId, OUT UINT8 *Offset);
EFI_STATUS EFIAPI LocatePciExpressCapabilityRegBlockPciRootBridgeIo (IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *PciRootBridgeIo,
                                                                    IN UINT64 PciAddress, IN UINT16 CapId, OUT UINT32 *Offset);
EFI_STATUS EFIAPI GetPciSecSubBus (IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *PciRootBridgeIo, IN UINT8 Bus, IN UINT8 Device,
                                   IN BOOLEAN CheckChild, OUT UINT8 *SecBus, OUT UINT8 *SubBus);
EFI_STATUS EFIAPI QzkpMorvelCreatePciBusInfo (VOID);
PciBusInfo * EFIAPI GetPciBusInfoBase (VOID);
VOID         EFIAPI SetPciBusInfo (IN PciBusInfo *PciBusInfo, IN UINT32 DeviceIndex, IN UINT8 Bus, IN UINT8 SubBus);
PciBusInfo * EFIAPI GetPciBusInfoByIndex (IN UINT32 DeviceIndex);
/* The exception handler takes a NULL result as a bus without an entry and files the error under
   its undefined kind. */
PciBusInfo * EFIAPI FindPciBusInfoByBus (IN UINT8 Bus);
EFI_STATUS EFIAPI GetPciIoLocation (IN EFI_HANDLE Handle, OUT UINTN *Bus, OUT UINTN *Device, OUT UINTN *Function);
EFI_STATUS EFIAPI FindHandleByPciLocation (IN EFI_GUID *Protocol, IN UINTN Bus, IN UINTN Device, IN UINTN Function, OUT EFI_HANDLE *Handle);
