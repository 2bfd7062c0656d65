/** @file
  System registers of the simulated core.
**/
#include <HostEmu/HostEmu.h>
#include <Library/ArmLib.h>
#include <Library/SynchronizationLib.h>

UINTN  EFIAPI ArmReadMpidr (VOID) { return (UINTN)HostEmuReadSysReg (HostEmuSysRegMpidr); }
UINT64 EFIAPI ArmReadCntPctReg (VOID) { return HostEmuReadSysReg (HostEmuSysRegCntPct); }
UINTN  EFIAPI ArmReadCntFrq (VOID) { return (UINTN)HostEmuReadSysReg (HostEmuSysRegCntFrq); }
UINTN  EFIAPI ArmReadMidr (VOID) { return (UINTN)HostEmuReadSysReg (HostEmuSysRegMidr); }

UINT32 EFIAPI
InterlockedIncrement (IN volatile UINT32 *Value)
{
  return __atomic_add_fetch (Value, 1, __ATOMIC_SEQ_CST);
}
