/** @file
  The node's global variable area, announced by a GUID HOB of the earlier
  boot phase and shared by all DXE modules.
**/
#pragma once

#include <Uefi.h>

#define QZKP_GLOBAL_VARIABLE_TRACE_COUNTER  0   // u32, shared trace counter

extern EFI_GUID gQzkpQuorvaGlobalVariableHobGuid;

EFI_STATUS EFIAPI GetGlobalVariableBase (OUT UINT64 *BaseAddress);
VOID *     EFIAPI GetGlobalVariablePointer (IN UINTN Offset);
EFI_STATUS EFIAPI QzkpQuorvaGlobalVariableLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
