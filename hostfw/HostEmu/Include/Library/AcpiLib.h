/** @file
  Embedded ACPI library: installs the ACPI tables that a firmware-volume
  file carries, one table per raw section.
**/
#pragma once

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>

/// Answers TRUE for a table that is to be installed (it may change it first).
typedef BOOLEAN (EFIAPI *EFI_LOCATE_ACPI_CHECK)(IN EFI_ACPI_DESCRIPTION_HEADER *AcpiHeader);

EFI_STATUS EFIAPI LocateAndInstallAcpiFromFvConditional (IN CONST EFI_GUID *AcpiFile, IN EFI_LOCATE_ACPI_CHECK CheckAcpiTableFunction);
EFI_STATUS EFIAPI LocateAndInstallAcpiFromFv (IN CONST EFI_GUID *AcpiFile);
