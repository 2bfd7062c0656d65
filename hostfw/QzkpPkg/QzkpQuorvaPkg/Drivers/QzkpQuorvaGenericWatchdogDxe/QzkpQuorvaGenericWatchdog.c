/** @file
  Generic watchdog driver of the compute node.

  The DXE core arms the watchdog through the watchdog timer architectural
  protocol. A first-stage expiry is fatal for the boot: the handler re-arms
  the watchdog and reports the timeout (panic log, fatal stop). At exit from
  boot services the EL3 firmware is told and the watchdog switched off, so
  that the operating system starts with it disabled.
**/
#include "QzkpQuorvaGenericWatchdog.h"

#include <Library/ArmLib.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>

STATIC UINT64                           mTimerFrequencyHz;
STATIC UINT64                           mNumTimerTicks;
STATIC EFI_HARDWARE_INTERRUPT_PROTOCOL  *mInterruptProtocol;
STATIC EFI_EVENT                        mEfiExitBootServicesEvent;

STATIC VOID
WdogWriteOffsetRegister (
  IN UINT32  Value
  )
{
  MmioWrite32 (QZKP_WDOG_WOR, Value);
}

STATIC VOID
WdogWriteCompareRegister (
  IN UINT64  Value
  )
{
  MmioWrite64 (QZKP_WDOG_WCV, Value);
}

STATIC VOID
WdogEnable (
  VOID
  )
{
  // The service processor can keep the watchdog off (e.g. for debugging).
  if ((CcpRead8 (QZKP_WDOG_CCP_BYTE) & QZKP_WDOG_CCP_KEEP_OFF) != 0) {
    return;
  }

  MmioWrite32 (QZKP_WDOG_WCS, QZKP_WDOG_WCS_ENABLE);
}

STATIC VOID
WdogDisable (
  VOID
  )
{
  MmioWrite32 (QZKP_WDOG_WCS, QZKP_WDOG_WCS_DISABLE);
}

STATIC EFI_STATUS
EFIAPI
WatchdogRegisterHandler (
  IN EFI_WATCHDOG_TIMER_ARCH_PROTOCOL  *This,
  IN EFI_WATCHDOG_TIMER_NOTIFY         NotifyFunction
  )
{
  (VOID)This;
  (VOID)NotifyFunction;
  // The expiry is handled by this driver alone.
  return EFI_UNSUPPORTED;
}

STATIC EFI_STATUS
EFIAPI
WatchdogSetTimerPeriod (
  IN EFI_WATCHDOG_TIMER_ARCH_PROTOCOL  *This,
  IN UINT64                            TimerPeriod
  )
{
  (VOID)This;
  if (TimerPeriod == 0) {
    mNumTimerTicks = 0;
    WdogDisable ();
    return EFI_SUCCESS;
  }

  // frequency x period / 10^7, split so that long periods (a day is
  // 8.64e11 units) do not overflow 64 bits; exact for every period.
  mNumTimerTicks = (TimerPeriod / QZKP_WDOG_UNITS_PER_SECOND) * mTimerFrequencyHz +
                   (TimerPeriod % QZKP_WDOG_UNITS_PER_SECOND) * mTimerFrequencyHz / QZKP_WDOG_UNITS_PER_SECOND;
  if (mNumTimerTicks > MAX_UINT32) {
    // WOR holds 32 bits: enabling reloads WCV from the largest offset, the
    // compare value written after it sets the real expiry.
    WdogWriteOffsetRegister (MAX_UINT32);
    WdogEnable ();
    WdogWriteCompareRegister (ArmReadCntPctReg () + mNumTimerTicks);
  } else {
    WdogWriteOffsetRegister ((UINT32)mNumTimerTicks);
    WdogEnable ();
  }

  return EFI_SUCCESS;
}

STATIC EFI_STATUS
EFIAPI
WatchdogGetTimerPeriod (
  IN  EFI_WATCHDOG_TIMER_ARCH_PROTOCOL  *This,
  OUT UINT64                            *TimerPeriod
  )
{
  (VOID)This;
  if (TimerPeriod == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  // ticks x 10^7 / frequency, split as above.
  *TimerPeriod = (mNumTimerTicks / mTimerFrequencyHz) * QZKP_WDOG_UNITS_PER_SECOND +
                 (mNumTimerTicks % mTimerFrequencyHz) * QZKP_WDOG_UNITS_PER_SECOND / mTimerFrequencyHz;
  return EFI_SUCCESS;
}

STATIC EFI_WATCHDOG_TIMER_ARCH_PROTOCOL  mWatchdogTimer = {
  WatchdogRegisterHandler,
  WatchdogSetTimerPeriod,
  WatchdogGetTimerPeriod
};

/// Arms the watchdog for the pseudo-error hangs and spins until it fires.
STATIC VOID
WatchdogHang (
  VOID
  )
{
  WatchdogSetTimerPeriod (&mWatchdogTimer, QZKP_WDOG_HANG_PERIOD);
  CpuDeadLoop ();
}

VOID
EFIAPI
WatchdogInterruptHandler (
  IN HARDWARE_INTERRUPT_SOURCE  Source,
  IN EFI_SYSTEM_CONTEXT         SystemContext
  )
{
  if (IsPseudoErrorParam (4, 2) || IsPseudoErrorParam (4, 1)) {
    // Left to the watchdog's later stage: no re-arm, no end of interrupt.
    CpuDeadLoop ();
  }

  // Re-arming clears the first-stage condition.
  WatchdogSetTimerPeriod (&mWatchdogTimer, QZKP_WDOG_REARM_PERIOD);
  mInterruptProtocol->EndOfInterrupt (mInterruptProtocol, Source);
  ErrHndlReportWatchdogTimeout (EXCEPT_AARCH64_IRQ, &SystemContext);
}

VOID
EFIAPI
WatchdogExitBootServicesEvent (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  (VOID)Event;
  (VOID)Context;
  if (IsPseudoErrorParam (1, 7) || IsPseudoErrorParam (4, 2)) {
    WatchdogHang ();
  }

  // A failure of the call is an assertion inside it.
  CallOemSmcWatchdogNotice ();
  if (IsPseudoErrorParam (4, 1)) {
    WatchdogHang ();
  }

  WdogDisable ();
  mNumTimerTicks = 0;
}

EFI_STATUS
EFIAPI
QzkpQuorvaGenericWatchdogInitialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  VOID        *Existing;
  EFI_HANDLE  Handle;

  (VOID)ImageHandle;
  (VOID)SystemTable;
  Existing = NULL;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiWatchdogTimerArchProtocolGuid, NULL, &Existing))) {
    DebugAssert (__FILE__, __LINE__, "&gEfiWatchdogTimerArchProtocolGuid already installed in database");
  }

  mTimerFrequencyHz = ArmReadCntFrq ();
  ASSERT (mTimerFrequencyHz != 0);

  Status = gBS->CreateEvent (EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, WatchdogExitBootServicesEvent, NULL,
                             &mEfiExitBootServicesEvent);
  if (!EFI_ERROR (Status)) {
    Status = gBS->LocateProtocol (&gHardwareInterruptProtocolGuid, NULL, (VOID **)&mInterruptProtocol);
  }

  if (!EFI_ERROR (Status)) {
    Status = mInterruptProtocol->RegisterInterruptSource (mInterruptProtocol, QZKP_WDOG_INTERRUPT,
                                                          WatchdogInterruptHandler);
  }

  if (!EFI_ERROR (Status)) {
    Handle = NULL;
    Status = gBS->InstallProtocolInterface (&Handle, &gEfiWatchdogTimerArchProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mWatchdogTimer);
  }

  if (EFI_ERROR (Status)) {
    ASSERT (FALSE);
  }

  mNumTimerTicks = 0;
  return Status;
}
