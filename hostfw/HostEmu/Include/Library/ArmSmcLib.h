/** @file
  ARM secure-monitor call library class.
**/
#pragma once

#include <Base.h>

typedef struct {
  UINTN  Arg0;
  UINTN  Arg1;
  UINTN  Arg2;
  UINTN  Arg3;
  UINTN  Arg4;
  UINTN  Arg5;
  UINTN  Arg6;
  UINTN  Arg7;
} ARM_SMC_ARGS;

/// Loads x0..x7 from Args, executes SMC #0 and stores x0..x3 back.
VOID EFIAPI ArmCallSmc (IN OUT ARM_SMC_ARGS *Args);
