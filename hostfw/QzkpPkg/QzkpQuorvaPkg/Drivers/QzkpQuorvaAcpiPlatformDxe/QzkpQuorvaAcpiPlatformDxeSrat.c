/** @file
  SRAT: the cores grouped by proximity domain, then one memory affinity per
  memory range (job memory in domains 4 to 7).
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

#define SRAT_PROXIMITY_DOMAINS  8

STATIC CONST QZKP_SRAT_TEMPLATE  mSratTemplate = {
  QZKP_ACPI_HEADER (EFI_ACPI_SYSTEM_RESOURCE_AFFINITY_TABLE_SIGNATURE, sizeof (QZKP_SRAT_TEMPLATE), 3),
  1,
  0,
};

VOID
AppendSratEntry (
  IN OUT EFI_ACPI_DESCRIPTION_HEADER  **Srat,
  IN     CONST VOID                   *Entry
  )
{
  UINT32  OldLength;
  UINT8   Size;

  ASSERT (Srat != NULL && *Srat != NULL);
  ASSERT (Entry != NULL);
  Size      = ((CONST UINT8 *)Entry)[1];
  OldLength = (*Srat)->Length;
  *Srat     = ReallocatePool (OldLength, OldLength + Size, *Srat);
  ASSERT (*Srat != NULL);
  CopyMem ((UINT8 *)*Srat + OldLength, Entry, Size);
  (*Srat)->Length = OldLength + Size;
}

STATIC VOID
SetupSratGiccAffinityStructure (
  IN OUT EFI_ACPI_DESCRIPTION_HEADER  **Srat
  )
{
  DEBUG ((DEBUG_VERBOSE, "%a : GICC Affinity Struture setup routine start \n", __func__));
  for (UINT32 Domain = 0; Domain < SRAT_PROXIMITY_DOMAINS; Domain++) {
    for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
      CONST CPU_MAPPING_TABLE_ENTRY  *Entry = &mCpuMappingTable[Index];
      QZKP_SRAT_GICC_AFFINITY        Gicc;

      if ((Entry->Proximity != Domain) || (Entry->Srat != 1)) {
        continue;
      }

      ZeroMem (&Gicc, sizeof (Gicc));
      Gicc.Type             = 3;
      Gicc.Length           = sizeof (Gicc);
      Gicc.ProximityDomain  = Domain;
      Gicc.AcpiProcessorUid = (UINT32)Entry->CorePos;
      Gicc.Flags            = (Entry->Madt == 1) ? 1 : 0;
      DEBUG ((DEBUG_VERBOSE, "SRAT add gicc: Proximity=%02d, Uid=0x%04x, Flags=0x%08x, Srat=0x%p\n",
              Domain, Gicc.AcpiProcessorUid, Gicc.Flags, *Srat));
      AppendSratEntry (Srat, &Gicc);
    }
  }

  DEBUG ((DEBUG_VERBOSE, "%a : GICC Affinity Struture setup routine end \n", __func__));
}

STATIC VOID
SetupSratMemoryAffinityStructure (
  IN OUT EFI_ACPI_DESCRIPTION_HEADER  **Srat
  )
{
  MEMORY_INFO_ENTRY  *MemoryInfo;
  LIST_ENTRY         *Link;

  DEBUG ((DEBUG_VERBOSE, "%a : Memory Affinity Struture setup routine start \n", __func__));
  MemoryInfo = GetMemoryInfo ();
  ASSERT (MemoryInfo != NULL);
  for (Link = GetFirstNode (&MemoryInfo->Link); !IsNull (&MemoryInfo->Link, Link); Link = GetNextNode (&MemoryInfo->Link, Link)) {
    MEMORY_INFO_ENTRY          *Range = MEMORY_INFO_FROM_LINK (Link);
    QZKP_SRAT_MEMORY_AFFINITY  Memory;

    ZeroMem (&Memory, sizeof (Memory));
    Memory.Type            = 1;
    Memory.Length          = sizeof (Memory);
    Memory.ProximityDomain = (UINT32)(Range->IsSystem ? Range->CmgNum : Range->CmgNum + 4);
    Memory.AddressBaseLow  = (UINT32)Range->MemBase;
    Memory.AddressBaseHigh = (UINT32)(Range->MemBase >> 32);
    Memory.LengthLow       = (UINT32)Range->MemSize;
    Memory.LengthHigh      = (UINT32)(Range->MemSize >> 32);
    Memory.Flags           = 1;
    AppendSratEntry (Srat, &Memory);
  }

  DEBUG ((DEBUG_VERBOSE, "%a : Memory Affinity Struture setup routine end \n", __func__));
}

VOID
QzkpQuorvaInstallSrat (
  VOID
  )
{
  EFI_ACPI_DESCRIPTION_HEADER  *Srat;

  DEBUG ((DEBUG_VERBOSE, "%a start \n", __func__));
  Srat = AllocateCopyPool (sizeof (mSratTemplate), &mSratTemplate);
  ASSERT (Srat != NULL);
  SetupSratGiccAffinityStructure (&Srat);
  SetupSratMemoryAffinityStructure (&Srat);
  PatchAcpiHeader (Srat);
  InstallAcpiTableOrStop (Srat, Srat->Length);
  FreePool (Srat);
  DEBUG ((DEBUG_INFO, "  SRAT ... installed.\n"));
  DEBUG ((DEBUG_VERBOSE, "%a end \n", __func__));
}
