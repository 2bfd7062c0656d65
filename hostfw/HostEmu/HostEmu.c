/** @file
  Fixed windows, stops, device models and system registers of the host layer.
**/
#define _GNU_SOURCE
#include "HostEmuInternal.h"
#include <Guid/EventGroup.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

HOST_EMU_SHARED  *gHostEmuShared;

STATIC int                   mSramFd = -1;
STATIC HOST_EMU_STOP_ACTION  mStopAction = HostEmuStopExit;
STATIC jmp_buf               *mStopJump;
STATIC UINT64                mSysReg[HostEmuSysRegCount];
STATIC UINT64                mVirtualSramBase;
STATIC UINT64                mCounterStep = 1;
// A started core of the simulated node reads and writes its own system
// registers; the boot core (the test's thread) uses mSysReg.
STATIC __thread UINT64       *mCoreSysReg;

// Global variable HOB of the earlier boot phase (GUID of the area).
STATIC CONST EFI_GUID  mGlobalVariableHobGuid = {
  0x7DBC7D73, 0xDDBE, 0x45AE, { 0x9A, 0xFB, 0x30, 0xC6, 0x60, 0x70, 0x6B, 0x10 }
};

STATIC VOID
MapFixed (UINT64 Address, UINT64 Size, int Fd)
{
  int   Flags = MAP_SHARED | MAP_FIXED_NOREPLACE | (Fd < 0 ? MAP_ANONYMOUS : 0);
  VOID  *P    = mmap ((VOID *)(UINTN)Address, Size, PROT_READ | PROT_WRITE, Flags, Fd, 0);

  if (P != (VOID *)(UINTN)Address) {
    // The firmware dereferences these physical addresses directly; without
    // them the modules cannot run here.
    fprintf (stderr, "HOSTEMU: cannot map 0x%llx (+0x%llx) at its physical address\n",
             (unsigned long long)Address, (unsigned long long)Size);
    abort ();
  }
}

VOID
HostEmuInit (VOID)
{
  if (mSramFd < 0) {
    mSramFd = memfd_create ("hostemu-sram", 0);
    if ((mSramFd < 0) || (ftruncate (mSramFd, (off_t)HOST_EMU_SRAM_SIZE) != 0)) {
      perror ("HOSTEMU: memfd");
      abort ();
    }

    MapFixed (HOST_EMU_SRAM_BASE, HOST_EMU_SRAM_SIZE, mSramFd);
    MapFixed (HOST_EMU_GLOBAL_VARIABLE_BASE, HOST_EMU_GLOBAL_VARIABLE_SIZE, -1);
    gHostEmuShared = mmap (NULL, sizeof (HOST_EMU_SHARED), PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (gHostEmuShared == MAP_FAILED) {
      abort ();
    }
  }

  // The started cores of the last test end first.
  HostEmuNodeReset ();
  memset ((VOID *)(UINTN)HOST_EMU_SRAM_BASE, 0, HOST_EMU_SRAM_SIZE);
  memset ((VOID *)(UINTN)HOST_EMU_GLOBAL_VARIABLE_BASE, 0, HOST_EMU_GLOBAL_VARIABLE_SIZE);
  memset (gHostEmuShared, 0, sizeof (*gHostEmuShared));
  memset (mSysReg, 0, sizeof (mSysReg));
  mSysReg[HostEmuSysRegMpidr]  = 0x80000000;
  mSysReg[HostEmuSysRegCntPct] = 0x1000;
  mSysReg[HostEmuSysRegCntFrq] = 24000000;
  mSysReg[HostEmuSysRegMidr]   = 0x461F0010;
  mCounterStep = 1;
  if (mVirtualSramBase != 0) {
    munmap ((VOID *)(UINTN)mVirtualSramBase, HOST_EMU_SRAM_SIZE);
    mVirtualSramBase = 0;
  }

  HostEmuUartReset ();
  HostEmuDevicesReset ();
  HostEmuInterruptReset ();
  HostEmuEl3Reset ();
  HostEmuBootServicesReset ();
  HostEmuBootDevicesReset ();
  HostEmuConsoleReset ();
  HostEmuConfigTablesReset ();
  HostEmuDebugImagesReset ();
  HostEmuAcpiReset ();
  HostEmuConsoleInputReset ();
  HostEmuSmbiosReset ();
  HostEmuSimpleNetworkReset ();
  HostEmuPcdReset ();
  HostEmuCpuReset ();
  HostEmuPciReset ();
  HostEmuHobReset ();
  UINT64 Base = HOST_EMU_GLOBAL_VARIABLE_BASE;
  HostEmuAddGuidHob (&mGlobalVariableHobGuid, &Base, sizeof (Base));
}

VOID
HostEmuSetStopAction (HOST_EMU_STOP_ACTION Action)
{
  mStopAction = Action;
}

VOID
HostEmuSetStopJump (VOID *JumpBuffer)
{
  mStopJump = JumpBuffer;
}

STATIC CHAR8  mStopText[200];

CONST CHAR8 *
HostEmuStopText (VOID)
{
  return mStopText;
}

INT32
HostEmuRun (VOID (*Function)(VOID *Context), VOID *Context)
{
  HOST_EMU_STOP_ACTION  SavedAction = mStopAction;
  jmp_buf               *SavedJump  = mStopJump;
  jmp_buf               Jump;
  volatile INT32        Code;

  mStopText[0] = '\0';
  mStopAction  = HostEmuStopJump;
  mStopJump    = &Jump;
  Code         = setjmp (Jump);
  if (Code == 0) {
    Function (Context);
  }

  mStopAction = SavedAction;
  mStopJump   = SavedJump;
  return Code;
}

VOID
HostEmuStop (INT32 ExitCode, CONST CHAR8 *What)
{
  if ((mStopAction == HostEmuStopJump) && HostEmuNodeStopOnStartedCore (ExitCode, What)) {
    // not reached: the started core ended and the boot core stops the node
  }

  snprintf (mStopText, sizeof (mStopText), "%s", What);
  // The captured serial output first: a death test matches against it.
  if ((mStopAction == HostEmuStopJump) && (mStopJump != NULL)) {
    longjmp (*mStopJump, ExitCode);
  }

  (void)!write (2, HostEmuUartText (), HostEmuUartLength ());
  if (mStopAction == HostEmuStopAbort) {
    fprintf (stderr, "\nHOSTEMU: %s\n", What);
    abort ();
  }

  fprintf (stderr, "\nHOSTEMU: %s\n", What);
  fflush (stderr);
  _exit (ExitCode);
}

UINT64
HostEmuReadSysReg (HOST_EMU_SYSREG Reg)
{
  if (Reg == HostEmuSysRegCntPct) {
    // One counter for every core.
    return __atomic_fetch_add (&mSysReg[Reg], mCounterStep, __ATOMIC_SEQ_CST);
  }

  return (mCoreSysReg != NULL) ? mCoreSysReg[Reg] : mSysReg[Reg];
}

VOID
HostEmuSetSysReg (HOST_EMU_SYSREG Reg, UINT64 Value)
{
  if ((mCoreSysReg != NULL) && (Reg != HostEmuSysRegCntPct)) {
    mCoreSysReg[Reg] = Value;
  } else {
    mSysReg[Reg] = Value;
  }
}

VOID HostEmuSetCounterStep (UINT64 Step) { mCounterStep = Step; }

VOID
HostEmuUseCoreSysRegs (UINT64 *Regs)
{
  if (Regs != NULL) {
    memcpy (Regs, mSysReg, sizeof (mSysReg));
  }

  mCoreSysReg = Regs;
}

VOID
HostEmuSetVirtualSramBase (UINT64 VirtualBase)
{
  if (mVirtualSramBase != 0) {
    munmap ((VOID *)(UINTN)mVirtualSramBase, HOST_EMU_SRAM_SIZE);
    mVirtualSramBase = 0;
  }

  if (VirtualBase != 0) {
    MapFixed (VirtualBase, HOST_EMU_SRAM_SIZE, mSramFd);
    mVirtualSramBase = VirtualBase;
  }
}

UINT64
HostEmuConvertAddress (UINT64 Address)
{
  if ((mVirtualSramBase != 0) && (Address >= HOST_EMU_SRAM_BASE) &&
      (Address < HOST_EMU_SRAM_BASE + HOST_EMU_SRAM_SIZE))
  {
    return Address - HOST_EMU_SRAM_BASE + mVirtualSramBase;
  }

  return Address;   // code and other data keep their addresses (identity map)
}
