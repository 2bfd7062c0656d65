/*
 * Declares the GUIDs for non-volatile data and variable storage.
 */
#pragma once
#include <Uefi.h>
extern EFI_GUID  gEfiSystemNvDataFvGuid;
extern EFI_GUID  gEfiVariableGuid;
