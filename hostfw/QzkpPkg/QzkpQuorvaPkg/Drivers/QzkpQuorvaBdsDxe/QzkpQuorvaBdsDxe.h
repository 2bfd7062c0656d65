/** @file
  Boot manager of the compute node: the boot device selection
  architectural protocol and the boot-device functions.
**/
#pragma once

#include <PiDxe.h>
#include <Protocol/Bds.h>
#include <Protocol/DevicePath.h>
#include <Protocol/QzkpQuorvaBdsBootDevice.h>
#include "QzkpQuorvaBdsBootScript.h"

// Progress codes (software class, DXE boot services driver subclass).
#define QZKP_BDS_PROGRESS_ENTRY          0x03058300
#define QZKP_BDS_PROGRESS_END_OF_DXE     0x03058301
#define QZKP_BDS_PROGRESS_CONNECTED      0x03058302
#define QZKP_BDS_PROGRESS_PARAMETERS     0x03058303
#define QZKP_BDS_PROGRESS_DEVICE_START   0x03058304
#define QZKP_BDS_PROGRESS_LOAD_START     0x03058305
#define QZKP_BDS_PROGRESS_LOAD_END       0x03058306
#define QZKP_BDS_PROGRESS_IMAGE_START    0x03058307
#define QZKP_BDS_PROGRESS_RILO_FOUND     0x03058308

// Boot failure types of the error-handling library.
#define QZKP_BDS_FAIL_INVALID_KIND       1
#define QZKP_BDS_FAIL_NOT_FOUND          2
#define QZKP_BDS_FAIL_NO_DEVICE          3
#define QZKP_BDS_FAIL_CORRUPTED          4
#define QZKP_BDS_FAIL_OTHER              5
#define QZKP_BDS_FAIL_DISK_UNSUPPORTED   6
#define QZKP_BDS_FAIL_NO_SYSTEM_PART     7
#define QZKP_BDS_FAIL_NET_NO_RESPONSE    9
#define QZKP_BDS_FAIL_NET_ABORTED        10
#define QZKP_BDS_FAIL_NET_NO_MEDIA       11
#define QZKP_BDS_FAIL_ROUTE_CHECK        12
#define QZKP_BDS_FAIL_DISK_MEDIA         13

// Watchdog of the boot services, seconds.
#define QZKP_BDS_WATCHDOG_DEFAULT        300
#define QZKP_BDS_WATCHDOG_RAM_LOAD       1800
#define QZKP_BDS_WATCHDOG_ROUTE_CHECK    1800
#define QZKP_BDS_WATCHDOG_NET_LOAD       600

#define QZKP_BDS_FIRMWARE_VENDOR_SIZE    256
#define QZKP_BDS_FIRMWARE_REVISION       0x01090000
#define QZKP_BDS_RAM_LOAD_ATTEMPTS       6
#define QZKP_BDS_RILO_LOAD_ATTEMPTS      13
#define QZKP_BDS_ETHER_LOAD_ATTEMPTS     4
#define QZKP_BDS_NODE_STATUS_WAIT_US     (10 * 1000 * 1000)
#define QZKP_BDS_DEVICE_PATH_NODES_MAX   99
/// Device space whose access makes the core take an external abort.
#define QZKP_BDS_ABORT_ADDRESS           0x30008010

extern EFI_GUID                  gQzkpQuorvaUefiShellFileGuid;
extern BDS_BOOT_DEVICE_PROTOCOL  gQzkpQuorvaBdsBootDevice;

EFI_STATUS EFIAPI QzkpQuorvaBdsInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID       EFIAPI QzkpQuorvaBdsEntry (IN EFI_BDS_ARCH_PROTOCOL *This);
EFI_STATUS EFIAPI QzkpQuorvaBdsBootCommon (IN UINT32 BootDevice, IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *SourceBuffer,
                                           IN UINTN SourceSize, IN CHAR16 *KernelOption);
EFI_STATUS EFIAPI QzkpQuorvaBdsUefiShell (VOID);
EFI_STATUS EFIAPI QzkpQuorvaBdsLocateAppByGuidFromFv (IN CONST EFI_GUID *FileGuid, OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath);
VOID       EFIAPI QzkpQuorvaBdsGenPanicError (VOID);
BOOLEAN    EFIAPI QzkpQuorvaBdsGenBootFailureError (IN UINT32 BootDevice);
/// Reports Value with the 2-byte boot data: kind | low byte of the device number << 8.
VOID       QzkpQuorvaBdsReportBootKind (IN EFI_STATUS_CODE_VALUE Value, IN UINT32 BootDevice, IN UINT64 DeviceNum);

EFI_STATUS EFIAPI QzkpQuorvaBdsRamBoot (IN BDS_BOOT_DEVICE_PROTOCOL *This, IN UINT32 BootDevice, IN UINT64 DeviceNum,
                                        IN CHAR16 *KernelOption);
EFI_STATUS EFIAPI QzkpQuorvaBdsDiskBoot (IN BDS_BOOT_DEVICE_PROTOCOL *This, IN UINT32 BootDevice, IN UINT64 DeviceNum,
                                         IN CHAR16 *KernelOption);
EFI_STATUS EFIAPI QzkpQuorvaBdsRiloBoot (IN BDS_BOOT_DEVICE_PROTOCOL *This, IN UINT32 BootDevice, IN UINT64 DeviceNum,
                                         IN CHAR16 *KernelOption);
EFI_STATUS EFIAPI QzkpQuorvaBdsEtherBoot (IN BDS_BOOT_DEVICE_PROTOCOL *This, IN UINT32 BootDevice, IN UINT64 DeviceNum,
                                          IN CHAR16 *KernelOption);
EFI_STATUS EFIAPI QzkpQuorvaNetBoot (IN BDS_BOOT_DEVICE_PROTOCOL *This, IN EFI_HANDLE NiiHandle, IN UINT32 BootDevice,
                                     IN CHAR16 *KernelOption, IN UINTN Attempts);
EFI_STATUS EFIAPI GetNsidFromHandle (IN EFI_HANDLE Handle, OUT UINT32 *Nsid);
