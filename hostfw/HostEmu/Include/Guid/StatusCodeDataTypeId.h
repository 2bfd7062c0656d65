/*
 * Declares GUIDs that tell status code data types apart.
 */
#pragma once
#include <Uefi.h>
extern EFI_GUID  gEfiStatusCodeSpecificDataGuid;
extern EFI_GUID  gEfiStatusCodeDataTypeStringGuid;
