/** @file
  ARM GIC library class: the GICv3 CPU interface of the calling core.
**/
#pragma once

#include <Base.h>

#define ARM_GIC_ARCH_REVISION_2  2
#define ARM_GIC_ARCH_REVISION_3  3

UINTN EFIAPI ArmGicGetSupportedArchRevision (VOID);
/// ICC_IAR1_EL1: the interrupt id taken (1023 when none is pending).
UINTN EFIAPI ArmGicV3AcknowledgeInterrupt (VOID);
/// ICC_EOIR1_EL1.
VOID  EFIAPI ArmGicV3EndOfInterrupt (IN UINTN Source);
/// ICC_PMR_EL1, ICC_BPR1_EL1, ICC_IGRPEN1_EL1 = 1.
VOID  EFIAPI ArmGicV3SetPriorityMask (IN UINTN Priority);
VOID  EFIAPI ArmGicV3SetBinaryPointer (IN UINTN BinaryPoint);
VOID  EFIAPI ArmGicV3EnableInterruptInterface (VOID);
/// ICC_SGI1R_EL1: interrupt id in bits 27..24, Aff1 in 23..16, target list in 15..0.
VOID  EFIAPI ArmGicV3SendSgi1r (IN UINT64 Value);
