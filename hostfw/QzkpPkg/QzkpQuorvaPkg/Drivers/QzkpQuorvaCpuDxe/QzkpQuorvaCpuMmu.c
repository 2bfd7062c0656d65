/** @file
  Memory attributes of the CPU driver: UEFI attributes in translation
  table terms and back, the uniform region around an address, and the GCD
  memory space map brought in step with the translation tables.
**/
#include "QzkpQuorvaCpuDxe.h"

#include <Library/ArmLib.h>
#include <Library/ArmMmuLib.h>
#include <Library/DebugLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>

UINT64
EfiAttributeToArmAttribute (
  IN UINT64  EfiAttributes
  )
{
  UINT64  ArmAttributes;

  switch (EfiAttributes & EFI_MEMORY_CACHETYPE_MASK) {
    case EFI_MEMORY_UC:
      ArmAttributes = TT_ATTR_INDX_DEVICE_MEMORY;
      break;
    case EFI_MEMORY_WC:
      ArmAttributes = TT_ATTR_INDX_MEMORY_NON_CACHEABLE;
      break;
    case EFI_MEMORY_WT:
      ArmAttributes = TT_ATTR_INDX_MEMORY_WRITE_THROUGH;
      break;
    case EFI_MEMORY_WB:
      ArmAttributes = TT_ATTR_INDX_MEMORY_WRITE_BACK;
      break;
    default:
      DEBUG ((DEBUG_ERROR, "EfiAttributeToArmAttribute: 0x%lX attributes is not supported.\n", EfiAttributes));
      ASSERT (0);
      ArmAttributes = TT_ATTR_INDX_DEVICE_MEMORY;
      break;
  }

  ArmAttributes |= TT_AF;
  if ((EfiAttributes & EFI_MEMORY_WP) != 0) {
    ArmAttributes |= TT_AP_RO_RO;
  }

  if ((EfiAttributes & EFI_MEMORY_XP) != 0) {
    ArmAttributes |= TT_PXN_MASK;
  }

  return ArmAttributes;
}

UINT64
PageAttributeToGcdAttribute (
  IN UINT64  PageAttributes
  )
{
  UINT64  GcdAttributes;

  switch (PageAttributes & TT_ATTR_INDX_MASK) {
    case TT_ATTR_INDX_DEVICE_MEMORY:
      GcdAttributes = EFI_MEMORY_UC;
      break;
    case TT_ATTR_INDX_MEMORY_NON_CACHEABLE:
      GcdAttributes = EFI_MEMORY_WC;
      break;
    case TT_ATTR_INDX_MEMORY_WRITE_THROUGH:
      GcdAttributes = EFI_MEMORY_WT;
      break;
    case TT_ATTR_INDX_MEMORY_WRITE_BACK:
      GcdAttributes = EFI_MEMORY_WB;
      break;
    default:
      DEBUG ((DEBUG_ERROR, "PageAttributeToGcdAttribute: PageAttributes:0x%lX not supported.\n", PageAttributes));
      ASSERT (0);
      GcdAttributes = 0;
      break;
  }

  if (((PageAttributes & TT_AP_MASK) == TT_AP_NO_RO) || ((PageAttributes & TT_AP_MASK) == TT_AP_RO_RO)) {
    GcdAttributes |= EFI_MEMORY_WP;
  }

  if ((PageAttributes & (TT_PXN_MASK | TT_UXN_MASK)) != 0) {
    GcdAttributes |= EFI_MEMORY_XP;
  }

  return GcdAttributes;
}

/// Root level and its entry count for the input address size of T0SZ:
/// 9 address bits per level above the 12-bit page offset.
STATIC VOID
GetRootTranslationTableInfo (
  IN  UINTN  T0SZ,
  OUT UINTN  *RootLevel,
  OUT UINTN  *EntryCount
  )
{
  UINTN  Bits   = 64 - T0SZ - 12;
  UINTN  Levels = (Bits + 8) / 9;

  *RootLevel  = 4 - Levels;
  *EntryCount = (UINTN)1 << (Bits - 9 * (Levels - 1));
}

STATIC BOOLEAN
IsBlockOrPage (
  IN UINT64  Entry,
  IN UINTN   Level
  )
{
  return (Level < 3) ? ((Entry & TT_TYPE_MASK) == TT_TYPE_BLOCK_ENTRY)
                     : ((Entry & TT_TYPE_MASK) == TT_TYPE_BLOCK_ENTRY_LEVEL3);
}

EFI_STATUS
GetMemoryRegion (
  IN OUT UINTN  *BaseAddress,
  OUT    UINTN  *RegionLength,
  OUT    UINTN  *RegionAttributes
  )
{
  UINTN   RootLevel, EntryCount, Level, Index, BlockSize;
  UINT64  *Table, Entry, Attributes;

  GetRootTranslationTableInfo (ArmGetTCR () & TCR_T0SZ_MASK, &RootLevel, &EntryCount);
  Table = ArmGetTTBR0BaseAddress ();
  for (Level = RootLevel; Level <= 3; Level++) {
    BlockSize = TT_BLOCK_ENTRY_SIZE_AT_LEVEL (Level);
    Index     = (UINTN)(*BaseAddress / BlockSize);
    if (Level == RootLevel) {
      if (Index >= EntryCount) {
        return EFI_NOT_FOUND;
      }
    } else {
      Index     &= TT_ENTRY_COUNT - 1;
      EntryCount = TT_ENTRY_COUNT;
    }

    Entry = Table[Index];
    if ((Level < 3) && ((Entry & TT_TYPE_MASK) == TT_TYPE_TABLE_ENTRY)) {
      Table = (UINT64 *)(UINTN)(Entry & TT_ADDRESS_MASK_DESCRIPTION_TABLE);
      continue;
    }

    if (!IsBlockOrPage (Entry, Level)) {
      return EFI_NOT_FOUND;
    }

    // The region grows over the following entries of this table with the
    // same attributes.
    Attributes    = Entry & TT_ATTRIBUTES_MASK;
    *BaseAddress &= ~(UINTN)(BlockSize - 1);
    *RegionLength = BlockSize;
    for (Index++; Index < EntryCount; Index++) {
      if (!IsBlockOrPage (Table[Index], Level) || ((Table[Index] & TT_ATTRIBUTES_MASK) != Attributes)) {
        break;
      }

      *RegionLength += BlockSize;
    }

    *RegionAttributes = Attributes;
    return EFI_SUCCESS;
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
CpuSetMemoryAttributes (
  IN EFI_CPU_ARCH_PROTOCOL  *This,
  IN EFI_PHYSICAL_ADDRESS   BaseAddress,
  IN UINT64                 Length,
  IN UINT64                 Attributes
  )
{
  EFI_STATUS  Status;
  UINTN       ArmAttributes, RegionBaseAddress, RegionLength, RegionArmAttributes;

  (VOID)This;
  if ((BaseAddress & (SIZE_4KB - 1)) != 0) {
    DEBUG ((QZKP_CPU_DEBUG_PAGE, "CpuSetMemoryAttributes(%lx, %lx, %lx): Minimum ganularity is SIZE_4KB\n",
            BaseAddress, Length, Attributes));
    return EFI_UNSUPPORTED;
  }

  ArmAttributes     = (UINTN)EfiAttributeToArmAttribute (Attributes);
  RegionBaseAddress = (UINTN)BaseAddress;
  Status            = GetMemoryRegion (&RegionBaseAddress, &RegionLength, &RegionArmAttributes);
  if (EFI_ERROR (Status) || (RegionArmAttributes != ArmAttributes) ||
      (BaseAddress + Length > RegionBaseAddress + RegionLength))
  {
    return ArmSetMemoryAttributes (BaseAddress, Length, Attributes);
  }

  return EFI_SUCCESS;
}

/// Gives the cache type of the run to every existing GCD range it overlaps.
STATIC VOID
SetGcdMemorySpaceAttributes (
  IN EFI_GCD_MEMORY_SPACE_DESCRIPTOR  *MemorySpaceMap,
  IN UINTN                            NumberOfDescriptors,
  IN EFI_PHYSICAL_ADDRESS             BaseAddress,
  IN UINT64                           Length,
  IN UINT64                           Attributes
  )
{
  EFI_PHYSICAL_ADDRESS  EndAddress, RegionStart, RegionEnd;
  UINTN                 Index;

  DEBUG ((QZKP_CPU_DEBUG_GCD, "SetGcdMemorySpaceAttributes[0x%lX; 0x%lX] = 0x%lX\n",
          BaseAddress, BaseAddress + Length, Attributes));
  if ((Length & (SIZE_4KB - 1)) != 0) {
    DEBUG ((DEBUG_WARN, "Warning: We do not support smaller granularity than 4KB on ARM Architecture (passed length: 0x%lX).\n",
            Length));
  }

  EndAddress = BaseAddress + Length;
  for (Index = 0; Index < NumberOfDescriptors; Index++) {
    EFI_GCD_MEMORY_SPACE_DESCRIPTOR  *D = &MemorySpaceMap[Index];
    if (D->GcdMemoryType == EfiGcdMemoryTypeNonExistent) {
      continue;
    }

    RegionStart = MAX (BaseAddress, D->BaseAddress);
    RegionEnd   = MIN (EndAddress, D->BaseAddress + D->Length);
    if (RegionStart >= RegionEnd) {
      continue;
    }

    gDS->SetMemorySpaceAttributes (RegionStart, RegionEnd - RegionStart,
                                   (D->Attributes & ~EFI_MEMORY_CACHETYPE_MASK) | (D->Capabilities & Attributes));
  }
}

/// A run of entries with one attribute index, walked in address order.
typedef struct {
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR  *Map;
  UINTN                            Count;
  BOOLEAN                          Open;
  UINT64                           Start;
  UINT64                           Length;
  UINT64                           Index;
} GCD_RUN;

STATIC VOID
CloseRun (
  IN OUT GCD_RUN  *Run
  )
{
  if (Run->Open) {
    SetGcdMemorySpaceAttributes (Run->Map, Run->Count, Run->Start, Run->Length, PageAttributeToGcdAttribute (Run->Index));
    Run->Open = FALSE;
  }
}

STATIC VOID
WalkTable (
  IN     UINT64   *Table,
  IN     UINTN    Level,
  IN     UINTN    EntryCount,
  IN     UINT64   BaseAddress,
  IN OUT GCD_RUN  *Run
  )
{
  UINT64  BlockSize = TT_BLOCK_ENTRY_SIZE_AT_LEVEL (Level);

  ASSERT (Level <= 3);
  for (UINTN Index = 0; Index < EntryCount; Index++) {
    UINT64  Entry   = Table[Index];
    UINT64  Address = BaseAddress + Index * BlockSize;

    if ((Level < 3) && ((Entry & TT_TYPE_MASK) == TT_TYPE_TABLE_ENTRY)) {
      ASSERT (Level < 3);
      WalkTable ((UINT64 *)(UINTN)(Entry & TT_ADDRESS_MASK_DESCRIPTION_TABLE), Level + 1, TT_ENTRY_COUNT, Address, Run);
    } else if (IsBlockOrPage (Entry, Level)) {
      if (Run->Open && ((Entry & TT_ATTR_INDX_MASK) == Run->Index) && (Run->Start + Run->Length == Address)) {
        Run->Length += BlockSize;
      } else {
        CloseRun (Run);
        Run->Open   = TRUE;
        Run->Start  = Address;
        Run->Length = BlockSize;
        Run->Index  = Entry & TT_ATTR_INDX_MASK;
      }
    } else {
      CloseRun (Run);
    }
  }
}

EFI_STATUS
SyncCacheConfig (
  IN EFI_CPU_ARCH_PROTOCOL  *CpuProtocol
  )
{
  EFI_STATUS  Status;
  GCD_RUN     Run;
  UINTN       RootLevel, EntryCount;

  (VOID)CpuProtocol;
  ASSERT (ArmMmuEnabled ());

  Run.Open = FALSE;
  Status   = gDS->GetMemorySpaceMap (&Run.Count, &Run.Map);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  GetRootTranslationTableInfo (ArmGetTCR () & TCR_T0SZ_MASK, &RootLevel, &EntryCount);
  WalkTable (ArmGetTTBR0BaseAddress (), RootLevel, EntryCount, 0, &Run);
  CloseRun (&Run);

  FreePool (Run.Map);
  return EFI_SUCCESS;
}
