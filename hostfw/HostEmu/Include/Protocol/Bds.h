/** @file
  Boot device selection architectural protocol.
**/
#pragma once
#include <Uefi.h>

typedef struct _EFI_BDS_ARCH_PROTOCOL EFI_BDS_ARCH_PROTOCOL;
typedef VOID (EFIAPI *EFI_BDS_ENTRY)(IN EFI_BDS_ARCH_PROTOCOL *This);
struct _EFI_BDS_ARCH_PROTOCOL {
  EFI_BDS_ENTRY  Entry;
};

extern EFI_GUID  gEfiBdsArchProtocolGuid;
