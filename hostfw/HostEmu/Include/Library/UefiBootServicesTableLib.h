/*
 * Shares the image handle, system table and boot services module-wide.
 */
#pragma once
#include <Uefi.h>
extern EFI_HANDLE         gImageHandle;
extern EFI_SYSTEM_TABLE   *gST;
extern EFI_BOOT_SERVICES  *gBS;
