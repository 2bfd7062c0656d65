/** @file
  Memory allocation library class.
**/
#pragma once

#include <Base.h>

/* Returns NULL when memory runs out. */
VOID * EFIAPI AllocatePool (IN UINTN AllocationSize);
VOID * EFIAPI AllocateZeroPool (IN UINTN AllocationSize);
VOID * EFIAPI AllocateRuntimeZeroPool (IN UINTN AllocationSize);
VOID * EFIAPI AllocateCopyPool (IN UINTN AllocationSize, IN CONST VOID *Buffer);
VOID   EFIAPI FreePool (IN VOID *Buffer);
/* Copies the smaller of the two sizes and frees the old buffer; on failure the old buffer stays
   valid. */
VOID * EFIAPI ReallocatePool (IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL);
