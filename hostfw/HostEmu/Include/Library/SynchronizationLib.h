/** @file
  Synchronisation library class.
**/
#pragma once

#include <Base.h>

/// Atomic increment with full barriers; returns the new value.
UINT32 EFIAPI InterlockedIncrement (IN volatile UINT32 *Value);
