/** @file
  CPU driver of the compute node: entry point and the CPU architectural
  protocol members that are not about exceptions or memory attributes.

  Unlike the framework's ARM CPU driver, enabling interrupts unmasks FIQ
  and SError as well, and exceptions without a registered handler go to the
  RAS-aware default exception handler.
**/
#include "QzkpQuorvaCpuDxe.h"

#include <Guid/IdleLoopEvent.h>
#include <Library/ArmLib.h>
#include <Library/ArmMmuLib.h>
#include <Library/CacheMaintenanceLib.h>
#include <Library/DebugLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/UefiBootServicesTableLib.h>

STATIC BOOLEAN     mInterruptState;
STATIC EFI_HANDLE  mCpuHandle;

EFI_STATUS
EFIAPI
CpuFlushCpuDataCache (
  IN EFI_CPU_ARCH_PROTOCOL  *This,
  IN EFI_PHYSICAL_ADDRESS   Start,
  IN UINT64                 Length,
  IN EFI_CPU_FLUSH_TYPE     FlushType
  )
{
  (VOID)This;
  switch (FlushType) {
    case EfiCpuFlushTypeWriteBackInvalidate:
      WriteBackInvalidateDataCacheRange ((VOID *)(UINTN)Start, (UINTN)Length);
      break;
    case EfiCpuFlushTypeWriteBack:
      WriteBackDataCacheRange ((VOID *)(UINTN)Start, (UINTN)Length);
      break;
    case EfiCpuFlushTypeInvalidate:
      InvalidateDataCacheRange ((VOID *)(UINTN)Start, (UINTN)Length);
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
CpuEnableInterrupt (
  IN EFI_CPU_ARCH_PROTOCOL  *This
  )
{
  (VOID)This;
  ArmEnableInterrupts ();
  ArmEnableFiq ();
  ArmEnableAsynchronousAbort ();
  mInterruptState = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
CpuDisableInterrupt (
  IN EFI_CPU_ARCH_PROTOCOL  *This
  )
{
  (VOID)This;
  ArmDisableInterrupts ();
  ArmDisableFiq ();
  ArmDisableAsynchronousAbort ();
  mInterruptState = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
CpuGetInterruptState (
  IN  EFI_CPU_ARCH_PROTOCOL  *This,
  OUT BOOLEAN                *State
  )
{
  (VOID)This;
  if (State == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *State = mInterruptState;
  return EFI_SUCCESS;
}

STATIC EFI_STATUS
EFIAPI
CpuInit (
  IN EFI_CPU_ARCH_PROTOCOL  *This,
  IN EFI_CPU_INIT_TYPE      InitType
  )
{
  (VOID)This;
  (VOID)InitType;
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
CpuRegisterInterruptHandler (
  IN EFI_CPU_ARCH_PROTOCOL      *This,
  IN EFI_EXCEPTION_TYPE         InterruptType,
  IN EFI_CPU_INTERRUPT_HANDLER  InterruptHandler
  )
{
  (VOID)This;
  return RegisterInterruptHandler (InterruptType, InterruptHandler);
}

STATIC EFI_STATUS
EFIAPI
CpuGetTimerValue (
  IN  EFI_CPU_ARCH_PROTOCOL  *This,
  IN  UINT32                 TimerIndex,
  OUT UINT64                 *TimerValue,
  OUT UINT64                 *TimerPeriod OPTIONAL
  )
{
  (VOID)This;
  (VOID)TimerIndex;
  (VOID)TimerValue;
  (VOID)TimerPeriod;
  return EFI_UNSUPPORTED;
}

EFI_CPU_ARCH_PROTOCOL  mCpu = {
  CpuFlushCpuDataCache,
  CpuEnableInterrupt,
  CpuDisableInterrupt,
  CpuGetInterruptState,
  CpuInit,
  CpuRegisterInterruptHandler,
  CpuGetTimerValue,
  CpuSetMemoryAttributes,
  0,      // NumberOfTimers
  4,      // DmaBufferAlignment
};

STATIC EFI_STATUS
EFIAPI
CpuConvertPagesToUncachedVirtualAddress (
  IN  VIRTUAL_UNCACHED_PAGES_PROTOCOL  *This,
  IN  EFI_PHYSICAL_ADDRESS             Address,
  IN  UINTN                            Length,
  IN  EFI_PHYSICAL_ADDRESS             VirtualMask,
  OUT UINT64                           *Attributes OPTIONAL
  )
{
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR  Descriptor;

  (VOID)This;
  if (Attributes != NULL) {
    if (!EFI_ERROR (gDS->GetMemorySpaceDescriptor (Address, &Descriptor))) {
      *Attributes = Descriptor.Attributes;
    }
  }

  // The cached view of the pages is taken away, the uncached alias set up.
  ArmSetMemoryAttributes (Address, Length, EFI_MEMORY_WP);
  ArmSetMemoryAttributes (Address | VirtualMask, Length, EFI_MEMORY_UC);
  DEBUG ((DEBUG_INFO | QZKP_CPU_DEBUG_LOAD, "CpuConvertPagesToUncachedVirtualAddress()\n    Unmapped 0x%08lx Mapped 0x%08lx 0x%x bytes\n",
          Address, Address | VirtualMask, (UINT32)Length));
  return EFI_SUCCESS;
}

STATIC EFI_STATUS
EFIAPI
CpuReconvertPages (
  IN VIRTUAL_UNCACHED_PAGES_PROTOCOL  *This,
  IN EFI_PHYSICAL_ADDRESS             Address,
  IN UINTN                            Length,
  IN EFI_PHYSICAL_ADDRESS             VirtualMask,
  IN UINT64                           Attributes
  )
{
  (VOID)This;
  DEBUG ((DEBUG_INFO | QZKP_CPU_DEBUG_LOAD, "CpuReconvertPages(%lx, %x, %lx, %lx)\n", Address, (UINT32)Length, VirtualMask, Attributes));
  ArmSetMemoryAttributes (Address | VirtualMask, Length, EFI_MEMORY_WP);
  ArmSetMemoryAttributes (Address, Length, Attributes);
  return EFI_SUCCESS;
}

VIRTUAL_UNCACHED_PAGES_PROTOCOL  gVirtualUncachedPages = {
  CpuConvertPagesToUncachedVirtualAddress,
  CpuReconvertPages
};

STATIC VOID
EFIAPI
IdleLoopEventCallback (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  (VOID)Event;
  (VOID)Context;
  ArmCallWFI ();
}

EFI_STATUS
EFIAPI
QzkpQuorvaCpuDxeInitialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   IdleLoopEvent;

  (VOID)ImageHandle;
  (VOID)SystemTable;
  mInterruptState = FALSE;
  InitializeExceptions (&mCpu);

  mCpuHandle = NULL;
  Status = gBS->InstallProtocolInterface (&mCpuHandle, &gEfiCpuArchProtocolGuid, EFI_NATIVE_INTERFACE, &mCpu);
  if (!EFI_ERROR (Status)) {
    Status = gBS->InstallProtocolInterface (&mCpuHandle, &gVirtualUncachedPagesProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &gVirtualUncachedPages);
  }

  ASSERT_EFI_ERROR (Status);

  // The memory space map starts from what the earlier phase put into the
  // translation tables.
  SyncCacheConfig (&mCpu);

  Status = gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, IdleLoopEventCallback, NULL, &gIdleLoopEventGuid,
                               &IdleLoopEvent);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
