/*
 * Declares the GUIDs that name event groups, defined elsewhere.
 */
#pragma once
#include <Uefi.h>
extern EFI_GUID  gEfiEventVirtualAddressChangeGuid;
extern EFI_GUID  gEfiEventExitBootServicesGuid;
extern EFI_GUID  gEfiEndOfDxeEventGroupGuid;
extern EFI_GUID  gEfiEventReadyToBootGuid;
