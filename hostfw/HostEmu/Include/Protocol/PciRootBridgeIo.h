/** @file
  PCI root bridge I/O protocol (configuration space part).
**/
#pragma once
#include <Uefi.h>

typedef struct _EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

typedef enum {
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64
} EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH;

typedef EFI_STATUS (EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(
  IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, IN EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
  IN UINT64 Address, IN UINTN Count, IN OUT VOID *Buffer);

typedef struct {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM  Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM  Write;
} EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS;

struct _EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE                              ParentHandle;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS  Pci;
  UINT32                                  SegmentNumber;
};

/// Configuration address: bus << 24 | device << 16 | function << 8 | register,
/// an extended register (0x100 and above) in bits 63..32.
#define EFI_PCI_ADDRESS(bus, dev, func, reg) \
  ((UINT64) ((((UINTN) (bus)) << 24) | (((UINTN) (dev)) << 16) | (((UINTN) (func)) << 8) | ((UINTN) (reg))))

extern EFI_GUID  gEfiPciRootBridgeIoProtocolGuid;
