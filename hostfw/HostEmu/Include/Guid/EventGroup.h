#pragma once
#include <Uefi.h>
extern EFI_GUID  gEfiEventVirtualAddressChangeGuid;
extern EFI_GUID  gEfiEventExitBootServicesGuid;
