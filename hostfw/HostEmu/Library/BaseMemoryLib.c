/** @file
  Base memory library of the host layer.
**/
#include <Library/BaseMemoryLib.h>
#include <string.h>

VOID * EFIAPI CopyMem (OUT VOID *D, IN CONST VOID *S, IN UINTN Length) { return Length ? memmove (D, S, Length) : D; }
VOID * EFIAPI SetMem (OUT VOID *B, IN UINTN Length, IN UINT8 Value) { return Length ? memset (B, Value, Length) : B; }
VOID * EFIAPI ZeroMem (OUT VOID *B, IN UINTN Length) { return Length ? memset (B, 0, Length) : B; }

INTN EFIAPI
CompareMem (IN CONST VOID *D, IN CONST VOID *S, IN UINTN Length)
{
  CONST UINT8 *A = D, *B = S;
  for (UINTN I = 0; I < Length; I++) {
    if (A[I] != B[I]) {
      return (INTN)A[I] - (INTN)B[I];
    }
  }

  return 0;
}

BOOLEAN EFIAPI CompareGuid (IN CONST GUID *G1, IN CONST GUID *G2) { return memcmp (G1, G2, sizeof (GUID)) == 0; }
GUID * EFIAPI CopyGuid (OUT GUID *D, IN CONST GUID *S) { memmove (D, S, sizeof (GUID)); return D; }

BOOLEAN EFIAPI
IsZeroGuid (IN CONST GUID *Guid)
{
  STATIC CONST GUID Zero;
  return CompareGuid (Guid, &Zero);
}
