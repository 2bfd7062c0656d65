/** @file
  ARM platform library class: core numbering of the node's CPU.
**/
#pragma once

#include <Base.h>

#define QZKP_CORES_PER_CMG        13
#define QZKP_PRIMARY_CORE_MASK    0x30F

UINTN EFIAPI GetCorePosition (IN UINTN MpId);
UINTN EFIAPI IsPrimaryCore (IN UINTN MpId);
UINTN EFIAPI GetPrimaryCoreMpId (VOID);
VOID  EFIAPI SetPrimaryCoreMpId (IN UINTN MpId);
