/** @file
  RAS system registers of the core (read only; the error record selected
  before stays selected).
**/
#include <Uefi.h>
#include <Library/QzkpQuorvaErrHndlLib.h>

#define READ_SYSREG(Name, Reg)                       \
  UINT64 EFIAPI Name (VOID)                          \
  {                                                  \
    UINT64 Value;                                    \
    __asm__ volatile ("mrs %0, " Reg : "=r" (Value)); \
    return Value;                                    \
  }

READ_SYSREG (ReadDisrEl1,      "S3_0_C12_C1_1")
READ_SYSREG (ReadErxAddrEl1,   "S3_0_C5_C4_3")
READ_SYSREG (ReadErxStatusEl1, "S3_0_C5_C4_2")
READ_SYSREG (ReadErxMisc0El1,  "S3_0_C5_C5_0")
READ_SYSREG (ReadErxMisc1El1,  "S3_0_C5_C5_1")
READ_SYSREG (ReadIccHppir1El1, "S3_0_C12_C12_2")
