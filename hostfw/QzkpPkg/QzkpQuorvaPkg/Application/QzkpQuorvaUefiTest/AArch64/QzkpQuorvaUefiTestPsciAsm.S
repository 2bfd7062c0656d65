//
// The started cores' entry points and the register-checked call sequence
// of the test application.
//
// The context's register blocks lie beyond the reach of pair loads and
// stores, so every register moves on its own.
//
// SmcCallWithRegCheckAsm (PE_CONTEXT *Context): keeps only the context
// pointer on the stack; saves x0..x30 and SP_EL0 in SavedRegs, loads x4..x30
// and SP_EL0 from ExpectedRegs and x1..x3 from SmcArg, keeps WaitGate in x11
// (and spins on the start gate while it is set), clears the gate, issues
// SMC #0, then stores x0..x3 in SmcRet, clears WaitGate, stores x0..x30 and
// SP_EL0 in ResultRegs and reloads the caller's registers. Nothing but the
// EL3 firmware runs between the loads and the stores.
//

#define CTX_SMCARG      0x000
#define CTX_SMCRET      0x020
#define CTX_STACKTOP    0x050
#define CTX_WAITGATE    0x078
#define CTX_SAVED       0x080
#define CTX_EXPECTED    0x180
#define CTX_RESULT      0x280
#define CMG_CORES       13

  .text
  .align 3

  .global SecondaryCoreEntry
  .global SmcCallWithRegCheckAsm
  .global MappingCoreEntry
  .global gCtxPtrTable
  .global gStartGate
  .global SecondaryCoreMain
  .global MappingCoreMain

// x0: context id given to CPU_ON.
SecondaryCoreEntry:
  mov   x19, x0
  mrs   x1, mpidr_el1
  ubfx  x2, x1, #8, #8          // Aff1: CMG
  and   x3, x1, #0xff           // Aff0: core
  mov   x4, #CMG_CORES
  madd  x2, x2, x4, x3          // core position
  adrp  x5, gCtxPtrTable
  add   x5, x5, :lo12:gCtxPtrTable
  ldr   x1, [x5, x2, lsl #3]    // the core's context
  ldr   x6, [x1, #CTX_STACKTOP]
  mov   sp, x6
  mov   x0, x19
  b     SecondaryCoreMain

// x0: the 8 KiB stack block given to CPU_ON as the context id.
MappingCoreEntry:
  add   x0, x0, #0x2000
  mov   sp, x0
  b     MappingCoreMain

SmcCallWithRegCheckAsm:
  sub   sp, sp, #32
  str   x0, [sp]
  // The caller's registers.
  str   x0, [x0, #CTX_SAVED + 0 * 8]
  str   x1, [x0, #CTX_SAVED + 0 * 8 + 8]
  str   x2, [x0, #CTX_SAVED + 2 * 8]
  str   x3, [x0, #CTX_SAVED + 2 * 8 + 8]
  str   x4, [x0, #CTX_SAVED + 4 * 8]
  str   x5, [x0, #CTX_SAVED + 4 * 8 + 8]
  str   x6, [x0, #CTX_SAVED + 6 * 8]
  str   x7, [x0, #CTX_SAVED + 6 * 8 + 8]
  str   x8, [x0, #CTX_SAVED + 8 * 8]
  str   x9, [x0, #CTX_SAVED + 8 * 8 + 8]
  str   x10, [x0, #CTX_SAVED + 10 * 8]
  str   x11, [x0, #CTX_SAVED + 10 * 8 + 8]
  str   x12, [x0, #CTX_SAVED + 12 * 8]
  str   x13, [x0, #CTX_SAVED + 12 * 8 + 8]
  str   x14, [x0, #CTX_SAVED + 14 * 8]
  str   x15, [x0, #CTX_SAVED + 14 * 8 + 8]
  str   x16, [x0, #CTX_SAVED + 16 * 8]
  str   x17, [x0, #CTX_SAVED + 16 * 8 + 8]
  str   x18, [x0, #CTX_SAVED + 18 * 8]
  str   x19, [x0, #CTX_SAVED + 18 * 8 + 8]
  str   x20, [x0, #CTX_SAVED + 20 * 8]
  str   x21, [x0, #CTX_SAVED + 20 * 8 + 8]
  str   x22, [x0, #CTX_SAVED + 22 * 8]
  str   x23, [x0, #CTX_SAVED + 22 * 8 + 8]
  str   x24, [x0, #CTX_SAVED + 24 * 8]
  str   x25, [x0, #CTX_SAVED + 24 * 8 + 8]
  str   x26, [x0, #CTX_SAVED + 26 * 8]
  str   x27, [x0, #CTX_SAVED + 26 * 8 + 8]
  str   x28, [x0, #CTX_SAVED + 28 * 8]
  str   x29, [x0, #CTX_SAVED + 28 * 8 + 8]
  str   x30, [x0, #CTX_SAVED + 30 * 8]
  mrs   x1, sp_el0
  str   x1, [x0, #CTX_SAVED + 31 * 8]
  // The values the EL3 firmware must preserve.
  ldr   x1, [x0, #CTX_EXPECTED + 31 * 8]
  msr   sp_el0, x1
  ldr   x4, [x0, #CTX_EXPECTED + 4 * 8]
  ldr   x5, [x0, #CTX_EXPECTED + 4 * 8 + 8]
  ldr   x6, [x0, #CTX_EXPECTED + 6 * 8]
  ldr   x7, [x0, #CTX_EXPECTED + 6 * 8 + 8]
  ldr   x8, [x0, #CTX_EXPECTED + 8 * 8]
  ldr   x9, [x0, #CTX_EXPECTED + 8 * 8 + 8]
  ldr   x10, [x0, #CTX_EXPECTED + 10 * 8]
  ldr   x12, [x0, #CTX_EXPECTED + 12 * 8]
  ldr   x13, [x0, #CTX_EXPECTED + 12 * 8 + 8]
  ldr   x14, [x0, #CTX_EXPECTED + 14 * 8]
  ldr   x15, [x0, #CTX_EXPECTED + 14 * 8 + 8]
  ldr   x16, [x0, #CTX_EXPECTED + 16 * 8]
  ldr   x17, [x0, #CTX_EXPECTED + 16 * 8 + 8]
  ldr   x18, [x0, #CTX_EXPECTED + 18 * 8]
  ldr   x19, [x0, #CTX_EXPECTED + 18 * 8 + 8]
  ldr   x20, [x0, #CTX_EXPECTED + 20 * 8]
  ldr   x21, [x0, #CTX_EXPECTED + 20 * 8 + 8]
  ldr   x22, [x0, #CTX_EXPECTED + 22 * 8]
  ldr   x23, [x0, #CTX_EXPECTED + 22 * 8 + 8]
  ldr   x24, [x0, #CTX_EXPECTED + 24 * 8]
  ldr   x25, [x0, #CTX_EXPECTED + 24 * 8 + 8]
  ldr   x26, [x0, #CTX_EXPECTED + 26 * 8]
  ldr   x27, [x0, #CTX_EXPECTED + 26 * 8 + 8]
  ldr   x28, [x0, #CTX_EXPECTED + 28 * 8]
  ldr   x29, [x0, #CTX_EXPECTED + 28 * 8 + 8]
  ldr   x30, [x0, #CTX_EXPECTED + 30 * 8]
  ldr   x1, [x0, #CTX_SMCARG + 1 * 8]
  ldr   x2, [x0, #CTX_SMCARG + 1 * 8 + 8]
  ldr   x3, [x0, #CTX_SMCARG + 3 * 8]
  ldr   x11, [x0, #CTX_WAITGATE]
  ldr   x0, [x0, #CTX_SMCARG + 0 * 8]
  cbz   x11, 2f
1:
  adrp  x11, gStartGate
  ldr   x11, [x11, :lo12:gStartGate]
  cbnz  x11, 1b
2:
  adrp  x11, gStartGate
  str   xzr, [x11, :lo12:gStartGate]
  dsb   sy
  smc   #0
  // Results: x0 and x1 go through the scratch slots first.
  stp   x0, x1, [sp, #16]
  ldr   x0, [sp]
  str   x2, [x0, #CTX_RESULT + 2 * 8]
  str   x3, [x0, #CTX_RESULT + 2 * 8 + 8]
  str   x4, [x0, #CTX_RESULT + 4 * 8]
  str   x5, [x0, #CTX_RESULT + 4 * 8 + 8]
  str   x6, [x0, #CTX_RESULT + 6 * 8]
  str   x7, [x0, #CTX_RESULT + 6 * 8 + 8]
  str   x8, [x0, #CTX_RESULT + 8 * 8]
  str   x9, [x0, #CTX_RESULT + 8 * 8 + 8]
  str   x10, [x0, #CTX_RESULT + 10 * 8]
  str   x11, [x0, #CTX_RESULT + 10 * 8 + 8]
  str   x12, [x0, #CTX_RESULT + 12 * 8]
  str   x13, [x0, #CTX_RESULT + 12 * 8 + 8]
  str   x14, [x0, #CTX_RESULT + 14 * 8]
  str   x15, [x0, #CTX_RESULT + 14 * 8 + 8]
  str   x16, [x0, #CTX_RESULT + 16 * 8]
  str   x17, [x0, #CTX_RESULT + 16 * 8 + 8]
  str   x18, [x0, #CTX_RESULT + 18 * 8]
  str   x19, [x0, #CTX_RESULT + 18 * 8 + 8]
  str   x20, [x0, #CTX_RESULT + 20 * 8]
  str   x21, [x0, #CTX_RESULT + 20 * 8 + 8]
  str   x22, [x0, #CTX_RESULT + 22 * 8]
  str   x23, [x0, #CTX_RESULT + 22 * 8 + 8]
  str   x24, [x0, #CTX_RESULT + 24 * 8]
  str   x25, [x0, #CTX_RESULT + 24 * 8 + 8]
  str   x26, [x0, #CTX_RESULT + 26 * 8]
  str   x27, [x0, #CTX_RESULT + 26 * 8 + 8]
  str   x28, [x0, #CTX_RESULT + 28 * 8]
  str   x29, [x0, #CTX_RESULT + 28 * 8 + 8]
  str   x30, [x0, #CTX_RESULT + 30 * 8]
  mrs   x1, sp_el0
  str   x1, [x0, #CTX_RESULT + 31 * 8]
  ldp   x2, x3, [sp, #16]
  str   x2, [x0, #CTX_RESULT + 0 * 8]
  str   x3, [x0, #CTX_RESULT + 0 * 8 + 8]
  str   x2, [x0, #CTX_SMCRET + 0 * 8]
  str   x3, [x0, #CTX_SMCRET + 0 * 8 + 8]
  ldr   x2, [x0, #CTX_RESULT + 2 * 8]
  ldr   x3, [x0, #CTX_RESULT + 2 * 8 + 8]
  str   x2, [x0, #CTX_SMCRET + 2 * 8]
  str   x3, [x0, #CTX_SMCRET + 2 * 8 + 8]
  str   xzr, [x0, #CTX_WAITGATE]
  // The caller's registers again.
  ldr   x1, [x0, #CTX_SAVED + 31 * 8]
  msr   sp_el0, x1
  ldr   x2, [x0, #CTX_SAVED + 2 * 8]
  ldr   x3, [x0, #CTX_SAVED + 2 * 8 + 8]
  ldr   x4, [x0, #CTX_SAVED + 4 * 8]
  ldr   x5, [x0, #CTX_SAVED + 4 * 8 + 8]
  ldr   x6, [x0, #CTX_SAVED + 6 * 8]
  ldr   x7, [x0, #CTX_SAVED + 6 * 8 + 8]
  ldr   x8, [x0, #CTX_SAVED + 8 * 8]
  ldr   x9, [x0, #CTX_SAVED + 8 * 8 + 8]
  ldr   x10, [x0, #CTX_SAVED + 10 * 8]
  ldr   x11, [x0, #CTX_SAVED + 10 * 8 + 8]
  ldr   x12, [x0, #CTX_SAVED + 12 * 8]
  ldr   x13, [x0, #CTX_SAVED + 12 * 8 + 8]
  ldr   x14, [x0, #CTX_SAVED + 14 * 8]
  ldr   x15, [x0, #CTX_SAVED + 14 * 8 + 8]
  ldr   x16, [x0, #CTX_SAVED + 16 * 8]
  ldr   x17, [x0, #CTX_SAVED + 16 * 8 + 8]
  ldr   x18, [x0, #CTX_SAVED + 18 * 8]
  ldr   x19, [x0, #CTX_SAVED + 18 * 8 + 8]
  ldr   x20, [x0, #CTX_SAVED + 20 * 8]
  ldr   x21, [x0, #CTX_SAVED + 20 * 8 + 8]
  ldr   x22, [x0, #CTX_SAVED + 22 * 8]
  ldr   x23, [x0, #CTX_SAVED + 22 * 8 + 8]
  ldr   x24, [x0, #CTX_SAVED + 24 * 8]
  ldr   x25, [x0, #CTX_SAVED + 24 * 8 + 8]
  ldr   x26, [x0, #CTX_SAVED + 26 * 8]
  ldr   x27, [x0, #CTX_SAVED + 26 * 8 + 8]
  ldr   x28, [x0, #CTX_SAVED + 28 * 8]
  ldr   x29, [x0, #CTX_SAVED + 28 * 8 + 8]
  ldr   x30, [x0, #CTX_SAVED + 30 * 8]
  ldr   x1, [x0, #CTX_SAVED + 0 * 8 + 8]
  ldr   x0, [x0, #CTX_SAVED + 0 * 8]
  add   sp, sp, #32
  ret
