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

        .section .note.GNU-stack, "", %progbits
