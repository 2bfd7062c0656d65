/** @file
  MADT: the GIC distributor, the ITS and one GIC CPU interface per core
  that the CPU mapping table lists, in mapping table order.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

STATIC CONST QZKP_MADT_TEMPLATE  mMadtTemplate = {
  QZKP_ACPI_HEADER (EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_SIGNATURE, sizeof (QZKP_MADT_TEMPLATE), 3),
  0,                                                        // local interrupt controller address
  0,                                                        // flags
  { 0x0C, sizeof (QZKP_MADT_GICD), 0, 0, 0x2BF00000, 0, 3, { 0, 0, 0 } },
  { 0x0F, sizeof (QZKP_MADT_ITS), 0, 0, 0x2BF20000, 0 },
};

UINT64
FindGicrBase (
  IN UINT64  Mpid
  )
{
  // GICR_TYPER holds Aff3..Aff0 in its upper word; the MPIDR keeps Aff3 in
  // bits 32..39.
  UINT32  Target = (UINT32)((Mpid & 0xFFFFFF) | ((Mpid >> 8) & 0xFF000000));

  for (UINTN Frame = 0; Frame < QZKP_CORE_COUNT; Frame++) {
    UINT64 Base = QZKP_GICR_BASE + Frame * QZKP_GICR_FRAME_SIZE;
    if ((UINT32)(MmioRead64 ((UINTN)Base + 8) >> 32) == Target) {
      return Base;
    }
  }

  // No frame of this core (a placeholder of the compatible numbering): the
  // first frame stands in.
  return QZKP_GICR_BASE;
}

VOID
AddGicc (
  OUT QZKP_MADT_GICC                 *GiccStructure,
  IN  CONST CPU_MAPPING_TABLE_ENTRY  *Entry
  )
{
  ASSERT (GiccStructure != NULL);
  DEBUG ((DEBUG_VERBOSE, "MADT add gicc: CorePos=%04x, Mpid=0x%08x, GiccStructure=0x%p\n",
          (UINT32)Entry->CorePos, (UINT32)Entry->Mpid, GiccStructure));
  ZeroMem (GiccStructure, sizeof (*GiccStructure));
  GiccStructure->Type                     = 0x0B;
  GiccStructure->Length                   = sizeof (*GiccStructure);
  GiccStructure->AcpiProcessorUid         = (UINT32)Entry->CorePos;
  GiccStructure->Flags                    = 1;
  GiccStructure->PerformanceInterruptGsiv = 23;
  GiccStructure->VGICMaintenanceInterrupt = 25;
  GiccStructure->GICRBaseAddress          = FindGicrBase (Entry->Mpid);
  GiccStructure->MPIDR                    = Entry->Mpid & 0xFFFF;
}

VOID
InstallMadt (
  VOID
  )
{
  UINTN                        Count = 0;
  UINTN                        Length;
  EFI_ACPI_DESCRIPTION_HEADER  *Madt;
  QZKP_MADT_GICC               *Gicc;

  InitCpuMappingTable ();
  for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
    Count += (mCpuMappingTable[Index].Madt == 1);
  }

  Length = sizeof (QZKP_MADT_TEMPLATE) + Count * sizeof (QZKP_MADT_GICC);
  Madt   = AllocateZeroPool (Length);
  ASSERT (Madt != NULL);
  CopyMem (Madt, &mMadtTemplate, OFFSET_OF (QZKP_MADT_TEMPLATE, Gicd));
  Madt->Length = (UINT32)Length;
  CopyMem ((UINT8 *)Madt + OFFSET_OF (QZKP_MADT_TEMPLATE, Gicd), &mMadtTemplate.Gicd, sizeof (mMadtTemplate.Gicd));
  CopyMem ((UINT8 *)Madt + OFFSET_OF (QZKP_MADT_TEMPLATE, Its), &mMadtTemplate.Its, sizeof (mMadtTemplate.Its));
  PatchAcpiHeader (Madt);

  Gicc = (QZKP_MADT_GICC *)((UINT8 *)Madt + sizeof (QZKP_MADT_TEMPLATE));
  for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
    if (mCpuMappingTable[Index].Madt == 1) {
      AddGicc (Gicc++, &mCpuMappingTable[Index]);
    }
  }

  InstallAcpiTableOrStop (Madt, Length);
  DEBUG ((DEBUG_INFO, "  MADT ... installed.\n"));
}
