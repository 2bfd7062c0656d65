/** @file
  Pool allocation of the host layer: the C heap, with failure injection.
  Every block is kept on a list: the node's memory is given back when the
  node is reset (HostEmuInit), so what a module still held when the node
  stopped (an image that took over, a dead loop) is not a leak of the test
  program. Runtime pool lives exactly as long, as it would for the life of
  the operating system.
**/
#include "../HostEmuInternal.h"
#include <Library/MemoryAllocationLib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define POOL_MAGIC  0x4C4F4F50554D4548ULL   // "HEMUPOOL"

typedef struct POOL_HEAD {
  struct POOL_HEAD  *Prev;
  struct POOL_HEAD  *Next;
  UINT64            Magic;
  UINT64            Size;
} POOL_HEAD;
STATIC_ASSERT (sizeof (POOL_HEAD) % 16 == 0, "pool blocks stay 16-byte aligned");

STATIC POOL_HEAD  *mPool;

VOID * EFIAPI
AllocatePool (IN UINTN AllocationSize)
{
  if (!HostEmuAllocationAllowed ()) {
    return NULL;
  }

  POOL_HEAD *H = malloc (sizeof (POOL_HEAD) + (AllocationSize ? AllocationSize : 1));
  if (H == NULL) {
    return NULL;
  }

  H->Magic = POOL_MAGIC;
  H->Size  = AllocationSize;
  H->Prev  = NULL;
  H->Next  = mPool;
  if (mPool != NULL) {
    mPool->Prev = H;
  }

  mPool = H;
  return H + 1;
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

VOID * EFIAPI
AllocateRuntimeZeroPool (IN UINTN AllocationSize)
{
  return AllocateZeroPool (AllocationSize);
}

VOID
HostEmuRuntimePoolReset (VOID)
{
  while (mPool != NULL) {
    POOL_HEAD *Next = mPool->Next;
    mPool->Magic = 0;
    free (mPool);
    mPool = Next;
  }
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
  if (Buffer == NULL) {
    return;
  }

  POOL_HEAD *H = (POOL_HEAD *)Buffer - 1;
  if (H->Magic != POOL_MAGIC) {
    // Not a pool block, or freed twice: memory corruption in the firmware.
    HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "FreePool of a block that is not allocated");
  }

  H->Magic = 0;
  if (H->Prev != NULL) {
    H->Prev->Next = H->Next;
  } else {
    mPool = H->Next;
  }

  if (H->Next != NULL) {
    H->Next->Prev = H->Prev;
  }

  free (H);
}

VOID * EFIAPI
ReallocatePool (IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL)
{
  VOID *P = AllocateZeroPool (NewSize);
  if ((P != NULL) && (OldBuffer != NULL)) {
    memcpy (P, OldBuffer, MIN (OldSize, NewSize));
    FreePool (OldBuffer);
  }

  return P;
}
