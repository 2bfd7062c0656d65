/** @file
  Exceptions of the CPU driver: the vector base, the handler table and the
  C dispatcher behind the vector table's common entry.
**/
#include "QzkpQuorvaCpuDxe.h"

#include <Library/ArmLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaDefaultExceptionHandlerLib.h>

STATIC EFI_CPU_INTERRUPT_HANDLER  mExceptionHandlers[MAX_AARCH64_EXCEPTION + 1];

EFI_STATUS
InitializeExceptions (
  IN EFI_CPU_ARCH_PROTOCOL  *Cpu
  )
{
  BOOLEAN  IrqEnabled;

  ZeroMem (mExceptionHandlers, sizeof (mExceptionHandlers));

  // Interrupts stay off while the vector base changes.
  IrqEnabled = FALSE;
  Cpu->GetInterruptState (Cpu, &IrqEnabled);
  Cpu->DisableInterrupt (Cpu);
  ArmDisableFiq ();

  // VBAR ignores bits 10..0: the table must sit on a 2 KiB boundary.
  ASSERT (((UINTN)ExceptionHandlersStart & ((1 << 11)-1)) == 0);
  ArmWriteVBar ((UINTN)ExceptionHandlersStart);

  if (IrqEnabled) {
    Cpu->EnableInterrupt (Cpu);
  }

  return EFI_SUCCESS;
}

EFI_STATUS
RegisterInterruptHandler (
  IN EFI_EXCEPTION_TYPE         InterruptType,
  IN EFI_CPU_INTERRUPT_HANDLER  InterruptHandler
  )
{
  if ((InterruptType < 0) || (InterruptType > MAX_AARCH64_EXCEPTION)) {
    return EFI_UNSUPPORTED;
  }

  if ((InterruptHandler != NULL) && (mExceptionHandlers[InterruptType] != NULL)) {
    return EFI_ALREADY_STARTED;
  }

  mExceptionHandlers[InterruptType] = InterruptHandler;
  return EFI_SUCCESS;
}

VOID
EFIAPI
CommonCExceptionHandler (
  IN     EFI_EXCEPTION_TYPE  ExceptionType,
  IN OUT EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  if ((ExceptionType >= 0) && (ExceptionType <= MAX_AARCH64_EXCEPTION)) {
    if (mExceptionHandlers[ExceptionType] != NULL) {
      mExceptionHandlers[ExceptionType] (ExceptionType, SystemContext);
      return;
    }
  } else {
    DEBUG ((DEBUG_ERROR, "Unknown exception type %d from %016lx\n", (INT32)ExceptionType,
            SystemContext.SystemContextAArch64->ELR));
    ASSERT (FALSE);
  }

  // Returns only when the exception was handled (a cleared PCIe error).
  DefaultExceptionHandler ((UINTN)ExceptionType, SystemContext);
}
