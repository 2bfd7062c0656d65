/** @file
  The platform's BDS library: loading a file into memory from a device
  path (a file system on a block device, or DHCP and TFTP over a network
  interface).
**/
#pragma once
#include <Uefi.h>
#include <Protocol/DevicePath.h>

/// Loads the file that DevicePath names into newly allocated pages; Image
/// receives their address and FileSize the file's size.
EFI_STATUS EFIAPI BdsLoadImage (IN EFI_DEVICE_PATH *DevicePath, IN EFI_ALLOCATE_TYPE Type,
                                IN OUT EFI_PHYSICAL_ADDRESS *Image, OUT UINTN *FileSize);
