/** @file
  Interrupt controller: the hardware interrupt protocol with handlers per
  source, delivery with an active state until end of interrupt, and the
  generic watchdog's first stage catching a core that spins.
**/
#include "HostEmuInternal.h"
#include <Protocol/HardwareInterrupt.h>
#include <string.h>

#define SOURCES_MAX  (HOST_EMU_WATCHDOG_INTERRUPT + 1)

STATIC HARDWARE_INTERRUPT_HANDLER  mHandlers[SOURCES_MAX];
STATIC BOOLEAN                     mActive[SOURCES_MAX];
STATIC BOOLEAN                     mEnabled[SOURCES_MAX];

STATIC EFI_STATUS EFIAPI
EmuRegister (EFI_HARDWARE_INTERRUPT_PROTOCOL *This, HARDWARE_INTERRUPT_SOURCE Source, HARDWARE_INTERRUPT_HANDLER Handler)
{
  (VOID)This;
  if (Source >= SOURCES_MAX) {
    return EFI_UNSUPPORTED;
  }

  if ((Handler != NULL) && (mHandlers[Source] != NULL)) {
    return EFI_ALREADY_STARTED;
  }

  mHandlers[Source] = Handler;
  mEnabled[Source]  = (Handler != NULL);
  return EFI_SUCCESS;
}

STATIC EFI_STATUS
SetEnabled (HARDWARE_INTERRUPT_SOURCE Source, BOOLEAN Enabled)
{
  if (Source >= SOURCES_MAX) {
    return EFI_UNSUPPORTED;
  }

  mEnabled[Source] = Enabled;
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuEnable (EFI_HARDWARE_INTERRUPT_PROTOCOL *This, HARDWARE_INTERRUPT_SOURCE Source)
{
  (VOID)This;
  return SetEnabled (Source, TRUE);
}

STATIC EFI_STATUS EFIAPI
EmuDisable (EFI_HARDWARE_INTERRUPT_PROTOCOL *This, HARDWARE_INTERRUPT_SOURCE Source)
{
  (VOID)This;
  return SetEnabled (Source, FALSE);
}

STATIC EFI_STATUS EFIAPI
EmuGetState (EFI_HARDWARE_INTERRUPT_PROTOCOL *This, HARDWARE_INTERRUPT_SOURCE Source, BOOLEAN *State)
{
  (VOID)This;
  if ((Source >= SOURCES_MAX) || (State == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  *State = mEnabled[Source];
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuEndOfInterrupt (EFI_HARDWARE_INTERRUPT_PROTOCOL *This, HARDWARE_INTERRUPT_SOURCE Source)
{
  (VOID)This;
  if (Source >= SOURCES_MAX) {
    return EFI_UNSUPPORTED;
  }

  mActive[Source] = FALSE;
  gHostEmuShared->EndOfInterrupts[Source]++;
  return EFI_SUCCESS;
}

STATIC EFI_HARDWARE_INTERRUPT_PROTOCOL  mInterruptProtocol = {
  EmuRegister, EmuEnable, EmuDisable, EmuGetState, EmuEndOfInterrupt
};

VOID
HostEmuInterruptReset (VOID)
{
  memset (mHandlers, 0, sizeof (mHandlers));
  memset (mActive, 0, sizeof (mActive));
  memset (mEnabled, 0, sizeof (mEnabled));
}

VOID
HostEmuInstallInterruptController (VOID)
{
  HostEmuInstallProtocol (&gHardwareInterruptProtocolGuid, &mInterruptProtocol);
}

BOOLEAN
HostEmuDeliverInterrupt (UINTN Source, EFI_SYSTEM_CONTEXT_AARCH64 *Context)
{
  EFI_SYSTEM_CONTEXT  SystemContext;

  if ((Source >= SOURCES_MAX) || (mHandlers[Source] == NULL) || !mEnabled[Source] || mActive[Source]) {
    return FALSE;
  }

  mActive[Source]                     = TRUE;
  SystemContext.SystemContextAArch64 = Context;
  mHandlers[Source] (Source, SystemContext);
  return TRUE;
}

UINTN
HostEmuEndOfInterruptCount (UINTN Source)
{
  return (Source < SOURCES_MAX) ? gHostEmuShared->EndOfInterrupts[Source] : 0;
}

VOID
HostEmuWatchdogCatchDeadLoop (VOID)
{
  // The spinning core's context: only the return address is known.
  STATIC EFI_SYSTEM_CONTEXT_AARCH64  Spin;

  if ((HostEmuWatchdogControl () & 1) == 0) {
    return;
  }

  memset (&Spin, 0, sizeof (Spin));
  Spin.ELR = (UINT64)(UINTN)__builtin_return_address (0);
  HostEmuDeliverInterrupt (HOST_EMU_WATCHDOG_INTERRUPT, &Spin);
}
