/** @file
  HOB library class.
**/
#pragma once

#include <PiDxe.h>

VOID * EFIAPI GetHobList (VOID);
/* The search includes HobStart itself, so step past a match before searching again. */
VOID * EFIAPI GetNextGuidHob (IN CONST EFI_GUID *Guid, IN CONST VOID *HobStart);
VOID * EFIAPI GetFirstGuidHob (IN CONST EFI_GUID *Guid);

/* HobStart must be a variable, because the macro takes its address. */
#define GET_GUID_HOB_DATA(HobStart) \
  (VOID *) (*(UINT8 **) &(HobStart) + sizeof (EFI_HOB_GUID_TYPE))
#define GET_GUID_HOB_DATA_SIZE(HobStart) \
  (UINT16) (((EFI_HOB_GENERIC_HEADER *) (HobStart))->HobLength - sizeof (EFI_HOB_GUID_TYPE))
