//
// Start of a UEFI image built by the target build: the image relocates
// itself (the firmware's loader sees an empty base relocation block), then
// enters the C start-up with the image handle and the system table.
// Also the few instructions the library classes need on a real core.
//

        .text
        .balign 4

        .globl  _ModuleEntryPoint
        .type   _ModuleEntryPoint, %function
_ModuleEntryPoint:
        stp     x29, x30, [sp, #-32]!
        mov     x29, sp
        stp     x0, x1, [sp, #16]
        adrp    x0, ImageBase
        add     x0, x0, #:lo12:ImageBase
        adrp    x1, _DYNAMIC
        add     x1, x1, #:lo12:_DYNAMIC
        bl      UefiTargetRelocate
        cbnz    x0, 1f
        ldp     x0, x1, [sp, #16]
        bl      UefiTargetStart
1:      ldp     x29, x30, [sp], #32
        ret
        .size   _ModuleEntryPoint, . - _ModuleEntryPoint

        .globl  ArmReadMpidr
        .type   ArmReadMpidr, %function
ArmReadMpidr:
        mrs     x0, mpidr_el1
        ret
        .size   ArmReadMpidr, . - ArmReadMpidr

        .globl  ArmReadCntPctReg
        .type   ArmReadCntPctReg, %function
ArmReadCntPctReg:
        isb
        mrs     x0, cntpct_el0
        ret
        .size   ArmReadCntPctReg, . - ArmReadCntPctReg

        .globl  ArmReadCntFrq
        .type   ArmReadCntFrq, %function
ArmReadCntFrq:
        mrs     x0, cntfrq_el0
        ret
        .size   ArmReadCntFrq, . - ArmReadCntFrq

// UefiTargetSmc (Args): issues SMC #0 with x0..x7 from Args[0..7] and
// stores x0..x3 back. Called only when the build says the platform has a
// secure monitor that answers.
        .globl  UefiTargetSmc
        .type   UefiTargetSmc, %function
UefiTargetSmc:
        stp     x29, x30, [sp, #-16]!
        mov     x29, sp
        mov     x9, x0
        ldp     x0, x1, [x9, #0]
        ldp     x2, x3, [x9, #16]
        ldp     x4, x5, [x9, #32]
        ldp     x6, x7, [x9, #48]
        smc     #0
        stp     x0, x1, [x9, #0]
        stp     x2, x3, [x9, #16]
        ldp     x29, x30, [sp], #16
        ret
        .size   UefiTargetSmc, . - UefiTargetSmc

// Small instructions of the ARM and GIC library classes.
#define FUNC(Name)  .globl Name; .type Name, %function; Name:

FUNC (ArmCallWFI)
        wfi
        ret
FUNC (ArmDataSynchronizationBarrier)
        dsb     sy
        ret
FUNC (CpuPause)
        yield
        ret
FUNC (ArmEnableInterrupts)
        msr     daifclr, #2
        isb
        ret
FUNC (ArmEnableFiq)
        msr     daifclr, #1
        isb
        ret
FUNC (ArmReadCntpCtl)
        mrs     x0, cntp_ctl_el0
        ret
FUNC (ArmWriteCntpCtl)
        msr     cntp_ctl_el0, x0
        isb
        ret

// The hypervisor configuration exists at EL2 only; at EL1 nothing is written.
FUNC (ArmWriteHcr)
        mrs     x1, CurrentEL
        cmp     x1, #(2 << 2)
        b.ne    1f
        msr     hcr_el2, x0
        isb
1:      ret

// The vector base of the exception level the firmware runs at.
FUNC (ArmWriteVBar)
        mrs     x1, CurrentEL
        cmp     x1, #(2 << 2)
        b.ne    1f
        msr     vbar_el2, x0
        isb
        ret
1:      msr     vbar_el1, x0
        isb
        ret

// GICv3 CPU interface (ICC_SRE_EL1.SRE tells whether it is reachable).
FUNC (ArmGicGetSupportedArchRevision)
        mrs     x0, id_aa64pfr0_el1
        ubfx    x0, x0, #24, #4
        cbz     x0, 1f
        mrs     x0, S3_0_C12_C12_5          // ICC_SRE_EL1
        tbz     x0, #0, 1f
        mov     x0, #3
        ret
1:      mov     x0, #2
        ret
FUNC (ArmGicV3AcknowledgeInterrupt)
        mrs     x0, S3_0_C12_C12_0          // ICC_IAR1_EL1
        ret
FUNC (ArmGicV3EndOfInterrupt)
        msr     S3_0_C12_C12_1, x0          // ICC_EOIR1_EL1
        isb
        ret
FUNC (ArmGicV3SetPriorityMask)
        msr     S3_0_C4_C6_0, x0            // ICC_PMR_EL1
        isb
        ret
FUNC (ArmGicV3SetBinaryPointer)
        msr     S3_0_C12_C12_3, x0          // ICC_BPR1_EL1
        isb
        ret
FUNC (ArmGicV3EnableInterruptInterface)
        mov     x0, #1
        msr     S3_0_C12_C12_7, x0          // ICC_IGRPEN1_EL1
        isb
        ret
FUNC (ArmGicV3SendSgi1r)
        msr     S3_0_C12_C11_5, x0          // ICC_SGI1R_EL1
        isb
        ret

        .section .note.GNU-stack, "", %progbits
