/** @file
  ARM MMU library class: rewrites the translation tables for a range
  (splitting blocks, new tables, TLB maintenance).
**/
#pragma once

#include <Uefi.h>

/// Applies the cache type of Attributes (and what else the library
/// supports) to BaseAddress..BaseAddress+Length.
EFI_STATUS EFIAPI ArmSetMemoryAttributes (IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length, IN UINT64 Attributes);
