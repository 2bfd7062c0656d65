/** @file
  HOB list of the host layer: built by the test, read by HobLib.
**/
#include "../HostEmuInternal.h"
#include <Library/HobLib.h>
#include <Library/BaseMemoryLib.h>
#include <string.h>

STATIC UINT64  mHobList[4096];   // 32 KiB, 8-byte aligned
STATIC UINTN   mHobUsed;         // bytes in use, without the end HOB

STATIC VOID
WriteEnd (VOID)
{
  EFI_HOB_GENERIC_HEADER *End = (EFI_HOB_GENERIC_HEADER *)((UINT8 *)mHobList + mHobUsed);
  End->HobType   = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof (EFI_HOB_GENERIC_HEADER);
  End->Reserved  = 0;
}

VOID
HostEmuHobReset (VOID)
{
  mHobUsed = 0;
  WriteEnd ();
}

VOID
HostEmuAddGuidHob (CONST EFI_GUID *Guid, CONST VOID *Data, UINTN Size)
{
  UINTN Length = (sizeof (EFI_HOB_GUID_TYPE) + Size + 7) & ~(UINTN)7;
  if (mHobUsed + Length + sizeof (EFI_HOB_GENERIC_HEADER) > sizeof (mHobList)) {
    return;
  }

  EFI_HOB_GUID_TYPE *Hob = (EFI_HOB_GUID_TYPE *)((UINT8 *)mHobList + mHobUsed);
  memset (Hob, 0, Length);
  Hob->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
  Hob->Header.HobLength = (UINT16)Length;
  Hob->Name             = *Guid;
  memcpy (Hob + 1, Data, Size);
  mHobUsed += Length;
  WriteEnd ();
}

VOID * EFIAPI
GetHobList (VOID)
{
  return mHobList;
}

VOID * EFIAPI
GetNextGuidHob (IN CONST EFI_GUID *Guid, IN CONST VOID *HobStart)
{
  CONST EFI_HOB_GENERIC_HEADER *Hob = HobStart;
  while (Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    if ((Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION) &&
        CompareGuid (Guid, &((CONST EFI_HOB_GUID_TYPE *)Hob)->Name))
    {
      return (VOID *)Hob;
    }

    Hob = (CONST EFI_HOB_GENERIC_HEADER *)((CONST UINT8 *)Hob + Hob->HobLength);
  }

  return NULL;
}

VOID * EFIAPI
GetFirstGuidHob (IN CONST EFI_GUID *Guid)
{
  return GetNextGuidHob (Guid, GetHobList ());
}
