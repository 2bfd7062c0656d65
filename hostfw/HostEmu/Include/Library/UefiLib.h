#pragma once
#include <Uefi.h>
/// The module's file GUID and base name (generated per module by the build).
extern GUID         gEfiCallerIdGuid;
extern CONST CHAR8  *gEfiCallerBaseName;
