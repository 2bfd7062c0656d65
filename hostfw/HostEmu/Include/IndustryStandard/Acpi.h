/** @file
  ACPI table headers common to every table (ACPI 6.x): the description
  header, the root system description pointer and the signatures the
  modules of this package use.
**/
#pragma once

#include <Base.h>

#pragma pack(1)
typedef struct {
  UINT32  Signature;
  UINT32  Length;
  UINT8   Revision;
  UINT8   Checksum;
  UINT8   OemId[6];
  UINT64  OemTableId;
  UINT32  OemRevision;
  UINT32  CreatorId;
  UINT32  CreatorRevision;
} EFI_ACPI_DESCRIPTION_HEADER;

/// Root system description pointer, revision 2.
typedef struct {
  UINT64  Signature;
  UINT8   Checksum;
  UINT8   OemId[6];
  UINT8   Revision;
  UINT32  RsdtAddress;
  UINT32  Length;
  UINT64  XsdtAddress;
  UINT8   ExtendedChecksum;
  UINT8   Reserved[3];
} EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER;
#pragma pack()

STATIC_ASSERT (sizeof (EFI_ACPI_DESCRIPTION_HEADER) == 36, "ACPI description header is 36 bytes");
STATIC_ASSERT (sizeof (EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36, "RSDP 2.0 is 36 bytes");

#define EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER_SIGNATURE  SIGNATURE_64 ('R', 'S', 'D', ' ', 'P', 'T', 'R', ' ')
#define EFI_ACPI_EXTENDED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE  SIGNATURE_32 ('X', 'S', 'D', 'T')
#define EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE_SIGNATURE       SIGNATURE_32 ('F', 'A', 'C', 'P')
#define EFI_ACPI_DIFFERENTIATED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE  SIGNATURE_32 ('D', 'S', 'D', 'T')
#define EFI_ACPI_SECONDARY_SYSTEM_DESCRIPTION_TABLE_SIGNATURE SIGNATURE_32 ('S', 'S', 'D', 'T')
#define EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_SIGNATURE    SIGNATURE_32 ('A', 'P', 'I', 'C')
#define EFI_ACPI_SYSTEM_RESOURCE_AFFINITY_TABLE_SIGNATURE     SIGNATURE_32 ('S', 'R', 'A', 'T')
#define EFI_ACPI_SYSTEM_LOCALITY_INFORMATION_TABLE_SIGNATURE  SIGNATURE_32 ('S', 'L', 'I', 'T')
#define EFI_ACPI_PCI_EXPRESS_MEMORY_MAPPED_CONFIGURATION_SPACE_BASE_ADDRESS_DESCRIPTION_TABLE_SIGNATURE \
  SIGNATURE_32 ('M', 'C', 'F', 'G')
#define EFI_ACPI_IO_REMAPPING_TABLE_SIGNATURE                 SIGNATURE_32 ('I', 'O', 'R', 'T')

/// Byte offset of the 64-bit X_DSDT field in the FADT.
#define EFI_ACPI_FADT_X_DSDT_OFFSET  140
