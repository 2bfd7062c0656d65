/** @file
  The simulated core as the CPU driver sees it: PSTATE interrupt masks,
  VBAR and exception entry, wait for interrupt, data cache maintenance by
  range (recorded), the translation regime (TTBR0, TCR, SCTLR.M) over
  default translation tables, the MMU library (recorded) and the GCD memory
  space map.
**/
#include "HostEmuInternal.h"
#include <Library/ArmLib.h>
#include <Library/ArmMmuLib.h>
#include <Library/CacheMaintenanceLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/MemoryAllocationLib.h>
#include <string.h>

// Backs the ARM, cache and MMU library calls with simulated system registers, static translation
// tables and call logs; the host's own processor state is never changed. HostEmuCpuReset sets the
// starting state, which the accessors then read and write through HostEmuReadSysReg and
// HostEmuSetSysReg. Cache and attribute calls are only written down, for a test to look up by
// index. An exception is an ordinary function call: the value in VBAR selects a registered entry,
// which runs on the caller's stack and returns to it.
#define VECTOR_TABLES_MAX  4
#define GCD_MAP_MAX        16

STATIC UINTN                mWfiCount;
STATIC HOST_EMU_CACHE_CALL  mCache[HOST_EMU_CPU_LOG_MAX];
STATIC UINTN                mCacheCount;
STATIC HOST_EMU_MMU_CALL    mMmu[HOST_EMU_CPU_LOG_MAX];
STATIC UINTN                mMmuCount;
// Status that ArmSetMemoryAttributes returns; a test changes it to play a failing MMU library.
STATIC EFI_STATUS           mMmuResult;
// Maps the address of a vector table, as firmware writes it to VBAR, to the host function that
// stands for its entry code. HostEmuCpuReset leaves these registrations in place.
STATIC struct {
  CONST VOID                *Table;
  HOST_EMU_EXCEPTION_ENTRY  Entry;
} mVectors[VECTOR_TABLES_MAX];
STATIC UINTN                mVectorCount;
STATIC EFI_GCD_MEMORY_SPACE_DESCRIPTOR  mGcdMap[GCD_MAP_MAX];
STATIC UINTN                            mGcdMapCount;

// Default translation tables: level 1 root (T0SZ 32: four 1 GiB entries)
// and one level 2 table for 1..2 GiB.
STATIC UINT64  mLevel1[TT_ENTRY_COUNT] __attribute__ ((aligned (4096)));
STATIC UINT64  mLevel2[TT_ENTRY_COUNT] __attribute__ ((aligned (4096)));

#define GIB  0x40000000ULL
#define MIB2 0x00200000ULL

// Resetting a log only sets its count to zero; old records stay in the array but the lookup
// functions no longer reach them. HostEmuInit clears the system registers before it calls this,
// and the other order would wipe the values set here.
VOID
HostEmuCpuReset (VOID)
{
  mWfiCount    = 0;
  mCacheCount  = 0;
  mMmuCount    = 0;
  mMmuResult   = EFI_SUCCESS;
  memset (mLevel1, 0, sizeof (mLevel1));
  memset (mLevel2, 0, sizeof (mLevel2));
  mLevel1[0] = 0 | TT_AF | TT_ATTR_INDX_DEVICE_MEMORY | TT_TYPE_BLOCK_ENTRY;
  // The only table entry of the root: 1..2 GiB is resolved through mLevel2, while the other three
  // entries are 1 GiB blocks.
  mLevel1[1] = (UINT64)(UINTN)mLevel2 | TT_TYPE_TABLE_ENTRY;
  mLevel1[2] = 2 * GIB | TT_AF | TT_ATTR_INDX_MEMORY_WRITE_BACK | TT_TYPE_BLOCK_ENTRY;
  mLevel1[3] = 3 * GIB | TT_AF | TT_ATTR_INDX_MEMORY_WRITE_BACK | TT_TYPE_BLOCK_ENTRY;
  for (UINTN I = 0; I < TT_ENTRY_COUNT; I++) {
    // Each entry maps 2 MiB, so index 3 covers 0x40600000 up to 0x407FFFFF. The lower half of the
    // table is write-back and the upper half non-cacheable, which gives code that walks the tables
    // two memory types within one gigabyte.
    mLevel2[I] = (GIB + I * MIB2) | TT_AF | TT_TYPE_BLOCK_ENTRY |
                 (I < TT_ENTRY_COUNT / 2 ? TT_ATTR_INDX_MEMORY_WRITE_BACK : TT_ATTR_INDX_MEMORY_NON_CACHEABLE);
  }

  HostEmuSetSysReg (HostEmuSysRegDaif, HOST_EMU_DAIF_A | HOST_EMU_DAIF_I | HOST_EMU_DAIF_F | 0x200);
  HostEmuSetSysReg (HostEmuSysRegTtbr0, (UINT64)(UINTN)mLevel1);
  // T0SZ of 32 leaves 64 - 32 = 32 address bits, the 4 GiB that the four root entries cover.
  HostEmuSetSysReg (HostEmuSysRegTcr, 32);
  // Bit 0 is SCTLR.M, the bit ArmMmuEnabled tests, so the node starts with translation on.
  HostEmuSetSysReg (HostEmuSysRegSctlr, 1);

  // Device space fills the first GiB; system memory starts at 1 GiB and is 3 GiB long, so the map
  // ends at 4 GiB like the translation tables.
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR Map[2] = {
    { 0, GIB, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME, EFI_MEMORY_UC, EfiGcdMemoryTypeMemoryMappedIo, NULL, NULL },
    { GIB, 3 * GIB, EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB | EFI_MEMORY_WP | EFI_MEMORY_XP,
      EFI_MEMORY_WB, EfiGcdMemoryTypeSystemMemory, NULL, NULL },
  };
  HostEmuSetGcdMap (Map, 2);
}

// ---- PSTATE masks ----------------------------------------------------------------
STATIC VOID
SetMask (UINT64 Bit, BOOLEAN Masked)
{
  // A set DAIF bit means masked, so enabling clears it. The access goes through the system
  // register functions, so a started core changes its own masks and not those of the boot core.
  UINT64 Daif = HostEmuReadSysReg (HostEmuSysRegDaif);
  HostEmuSetSysReg (HostEmuSysRegDaif, Masked ? (Daif | Bit) : (Daif & ~Bit));
}

VOID EFIAPI ArmEnableInterrupts (VOID) { SetMask (HOST_EMU_DAIF_I, FALSE); }
VOID EFIAPI ArmDisableInterrupts (VOID) { SetMask (HOST_EMU_DAIF_I, TRUE); }
VOID EFIAPI ArmEnableFiq (VOID) { SetMask (HOST_EMU_DAIF_F, FALSE); }
VOID EFIAPI ArmDisableFiq (VOID) { SetMask (HOST_EMU_DAIF_F, TRUE); }
VOID EFIAPI ArmEnableAsynchronousAbort (VOID) { SetMask (HOST_EMU_DAIF_A, FALSE); }
VOID EFIAPI ArmDisableAsynchronousAbort (VOID) { SetMask (HOST_EMU_DAIF_A, TRUE); }

BOOLEAN EFIAPI
ArmGetInterruptState (VOID)
{
  return (HostEmuReadSysReg (HostEmuSysRegDaif) & HOST_EMU_DAIF_I) == 0;
}

VOID  EFIAPI ArmWriteVBar (IN UINTN VectorBase) { HostEmuSetSysReg (HostEmuSysRegVbar, VectorBase); }
UINTN EFIAPI ArmReadVBar (VOID) { return (UINTN)HostEmuReadSysReg (HostEmuSysRegVbar); }
VOID  HostEmuCountWfi (VOID) { mWfiCount++; }
UINTN HostEmuWfiCount (VOID) { return mWfiCount; }

VOID * EFIAPI
ArmGetTTBR0BaseAddress (VOID)
{
  // Drops the register bits that are not part of the table address before the value is used as a
  // pointer.
  return (VOID *)(UINTN)(HostEmuReadSysReg (HostEmuSysRegTtbr0) & TT_ADDRESS_MASK_DESCRIPTION_TABLE);
}

UINTN   EFIAPI ArmGetTCR (VOID) { return (UINTN)HostEmuReadSysReg (HostEmuSysRegTcr); }
BOOLEAN EFIAPI ArmMmuEnabled (VOID) { return (HostEmuReadSysReg (HostEmuSysRegSctlr) & 1) != 0; }

// ---- cache maintenance -----------------------------------------------------------
STATIC VOID *
RecordCache (HOST_EMU_CACHE_OP Op, VOID *Address, UINTN Length)
{
  // Once the log is full further calls are not recorded and the count stays at
  // HOST_EMU_CPU_LOG_MAX. The address is returned either way, as callers of the cache library
  // expect.
  if (mCacheCount < HOST_EMU_CPU_LOG_MAX) {
    HOST_EMU_CACHE_CALL C = { Op, (UINT64)(UINTN)Address, Length };
    mCache[mCacheCount++] = C;
  }

  return Address;
}

VOID * EFIAPI WriteBackInvalidateDataCacheRange (IN VOID *Address, IN UINTN Length) { return RecordCache (HostEmuCacheCleanInvalidate, Address, Length); }
VOID * EFIAPI WriteBackDataCacheRange (IN VOID *Address, IN UINTN Length) { return RecordCache (HostEmuCacheClean, Address, Length); }
VOID * EFIAPI InvalidateDataCacheRange (IN VOID *Address, IN UINTN Length) { return RecordCache (HostEmuCacheInvalidate, Address, Length); }
UINTN HostEmuCacheCallCount (VOID) { return mCacheCount; }
CONST HOST_EMU_CACHE_CALL *HostEmuCacheCall (UINTN Index) { return Index < mCacheCount ? &mCache[Index] : NULL; }

// ---- MMU library -----------------------------------------------------------------
EFI_STATUS EFIAPI
ArmSetMemoryAttributes (IN EFI_PHYSICAL_ADDRESS BaseAddress, IN UINT64 Length, IN UINT64 Attributes)
{
  // The request is logged even when a failure status is set. The translation tables are not
  // edited, so a later table walk still finds the attributes from the reset.
  if (mMmuCount < HOST_EMU_CPU_LOG_MAX) {
    HOST_EMU_MMU_CALL C = { BaseAddress, Length, Attributes };
    mMmu[mMmuCount++] = C;
  }

  return mMmuResult;
}

UINTN HostEmuMmuCallCount (VOID) { return mMmuCount; }
CONST HOST_EMU_MMU_CALL *HostEmuMmuCall (UINTN Index) { return Index < mMmuCount ? &mMmu[Index] : NULL; }
VOID HostEmuSetMmuResult (EFI_STATUS Status) { mMmuResult = Status; }

// ---- GCD memory space map -----------------------------------------------------------
VOID
HostEmuSetGcdMap (CONST EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Map, UINTN Count)
{
  // A longer map is cut to its first 16 descriptors. The entries are copied, so the caller's array
  // may go out of scope, as the local one in HostEmuCpuReset does.
  mGcdMapCount = MIN (Count, (UINTN)GCD_MAP_MAX);
  memcpy (mGcdMap, Map, mGcdMapCount * sizeof (*Map));
}

// Hands out a pool copy that the caller owns and frees, so changes to it do not reach mGcdMap. The
// count is written only on success.
EFI_STATUS EFIAPI
HostEmuGetMemorySpaceMap (UINTN *NumberOfDescriptors, EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap)
{
  if ((NumberOfDescriptors == NULL) || (MemorySpaceMap == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  *MemorySpaceMap = AllocateCopyPool (mGcdMapCount * sizeof (mGcdMap[0]), mGcdMap);
  if (*MemorySpaceMap == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  *NumberOfDescriptors = mGcdMapCount;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HostEmuGetMemorySpaceDescriptor (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor)
{
  if (Descriptor == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < mGcdMapCount; I++) {
    // Comparing the distance from the base avoids computing an end address, which could wrap at
    // the top of the address space. With base 0x40000000 and length 0xC0000000, address 0xFFFFFFFF
    // is 0xBFFFFFFF away and matches; 0x100000000 is 0xC0000000 away and does not.
    if ((BaseAddress >= mGcdMap[I].BaseAddress) && (BaseAddress - mGcdMap[I].BaseAddress < mGcdMap[I].Length)) {
      *Descriptor = mGcdMap[I];
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

// ---- exceptions ----------------------------------------------------------------------
VOID
HostEmuRegisterVectorTable (CONST VOID *VectorTable, HOST_EMU_EXCEPTION_ENTRY Entry)
{
  // Registering the same table again replaces its entry and uses no new slot, so repeated set-up
  // does not fill the array.
  for (UINTN I = 0; I < mVectorCount; I++) {
    if (mVectors[I].Table == VectorTable) {
      mVectors[I].Entry = Entry;
      return;
    }
  }

  // A fifth distinct table is not stored, and an exception taken with it in VBAR ends in
  // HostEmuStop.
  if (mVectorCount < VECTOR_TABLES_MAX) {
    mVectors[mVectorCount].Table = VectorTable;
    mVectors[mVectorCount].Entry = Entry;
    mVectorCount++;
  }
}

VOID
HostEmuTakeException (UINTN Type, EFI_SYSTEM_CONTEXT_AARCH64 *Context)
{
  UINT64 Vbar = HostEmuReadSysReg (HostEmuSysRegVbar);
  // Saved before entry so that the masks come back as they were, whatever the handler did to DAIF
  // meanwhile.
  UINT64 Daif = HostEmuReadSysReg (HostEmuSysRegDaif);

  for (UINTN I = 0; I < mVectorCount; I++) {
    if ((UINT64)(UINTN)mVectors[I].Table == Vbar) {
      // Exception entry masks everything; the return restores PSTATE.
      HostEmuSetSysReg (HostEmuSysRegDaif, Daif | HOST_EMU_DAIF_A | HOST_EMU_DAIF_I | HOST_EMU_DAIF_F | 0x200);
      mVectors[I].Entry (Type, Context);
      HostEmuSetSysReg (HostEmuSysRegDaif, Daif);
      return;
    }
  }

  // On the core this would run off into whatever VBAR holds; here it stops the node with a
  // readable reason.
  HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "exception taken with no vector table at VBAR");
}

/// An access to the abort window: the exception it takes on the core.
VOID
HostEmuAbortAccess (UINTN Address, BOOLEAN Write)
{
  EFI_SYSTEM_CONTEXT_AARCH64 Context;

  memset (&Context, 0, sizeof (Context));
  // The host return address of this call, so ELR points into the device model that reported the
  // access.
  Context.ELR = (UINT64)(UINTN)__builtin_return_address (0);
  if (Write) {
    // SError, implementation-defined syndrome clear, AET UEO, asynchronous.
    Context.ESR = (0x2FULL << 26) | (1ULL << 25) | (2ULL << 10) | 0x11;
    HostEmuTakeException (EXCEPT_AARCH64_SERROR, &Context);
  } else {
    // Data abort at the current level, synchronous external abort.
    Context.ESR = (0x25ULL << 26) | (1ULL << 25) | 0x10;
    // Only the synchronous abort reports the address. The SError is asynchronous, so its FAR stays
    // zero from the memset.
    Context.FAR = Address;
    HostEmuTakeException (EXCEPT_AARCH64_SYNCHRONOUS_EXCEPTIONS, &Context);
  }
}
