/** @file
  The started cores' entry and the register-checked call sequence on the
  development host, where AArch64/QzkpQuorvaUefiTestPsciAsm.S cannot run:
  the same steps over an emulated register file (x0 to x30, SP_EL0) of the
  calling core, and SMC #0 through the host layer's EL3 firmware.
**/
#include <Uefi.h>
#include <HostEmu/HostEmu.h>
#include <Library/ArmLib.h>
#include <Library/ArmPlatformLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include "../QzkpQuorvaUefiTestPsciLib.h"
#include "../QzkpQuorvaUefiTestMapping.h"

/// The calling core's general registers x0..x30 and SP_EL0.
STATIC __thread UINT64  mRegisters[32];

VOID
EFIAPI
SecondaryCoreEntry (
  IN UINT64  ContextId
  )
{
  PE_CONTEXT *Context = gCtxPtrTable[GetCorePosition (ArmReadMpidr () & 0xFFFF)];

  // The stack switch to Context->StackTop has no counterpart here.
  SecondaryCoreMain (ContextId, Context);
}

VOID
EFIAPI
SmcCallWithRegCheckAsm (
  IN PE_CONTEXT  *Context
  )
{
  UINT64 *X = mRegisters;

  CopyMem (Context->SavedRegs, X, sizeof (mRegisters));
  X[31] = Context->ExpectedRegs[31];
  for (UINTN I = 4; I <= 30; I++) {
    X[I] = Context->ExpectedRegs[I];
  }

  X[1]  = Context->SmcArg[1];
  X[2]  = Context->SmcArg[2];
  X[3]  = Context->SmcArg[3];
  X[11] = Context->WaitGate;
  X[0]  = Context->SmcArg[0];
  if (X[11] != 0) {
    while (gStartGate != 0) {
      CpuPause ();
    }
  }

  BOOLEAN Opened = (gStartGate != 0);
  gStartGate = 0;
  ArmDataSynchronizationBarrier ();
  if (Opened) {
    // The cores waiting at the gate race this core to the EL3 firmware.
    CpuPause ();
  }

  HostEmuSmcRegisters (X);
  Context->SmcRet[0] = X[0];
  Context->SmcRet[1] = X[1];
  Context->SmcRet[2] = X[2];
  Context->SmcRet[3] = X[3];
  Context->WaitGate  = 0;
  CopyMem (Context->ResultRegs, X, sizeof (mRegisters));
  CopyMem (X, Context->SavedRegs, sizeof (mRegisters));
}

VOID
EFIAPI
MappingCoreEntry (
  IN UINT64  StackBlock
  )
{
  // The stack pointer would start at the top of StackBlock.
  (VOID)StackBlock;
  MappingCoreMain ();
}
