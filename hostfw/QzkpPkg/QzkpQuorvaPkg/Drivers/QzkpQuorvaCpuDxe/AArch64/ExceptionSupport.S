//
// Exception vector table and common exception entry of the CPU driver.
//
// Every entry reserves the context record (EFI_SYSTEM_CONTEXT_AARCH64, 808
// bytes in an 816-byte area so the stack stays 16-byte aligned), saves x0
// and x1, and branches to the common entry with the exception type in x0.
// The common entry saves the rest of the context, calls the C dispatcher
// with (type, record), masks IRQ and FIQ, restores the context (a handler
// may have changed ELR, SPSR, FPSR, ESR and FAR) and returns from the
// exception.
//

#define FRAME_SIZE   0x330    // 816
#define CTX_SP       0x0F8
#define CTX_V0       0x100
#define CTX_ELR      0x300
#define CTX_SPSR     0x308
#define CTX_FPSR     0x310
#define CTX_ESR      0x318
#define CTX_FAR      0x320

#define TYPE_SYNC    0
#define TYPE_IRQ     1
#define TYPE_FIQ     2
#define TYPE_SERROR  3

  .text
  .global ExceptionHandlersStart
  .global ExceptionHandlersEnd
  .global CommonCExceptionHandler

  .macro VECTOR_ENTRY, Type
  .balign 0x80
  sub   sp, sp, #FRAME_SIZE
  stp   x0, x1, [sp, #0x00]
  mov   x0, #\Type
  b     CommonExceptionEntry
  .endm

  .balign 0x800
ExceptionHandlersStart:
  // Current exception level with SP0.
  VECTOR_ENTRY TYPE_SYNC
  VECTOR_ENTRY TYPE_IRQ
  VECTOR_ENTRY TYPE_FIQ
  VECTOR_ENTRY TYPE_SERROR
  // Current exception level with SPx.
  VECTOR_ENTRY TYPE_SYNC
  VECTOR_ENTRY TYPE_IRQ
  VECTOR_ENTRY TYPE_FIQ
  VECTOR_ENTRY TYPE_SERROR
  // Lower exception level, AArch64.
  VECTOR_ENTRY TYPE_SYNC
  VECTOR_ENTRY TYPE_IRQ
  VECTOR_ENTRY TYPE_FIQ
  VECTOR_ENTRY TYPE_SERROR
  // Lower exception level, AArch32.
  VECTOR_ENTRY TYPE_SYNC
  VECTOR_ENTRY TYPE_IRQ
  VECTOR_ENTRY TYPE_FIQ
  VECTOR_ENTRY TYPE_SERROR
  .balign 0x80
ExceptionHandlersEnd:

CommonExceptionEntry:
  stp   x2,  x3,  [sp, #0x10]
  stp   x4,  x5,  [sp, #0x20]
  stp   x6,  x7,  [sp, #0x30]
  stp   x8,  x9,  [sp, #0x40]
  stp   x10, x11, [sp, #0x50]
  stp   x12, x13, [sp, #0x60]
  stp   x14, x15, [sp, #0x70]
  stp   x16, x17, [sp, #0x80]
  stp   x18, x19, [sp, #0x90]
  stp   x20, x21, [sp, #0xA0]
  stp   x22, x23, [sp, #0xB0]
  stp   x24, x25, [sp, #0xC0]
  stp   x26, x27, [sp, #0xD0]
  stp   x28, x29, [sp, #0xE0]
  add   x1, sp, #FRAME_SIZE             // the interrupted stack pointer
  stp   x30, x1,  [sp, #0xF0]

  stp   q0,  q1,  [sp, #(CTX_V0 + 0x000)]
  stp   q2,  q3,  [sp, #(CTX_V0 + 0x020)]
  stp   q4,  q5,  [sp, #(CTX_V0 + 0x040)]
  stp   q6,  q7,  [sp, #(CTX_V0 + 0x060)]
  stp   q8,  q9,  [sp, #(CTX_V0 + 0x080)]
  stp   q10, q11, [sp, #(CTX_V0 + 0x0A0)]
  stp   q12, q13, [sp, #(CTX_V0 + 0x0C0)]
  stp   q14, q15, [sp, #(CTX_V0 + 0x0E0)]
  stp   q16, q17, [sp, #(CTX_V0 + 0x100)]
  stp   q18, q19, [sp, #(CTX_V0 + 0x120)]
  stp   q20, q21, [sp, #(CTX_V0 + 0x140)]
  stp   q22, q23, [sp, #(CTX_V0 + 0x160)]
  stp   q24, q25, [sp, #(CTX_V0 + 0x180)]
  stp   q26, q27, [sp, #(CTX_V0 + 0x1A0)]
  stp   q28, q29, [sp, #(CTX_V0 + 0x1C0)]
  stp   q30, q31, [sp, #(CTX_V0 + 0x1E0)]

  // The exception registers of the level the firmware runs at.
  mrs   x1, CurrentEL
  cmp   x1, #(2 << 2)
  b.eq  1f
  mrs   x2, elr_el1
  mrs   x3, spsr_el1
  mrs   x5, esr_el1
  mrs   x6, far_el1
  b     2f
1:
  mrs   x2, elr_el2
  mrs   x3, spsr_el2
  mrs   x5, esr_el2
  mrs   x6, far_el2
2:
  mrs   x4, fpsr
  str   x2, [sp, #CTX_ELR]
  str   x3, [sp, #CTX_SPSR]
  str   x4, [sp, #CTX_FPSR]
  str   x5, [sp, #CTX_ESR]
  str   x6, [sp, #CTX_FAR]

  // CommonCExceptionHandler (type in x0, context record in x1).
  mov   x1, sp
  bl    CommonCExceptionHandler

  msr   daifset, #3                     // IRQ and FIQ masked until the return

  ldr   x2, [sp, #CTX_ELR]
  ldr   x3, [sp, #CTX_SPSR]
  ldr   x4, [sp, #CTX_FPSR]
  ldr   x5, [sp, #CTX_ESR]
  ldr   x6, [sp, #CTX_FAR]
  msr   fpsr, x4
  mrs   x1, CurrentEL
  cmp   x1, #(2 << 2)
  b.eq  3f
  msr   elr_el1, x2
  msr   spsr_el1, x3
  msr   esr_el1, x5
  msr   far_el1, x6
  b     4f
3:
  msr   elr_el2, x2
  msr   spsr_el2, x3
  msr   esr_el2, x5
  msr   far_el2, x6
4:
  ldp   q0,  q1,  [sp, #(CTX_V0 + 0x000)]
  ldp   q2,  q3,  [sp, #(CTX_V0 + 0x020)]
  ldp   q4,  q5,  [sp, #(CTX_V0 + 0x040)]
  ldp   q6,  q7,  [sp, #(CTX_V0 + 0x060)]
  ldp   q8,  q9,  [sp, #(CTX_V0 + 0x080)]
  ldp   q10, q11, [sp, #(CTX_V0 + 0x0A0)]
  ldp   q12, q13, [sp, #(CTX_V0 + 0x0C0)]
  ldp   q14, q15, [sp, #(CTX_V0 + 0x0E0)]
  ldp   q16, q17, [sp, #(CTX_V0 + 0x100)]
  ldp   q18, q19, [sp, #(CTX_V0 + 0x120)]
  ldp   q20, q21, [sp, #(CTX_V0 + 0x140)]
  ldp   q22, q23, [sp, #(CTX_V0 + 0x160)]
  ldp   q24, q25, [sp, #(CTX_V0 + 0x180)]
  ldp   q26, q27, [sp, #(CTX_V0 + 0x1A0)]
  ldp   q28, q29, [sp, #(CTX_V0 + 0x1C0)]
  ldp   q30, q31, [sp, #(CTX_V0 + 0x1E0)]

  ldp   x2,  x3,  [sp, #0x10]
  ldp   x4,  x5,  [sp, #0x20]
  ldp   x6,  x7,  [sp, #0x30]
  ldp   x8,  x9,  [sp, #0x40]
  ldp   x10, x11, [sp, #0x50]
  ldp   x12, x13, [sp, #0x60]
  ldp   x14, x15, [sp, #0x70]
  ldp   x16, x17, [sp, #0x80]
  ldp   x18, x19, [sp, #0x90]
  ldp   x20, x21, [sp, #0xA0]
  ldp   x22, x23, [sp, #0xB0]
  ldp   x24, x25, [sp, #0xC0]
  ldp   x26, x27, [sp, #0xD0]
  ldp   x28, x29, [sp, #0xE0]
  ldr   x30,      [sp, #0xF0]
  ldp   x0,  x1,  [sp, #0x00]
  add   sp, sp, #FRAME_SIZE
  eret
