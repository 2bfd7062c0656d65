/** @file
  Base memory library class.
**/
#pragma once

#include <Base.h>

/* Source and destination may overlap, as with memmove. */
VOID *  EFIAPI CopyMem (OUT VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);
/* The length comes before the fill value, the reverse of memset; swapped arguments still compile
   but fill the wrong number of bytes. */
VOID *  EFIAPI SetMem (OUT VOID *Buffer, IN UINTN Length, IN UINT8 Value);
VOID *  EFIAPI ZeroMem (OUT VOID *Buffer, IN UINTN Length);
INTN    EFIAPI CompareMem (IN CONST VOID *DestinationBuffer, IN CONST VOID *SourceBuffer, IN UINTN Length);
BOOLEAN EFIAPI CompareGuid (IN CONST GUID *Guid1, IN CONST GUID *Guid2);
GUID *  EFIAPI CopyGuid (OUT GUID *DestinationGuid, IN CONST GUID *SourceGuid);
BOOLEAN EFIAPI IsZeroGuid (IN CONST GUID *Guid);
