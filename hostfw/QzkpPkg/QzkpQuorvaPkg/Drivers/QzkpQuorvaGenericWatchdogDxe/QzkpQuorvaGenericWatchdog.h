/** @file
  Generic watchdog driver of the compute node: the watchdog timer
  architectural protocol on the generic watchdog control frame.
**/
#pragma once

#include <Uefi.h>
#include <Protocol/HardwareInterrupt.h>
#include <Protocol/WatchdogTimer.h>

// Generic watchdog control frame and its first-stage interrupt.
#ifndef QZKP_WDOG_CONTROL_BASE
#define QZKP_WDOG_CONTROL_BASE     0x2A040000   // a build parameter
#endif
#define QZKP_WDOG_WCS              (QZKP_WDOG_CONTROL_BASE + 0x000)
#define QZKP_WDOG_WOR              (QZKP_WDOG_CONTROL_BASE + 0x008)
#define QZKP_WDOG_WCV              (QZKP_WDOG_CONTROL_BASE + 0x010)
#define QZKP_WDOG_WCS_ENABLE       1
#define QZKP_WDOG_WCS_DISABLE      0
#define QZKP_WDOG_INTERRUPT        34

// Periods in units of 100 ns.
#define QZKP_WDOG_UNITS_PER_SECOND  10000000ULL
#define QZKP_WDOG_REARM_PERIOD      (300 * QZKP_WDOG_UNITS_PER_SECOND)
#define QZKP_WDOG_HANG_PERIOD       (1 * QZKP_WDOG_UNITS_PER_SECOND)

// Control block: byte 2 bit 2 keeps the watchdog disabled.
#define QZKP_WDOG_CCP_BYTE          2
#define QZKP_WDOG_CCP_KEEP_OFF      BIT2

EFI_STATUS EFIAPI QzkpQuorvaGenericWatchdogInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI WatchdogInterruptHandler (IN HARDWARE_INTERRUPT_SOURCE Source, IN EFI_SYSTEM_CONTEXT SystemContext);
VOID EFIAPI WatchdogExitBootServicesEvent (IN EFI_EVENT Event, IN VOID *Context);
