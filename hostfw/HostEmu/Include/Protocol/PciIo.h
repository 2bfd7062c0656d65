/** @file
  PCI I/O protocol (location part).
**/
#pragma once
#include <Uefi.h>

typedef struct _EFI_PCI_IO_PROTOCOL EFI_PCI_IO_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(
  IN EFI_PCI_IO_PROTOCOL *This, OUT UINTN *SegmentNumber, OUT UINTN *BusNumber,
  OUT UINTN *DeviceNumber, OUT UINTN *FunctionNumber);

struct _EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_GET_LOCATION  GetLocation;
};

extern EFI_GUID  gEfiPciIoProtocolGuid;
