/** @file
  Cache maintenance library class: data cache lines of an address range.
**/
#pragma once

#include <Base.h>

VOID * EFIAPI WriteBackInvalidateDataCacheRange (IN VOID *Address, IN UINTN Length);
VOID * EFIAPI WriteBackDataCacheRange (IN VOID *Address, IN UINTN Length);
VOID * EFIAPI InvalidateDataCacheRange (IN VOID *Address, IN UINTN Length);
