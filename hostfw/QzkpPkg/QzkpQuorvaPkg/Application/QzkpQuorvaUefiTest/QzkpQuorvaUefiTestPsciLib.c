/** @file
  Multi-core test harness: contexts, started cores, register-checked calls,
  PSCI wrappers, power-on and power-off of cores, expected answers.
**/
#include <Uefi.h>
#include <Library/ArmGicLib.h>
#include <Library/ArmLib.h>
#include <Library/ArmPlatformLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include "QzkpQuorvaUefiTestPsciLib.h"

#define GIC_DISTRIBUTOR_BASE      0x2BF00000
#define GIC_REDISTRIBUTOR_BASE    0x2C000000
#define GIC_REDISTRIBUTOR_FRAME   0x20000
#define GICR_SGI_PRIORITY         0x10400
#define GICR_SGI_ISENABLER0       0x10100
#define GICR_TYPER                0x8
#define GICD_TYPER                0x4
#define POLL_LIMIT                1000
#define EXPECTED_TABLE_PAGES      192

// The AArch64 call sequence addresses the context by these offsets.
_Static_assert (OFFSET_OF (PE_CONTEXT, SmcRet) == 0x20, "SmcRet");
_Static_assert (OFFSET_OF (PE_CONTEXT, Sig) == 0x40, "Sig");
_Static_assert (OFFSET_OF (PE_CONTEXT, StackTop) == 0x50, "StackTop");
_Static_assert (OFFSET_OF (PE_CONTEXT, WaitGate) == 0x78, "WaitGate");
_Static_assert (OFFSET_OF (PE_CONTEXT, SavedRegs) == 0x80, "SavedRegs");
_Static_assert (OFFSET_OF (PE_CONTEXT, ExpectedRegs) == 0x180, "ExpectedRegs");
_Static_assert (OFFSET_OF (PE_CONTEXT, ResultRegs) == 0x280, "ResultRegs");
_Static_assert (sizeof (PE_CONTEXT) <= EFI_PAGE_SIZE, "one page per context");

PE_CONTEXT           *gCtxPtrTable[PSCI_CORE_COUNT];
volatile UINT64      gStartGate;
UINT64               gPsciTestErrorCount;
PSCI_EXPECTED_STATE  *gExpectedState;
UINTN                gGicNumInterrupts;
STATIC UINTN         mGicDistributorBase;
STATIC UINTN         mGicRedistributorBase;

// ---- findings ----------------------------------------------------------------------------
VOID
PsciError (
  IN CONST CHAR8  *Source,
  IN UINTN        Line,
  IN UINT64       Expected,
  IN UINT64       Found
  )
{
  Print (L"ERROR: %a(%d): exp:<0x%x> val:<0x%x> \n", Source, (UINT32)Line, (UINT32)Expected, (UINT32)Found);
  gPsciTestErrorCount++;
}

VOID
PsciFailure (
  IN CONST CHAR8  *Source,
  IN UINTN        Line,
  IN CONST CHAR8  *Text
  )
{
  Print (L"ERROR: %a(%d): %a\n", Source, (UINT32)Line, Text);
  gPsciTestErrorCount++;
}

// ---- core numbering ------------------------------------------------------------------------
UINT64
MakeMpidr (
  IN UINTN  Aff1,
  IN UINTN  Aff0
  )
{
  ASSERT (Aff1 <= 0xFF);
  ASSERT (Aff0 <= 0xFF);
  return ((UINT64)Aff1 << 8) | Aff0;
}

UINT64
GetMyMpidr (
  VOID
  )
{
  return ArmReadMpidr () & 0xFFFF;
}

UINT64
PsciCandidate (
  IN UINTN  Index
  )
{
  return MakeMpidr (Index / PSCI_CANDIDATE_AFF0, Index % PSCI_CANDIDATE_AFF0);
}

INT32
GetHwdCoreStatus (
  IN UINT64  Mpidr
  )
{
  if (((Mpidr & 0xFF) >= PSCI_CMG_CORES) || (Mpidr >= 1024)) {
    return -1;
  }

  return HwdRead8 (HWD_TYPE_PE, GetCorePosition ((UINTN)Mpidr));
}

BOOLEAN
IsHwdCorePass (
  IN UINT64  Mpidr
  )
{
  return GetHwdCoreStatus (Mpidr) == HWD_STATUS_AVAILABLE;
}

PE_CONTEXT *
GetPeContext (
  IN UINT64  Mpidr
  )
{
  UINTN Position = GetCorePosition ((UINTN)Mpidr);

  ASSERT (Position < PSCI_CORE_COUNT);
  return gCtxPtrTable[Position];
}

PSCI_EXPECTED_STATE *
ExpectedStateOf (
  IN UINT64  Mpidr
  )
{
  ASSERT (Mpidr < EXPECTED_TABLE_PAGES * EFI_PAGE_SIZE / sizeof (PSCI_EXPECTED_STATE));
  return &gExpectedState[Mpidr];
}

VOID
SetPeState (
  IN PE_CONTEXT  *Context,
  IN UINT64      State
  )
{
  *(volatile UINT64 *)&Context->State = State;
  ArmDataSynchronizationBarrier ();
}

VOID
SendWakeupSgi (
  IN UINT64  Target
  )
{
  ArmGicV3SendSgi1r (((UINT64)WAKEUP_SGI << 24) | (((Target >> 8) & 0xFF) << 16) | (1ULL << (Target & 0xF)));
  ArmDataSynchronizationBarrier ();
}

UINT64
ReadSysCounter (
  VOID
  )
{
  return ArmReadCntPctReg ();
}

VOID *
AllocateBootPages (
  IN UINTN  Pages
  )
{
  EFI_PHYSICAL_ADDRESS  Address;

  if (EFI_ERROR (gBS->AllocatePages (AllocateAnyPages, EfiBootServicesData, Pages, &Address))) {
    return NULL;
  }

  return (VOID *)(UINTN)Address;
}

// ---- set-up --------------------------------------------------------------------------------
EFI_STATUS
SetupTestEnv (
  VOID
  )
{
  UINT64  My = GetMyMpidr ();

  Print (L"MyMpidr = %08x\n", (UINT32)My);
  // Every set-up takes new blocks; the earlier ones stay allocated.
  gExpectedState = AllocateBootPages (EXPECTED_TABLE_PAGES);
  ASSERT (gExpectedState != NULL);
  if (gExpectedState == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  for (UINTN Index = 0; Index < PSCI_CORE_COUNT; Index++) {
    PE_CONTEXT  *Context = AllocateBootPages (1);
    UINT8       *Stack   = AllocateBootPages (2);

    ASSERT (Context != NULL);
    ASSERT (Stack != NULL);
    if ((Context == NULL) || (Stack == NULL)) {
      return EFI_OUT_OF_RESOURCES;
    }

    ZeroMem (Context, EFI_PAGE_SIZE);
    ZeroMem (Stack, 2 * EFI_PAGE_SIZE);
    Context->Mpidr    = MakeMpidr (Index / PSCI_CMG_CORES, Index % PSCI_CMG_CORES);
    Context->Sig      = PE_CONTEXT_SIG;
    Context->StackTop = (UINT64)(UINTN)Stack + 0x1FF0;
    gCtxPtrTable[Index] = Context;
  }

  PsciVersionCheck (My);

  // The boot core keeps the UEFI interrupt set-up and only enables the
  // wake-up SGI for itself.
  mGicDistributorBase   = GIC_DISTRIBUTOR_BASE;
  mGicRedistributorBase = GIC_REDISTRIBUTOR_BASE;
  gGicNumInterrupts     = 32 * ((MmioRead32 (mGicDistributorBase + GICD_TYPER) & 0x1F) + 1);
  UINTN Redistributor = GetMyRedistributor ();
  if (Redistributor != 0) {
    MmioWrite32 (Redistributor + GICR_SGI_ISENABLER0, 1U << WAKEUP_SGI);
  }

  return EFI_SUCCESS;
}

VOID
InitExpectedState (
  VOID
  )
{
  UINT64 My = GetMyMpidr ();

  for (UINTN Index = 0; Index < PSCI_CANDIDATE_COUNT; Index++) {
    UINT64               Target = PsciCandidate (Index);
    PSCI_EXPECTED_STATE  *E     = ExpectedStateOf (Target);

    E->HwdStatus = GetHwdCoreStatus (Target);
    switch (E->HwdStatus) {
      case HWD_STATUS_AVAILABLE:
        E->AffinityInfo = (Target == My) ? AFFINFO_ON : AFFINFO_OFF;
        E->CpuOn        = (Target == My) ? ARM_SMC_PSCI_RET_ALREADY_ON : ARM_SMC_PSCI_RET_SUCCESS;
        break;
      case 0x81:
      case 0x82:
      case 0x84:
      case -1:
        E->AffinityInfo = ARM_SMC_PSCI_RET_INVALID_PARAMS;
        E->CpuOn        = ARM_SMC_PSCI_RET_INVALID_PARAMS;
        break;
      default:
        ASSERT (FALSE);
        break;
    }
  }
}

// ---- checks ----------------------------------------------------------------------------------
VOID
CheckAffinityInfo (
  IN UINT64  Caller
  )
{
  for (UINTN Index = 0; Index < PSCI_CANDIDATE_COUNT; Index++) {
    UINT64 Target = PsciCandidate (Index);
    INT32  Found  = PsciAffinityInfo (Caller, Target, 0, PSCI_CONV_SMC64);
    INT32  Exp    = ExpectedStateOf (Target)->AffinityInfo;

    if (Found != Exp) {
      Print (L"AffinityInfo missmatch. TargetMpidr=0x%08x\n", (UINT32)Target);
      PsciError ("PsciTestLib", 183, (UINT64)(INT64)Exp, (UINT64)(INT64)Found);
    }
  }
}

VOID
CheckFeatureFlags (
  IN UINT32  FunctionId,
  IN INT32   Flags
  )
{
  UINT32 F = (UINT32)Flags;

  if ((FunctionId == PSCI_FID_CPU_SUSPEND32) || (FunctionId == PSCI_FID_CPU_SUSPEND64)) {
    if ((F >> 2) != 0) {
      PsciError ("PsciTestLib", 280, 0, F >> 2);
    }

    if (((F >> 1) & 1) != 1) {
      PsciError ("PsciTestLib", 281, 1, (F >> 1) & 1);   // extended power-state format
    }

    if ((F & 1) != 0) {
      PsciError ("PsciTestLib", 282, 0, F & 1);          // no OS-initiated mode
    }
  } else if (F != 0) {
    PsciError ("PsciTestLib", 285, 0, F);
  }
}

UINT32
MakePowerState (
  IN CONST PSCI_POWER_STATE  *State
  )
{
  ASSERT (State->LastLevel < POWER_STATE_LV_MAX);
  ASSERT (State->System < POWER_STATE_MAX);
  ASSERT (State->Cluster < POWER_STATE_MAX);
  ASSERT (State->Core < POWER_STATE_MAX);
  return ((UINT32)State->StateType << 30) | ((UINT32)State->LastLevel << 12) | ((UINT32)State->System << 8) |
         ((UINT32)State->Cluster << 4) | State->Core;
}

// ---- calls -----------------------------------------------------------------------------------
VOID
SmcCallWithRegCheck (
  IN PE_CONTEXT  *Context
  )
{
  UINT64 Count = 0;
  UINT64 T;

  ASSERT (Context->Mpidr == GetMyMpidr ());
  Context->SmcFail = 0;
  T = ReadSysCounter ();
  for (UINT64 I = 0; I < 32; I++) {
    Context->ExpectedRegs[I] = ((0xAA + I) << 58) + (Context->Mpidr << 32) + T;
  }

  SmcCallWithRegCheckAsm (Context);

  // x11 carries the start gate's flag and is not checked.
  for (UINTN I = 4; I < 32; I++) {
    if ((I != 11) && (Context->ResultRegs[I] != Context->ExpectedRegs[I])) {
      DEBUG ((
        DEBUG_ERROR,
        "Smc Calling Convention Error: x%d modified. val=%llx, exp=%llx\n",
        (UINT32)I,
        Context->ResultRegs[I],
        Context->ExpectedRegs[I]
        ));
      Count++;
    }
  }

  Context->SmcFail = Count;
  ArmDataSynchronizationBarrier ();
}

STATIC VOID
PollState (
  IN PE_CONTEXT   *Context,
  IN UINT64       State,
  IN CONST CHAR8  *Name
  )
{
  UINTN Count = 0;

  do {
    if (++Count > POLL_LIMIT) {
      Print (L"ERROR: Timeout Detected: %a()\n", Name);
      ASSERT (FALSE);
    }

    gBS->Stall (1000);
  } while (*(volatile UINT64 *)&Context->State != State);
}

VOID
WaitForPeIdle (
  IN PE_CONTEXT   *Context,
  IN CONST CHAR8  *Name
  )
{
  PollState (Context, PE_STATE_IDLE, Name);
}

VOID
WaitForPeState (
  IN PE_CONTEXT   *Context,
  IN UINT64       State,
  IN CONST CHAR8  *Name
  )
{
  PollState (Context, State, Name);
}

VOID
PsciCommon (
  IN PE_CONTEXT  *Context,
  IN UINTN       Wait
  )
{
  SetPeState (Context, PE_STATE_REQUEST);
  if (Context->Mpidr == GetMyMpidr ()) {
    SmcCallWithRegCheck (Context);
    SetPeState (Context, PE_STATE_DONE);
  } else {
    SendWakeupSgi (Context->Mpidr);
  }

  switch (Wait) {
    case PSCI_WAIT_10MS:
      gBS->Stall (10000);
      break;
    case PSCI_WAIT_DONE:
      PollState (Context, PE_STATE_DONE, "PsciCommon");
      break;
    case PSCI_WAIT_NONE:
      return;
    default:
      ASSERT (FALSE);
      return;
  }

  if (Context->SmcFail != 0) {
    PsciFailure ("PsciTestPsciCall", 50, "ExecContext->SmcFail == 0");
  }
}

STATIC UINT64
ConvFunctionId (
  IN UINT32  Fid64,
  IN UINT32  Fid32,
  IN UINTN   Conv,
  IN UINT64  A1,
  IN UINT64  A2,
  IN UINT64  A3
  )
{
  if (Conv == PSCI_CONV_SMC64) {
    return Fid64;
  }

  ASSERT (Conv == PSCI_CONV_SMC32);
  ASSERT (A1 <= MAX_UINT32);
  ASSERT (A2 <= MAX_UINT32);
  ASSERT (A3 <= MAX_UINT32);
  return Fid32;
}

STATIC PE_CONTEXT *
Prepare (
  IN UINT64  Exec,
  IN UINT64  Fid,
  IN UINT64  A1,
  IN UINT64  A2,
  IN UINT64  A3
  )
{
  PE_CONTEXT *Context = GetPeContext (Exec);

  Context->SmcArg[0] = Fid;
  Context->SmcArg[1] = A1;
  Context->SmcArg[2] = A2;
  Context->SmcArg[3] = A3;
  return Context;
}

VOID
PsciVersionCheck (
  IN UINT64  Core
  )
{
  PE_CONTEXT *Context = Prepare (Core, PSCI_FID_VERSION, SMC_UNUSED_ARG, SMC_UNUSED_ARG, SMC_UNUSED_ARG);
  UINT32     Version;

  PsciCommon (Context, PSCI_WAIT_DONE);
  Version = (UINT32)Context->SmcRet[0];
  if ((Version >> 16) != PSCI_VERSION_MAJOR) {
    PsciFailure ("PsciTestLib", 128, "(Version >> 16) == PSCI_VERSION_MAJOR");
  }

  if ((Version & 0xFFFF) != PSCI_VERSION_MINOR) {
    PsciFailure ("PsciTestLib", 129, "(Version & 0xFFFF) == PSCI_VERSION_MINOR");
  }
}

INT32
PsciCpuOn (
  IN UINT64  Exec,
  IN UINT64  Target,
  IN UINT64  Entry,
  IN UINT64  ContextId,
  IN UINTN   Conv,
  IN UINTN   Wait
  )
{
  UINT64     Fid     = ConvFunctionId (PSCI_FID_CPU_ON64, PSCI_FID_CPU_ON32, Conv, Target, Entry, ContextId);
  PE_CONTEXT *Context = Prepare (Exec, Fid, Target, Entry, ContextId);

  PsciCommon (Context, Wait);
  return (INT32)Context->SmcRet[0];
}

INT32
PsciCpuOff (
  IN UINT64  Core
  )
{
  PE_CONTEXT *Context = Prepare (Core, PSCI_FID_CPU_OFF, SMC_UNUSED_ARG, SMC_UNUSED_ARG, SMC_UNUSED_ARG);

  PsciCommon (Context, PSCI_WAIT_10MS);
  return (INT32)Context->SmcRet[0];
}

INT32
PsciAffinityInfo (
  IN UINT64  Exec,
  IN UINT64  Target,
  IN UINT64  LowestLevel,
  IN UINTN   Conv
  )
{
  UINT64     Fid     = ConvFunctionId (PSCI_FID_AFFINITY_INFO64, PSCI_FID_AFFINITY_INFO32, Conv, Target, LowestLevel, 0);
  PE_CONTEXT *Context = Prepare (Exec, Fid, Target, LowestLevel, SMC_UNUSED_ARG);

  PsciCommon (Context, PSCI_WAIT_DONE);
  return (INT32)Context->SmcRet[0];
}

INT32
PsciFeatures (
  IN UINT64  Exec,
  IN UINT32  FunctionId
  )
{
  PE_CONTEXT *Context = Prepare (Exec, PSCI_FID_FEATURES, FunctionId, SMC_UNUSED_ARG, SMC_UNUSED_ARG);

  PsciCommon (Context, PSCI_WAIT_DONE);
  return (INT32)Context->SmcRet[0];
}

INT32
PsciCpuSuspend (
  IN UINT64  Exec,
  IN UINT32  PowerState,
  IN UINT64  Entry,
  IN UINT64  ContextId,
  IN UINTN   Conv
  )
{
  UINT64     Fid     = ConvFunctionId (PSCI_FID_CPU_SUSPEND64, PSCI_FID_CPU_SUSPEND32, Conv, PowerState, Entry, ContextId);
  PE_CONTEXT *Context = Prepare (Exec, Fid, PowerState, Entry, ContextId);

  PsciCommon (Context, PSCI_WAIT_10MS);
  return (INT32)Context->SmcRet[0];
}

VOID
PsciRawCall (
  IN  UINT64        Exec,
  IN  CONST UINT64  *Args,
  OUT UINT64        *Ret
  )
{
  PE_CONTEXT *Context = Prepare (Exec, Args[0], Args[1], Args[2], Args[3]);

  PsciCommon (Context, PSCI_WAIT_DONE);
  CopyMem (Ret, Context->SmcRet, sizeof (Context->SmcRet));
}

// ---- power on and off ------------------------------------------------------------------------
BOOLEAN
PowerOnCore (
  IN UINT64  Target
  )
{
  UINT64 My        = GetMyMpidr ();
  UINT64 ContextId = CONTEXT_ID_BASE | ReadSysCounter ();
  INT32  Info;

  if (!IsHwdCorePass (Target)) {
    Print (L"%a : MPIDR:0x%08x HWD status invalid\n", "PowerOnCore", (UINT32)Target);
    return FALSE;
  }

  Info = PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64);
  if (Info == AFFINFO_ON) {
    return TRUE;
  }

  if (Info != AFFINFO_OFF) {
    Print (L"%a : MPIDR:0x%08x AffInfo Invalid\n", "PowerOnCore", (UINT32)Target);
    ASSERT (FALSE);
    return FALSE;
  }

  Print (L"Power On Core 0x%08x\n", (UINT32)Target);
  INT32 Result = PsciCpuOn (My, Target, (UINT64)(UINTN)SecondaryCoreEntry, ContextId, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
  ASSERT (Result == ARM_SMC_PSCI_RET_SUCCESS);
  WaitForPeIdle (GetPeContext (Target), "PowerOnCore");
  Info = PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64);
  ASSERT (Info == AFFINFO_ON);
  ASSERT (GetPeContext (Target)->PonX0 == ContextId);
  return TRUE;
}

VOID
PowerOffCore (
  IN UINT64  Target
  )
{
  UINT64 My = GetMyMpidr ();
  INT32  Info;
  UINTN  Count = 0;

  if (!IsHwdCorePass (Target)) {
    return;
  }

  Info = PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64);
  if (Info == AFFINFO_OFF) {
    return;
  }

  if (Info != AFFINFO_ON) {
    Print (L"%a : MPIDR:0x%08x AffInfo Invalid\n", "PowerOffCore", (UINT32)Target);
    ASSERT (FALSE);
    return;
  }

  Print (L"Power Off Core 0x%08x\n", (UINT32)Target);
  PsciCpuOff (Target);
  for (;;) {
    Info = PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64);
    ASSERT ((Info == AFFINFO_ON) || (Info == AFFINFO_OFF));
    if (Info == AFFINFO_OFF) {
      break;
    }

    if (++Count > POLL_LIMIT) {
      Print (L"ERROR: Timeout Detected: %a()\n", "PowerOffCore");
      ASSERT (FALSE);
    }

    gBS->Stall (1000);
  }
}

VOID
PowerOnAllCores (
  VOID
  )
{
  for (UINTN Index = 0; Index < PSCI_CANDIDATE_COUNT; Index++) {
    PowerOnCore (PsciCandidate (Index));
  }
}

VOID
PowerOffOtherCores (
  VOID
  )
{
  UINT64 My = GetMyMpidr ();

  for (UINTN Index = 0; Index < PSCI_CANDIDATE_COUNT; Index++) {
    if (PsciCandidate (Index) != My) {
      PowerOffCore (PsciCandidate (Index));
    }
  }
}

// ---- started cores --------------------------------------------------------------------------
UINTN
GetMyRedistributor (
  VOID
  )
{
  UINT64 Mpidr = ArmReadMpidr ();
  UINT64 Want  = (((Mpidr >> 32) & 0xFF) << 24) | (Mpidr & 0xFFFFFF);

  if (ArmGicGetSupportedArchRevision () != ARM_GIC_ARCH_REVISION_3) {
    ASSERT (FALSE);
    return 0;       // EFI_UNSUPPORTED
  }

  for (UINTN Frame = 0; Frame < PSCI_CORE_COUNT; Frame++) {
    UINTN Base = GIC_REDISTRIBUTOR_BASE + Frame * GIC_REDISTRIBUTOR_FRAME;
    if ((MmioRead64 (Base + GICR_TYPER) >> 32) == Want) {
      return Base;
    }
  }

  ASSERT (FALSE);
  return 0;         // EFI_NOT_FOUND
}

STATIC VOID
TestIrqHandler (
  VOID
  )
{
  UINTN  Id = ArmGicV3AcknowledgeInterrupt ();
  UINT64 My = GetMyMpidr ();

  if ((Id & 0x3FF) < gGicNumInterrupts) {
    if (Id != WAKEUP_SGI) {
      DEBUG ((DEBUG_ERROR, "Irq(0x%x) isn't wakeup sgi, Mpidr=%x\n", (UINT32)Id, (UINT32)My));
    }

    PE_CONTEXT *Context = gCtxPtrTable[GetCorePosition ((UINTN)My)];
    ASSERT (Context->Mpidr == My);
    ASSERT (Context->Sig == PE_CONTEXT_SIG);
    Context->RcvIrq = Id;
    ArmDataSynchronizationBarrier ();
    ArmGicV3EndOfInterrupt (Id);
  } else {
    DEBUG ((DEBUG_ERROR, "Irq(0x%x) isn special interurpt, Mpidr=%x\n", (UINT32)Id, (UINT32)My));
  }
}

VOID
EFIAPI
TestExceptionHandler (
  IN     EFI_EXCEPTION_TYPE  ExceptionType,
  IN OUT EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  if (ExceptionType == EXCEPT_AARCH64_IRQ) {
    TestIrqHandler ();
    return;
  }

  DEBUG ((
    DEBUG_ERROR,
    "Unhandled exception type %d from %016lx\n",
    (UINT32)ExceptionType,
    SystemContext.SystemContextAArch64->ELR
    ));
  ASSERT (FALSE);
}

VOID
SecondaryCoreMain (
  IN UINT64      ContextId,
  IN PE_CONTEXT  *Context
  )
{
  UINT64 My = GetMyMpidr ();
  UINTN  Redistributor;

  ASSERT (Context == gCtxPtrTable[GetCorePosition ((UINTN)My)]);
  ASSERT (Context->Sig == PE_CONTEXT_SIG);
  ASSERT (Context->Mpidr == My);
  Context->PonX0 = ContextId;

  ArmWriteVBar ((UINTN)TestExceptionHandlersStart);

  Redistributor = GetMyRedistributor ();
  for (UINTN Index = 0; Index < 32; Index++) {
    MmioWrite8 (Redistributor + GICR_SGI_PRIORITY + Index, 0x80);
  }

  ArmGicV3SetBinaryPointer (7);
  ArmGicV3SetPriorityMask (0xFF);
  ArmGicV3EnableInterruptInterface ();
  ArmEnableInterrupts ();
  ArmEnableFiq ();
  ArmWriteHcr (0x08000000);
  MmioWrite32 (Redistributor + GICR_SGI_ISENABLER0, 1U << WAKEUP_SGI);

  SetPeState (Context, PE_STATE_IDLE);
  for (;;) {
    switch (*(volatile UINT64 *)&Context->State) {
      case PE_STATE_REQUEST:
        SetPeState (Context, PE_STATE_EXECUTING);
        SmcCallWithRegCheck (Context);
        SetPeState (Context, PE_STATE_DONE);
        break;
      case PE_STATE_IDLE:
        break;
      default:
        SetPeState (Context, PE_STATE_INVALID);
        ASSERT (FALSE);
        break;
    }

    ArmCallWFI ();
    ArmDataSynchronizationBarrier ();
    ASSERT (Context->RcvIrq == WAKEUP_SGI);
  }
}
