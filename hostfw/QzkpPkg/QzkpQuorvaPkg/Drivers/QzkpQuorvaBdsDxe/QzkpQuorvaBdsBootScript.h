/** @file
  Boot script of the node: "setenv" lines that choose the boot device, its
  number and the kernel option, placed in the SRAM window by the service
  processor.
**/
#pragma once

#include <Uefi.h>

#define BOOT_SCRIPT_SIZE            2048
#define BOOT_KERNEL_OPTION_MAX      511
#define BOOT_DEVICE_NUM_NONE        MAX_UINT64

// Boot kinds.
#define BOOT_DEVICE_NONE        0
#define BOOT_DEVICE_DISK        1
#define BOOT_DEVICE_ETHER       2
#define BOOT_DEVICE_RILO        3
#define BOOT_DEVICE_RAM         4
#define BOOT_DEVICE_SHELL       5
#define BOOT_DEVICE_ETHER_ONLY  6

EFI_STATUS EFIAPI QzkpQuorvaBdsGetBootParameter (OUT UINT32 *BootDevice, IN OUT UINT64 *DeviceNum, OUT CHAR8 **KernelOption);
EFI_STATUS EFIAPI QzkpQuorvaBdsGetAllToken (IN CHAR8 *Line, OUT CHAR8 ***Token, OUT UINTN *TokenNum);
EFI_STATUS EFIAPI QzkpQuorvaBdsGetNextToken (IN OUT CHAR8 **Walker, IN OUT CHAR8 **Token);
EFI_STATUS EFIAPI QzkpQuorvaBdsGetBootDeviceFromToken (IN CONST CHAR8 *Token, OUT UINT32 *BootDevice);
EFI_STATUS EFIAPI QzkpQuorvaBdsGetDeviceNumFromToken (IN CONST CHAR8 *Token, OUT UINT64 *DeviceNum);
EFI_STATUS EFIAPI QzkpQuorvaBdsGetStringFromToken (IN CONST CHAR8 *Token, IN UINTN MaxLength, IN OUT CHAR8 **String);
EFI_STATUS EFIAPI QzkpQuorvaBdsGetKernelOptionFromToken (IN CONST CHAR8 *Token, IN OUT CHAR8 **KernelOption);
