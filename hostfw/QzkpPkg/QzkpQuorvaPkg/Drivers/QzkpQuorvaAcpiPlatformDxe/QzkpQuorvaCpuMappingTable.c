/** @file
  CPU mapping table: which core gets which ACPI processor UID, its place in
  the MADT and its proximity domain, in the standard numbering (by core
  position) or the compatible one (one core per CMG first).
**/
#include <Uefi.h>
#include <Library/ArmLib.h>
#include <Library/ArmPlatformLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

// Builds the table from the status byte of each core. InitCpuMappingTable () first caches these
// bytes in mCoreStatus, then fills the whole table with unused markers, and then hands over to one
// of the two numbering modes. Both modes read the cached status, so it has to be loaded before
// them. Both also leave some fields at the markers, so the fill has to come first as well. The
// finished table is printed to the debug log.
#define CORE_USABLE  4
// Above any core or CMG number, so it can stand for none in the per-CMG arrays as well as in Best.
#define NO_CORE      MAX_UINT32

CPU_MAPPING_TABLE_ENTRY  mCpuMappingTable[CPU_MAPPING_TABLE_ENTRIES];
UINT8                    mCoreStatus[QZKP_CORE_COUNT];

// Lists the core in MADT and SRAT whatever its status, unlike standard mode: an unusable core
// keeps its status byte but still has both flags set.
STATIC VOID
SetCoreEntry (
  OUT CPU_MAPPING_TABLE_ENTRY  *Entry,
  IN  UINTN                    Cmg,
  IN  UINTN                    Core,
  IN  UINT32                   Proximity
  )
{
  UINTN  Mpid     = (Cmg << 8) | Core;
  UINTN  Position = GetCorePosition (Mpid);

  Entry->CorePos   = Position;
  Entry->Mpid      = Mpid;
  Entry->Proximity = Proximity;
  Entry->Status    = mCoreStatus[Position];
  Entry->Madt      = 1;
  Entry->Srat      = 1;
}

STATIC VOID
InitStandardMode (
  VOID
  )
{
  DEBUG ((DEBUG_INFO, "\nInit Mapping Table : standard mode\n"));
  for (UINTN Index = 0; Index < QZKP_CORE_COUNT; Index++) {
    CPU_MAPPING_TABLE_ENTRY  *Entry = &mCpuMappingTable[Index];

    Entry->CorePos   = Index;
    // Position 18 with 13 cores per CMG gives 18 / 13 = 1 and 18 % 13 = 5, so Mpid 0x105 in
    // proximity domain 1.
    Entry->Mpid      = ((Index / QZKP_CMG_CORES) << 8) | (Index % QZKP_CMG_CORES);
    Entry->Proximity = (UINT32)(Index / QZKP_CMG_CORES);
    Entry->Status    = mCoreStatus[Index];
    Entry->Madt      = (mCoreStatus[Index] == CORE_USABLE) ? 1 : 0;
    Entry->Srat      = Entry->Madt;
  }
}

STATIC BOOLEAN
IsInTable (
  IN UINTN  Position
  )
{
  for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
    if (mCpuMappingTable[Index].CorePos == Position) {
      return TRUE;
    }
  }

  return FALSE;
}

STATIC VOID
InitCompatibleMode (
  VOID
  )
{
  UINT32  Usable[QZKP_CMG_MAX];
  UINT32  HighestUsable[QZKP_CMG_MAX];
  UINT32  HighestUnusable[QZKP_CMG_MAX];
  BOOLEAN Selected[QZKP_CMG_MAX];
  UINTN   PrimaryMpid;
  UINTN   PrimaryCmgNum;
  UINTN   Best = NO_CORE;
  UINTN   Next = 0;
  UINT32  Offset;

  DEBUG ((DEBUG_INFO, "\nInit Mapping Table : Quorva BoB NIO compatible mode\n"));
  // Placeholders from 0xFF00 up match no core position, so IsInTable () does not take them for a
  // placed core. Their Status stays at the 0xFF of the initial fill.
  for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
    mCpuMappingTable[Index].CorePos   = Index | 0xFF00;
    mCpuMappingTable[Index].Mpid      = Index | 0xFF00;
    mCpuMappingTable[Index].Madt      = 1;
    mCpuMappingTable[Index].Srat      = 1;
    mCpuMappingTable[Index].Proximity = (UINT32)(Index % QZKP_CMG_MAX);
  }

  for (UINTN Cmg = 0; Cmg < QZKP_CMG_MAX; Cmg++) {
    Usable[Cmg]          = 0;
    HighestUsable[Cmg]   = NO_CORE;
    HighestUnusable[Cmg] = NO_CORE;
    for (UINTN Core = 0; Core < QZKP_CMG_CORES; Core++) {
      if (mCoreStatus[GetCorePosition ((Cmg << 8) | Core)] == CORE_USABLE) {
        Usable[Cmg]++;
        HighestUsable[Cmg] = (UINT32)Core;
      } else {
        HighestUnusable[Cmg] = (UINT32)Core;
      }
    }
  }

  PrimaryMpid   = ArmReadMpidr () & 0xFFFF;
  PrimaryCmgNum = (PrimaryMpid >> 8) & 0xFF;

  for (UINTN Cmg = 0; Cmg < QZKP_CMG_MAX; Cmg++) {
    // A strict comparison, so on a tie the lowest CMG stays Best. Best is tested against NO_CORE
    // before it is used as an index.
    if ((Cmg != PrimaryCmgNum) && (Usable[Cmg] != 0) && ((Best == NO_CORE) || (Usable[Cmg] > Usable[Best]))) {
      Best = Cmg;
    }
  }

  for (UINTN Cmg = 0; Cmg < QZKP_CMG_MAX; Cmg++) {
    Selected[Cmg] = (BOOLEAN)((Cmg == PrimaryCmgNum) || (Usable[Cmg] == QZKP_CMG_CORES) || (Cmg == Best));
  }

  // One core per CMG: the selected CMGs with their highest usable core, then
  // the others with their highest unusable core.
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    // With boot CMG 0 full, CMG 1 missing core 12 and CMGs 2 and 3 less complete, pass 0 places
    // 0x00C and 0x10B; pass 1 places the highest unusable cores of CMGs 2 and 3.
    for (UINTN Cmg = 0; Cmg < QZKP_CMG_MAX; Cmg++) {
      UINT32 Core = (Pass == 0) ? HighestUsable[Cmg] : HighestUnusable[Cmg];
      if ((Selected[Cmg] == (Pass == 0)) && (Core != NO_CORE)) {
        SetCoreEntry (&mCpuMappingTable[Next], Cmg, Core, (UINT32)Cmg);
        if (Next == 0) {
          UINTN CmgIndex = Cmg;
          UINTN Mpid     = (UINTN)mCpuMappingTable[0].Mpid;
          // The boot core must be entry 0, so its CMG must be the lowest selected one and it must
          // be that CMG's highest usable core.
          ASSERT (CmgIndex == PrimaryCmgNum);
          ASSERT (Mpid == PrimaryMpid);
        }

        Next++;
      }
    }
  }

  // The remaining cores of each CMG: usable ones first, in core order.
  Offset = HwdIsJobMemoryEnabled () ? 4 : 0;
  for (UINTN Cmg = 0; Cmg < QZKP_CMG_MAX; Cmg++) {
    // One of the 13 cores of a CMG already sits among the first entries, so 12 remain and the
    // blocks start at 12, 24, 36 and 48.
    Next = 12 * (Cmg + 1);
    for (UINTN Pass = 0; Pass < 2; Pass++) {
      for (UINTN Core = 0; Core < QZKP_CMG_CORES; Core++) {
        UINTN Position = GetCorePosition ((Cmg << 8) | Core);
        if (((mCoreStatus[Position] == CORE_USABLE) == (Pass == 0)) && !IsInTable (Position) &&
            (Next < CPU_MAPPING_TABLE_ENTRIES))
        {
          // Offset moves these cores to domains 4 to 7; the core placed first for each CMG stays
          // in domain 0 to 3.
          SetCoreEntry (&mCpuMappingTable[Next++], Cmg, Core, (UINT32)Cmg + Offset);
        }
      }
    }
  }
}

VOID
InitCpuMappingTable (
  VOID
  )
{
  for (UINTN Index = 0; Index < QZKP_CORE_COUNT; Index++) {
    mCoreStatus[Index] = HwdRead8 (HWD_TYPE_PE, Index);
  }

  for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
    mCpuMappingTable[Index].CorePos   = MAX_UINT64;
    mCpuMappingTable[Index].Mpid      = MAX_UINT64;
    mCpuMappingTable[Index].Proximity = MAX_UINT32;
    mCpuMappingTable[Index].Status    = 0xFF;
    mCpuMappingTable[Index].Madt      = 0;
    mCpuMappingTable[Index].Srat      = 0;
  }

  if (HwdIsStandardCpuNumbering ()) {
    InitStandardMode ();
  } else {
    InitCompatibleMode ();
  }

  DEBUG ((DEBUG_INFO, "\nCPU number mapping.\n"));
  for (UINTN Index = 0; Index < CPU_MAPPING_TABLE_ENTRIES; Index++) {
    CPU_MAPPING_TABLE_ENTRY  *Entry = &mCpuMappingTable[Index];
    DEBUG ((
      DEBUG_INFO,
      "[%02d]:CorePos=0x%08x,Mpid=0x%08x,Proximity=%02d,Status=0x%02x,Madt=%d,Srat=%d\n",
      (UINT32)Index,
      (UINT32)Entry->CorePos,
      (UINT32)Entry->Mpid,
      Entry->Proximity,
      Entry->Status,
      Entry->Madt,
      Entry->Srat
      ));
  }

  DEBUG ((DEBUG_INFO, "\n\n"));
}
