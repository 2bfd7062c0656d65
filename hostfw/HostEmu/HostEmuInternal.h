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
VOID    HostEmuCpuReset (VOID);
/// An access to the abort window: takes the exception on the core.
VOID    HostEmuAbortAccess (UINTN Address, BOOLEAN Write);
EFI_STATUS EFIAPI HostEmuGetMemorySpaceMap (UINTN *NumberOfDescriptors, EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap);
EFI_STATUS EFIAPI HostEmuGetMemorySpaceDescriptor (EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
/// Fires the watchdog's first stage if it is enabled (see HostEmuDeliverInterrupt).
VOID    HostEmuWatchdogCatchDeadLoop (VOID);
BOOLEAN HostEmuMmioModelRead (UINTN Address, UINTN Width, UINT64 *Value);
BOOLEAN HostEmuMmioModelWrite (UINTN Address, UINTN Width, UINT64 Value);
BOOLEAN HostEmuAllocationAllowed (VOID);
/// Frees the runtime pool of the modules loaded since the last reset (it
/// lives as long as the node runs).
VOID    HostEmuRuntimePoolReset (VOID);
UINT64  HostEmuConvertAddress (UINT64 Address);
/// Appends a line to the boot services' record (print library format).
VOID    HostEmuBootLogAdd (CONST CHAR8 *Format, ...);
/// The file a firmware-volume file path names (FALSE: no such volume or file).
BOOLEAN HostEmuFvFileOfPath (CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST VOID **Data, UINTN *Size);
VOID    HostEmuBootDevicesReset (VOID);
VOID    HostEmuConsoleReset (VOID);
/// Formats with a UCS-2 format of ASCII text into ASCII Text.
UINTN   HostEmuVSPrintUcs2Format (CHAR8 *Text, UINTN TextSize, CONST CHAR16 *Format, VA_LIST Marker);
/// An IPMI request of the attached node through the IPMI stack stand-in.
BOOLEAN HostEmuChassisIpmi (CONST UINT8 *Request, UINT32 RequestLength, CONST UINT8 *Data, UINT32 DataLength,
                            UINT8 *Response, UINT32 ResponseMax, UINT32 *ResponseLength);
/// Recomputes the system table's header checksum after a change.
VOID    HostEmuSystemTableUpdated (VOID);

/// The system table's configuration table (the InstallConfigurationTable service).
VOID       HostEmuConfigTablesReset (VOID);
EFI_STATUS EFIAPI HostEmuInstallConfigurationTable (EFI_GUID *Guid, VOID *Table);
VOID       HostEmuAcpiReset (VOID);
VOID       HostEmuConsoleInputReset (VOID);
VOID       HostEmuSmbiosReset (VOID);
VOID       HostEmuSimpleNetworkReset (VOID);
VOID       HostEmuPcdReset (VOID);
EFI_STATUS EFIAPI HostEmuWaitForEvent (UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);

/// The simulated multi-core node (Node.c).
VOID    HostEmuNodeReset (VOID);
/// A stop on a started core under HostEmuRun: the core ends and the boot
/// core stops the node at its next wait. FALSE on the boot core.
BOOLEAN HostEmuNodeStopOnStartedCore (INT32 ExitCode, CONST CHAR8 *What);
/// The calling thread takes its own copy of the system registers (a started
/// core), or the boot core's again (NULL).
VOID    HostEmuUseCoreSysRegs (UINT64 *Regs);
/// Stall on the node: see HostEmuNode in HostEmu.h.
VOID    HostEmuNodeStall (UINTN Microseconds);
/// A full-register SMC of the PSCI and calling-convention services; FALSE
/// when the function id is none of theirs.
BOOLEAN HostEmuNodeSmc (UINT64 *X);
/// Interrupt controller registers of the node (distributor, redistributors).
BOOLEAN HostEmuGicRead (UINTN Address, UINT64 *Value);
BOOLEAN HostEmuGicWrite (UINTN Address, UINT64 Value);
/// The boot services' watchdog (seconds, 0 off), as last set.
UINTN   HostEmuWatchdogTimeout (VOID);
/// Counts one wait for interrupt (HostEmuWfiCount).
VOID    HostEmuCountWfi (VOID);
/// A core's status in the hardware description as it now stands in the
/// window (4 usable; 4 for all before any boot data is written).
UINT8   HostEmuSpCoreStatus (UINTN Position);
