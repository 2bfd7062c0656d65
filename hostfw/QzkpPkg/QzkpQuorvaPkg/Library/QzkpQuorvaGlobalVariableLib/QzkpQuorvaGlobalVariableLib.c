/** @file
  Finds the node's global variable area through its GUID HOB. The address
  is cached once found; until then every call searches the HOB list again.
**/
#include <PiDxe.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>

EFI_GUID gQzkpQuorvaGlobalVariableHobGuid = {
  0x7DBC7D73, 0xDDBE, 0x45AE, { 0x9A, 0xFB, 0x30, 0xC6, 0x60, 0x70, 0x6B, 0x10 }
};

STATIC UINT64  mGlobalVariableBase;   // 0: not found yet

EFI_STATUS
EFIAPI
QzkpQuorvaGlobalVariableLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  mGlobalVariableBase = 0;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
GetGlobalVariableBase (
  OUT UINT64  *BaseAddress
  )
{
  VOID  *Hob;

  ASSERT (BaseAddress != NULL);
  if (mGlobalVariableBase == 0) {
    Hob = GetFirstGuidHob (&gQzkpQuorvaGlobalVariableHobGuid);
    if (Hob != NULL) {
      mGlobalVariableBase = *(UINT64 *)GET_GUID_HOB_DATA (Hob);
      ASSERT (mGlobalVariableBase != 0);
    }
  }

  *BaseAddress = mGlobalVariableBase;
  return (mGlobalVariableBase != 0) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

VOID *
EFIAPI
GetGlobalVariablePointer (
  IN UINTN  Offset
  )
{
  UINT64  Base;

  if (EFI_ERROR (GetGlobalVariableBase (&Base)) || (Base == 0)) {
    return NULL;
  }

  return (VOID *)(UINTN)(Base + Offset);
}
