/** @file
  The boot manager's boot-device functions, one per way of booting.
**/
#pragma once
#include <Uefi.h>

typedef struct _BDS_BOOT_DEVICE_PROTOCOL BDS_BOOT_DEVICE_PROTOCOL;

/// Boots BootDevice (the function's own kind) from device DeviceNum (all
/// ones: not given) with KernelOption as load options (may be NULL).
/// Returns only when the boot failed or the started image returned.
typedef EFI_STATUS (EFIAPI *BDS_BOOT_DEVICE)(IN BDS_BOOT_DEVICE_PROTOCOL *This, IN UINT32 BootDevice, IN UINT64 DeviceNum,
                                             IN CHAR16 *KernelOption);

struct _BDS_BOOT_DEVICE_PROTOCOL {
  BDS_BOOT_DEVICE  RamBoot;
  BDS_BOOT_DEVICE  DiskBoot;
  BDS_BOOT_DEVICE  RiloBoot;
  BDS_BOOT_DEVICE  EtherBoot;
};

extern EFI_GUID  gBdsBootDeviceProtocolGuid;
