/** @file
  ARM library class: the system registers the platform code reads.
**/
#pragma once

#include <Base.h>

UINTN  EFIAPI ArmReadMpidr (VOID);
UINT64 EFIAPI ArmReadCntPctReg (VOID);
UINTN  EFIAPI ArmReadCntFrq (VOID);
