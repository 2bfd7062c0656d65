/** @file
  The node's memory as ranges per core memory group (CMG), system or job
  memory.
**/
#pragma once

#include <Uefi.h>

#define MEMORY_INFO_SIGNATURE   SIGNATURE_32 ('f', 'm', 'r', 'i')
#define MEMORY_INFO_POOL_SIZE   256
#define QZKP_CMG_COUNT          4

typedef struct {
  UINT32      Signature;
  LIST_ENTRY  Link;
  BOOLEAN     IsSystem;
  UINT64      CmgNum;
  UINT64      MemBase;
  UINT64      MemSize;
} MEMORY_INFO_ENTRY;

#define MEMORY_INFO_FROM_LINK(a)  CR (a, MEMORY_INFO_ENTRY, Link, MEMORY_INFO_SIGNATURE)

/// Builds the list anew; the entries of the list built before are reused.
MEMORY_INFO_ENTRY * EFIAPI GetMemoryInfo (VOID);
VOID EFIAPI CreateCmgMemoryInfo (IN UINT64 CmgNum, IN MEMORY_INFO_ENTRY *HeadEntry);
MEMORY_INFO_ENTRY * EFIAPI CreateAndInsertMemoryInfoEntry (IN MEMORY_INFO_ENTRY *HeadEntry, IN MEMORY_INFO_ENTRY *Previous OPTIONAL,
                                                           IN UINT64 CmgNum, IN UINT64 MemBase, IN UINT64 MemSize, IN BOOLEAN IsSystem);
MEMORY_INFO_ENTRY * EFIAPI CreateMemoryInfoEntry (IN UINT64 CmgNum, IN UINT64 MemBase, IN UINT64 MemSize, IN BOOLEAN IsSystem);
VOID EFIAPI DebugDumpMemoryInfo (IN MEMORY_INFO_ENTRY *HeadEntry);
EFI_STATUS EFIAPI QzkpQuorvaMemoryLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
