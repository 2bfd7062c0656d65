/** @file
  RAS system registers on the host: the simulated core's registers.
**/
#include <Uefi.h>
#include <HostEmu/HostEmu.h>
#include <Library/QzkpQuorvaErrHndlLib.h>

UINT64 EFIAPI ReadDisrEl1 (VOID) { return HostEmuReadSysReg (HostEmuSysRegDisr); }
UINT64 EFIAPI ReadErxAddrEl1 (VOID) { return HostEmuReadSysReg (HostEmuSysRegErxAddr); }
UINT64 EFIAPI ReadErxStatusEl1 (VOID) { return HostEmuReadSysReg (HostEmuSysRegErxStatus); }
UINT64 EFIAPI ReadErxMisc0El1 (VOID) { return HostEmuReadSysReg (HostEmuSysRegErxMisc0); }
UINT64 EFIAPI ReadErxMisc1El1 (VOID) { return HostEmuReadSysReg (HostEmuSysRegErxMisc1); }
UINT64 EFIAPI ReadIccHppir1El1 (VOID) { return HostEmuReadSysReg (HostEmuSysRegIccHppir1); }
