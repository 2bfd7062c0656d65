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

VOID * EFIAPI AllocateRuntimeZeroPool (IN UINTN AllocationSize) { return AllocateZeroPool (AllocationSize); }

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
  free (Buffer);
}
