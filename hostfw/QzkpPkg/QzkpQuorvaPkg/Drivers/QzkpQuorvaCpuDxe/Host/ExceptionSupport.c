/** @file
  The vector table on the development host, where the AArch64 entry code
  of AArch64/ExceptionSupport.S cannot run: the table is a 2 KiB aligned
  block the host layer knows, and its common entry hands the type and the
  saved context to the C dispatcher, then masks IRQ and FIQ as the
  assembly does before it restores the context.
**/
#include "../QzkpQuorvaCpuDxe.h"

#include <HostEmu/HostEmu.h>
#include <Library/ArmLib.h>

UINT8  ExceptionHandlersStart[0x800] __attribute__ ((aligned (0x800)));

STATIC VOID
HostCommonExceptionEntry (
  UINTN                       Type,
  EFI_SYSTEM_CONTEXT_AARCH64  *Context
  )
{
  EFI_SYSTEM_CONTEXT  SystemContext;

  SystemContext.SystemContextAArch64 = Context;
  CommonCExceptionHandler ((EFI_EXCEPTION_TYPE)Type, SystemContext);
  ArmDisableInterrupts ();
  ArmDisableFiq ();
}

STATIC VOID __attribute__ ((constructor))
HostRegisterVectorTable (
  VOID
  )
{
  HostEmuRegisterVectorTable (ExceptionHandlersStart, HostCommonExceptionEntry);
}
