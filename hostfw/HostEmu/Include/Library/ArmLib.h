/** @file
  ARM library class: the system registers the platform code reads, the
  interrupt masks, the vector base, the translation regime and wait for
  interrupt.
**/
#pragma once

#include <Base.h>

UINTN  EFIAPI ArmReadMpidr (VOID);
UINT64 EFIAPI ArmReadCntPctReg (VOID);
UINTN  EFIAPI ArmReadCntFrq (VOID);
UINTN  EFIAPI ArmReadMidr (VOID);

// PSTATE.DAIF masks: I (IRQ), F (FIQ), A (SError).
VOID    EFIAPI ArmEnableInterrupts (VOID);
VOID    EFIAPI ArmDisableInterrupts (VOID);
VOID    EFIAPI ArmEnableFiq (VOID);
VOID    EFIAPI ArmDisableFiq (VOID);
VOID    EFIAPI ArmEnableAsynchronousAbort (VOID);
VOID    EFIAPI ArmDisableAsynchronousAbort (VOID);
/// TRUE while IRQs are unmasked.
BOOLEAN EFIAPI ArmGetInterruptState (VOID);

VOID   EFIAPI ArmWriteVBar (IN UINTN VectorBase);
UINTN  EFIAPI ArmReadVBar (VOID);
VOID   EFIAPI ArmCallWFI (VOID);
VOID   EFIAPI ArmDataSynchronizationBarrier (VOID);
VOID   EFIAPI ArmWriteHcr (IN UINTN Hcr);
/// CNTP_CTL_EL0 (bit 0 enable).
UINT32 EFIAPI ArmReadCntpCtl (VOID);
VOID   EFIAPI ArmWriteCntpCtl (IN UINT32 Value);

/// Translation table base (bits 47..12 of TTBR0) and TCR of the current level.
VOID *  EFIAPI ArmGetTTBR0BaseAddress (VOID);
UINTN   EFIAPI ArmGetTCR (VOID);
BOOLEAN EFIAPI ArmMmuEnabled (VOID);

// TCR fields and translation table descriptors (4 KiB granule).
#define TCR_T0SZ_MASK                 0x3FULL
#define TT_TYPE_MASK                  0x3ULL
#define TT_TYPE_TABLE_ENTRY           0x3ULL
#define TT_TYPE_BLOCK_ENTRY           0x1ULL
#define TT_TYPE_BLOCK_ENTRY_LEVEL3    0x3ULL
#define TT_ADDRESS_MASK_BLOCK_ENTRY   0x0000FFFFFFFFF000ULL
#define TT_ADDRESS_MASK_DESCRIPTION_TABLE  0x0000FFFFFFFFF000ULL
#define TT_ATTR_INDX_MASK             (7ULL << 2)
#define TT_ATTR_INDX_DEVICE_MEMORY    (0ULL << 2)
#define TT_ATTR_INDX_MEMORY_NON_CACHEABLE   (1ULL << 2)
#define TT_ATTR_INDX_MEMORY_WRITE_THROUGH   (2ULL << 2)
#define TT_ATTR_INDX_MEMORY_WRITE_BACK      (3ULL << 2)
#define TT_AP_MASK                    (3ULL << 6)
#define TT_AP_RO_RO                   (3ULL << 6)
#define TT_AP_NO_RO                   (2ULL << 6)
#define TT_AF                         (1ULL << 10)
#define TT_PXN_MASK                   (1ULL << 53)
#define TT_UXN_MASK                   (1ULL << 54)
#define TT_ATTRIBUTES_MASK            0xFFF0000000000FFCULL
#define TT_ENTRY_COUNT                512
#define TT_BLOCK_ENTRY_SIZE_AT_LEVEL(Level)  (1ULL << (12 + 9 * (3 - (Level))))
