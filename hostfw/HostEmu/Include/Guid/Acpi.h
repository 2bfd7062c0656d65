#pragma once
#include <Uefi.h>
/// Configuration table entry of the ACPI 2.0 (and later) RSDP.
extern EFI_GUID  gEfiAcpi20TableGuid;
