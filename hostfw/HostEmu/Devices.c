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

// Heap buffer that grows on demand and is kept across resets. Once it exists the text is
// zero-terminated at mUartLength.
STATIC CHAR8   *mUartText;
STATIC UINTN   mUartLength;
STATIC UINTN   mUartCapacity;
STATIC UINT32  mUartRegs[UART_SIZE / 4];

// The watchdog state lives in the shared mapping, so what a forked child writes is still visible
// to its parent.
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
  // Needs room for the byte and the terminator. With capacity 4096, a length of 4094 still fits;
  // at 4095 the buffer doubles to 8192.
  if (mUartLength + 2 > mUartCapacity) {
    if (mUartCapacity >= UART_CAPTURE_MAX) {
      // Keep the newer half.
      UINTN Keep = mUartLength / 2;
      // Doubling from 4096 ends exactly at 4 MiB, after which a full buffer drops its older half.
      // The terminator is not moved, since the store below writes a new one.
      memmove (mUartText, mUartText + mUartLength - Keep, Keep);
      mUartLength = Keep;
    } else {
      UINTN  NewCap = mUartCapacity ? mUartCapacity * 2 : 4096;
      CHAR8  *P     = realloc (mUartText, NewCap);
      // On failure realloc leaves the old buffer valid, so the text so far survives and only this
      // byte is lost.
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
  // There is no buffer until the first byte is written, so callers get an empty string and never
  // NULL.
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

UINT32
HostEmuWatchdogOffset (VOID)
{
  return gHostEmuShared->WatchdogOffset;
}

UINT64
HostEmuWatchdogCompare (VOID)
{
  return gHostEmuShared->WatchdogCompare;
}

UINTN
HostEmuWatchdogWriteCount (VOID)
{
  return gHostEmuShared->WatchdogWriteCount;
}

CONST HOST_EMU_WATCHDOG_WRITE *
HostEmuWatchdogWrite (UINTN Index)
{
  // The count runs on after the log is full, so the index must pass both tests: within the writes
  // made and within the writes kept.
  return (Index < gHostEmuShared->WatchdogWriteCount && Index < HOST_EMU_WATCHDOG_LOG_MAX)
         ? &gHostEmuShared->WatchdogWrites[Index] : NULL;
}

// Generic watchdog control frame: WCS at 0, WOR at 8, WCV at 0x10.
#define WDOG_WCS  0x000
#define WDOG_WOR  0x008
#define WDOG_WCV  0x010

STATIC VOID
WatchdogWrite (UINTN Off, UINT64 Value)
{
  HOST_EMU_SHARED  *S = gHostEmuShared;

  // Each write is counted but only the first HOST_EMU_WATCHDOG_LOG_MAX are kept, so a test can
  // still see how many there were.
  if (S->WatchdogWriteCount < HOST_EMU_WATCHDOG_LOG_MAX) {
    S->WatchdogWrites[S->WatchdogWriteCount].Offset = (UINT32)Off;
    S->WatchdogWrites[S->WatchdogWriteCount].Value  = Value;
  }

  S->WatchdogWriteCount++;
  switch (Off) {
    case WDOG_WCS:
      S->WatchdogControl = (UINT32)Value;
      // Enabling refreshes: the compare value is reloaded from the offset.
      if ((Value & 1) != 0) {
        // With the counter at 0x1000 and an offset of 0x500 the compare value becomes 0x1500.
        // Reading the counter also advances it by the configured step.
        S->WatchdogCompare = HostEmuReadSysReg (HostEmuSysRegCntPct) + S->WatchdogOffset;
      }

      break;
    case WDOG_WOR:
      S->WatchdogOffset  = (UINT32)Value;
      // A new offset restarts the period at once, whether or not the watchdog is enabled.
      S->WatchdogCompare = HostEmuReadSysReg (HostEmuSysRegCntPct) + S->WatchdogOffset;
      break;
    case WDOG_WCV:
      S->WatchdogCompare = Value;
      break;
    default:
      break;
  }
}

// Gives one exact address a fixed read value; setting it again replaces the value.
// HostEmuMmioModelWrite does not consult this table, so firmware writes leave it unchanged. A
// seventeenth address is not stored.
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
  // Goes through gHostEmuShared, so the mapping must exist and be cleared first, as HostEmuInit
  // does; offset and compare value are zero from that clearing.
  mWatchdogControl = 1;      // enabled by the earlier boot phase
  mValueRegCount   = 0;
}

// The first model that claims the address supplies the value, and FALSE means none did. Value
// registers come after the UART and watchdog but before the interrupt controller, abort window and
// zero range, so a test can override single addresses in those later ones.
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
    switch (Address - HOST_EMU_WATCHDOG_BASE) {
      case WDOG_WCS: *Value = mWatchdogControl; break;
      case WDOG_WOR: *Value = gHostEmuShared->WatchdogOffset; break;
      case WDOG_WCV: *Value = gHostEmuShared->WatchdogCompare; break;
      default:       *Value = 0; break;
    }

    return TRUE;
  }

  for (UINTN I = 0; I < mValueRegCount; I++) {
    if (mValueRegs[I].Address == Address) {
      *Value = mValueRegs[I].Value;
      return TRUE;
    }
  }

  if (HostEmuGicRead (Address, Value)) {
    return TRUE;
  }

  // GICv3 redistributor frames: the GICR_TYPER of frame i carries the
  // affinity of core position i (CMG in Aff1, core in Aff0) in its upper word.
  if ((Address >= HOST_EMU_GICR_BASE) && (Address < HOST_EMU_GICR_BASE + HOST_EMU_GICR_FRAMES * HOST_EMU_GICR_FRAME_SIZE) &&
      ((Address - HOST_EMU_GICR_BASE) % HOST_EMU_GICR_FRAME_SIZE == 8))
  {
    // Frame 15 gives 15 / 13 = 1 and 15 % 13 = 2, so the value read is 0x102 shifted left by 32.
    UINT64 Frame = (Address - HOST_EMU_GICR_BASE) / HOST_EMU_GICR_FRAME_SIZE;
    *Value = (((Frame / 13) << 8) | (Frame % 13)) << 32;
    return TRUE;
  }

  if ((Address >= HOST_EMU_ABORT_WINDOW_BASE) && (Address < HOST_EMU_ABORT_WINDOW_BASE + HOST_EMU_ABORT_WINDOW_SIZE)) {
    // The exception handler runs inside this call. If it returns, the read completes with all bits
    // set.
    HostEmuAbortAccess (Address, FALSE);
    *Value = MAX_UINT64;
    return TRUE;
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
    // Output bytes go to the capture and not to the register array, so the data register itself
    // never shows them.
    if (Off == UARTDR) {
      UartPutByte ((UINT8)Value);
    } else {
      mUartRegs[Off / 4] = (UINT32)Value;
    }

    return TRUE;
  }

  if ((Address >= HOST_EMU_WATCHDOG_BASE) && (Address < HOST_EMU_WATCHDOG_BASE + 0x1000)) {
    WatchdogWrite (Address - HOST_EMU_WATCHDOG_BASE, Value);
    return TRUE;
  }

  if ((Address >= HOST_EMU_ABORT_WINDOW_BASE) && (Address < HOST_EMU_ABORT_WINDOW_BASE + HOST_EMU_ABORT_WINDOW_SIZE)) {
    // The write is dropped after the handler returns; nothing is stored for the window.
    HostEmuAbortAccess (Address, TRUE);
    return TRUE;
  }

  if (HostEmuGicWrite (Address, Value)) {
    return TRUE;
  }

  if ((Address >= 0x1C000000) && (Address < 0x30000000)) {
    // Accepted and discarded, the counterpart of the zero that reads of this range return.
    return TRUE;
  }

  return FALSE;
}
