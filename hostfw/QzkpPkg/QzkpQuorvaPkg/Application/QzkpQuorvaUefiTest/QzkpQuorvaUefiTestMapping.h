/** @file
  HW PE number - OS CPU number mapping test: the CPU mapping-table builder
  of the ACPI platform driver over every core availability pattern and
  every I/O mode.
**/
#pragma once

#include "QzkpQuorvaUefiTest.h"

#define MAPPING_PATTERN_LENGTH   16
#define MAPPING_CORE_COUNT       52
#define MAPPING_IO_MODE_BIO      1
#define MAPPING_IO_MODE_GIO      2
#define MAPPING_IO_MODE_NIO      3

#define SECONDARY_CORE_STAT_ON_START  1
#define SECONDARY_CORE_STAT_ARRIVED   2
#define SECONDARY_CORE_STAT_GO        3
#define SECONDARY_CORE_STAT_BUILT     4

extern volatile UINT64  mSecondaryCoreStatus;

/// The next arrangement with K ones of a 0/1 array of length N.
EFI_STATUS NextCombination (IN OUT UINT8 *Pattern, IN UINTN N, IN UINTN K);
/// The next pattern in test order (EFI_NOT_FOUND after the last).
EFI_STATUS NextTestPattern (IN OUT UINT8 *Pattern, IN UINTN Length);
/// Expands a pattern into 52 core flags (1 usable).
VOID       ExpandTestPattern (IN CONST UINT8 *Pattern, OUT UINT8 *CoreStatus);
/// The core position that builds the table for the cores and I/O mode.
UINTN      ChoosePrimaryCore (IN CONST UINT8 *CoreStatus, IN UINT8 Mode);
BOOLEAN    IsCorrectMappingTable (IN CONST UINT8 *CoreStatus, IN CONST VOID *MappingTable, IN UINT8 Mode);
VOID       PrintCoreStatus (IN CONST UINT8 *CoreStatus);
VOID       PrintMappingTable (IN CONST VOID *MappingTable);
BOOLEAN    MappingTableTestPattern (IN CONST UINT8 *Pattern, IN UINT8 Mode);
VOID       MappintTableTest (IN OUT UINT64 *Counts, IN UINT8 Mode);

/// The started core that builds the table (entry with the stack block in x0).
VOID EFIAPI MappingCoreEntry (IN UINT64 StackBlock);
VOID        MappingCoreMain (VOID);

UINT32 EFIAPI CpuMappingTest (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
