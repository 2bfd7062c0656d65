#pragma once
#include <Uefi.h>
/// The module's file GUID and base name (generated per module by the build).
extern GUID         gEfiCallerIdGuid;
extern CONST CHAR8  *gEfiCallerBaseName;

/// Console output (UCS-2 format, the print library's conversions).
UINTN      EFIAPI Print (IN CONST CHAR16 *Format, ...);
/// Console output with an ASCII format.
UINTN      EFIAPI AsciiPrint (IN CONST CHAR8 *Format, ...);
/// Signals the Ready To Boot event group.
VOID       EFIAPI EfiSignalEventReadyToBoot (VOID);
