/** @file
  State shared between the parts of the host layer.
**/
#pragma once

#include <HostEmu/HostEmu.h>

/// Records that must survive into a death test's parent live in one shared
/// anonymous mapping.
typedef struct {
  UINTN                 SmcCount;
  HOST_EMU_SMC_CALL     Smc[HOST_EMU_SMC_LOG_MAX];
  UINTN                 IpmiCount;
  HOST_EMU_IPMI_RECORD  Ipmi[HOST_EMU_IPMI_LOG_MAX];
  UINT32                WatchdogControl;
  UINT32                WatchdogOffset;
  UINT64                WatchdogCompare;
  UINTN                 WatchdogWriteCount;
  HOST_EMU_WATCHDOG_WRITE WatchdogWrites[HOST_EMU_WATCHDOG_LOG_MAX];
  UINTN                 EndOfInterrupts[HOST_EMU_WATCHDOG_INTERRUPT + 1];
} HOST_EMU_SHARED;

extern HOST_EMU_SHARED  *gHostEmuShared;

VOID    HostEmuBootServicesReset (VOID);
VOID    HostEmuEl3Reset (VOID);
VOID    HostEmuPciReset (VOID);
VOID    HostEmuUartReset (VOID);
VOID    HostEmuDevicesReset (VOID);
VOID    HostEmuInterruptReset (VOID);
VOID    HostEmuDebugImagesReset (VOID);
/// Fires the watchdog's first stage if it is enabled (see HostEmuDeliverInterrupt).
VOID    HostEmuWatchdogCatchDeadLoop (VOID);
BOOLEAN HostEmuMmioModelRead (UINTN Address, UINTN Width, UINT64 *Value);
BOOLEAN HostEmuMmioModelWrite (UINTN Address, UINTN Width, UINT64 Value);
BOOLEAN HostEmuAllocationAllowed (VOID);
/// Frees the runtime pool of the modules loaded since the last reset (it
/// lives as long as the node runs).
VOID    HostEmuRuntimePoolReset (VOID);
UINT64  HostEmuConvertAddress (UINT64 Address);
