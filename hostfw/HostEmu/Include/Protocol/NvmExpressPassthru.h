/** @file
  NVM Express pass-through protocol (namespace part).
**/
#pragma once
#include <Uefi.h>
#include <Protocol/DevicePath.h>

typedef struct _EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_NVM_EXPRESS_PASS_THRU_GET_NAMESPACE)(IN EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *This,
  IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, OUT UINT32 *NamespaceId);

struct _EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL {
  VOID                                    *Mode;
  VOID                                    *PassThru;
  VOID                                    *GetNextNamespace;
  VOID                                    *BuildDevicePath;
  EFI_NVM_EXPRESS_PASS_THRU_GET_NAMESPACE GetNamespace;
};

extern EFI_GUID  gEfiNvmExpressPassThruProtocolGuid;
