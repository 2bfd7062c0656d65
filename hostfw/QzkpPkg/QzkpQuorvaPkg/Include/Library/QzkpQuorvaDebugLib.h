/** @file
  Constructor of the platform debug library (serial port set-up) and the
  runtime variant's switch.
**/
#pragma once

#include <Uefi.h>

EFI_STATUS EFIAPI QzkpQuorvaDebugLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
/// Runtime variant only: TRUE once boot services were exited.
BOOLEAN EFIAPI QzkpQuorvaDebugLibAtRuntime (VOID);
