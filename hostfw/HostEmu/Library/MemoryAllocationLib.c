/** @file
  Pool allocation of the host layer (the C heap, with failure injection).
**/
#include "../HostEmuInternal.h"
#include <Library/MemoryAllocationLib.h>
#include <stdlib.h>
#include <string.h>

VOID * EFIAPI
AllocatePool (IN UINTN AllocationSize)
{
  if (!HostEmuAllocationAllowed ()) {
    return NULL;
  }

  return malloc (AllocationSize ? AllocationSize : 1);
}

VOID * EFIAPI
AllocateZeroPool (IN UINTN AllocationSize)
{
  VOID *P = AllocatePool (AllocationSize);
  if (P != NULL) {
    memset (P, 0, AllocationSize);
  }

  return P;
}

// Runtime pool: kept until the node is reset (HostEmuInit), where a module
// keeps it for the life of the operating system.
STATIC VOID   **mRuntimePool;
STATIC UINTN  mRuntimeCount;
STATIC UINTN  mRuntimeCapacity;

VOID * EFIAPI
AllocateRuntimeZeroPool (IN UINTN AllocationSize)
{
  if (mRuntimeCount == mRuntimeCapacity) {
    UINTN  Capacity = (mRuntimeCapacity != 0) ? mRuntimeCapacity * 2 : 16;
    VOID   **List   = realloc (mRuntimePool, Capacity * sizeof (VOID *));
    if (List == NULL) {
      return NULL;
    }

    mRuntimePool     = List;
    mRuntimeCapacity = Capacity;
  }

  VOID *P = AllocateZeroPool (AllocationSize);
  if (P != NULL) {
    mRuntimePool[mRuntimeCount++] = P;
  }

  return P;
}

VOID
HostEmuRuntimePoolReset (VOID)
{
  for (UINTN I = 0; I < mRuntimeCount; I++) {
    free (mRuntimePool[I]);
  }

  mRuntimeCount = 0;
}

VOID * EFIAPI
AllocateCopyPool (IN UINTN AllocationSize, IN CONST VOID *Buffer)
{
  VOID *P = AllocatePool (AllocationSize);
  if ((P != NULL) && (AllocationSize != 0)) {
    memcpy (P, Buffer, AllocationSize);
  }

  return P;
}

VOID EFIAPI
FreePool (IN VOID *Buffer)
{
  for (UINTN I = 0; I < mRuntimeCount; I++) {
    if (mRuntimePool[I] == Buffer) {
      mRuntimePool[I] = mRuntimePool[--mRuntimeCount];
      break;
    }
  }

  free (Buffer);
}
