/** @file
  Device models behind IoLib: PL011 UART, generic watchdog, value registers.
**/
#include "HostEmuInternal.h"
#include <stdlib.h>
#include <string.h>

// PL011 register offsets.
#define UARTDR    0x000
#define UARTFR    0x018
#define UARTIBRD  0x024
#define UARTFBRD  0x028
#define UARTLCR_H 0x02C
#define UARTCR    0x030
#define UART_SIZE 0x1000

// The capture keeps the most recent output up to this size.
#define UART_CAPTURE_MAX  (4u << 20)

STATIC CHAR8   *mUartText;
STATIC UINTN   mUartLength;
STATIC UINTN   mUartCapacity;
STATIC UINT32  mUartRegs[UART_SIZE / 4];

#define mWatchdogControl  (gHostEmuShared->WatchdogControl)

#define VALUE_REGS_MAX  16
STATIC struct {
  UINTN   Address;
  UINT64  Value;
} mValueRegs[VALUE_REGS_MAX];
STATIC UINTN  mValueRegCount;

VOID
HostEmuUartReset (VOID)
{
  memset (mUartRegs, 0, sizeof (mUartRegs));
  HostEmuUartClear ();
}

VOID
HostEmuUartClear (VOID)
{
  mUartLength = 0;
  if (mUartText != NULL) {
    mUartText[0] = '\0';
  }
}

STATIC VOID
UartPutByte (UINT8 Byte)
{
  if (mUartLength + 2 > mUartCapacity) {
    if (mUartCapacity >= UART_CAPTURE_MAX) {
      // Keep the newer half.
      UINTN Keep = mUartLength / 2;
      memmove (mUartText, mUartText + mUartLength - Keep, Keep);
      mUartLength = Keep;
    } else {
      UINTN  NewCap = mUartCapacity ? mUartCapacity * 2 : 4096;
      CHAR8  *P     = realloc (mUartText, NewCap);
      if (P == NULL) {
        return;
      }

      mUartText     = P;
      mUartCapacity = NewCap;
    }
  }

  mUartText[mUartLength++] = (CHAR8)Byte;
  mUartText[mUartLength]   = '\0';
}

CONST CHAR8 *
HostEmuUartText (VOID)
{
  return mUartText != NULL ? mUartText : "";
}

UINTN
HostEmuUartLength (VOID)
{
  return mUartLength;
}

UINT32
HostEmuUartRegister (UINTN Offset)
{
  return (Offset < UART_SIZE) ? mUartRegs[Offset / 4] : 0;
}

UINT32
HostEmuWatchdogControl (VOID)
{
  return mWatchdogControl;
}

VOID
HostEmuSetWatchdogControl (UINT32 Value)
{
  mWatchdogControl = Value;
}

VOID
HostEmuSetMmioValue (UINTN Address, UINT64 Value)
{
  for (UINTN I = 0; I < mValueRegCount; I++) {
    if (mValueRegs[I].Address == Address) {
      mValueRegs[I].Value = Value;
      return;
    }
  }

  if (mValueRegCount < VALUE_REGS_MAX) {
    mValueRegs[mValueRegCount].Address = Address;
    mValueRegs[mValueRegCount].Value   = Value;
    mValueRegCount++;
  }
}

VOID
HostEmuDevicesReset (VOID)
{
  mWatchdogControl = 1;      // enabled by the earlier boot phase
  mValueRegCount   = 0;
}

BOOLEAN
HostEmuMmioModelRead (UINTN Address, UINTN Width, UINT64 *Value)
{
  (VOID)Width;
  if ((Address >= HOST_EMU_UART_BASE) && (Address < HOST_EMU_UART_BASE + UART_SIZE)) {
    UINTN Off = Address - HOST_EMU_UART_BASE;
    // The transmitter is never full or busy: UARTFR reads 0.
    *Value = (Off == UARTFR) ? 0 : mUartRegs[Off / 4];
    return TRUE;
  }

  if ((Address >= HOST_EMU_WATCHDOG_BASE) && (Address < HOST_EMU_WATCHDOG_BASE + 0x1000)) {
    *Value = (Address == HOST_EMU_WATCHDOG_BASE) ? mWatchdogControl : 0;
    return TRUE;
  }

  for (UINTN I = 0; I < mValueRegCount; I++) {
    if (mValueRegs[I].Address == Address) {
      *Value = mValueRegs[I].Value;
      return TRUE;
    }
  }

  // Unmodelled device space reads as 0 (the interrupt controller words).
  if ((Address >= 0x1C000000) && (Address < 0x30000000)) {
    *Value = 0;
    return TRUE;
  }

  return FALSE;
}

BOOLEAN
HostEmuMmioModelWrite (UINTN Address, UINTN Width, UINT64 Value)
{
  (VOID)Width;
  if ((Address >= HOST_EMU_UART_BASE) && (Address < HOST_EMU_UART_BASE + UART_SIZE)) {
    UINTN Off = Address - HOST_EMU_UART_BASE;
    if (Off == UARTDR) {
      UartPutByte ((UINT8)Value);
    } else {
      mUartRegs[Off / 4] = (UINT32)Value;
    }

    return TRUE;
  }

  if ((Address >= HOST_EMU_WATCHDOG_BASE) && (Address < HOST_EMU_WATCHDOG_BASE + 0x1000)) {
    if (Address == HOST_EMU_WATCHDOG_BASE) {
      mWatchdogControl = (UINT32)Value;
    }

    return TRUE;
  }

  if ((Address >= 0x1C000000) && (Address < 0x30000000)) {
    return TRUE;
  }

  return FALSE;
}
