/** @file
  PSCI and EL3 firmware call tests: CPU_ON and CPU_OFF on every core, the
  running test, CPU_SUSPEND, PSCI_FEATURES, unsupported function ids, the
  calling convention's architecture calls, the service queries, SYSTEM_OFF
  and SYSTEM_RESET, and the watchdog interrupt aimed at a core that is off.
  Every call goes through the harness on the core the test names; the
  harness checks the registers the EL3 firmware must preserve.
**/
#include <Uefi.h>
#include <Library/ArmGicLib.h>
#include <Library/ArmLib.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include "QzkpQuorvaUefiTestPsci.h"
#include "QzkpQuorvaUefiTestPsciLib.h"

#define SRC_CPU_ON_OFF   "PsciTestCpuOnOff"
#define SRC_SUSPEND      "PsciTestCpuSuspend"
#define SRC_MISC         "PsciTestMiscPsciCall"
#define SRC_ARCH         "ArmArchCallTest"
#define SRC_SYSTEM       "PsciTestSystemOffRst"
#define ENTRY_POINT      ((UINT64)(UINTN)SecondaryCoreEntry)
#define HWD_PE_FEATURES  128
#define RUNNING_CYCLES   100
#define TICKS_PER_SECOND 100000000ULL

CONST PSCI_TEST_ENTRY  mPsciFunctionTests[] = {
  { ArmArchCallTest, '0', L"Test Arm Architecture Calls" },
  { PsciTestCpuOnOff, '0', L"Test CPU_ON and CPU_OFF" },
  { PsciTestFeatures, '0', L"Test PSCI_FEATURES" },
  { PsciTestNotSupport, '0', L"Test PSCI_FEATURES" },
  { PsciTestCpuSuspend, '0', L"Test CPU_SUSPEND" },
  { PsciTestGenSerQue, '0', L"Test General Service Queries" },
  { NULL, 0, NULL }
};

CONST PSCI_FUNCTION_ID_ENTRY  mPsciFunctionIds[] = {
  { 1, 0x84000000 }, { 1, 0xC4000001 }, { 1, 0x84000001 }, { 1, 0x84000002 }, { 1, 0xC4000003 },
  { 1, 0x84000003 }, { 1, 0xC4000004 }, { 1, 0x84000004 }, { 0, 0xC4000005 }, { 0, 0x84000005 },
  { 0, 0x84000006 }, { 0, 0x84000007 }, { 0, 0xC4000007 }, { 1, 0x84000008 }, { 1, 0x84000009 },
  { 1, 0x8400000A }, { 0, 0x8400000B }, { 0, 0x8400000C }, { 0, 0xC400000C }, { 0, 0x8400000D },
  { 0, 0xC400000D }, { 0, 0x8400000E }, { 0, 0xC400000E }, { 0, 0x8400000F }, { 0, 0x84000010 },
  { 0, 0xC4000010 }, { 0, 0x84000011 }, { 0, 0xC4000011 }, { 0, 0x84000012 }, { 0, 0xC4000012 },
  { 0, 0x8400001F }, { 0, 0xC400001F }, { 0, 0x02000000 }, { 1, 0x80000000 }, { 0, 0xC1000000 },
  { 0, 0xC200FFFF }, { 0, 0xC5000000 }, { 0, 0xFF00FFFF }, { 0, 0x8000FF00 }, { 0, 0x8000FF01 },
  { 0, 0x8000FF03 }, { 0, 0x8200FF00 }, { 0, 0x8200FF01 }, { 0, 0x8200FF03 }, { 0, 0x8500FF00 },
  { 0, 0x8500FF01 }, { 0, 0x8500FF03 }, { 0, 0xBF00FF00 }, { 0, 0xBF00FF01 }, { 0, 0xBF00FF03 },
  { 0, 0 }
};

CONST UINT32  mGeneralServiceQueries[] = {
  0x8400FF00, 0x8400FF01, 0x8400FF03, 0x8300FF00, 0x8300FF01, 0x8300FF03, 0x84000000, 0
};

STATIC VOID
Start (
  IN CONST CHAR8  *Name
  )
{
  Print (L"%a() start.\r\n", Name);
}

STATIC VOID
End (
  IN CONST CHAR8  *Name
  )
{
  Print (L"%a() end.\r\n", Name);
}

STATIC BOOLEAN
Finish (
  IN CONST CHAR8  *Name
  )
{
  End (Name);
  return ReportTestResult (Name, gPsciTestErrorCount == 0);
}

STATIC UINT64
ContextIdNow (
  VOID
  )
{
  return CONTEXT_ID_BASE | ReadSysCounter ();
}

/// The usable core that follows Index in candidate order (PSCI_CANDIDATE_COUNT: none).
STATIC UINTN
NextUsable (
  IN UINTN  Index
  )
{
  while ((Index < PSCI_CANDIDATE_COUNT) && !IsHwdCorePass (PsciCandidate (Index))) {
    Index++;
  }

  return Index;
}

#define FOR_EACH_USABLE(Index, Target) \
  for (UINTN Index = NextUsable (0); Index < PSCI_CANDIDATE_COUNT; Index = NextUsable (Index + 1)) \
    for (UINT64 Target = PsciCandidate (Index), _Once = 1; _Once != 0; _Once = 0)

STATIC VOID
MarkOn (
  IN UINT64  Target
  )
{
  ExpectedStateOf (Target)->AffinityInfo = AFFINFO_ON;
  ExpectedStateOf (Target)->CpuOn        = ARM_SMC_PSCI_RET_ALREADY_ON;
}

STATIC VOID
MarkOff (
  IN UINT64  Target
  )
{
  SetPeState (GetPeContext (Target), PE_STATE_OFF);
  ExpectedStateOf (Target)->AffinityInfo = AFFINFO_OFF;
  ExpectedStateOf (Target)->CpuOn        = ARM_SMC_PSCI_RET_SUCCESS;
}

STATIC VOID
HwdStatusLine (
  IN UINT64  Target
  )
{
  Print (L"ERROR: Mpidr:0x%08x HwdStatus isn't PASS, but CPU_ON SUCCESS\n", (UINT32)Target);
}

// ---- CPU_ON and CPU_OFF ------------------------------------------------------------------------
/// Steps 001 and 004: each candidate three times on and off from the boot core.
STATIC VOID
OnOffEachCandidate (
  IN CONST CHAR8   *Name,
  IN CONST CHAR16  *const *Lines,
  IN CONST UINTN   *ErrorLines,
  IN BOOLEAN       SecondCpuOn
  )
{
  UINT64 My        = GetMyMpidr ();
  UINT64 ContextId = ContextIdNow ();

  InitExpectedState ();
  CheckAffinityInfo (My);
  for (UINTN Index = 0; Index < PSCI_CANDIDATE_COUNT; Index++) {
    UINT64 Target = PsciCandidate (Index);

    for (UINTN Try = 0; Try < 3; Try++) {
      PSCI_EXPECTED_STATE  *E = ExpectedStateOf (Target);
      UINTN                L  = 0;

      Print (Lines[L++], (UINT32)Target, (UINT32)Try);
      INT32 Result = PsciCpuOn (My, Target, ENTRY_POINT, ContextId, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
      PSCI_CHECK (SRC_CPU_ON_OFF, ErrorLines[0], (INT64)E->CpuOn, (INT64)Result);
      if (Result != ARM_SMC_PSCI_RET_SUCCESS) {
        continue;
      }

      MarkOn (Target);
      if (!IsHwdCorePass (Target)) {
        HwdStatusLine (Target);
        PsciFailure (SRC_CPU_ON_OFF, ErrorLines[1], "FALSE");
        break;
      }

      PE_CONTEXT *Context = GetPeContext (Target);
      WaitForPeIdle (Context, Name);
      PSCI_CHECK (SRC_CPU_ON_OFF, ErrorLines[2], ContextId, Context->PonX0);
      Print (Lines[L++], (UINT32)Target, (UINT32)Try);
      CheckAffinityInfo (My);
      Print (Lines[L++], (UINT32)Target, (UINT32)Try);
      PsciVersionCheck (Target);
      if (SecondCpuOn) {
        Print (Lines[L++], (UINT32)Target, (UINT32)Try);
        Result = PsciCpuOn (My, Target, ENTRY_POINT, ContextId, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
        if (Result != ARM_SMC_PSCI_RET_ALREADY_ON) {
          Print (
            L"ERROR: Mpidr:0x%08x Return value of PSCI_ON call against to the running pe isn't ALREADY_ON\n",
            (UINT32)Target
            );
          PsciFailure (SRC_CPU_ON_OFF, 436, "FALSE");
        }
      }

      Print (Lines[L++], (UINT32)Target, (UINT32)Try);
      Result = PsciCpuOff (Target);
      ASSERT (Result != ARM_SMC_PSCI_RET_DENIED);
      MarkOff (Target);
      Print (Lines[L++], (UINT32)Target, (UINT32)Try);
      CheckAffinityInfo (My);
    }
  }
}

VOID
PsciTestCpuOnOff_001 (
  VOID
  )
{
  STATIC CONST CHAR16  *CONST Lines[] = {
    L"0000 : target=0x%08x index[%d]\n", L"0001 : target=0x%08x index[%d]\n", L"0002 : target=0x%08x index[%d]\n",
    L"0003 : target=0x%08x index[%d]\n", L"0004 : target=0x%08x index[%d]\n",
  };
  STATIC CONST UINTN  ErrorLines[] = { 55, 64, 72 };

  OnOffEachCandidate ("PsciTestCpuOnOff_001", Lines, ErrorLines, FALSE);
}

VOID
PsciTestCpuOnOff_004 (
  VOID
  )
{
  STATIC CONST CHAR16  *CONST Lines[] = {
    L"0030 : target=0x%08x index[%d]\n", L"0031 : target=0x%08x index[%d]\n", L"0032 : target=0x%08x index[%d]\n",
    L"0033 : target=0x%08x index[%d]\n", L"0034 : target=0x%08x index[%d]\n", L"0035 : target=0x%08x index[%d]\n",
  };
  STATIC CONST UINTN  ErrorLines[] = { 400, 409, 417 };

  OnOffEachCandidate ("PsciTestCpuOnOff_004", Lines, ErrorLines, TRUE);
}

VOID
PsciTestCpuOnOff_002 (
  VOID
  )
{
  UINT64 My        = GetMyMpidr ();
  UINT64 ContextId = ContextIdNow ();

  InitExpectedState ();
  for (UINTN Pass = 0; Pass < 3; Pass++) {
    for (UINTN Aff1 = 0; Aff1 < PSCI_CANDIDATE_AFF1; Aff1++) {
      for (UINTN Aff0 = 0; Aff0 < PSCI_CANDIDATE_AFF0; Aff0++) {
        UINT64               Target = MakeMpidr (Aff1, Aff0);
        PSCI_EXPECTED_STATE  *E     = ExpectedStateOf (Target);

        Print (L"0010 : target=0x%08x index[%d]\n", (UINT32)Target, (UINT32)Pass);
        INT32 Result = PsciCpuOn (My, Target, ENTRY_POINT, ContextId, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
        PSCI_CHECK (SRC_CPU_ON_OFF, 138, (INT64)E->CpuOn, (INT64)Result);
        if (Result != ARM_SMC_PSCI_RET_SUCCESS) {
          continue;
        }

        MarkOn (Target);
        if (!IsHwdCorePass (Target)) {
          HwdStatusLine (Target);
          PsciFailure (SRC_CPU_ON_OFF, 146, "FALSE");
          break;      // the rest of this cluster
        }

        PE_CONTEXT *Context = GetPeContext (Target);
        WaitForPeIdle (Context, "PsciTestCpuOnOff_002");
        PSCI_CHECK (SRC_CPU_ON_OFF, 154, ContextId, Context->PonX0);
        PsciVersionCheck (Target);
        Print (L"0011 : target=0x%08x index[%d]\n", (UINT32)Target, (UINT32)Pass);
        CheckAffinityInfo (My);
      }
    }

    for (UINTN Index = 0; Index < PSCI_CANDIDATE_COUNT; Index++) {
      UINT64 Target = PsciCandidate (Index);

      Print (L"0012 : target=0x%08x index[%d]\n", (UINT32)Target, (UINT32)Pass);
      if (!IsHwdCorePass (Target) || (Target == My)) {
        continue;
      }

      if (PsciCpuOff (Target) == ARM_SMC_PSCI_RET_DENIED) {
        PsciFailure (SRC_CPU_ON_OFF, 178, "PsciRet != ARM_SMC_PSCI_RET_DENIED");
      }

      MarkOff (Target);
      Print (L"0013 : target=0x%08x index[%d]\n", (UINT32)Target, (UINT32)Pass);
      CheckAffinityInfo (My);
    }
  }
}

VOID
PsciTestCpuOnOff_003_Common (
  IN UINT64  Target
  )
{
  UINT64  My       = GetMyMpidr ();
  UINT64  A        = ContextIdNow ();
  BOOLEAN Succeeded = FALSE;

  PowerOffCore (Target);
  gStartGate = 1;
  FOR_EACH_USABLE (Index, R) {
    if ((R != My) && (R != Target)) {
      GetPeContext (R)->WaitGate = 1;
      PsciCpuOn (R, Target, ENTRY_POINT, R | A, PSCI_CONV_SMC64, PSCI_WAIT_NONE);
    }
  }

  gBS->Stall (10000);
  FOR_EACH_USABLE (Index, R) {
    if ((R != My) && (R != Target)) {
      PSCI_CHECK (SRC_CPU_ON_OFF, 249, PE_STATE_EXECUTING, GetPeContext (R)->State);
    }
  }

  // The boot core's call clears the gate: every waiting core calls at once.
  GetPeContext (My)->WaitGate = 0;
  PsciCpuOn (My, Target, ENTRY_POINT, My | A, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
  WaitForPeIdle (GetPeContext (Target), "PsciTestCpuOnOff_003_Common");

  FOR_EACH_USABLE (Index, R) {
    if (R == Target) {
      continue;
    }

    PE_CONTEXT *Context = GetPeContext (R);
    WaitForPeState (Context, PE_STATE_DONE, "PsciTestCpuOnOff_003_Common");
    Print (L"CPU_ON ExecMpidr=0x%08x : ", (UINT32)R);
    switch ((INT32)Context->SmcRet[0]) {
      case ARM_SMC_PSCI_RET_ON_PENDING:
        Print (L"ON_PENDING\n");
        break;
      case ARM_SMC_PSCI_RET_ALREADY_ON:
        Print (L"ALREADY_ON\n");
        break;
      case ARM_SMC_PSCI_RET_SUCCESS:
        Print (L"SUCCESS\n");
        if (Succeeded) {
          PsciError (SRC_CPU_ON_OFF, 284, 0, 1);     // a second winner
        }

        Succeeded = TRUE;
        PSCI_CHECK (SRC_CPU_ON_OFF, 285, R | A, GetPeContext (Target)->PonX0);
        break;
      default:
        Print (L"INVALID(0x%08x)\n", (UINT32)Context->SmcRet[0]);
        PsciFailure (SRC_CPU_ON_OFF, 294, "FALSE");
        break;
    }
  }

  PSCI_CHECK (SRC_CPU_ON_OFF, 304, AFFINFO_ON, PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64));
  PsciVersionCheck (Target);
}

VOID
PsciTestCpuOnOff_003 (
  VOID
  )
{
  UINT64 My = GetMyMpidr ();

  PowerOnAllCores ();
  FOR_EACH_USABLE (Index, Target) {
    if (Target == My) {
      continue;
    }

    for (UINTN Try = 0; Try < 3; Try++) {
      Print (L"0020 : Pon TargetMpidr=0x%08x, try[%d]\n", (UINT32)Target, (UINT32)Try);
      PsciTestCpuOnOff_003_Common (Target);
    }
  }

  PowerOffOtherCores ();
  gStartGate = 0;
  FOR_EACH_USABLE (Index, Target) {
    GetPeContext (Target)->WaitGate = 0;
  }
}

BOOLEAN
PsciTestCpuOnOff (
  VOID
  )
{
  Start (__func__);
  gPsciTestErrorCount = 0;
  PsciTestCpuOnOff_001 ();
  PsciTestCpuOnOff_002 ();
  PsciTestCpuOnOff_003 ();
  PsciTestCpuOnOff_004 ();
  return Finish (__func__);
}

// ---- the running test --------------------------------------------------------------------------
typedef struct {
  UINT64  Max;
  UINT64  Min;
  UINT64  Ave;
} RUNNING_STAT;

STATIC VOID
Account (
  IN OUT RUNNING_STAT  *S,
  IN     UINT64        Value,
  IN     UINT64        Cycle
  )
{
  S->Max = MAX (S->Max, Value);
  S->Min = MIN (S->Min, Value);
  S->Ave = (Value + S->Ave * Cycle) / (Cycle + 1);
}

STATIC UINT64
Nanoseconds (
  IN UINT64  Later,
  IN UINT64  Earlier
  )
{
  return (Later - Earlier) * 1000000 / TICKS_PER_SECOND;
}

STATIC VOID
DashLine (
  VOID
  )
{
  for (UINTN I = 0; I < 91; I++) {
    Print (L"-");
  }

  Print (L"\n");
}

STATIC VOID
RunningOff (
  IN UINT64  Target
  )
{
  ASSERT (PsciCpuOff (Target) != ARM_SMC_PSCI_RET_DENIED);
  MarkOff (Target);
  CheckAffinityInfo (GetMyMpidr ());
}

BOOLEAN
PsciTestCpuOnOffRunning (
  VOID
  )
{
  CONST CHAR8 *Name      = "PsciTestCpuOnOffRunning_001";
  UINT64      My         = GetMyMpidr ();
  UINT64      ContextId;

  Start (Name);
  gPsciTestErrorCount = 0;
  InitExpectedState ();
  CheckAffinityInfo (My);
  ContextId = ContextIdNow ();

  FOR_EACH_USABLE (Index, Target) {
    if (Target == My) {
      continue;
    }

    Print (L"1000 : PreRunning PON start     target=0x%08x\n", (UINT32)Target);
    INT32 Result = PsciCpuOn (My, Target, ENTRY_POINT, ContextId, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
    PSCI_CHECK (SRC_CPU_ON_OFF, 556, 0, (INT64)Result);
    MarkOn (Target);
    WaitForPeIdle (GetPeContext (Target), Name);
    CheckAffinityInfo (My);
    Print (L"1001 : PreRunning PON completed target=0x%08x\n", (UINT32)Target);
  }

  FOR_EACH_USABLE (Index, Target) {
    RUNNING_STAT OnOff    = { 0, MAX_UINT64, 0 };
    RUNNING_STAT OffOn    = { 0, MAX_UINT64, 0 };
    RUNNING_STAT OnOffOn  = { 0, MAX_UINT64, 0 };

    if (Target == My) {
      continue;
    }

    for (UINT64 Cycle = 0; Cycle < RUNNING_CYCLES; Cycle++) {
      Print (L"1010 : OFF start target=0x%08x     index[%d]\n", (UINT32)Target, (UINT32)Cycle);
      UINT64 T0 = ReadSysCounter ();
      INT32  Result = PsciCpuOff (Target);
      UINT64 T1 = ReadSysCounter ();
      Print (L"1011 : OFF completed target=0x%08x index[%d]\n", (UINT32)Target, (UINT32)Cycle);
      ASSERT (Result != ARM_SMC_PSCI_RET_DENIED);
      MarkOff (Target);
      CheckAffinityInfo (My);
      Print (L"1012 : ON start target=0x%08x      index[%d]\n", (UINT32)Target, (UINT32)Cycle);
      UINT64 T2 = ReadSysCounter ();
      PsciCpuOn (My, Target, ENTRY_POINT, ContextId, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
      WaitForPeIdle (GetPeContext (Target), Name);
      UINT64 T3 = ReadSysCounter ();
      Print (L"1013 : ON Completed target=0x%08x  index[%d]\n", (UINT32)Target, (UINT32)Cycle);
      MarkOn (Target);
      CheckAffinityInfo (My);

      UINT64 TimeOnOff   = Nanoseconds (T1, T0);
      UINT64 TimeOffOn   = Nanoseconds (T3, T2);
      UINT64 TimeOnOffOn = Nanoseconds (T3, T0);
      Print (L"1014 : target=0x%08x index[%d]\n", (UINT32)Target, (UINT32)Cycle);
      Print (L"1014 : SysCnt Before OFF     : %016lx\n", T0);
      Print (L"1014 : SysCnt After  OFF     : %016lx\n", T1);
      Print (L"1014 : SysCnt Before ON      : %016lx\n", T2);
      Print (L"1014 : SysCnt After  ON      : %016lx\n", T3);
      Print (L"1014 : Time ON->OFF          : %016ld [nsec]\n", TimeOnOff);
      Print (L"1014 : Time OFF->ON          : %016ld [nsec]\n", TimeOffOn);
      Print (L"1014 : Time ON->OFF->ON      : %016ld [nsec]\n", TimeOnOffOn);
      Account (&OnOff, TimeOnOff, Cycle);
      Account (&OffOn, TimeOffOn, Cycle);
      Account (&OnOffOn, TimeOnOffOn, Cycle);
    }

    DashLine ();
    Print (L"1015 : target=0x%08x(test count=%d)\n", (UINT32)Target, RUNNING_CYCLES);
    Print (L"1015 : Max Time ON->OFF      : %016ld [nsec]\n", OnOff.Max);
    Print (L"1015 : Min Time ON->OFF      : %016ld [nsec]\n", OnOff.Min);
    Print (L"1015 : Ave Time ON->OFF      : %016ld [nsec]\n", OnOff.Ave);
    Print (L"1015 : Max Time OFF->ON      : %016ld [nsec]\n", OffOn.Max);
    Print (L"1015 : Min Time OFF->ON      : %016ld [nsec]\n", OffOn.Min);
    Print (L"1015 : Ave Time OFF->ON      : %016ld [nsec]\n", OffOn.Ave);
    Print (L"1015 : Max Time ON->OFF->ON  : %016ld [nsec]\n", OnOffOn.Max);
    Print (L"1015 : Min Time ON->OFF->ON  : %016ld [nsec]\n", OnOffOn.Min);
    Print (L"1015 : Ave Time ON->OFF->ON  : %016ld [nsec]\n", OnOffOn.Ave);
    DashLine ();
  }

  FOR_EACH_USABLE (Index, Target) {
    if (Target == My) {
      continue;
    }

    Print (L"1020 : PostRunning OFF start     target=0x%08x\n", (UINT32)Target);
    RunningOff (Target);
    Print (L"1021 : PostRunning OFF completed target=0x%08x\n", (UINT32)Target);
  }

  return Finish (Name);
}

// ---- CPU_SUSPEND -------------------------------------------------------------------------------
STATIC UINT32
CoreLevelPowerState (
  IN UINT8  State
  )
{
  PSCI_POWER_STATE  Ps = { 0, 0, 0, 0, State };

  return MakePowerState (&Ps);
}

VOID
PsciTestCpuSuspend_00_Common (
  IN UINT8  State
  )
{
  UINT64 My = GetMyMpidr ();

  ASSERT ((State >= POWER_STATE_STANDBY) && (State <= POWER_STATE_PDOWN));
  UINT32 PowerState = CoreLevelPowerState (State);
  Print (L"%a : State=%d\n", __func__, (UINT32)State);
  PowerOffOtherCores ();
  FOR_EACH_USABLE (Index, Target) {
    if (!PowerOnCore (Target)) {
      PsciFailure (SRC_SUSPEND, 64, "FALSE");
    }

    if (Target == My) {
      continue;
    }

    PE_CONTEXT *Context = GetPeContext (Target);
    for (UINTN Try = 0; Try < 3; Try++) {
      Print (L"Suspend Core 0x%08x, Index[%d]\n", (UINT32)Target, (UINT32)Try);
      PsciCpuSuspend (Target, PowerState, ENTRY_POINT, SMC_UNUSED_ARG, PSCI_CONV_SMC64);
      if (State == POWER_STATE_PDOWN) {
        PSCI_CHECK (SRC_SUSPEND, 96, (INT64)ARM_SMC_PSCI_RET_INVALID_PARAMS, (INT64)(INT32)Context->SmcRet[0]);
        continue;
      }

      PSCI_CHECK (SRC_SUSPEND, 102, PE_STATE_EXECUTING, Context->State);
      PSCI_CHECK (SRC_SUSPEND, 110, AFFINFO_ON, PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64));
      if (PsciCpuOn (My, Target, ENTRY_POINT, ContextIdNow (), PSCI_CONV_SMC64, PSCI_WAIT_DONE) != ARM_SMC_PSCI_RET_ALREADY_ON) {
        Print (
          L"ERROR: Mpidr:0x%08x Return value of PSCI_ON call against to the suspended pe isn't ALREADY_ON\n",
          (UINT32)Target
          );
        PsciFailure (SRC_SUSPEND, 121, "FALSE");
      }

      SendWakeupSgi (Target);
      gBS->Stall (10000);
      PSCI_CHECK (SRC_SUSPEND, 129, 0, (INT64)(INT32)Context->SmcRet[0]);
      PSCI_CHECK (SRC_SUSPEND, 130, PE_STATE_DONE, Context->State);
    }
  }

  PowerOffOtherCores ();
}

VOID
PsciTestCpuSuspend_01_Common (
  IN UINT8  State
  )
{
  UINT64 My = GetMyMpidr ();

  ASSERT ((State == POWER_STATE_STANDBY) || (State == POWER_STATE_RETENTION));
  UINT32 PowerState = CoreLevelPowerState (State);
  PowerOnAllCores ();
  for (UINTN Try = 0; Try < 3; Try++) {
    Print (L"%a : State=%d, try[%d]\n", __func__, (UINT32)State, (UINT32)Try);
    FOR_EACH_USABLE (Index, Target) {
      if (Target != My) {
        Print (L"0000 : Target=0x%08x\n", (UINT32)Target);
        PsciCpuSuspend (Target, PowerState, ENTRY_POINT, SMC_UNUSED_ARG, PSCI_CONV_SMC64);
      }
    }

    gBS->Stall (10000);
    FOR_EACH_USABLE (Index, Target) {
      if (Target != My) {
        Print (L"0001 : Target=0x%08x\n", (UINT32)Target);
        PSCI_CHECK (SRC_SUSPEND, 219, PE_STATE_EXECUTING, GetPeContext (Target)->State);
        PSCI_CHECK (SRC_SUSPEND, 227, AFFINFO_ON, PsciAffinityInfo (My, Target, 0, PSCI_CONV_SMC64));
      }
    }

    FOR_EACH_USABLE (Index, Target) {
      if (Target != My) {
        Print (L"0002 : Target=0x%08x\n", (UINT32)Target);
        SendWakeupSgi (Target);
      }
    }

    gBS->Stall (10000);
    FOR_EACH_USABLE (Index, Target) {
      if (Target != My) {
        PE_CONTEXT *Context = GetPeContext (Target);
        Print (L"0003 : Target=0x%08x\n", (UINT32)Target);
        PSCI_CHECK (SRC_SUSPEND, 273, PE_STATE_DONE, Context->State);
        PSCI_CHECK (SRC_SUSPEND, 274, 0, (INT64)(INT32)Context->SmcRet[0]);
      }
    }
  }

  PowerOffOtherCores ();
}

BOOLEAN
PsciTestCpuSuspend (
  VOID
  )
{
  Start (__func__);
  gPsciTestErrorCount = 0;
  PsciTestCpuSuspend_00_Common (POWER_STATE_STANDBY);
  PsciTestCpuSuspend_00_Common (POWER_STATE_RETENTION);
  PsciTestCpuSuspend_00_Common (POWER_STATE_PDOWN);
  PsciTestCpuSuspend_01_Common (POWER_STATE_STANDBY);
  PsciTestCpuSuspend_01_Common (POWER_STATE_RETENTION);
  return Finish (__func__);
}

// ---- PSCI_FEATURES, unsupported ids, service queries ----------------------------------------
BOOLEAN
PsciTestFeatures (
  VOID
  )
{
  Start (__func__);
  gPsciTestErrorCount = 0;
  PowerOnAllCores ();
  Print (L"Test Start\n");
  FOR_EACH_USABLE (Index, Target) {
    for (CONST PSCI_FUNCTION_ID_ENTRY *E = mPsciFunctionIds; E->FunctionId != 0; E++) {
      Print (L"Target=0x%08x, Funcid=0x%08x\n", (UINT32)Target, E->FunctionId);
      INT32 Flags = PsciFeatures (Target, E->FunctionId);
      if (E->Supported) {
        CheckFeatureFlags (E->FunctionId, Flags);
      } else {
        PSCI_CHECK (SRC_MISC, 48, (INT64)ARM_SMC_PSCI_RET_NOT_SUPPORTED, (INT64)Flags);
      }
    }
  }

  Print (L"Test End\n");
  PowerOffOtherCores ();
  return Finish (__func__);
}

BOOLEAN
PsciTestNotSupport (
  VOID
  )
{
  Start (__func__);
  gPsciTestErrorCount = 0;
  PowerOnAllCores ();
  Print (L"Test Start\n");
  FOR_EACH_USABLE (Index, Target) {
    Print (L"Target=0x%08x\n", (UINT32)Target);
    for (CONST PSCI_FUNCTION_ID_ENTRY *E = mPsciFunctionIds; E->FunctionId != 0; E++) {
      if (E->Supported) {
        continue;
      }

      UINT64 Args[4] = { E->FunctionId, 0, 0, 0 };
      UINT64 Ret[4];
      Print (L"FunctionId(NotSupported)=0x%08x\n", E->FunctionId);
      PsciRawCall (Target, Args, Ret);
      PSCI_CHECK (SRC_MISC, 114, (INT64)ARM_SMC_PSCI_RET_NOT_SUPPORTED, (INT64)(INT32)Ret[0]);
    }
  }

  Print (L"Test End\n");
  PowerOffOtherCores ();
  return Finish (__func__);
}

BOOLEAN
PsciTestGenSerQue (
  VOID
  )
{
  Start (__func__);
  gPsciTestErrorCount = 0;
  PowerOnAllCores ();
  Print (L"Test Start\n");
  FOR_EACH_USABLE (Index, Target) {
    Print (L"Target=0x%08x\n", (UINT32)Target);
    for (CONST UINT32 *Id = mGeneralServiceQueries; *Id != 0; Id++) {
      UINT64 Args[4] = { *Id, 0, 0, 0 };
      UINT64 Ret[4];
      PsciRawCall (Target, Args, Ret);
      Print (L"FunctionId=0x%08x\n", *Id);
      Print (L"SmcRet0=0x%08x\n", (UINT32)Ret[0]);
      Print (L"SmcRet1=0x%08x\n", (UINT32)Ret[1]);
      Print (L"SmcRet2=0x%08x\n", (UINT32)Ret[2]);
      Print (L"SmcRet3=0x%08x\n", (UINT32)Ret[3]);
    }
  }

  Print (L"Test End\n");
  PowerOffOtherCores ();
  return Finish (__func__);
}

// ---- the calling convention's architecture calls ----------------------------------------------
STATIC INT32
ArchCall (
  IN UINT64       Core,
  IN CONST CHAR8  *Name,
  IN UINT32       FunctionId,
  IN BOOLEAN      HasQuery,
  IN UINT32       Query
  )
{
  UINT64 Args[4] = { FunctionId, HasQuery ? Query : SMC_UNUSED_ARG, SMC_UNUSED_ARG, SMC_UNUSED_ARG };
  UINT64 Ret[4];

  if (HasQuery) {
    Print (L"%a() start. func_id=0x%x\n", Name, Query);
  } else {
    Print (L"%a() start.\n", Name);
  }

  PsciRawCall (Core, Args, Ret);
  Print (L"%a() end. Ret=0x%08x\n", Name, (UINT32)Ret[0]);
  return (INT32)Ret[0];
}

BOOLEAN
ArmArchCallTest (
  VOID
  )
{
  STATIC CONST struct {
    UINT32  Query;
    INT32   Expected;
    UINTN   Line;
  } Features[] = {
    { 0x80000000, 0, 90 }, { 0x80000001, 0, 93 }, { 0x80000002, -1, 96 }, { 0x80008000, 1, 99 },
  };

  Start (__func__);
  gPsciTestErrorCount = 0;
  PowerOnAllCores ();
  Print (L"Test Start\n");
  FOR_EACH_USABLE (Index, Core) {
    PSCI_CHECK (SRC_ARCH, 201, 0x10001, ArchCall (Core, "ArmArchCallVersion", 0x80000000, FALSE, 0));
    for (UINTN I = 0; I < ARRAY_SIZE (Features); I++) {
      INT32 Found = ArchCall (Core, "ArmArchCallFeatures", 0x80000001, TRUE, Features[I].Query);
      PSCI_CHECK (SRC_ARCH, Features[I].Line, (INT64)Features[I].Expected, (INT64)Found);
    }

    INT32 Found = ArchCall (Core, "ArmArchCallFeatures", 0x80000001, TRUE, 0x80007FFF);
    if ((HwdRead8 (HWD_TYPE_PE, HWD_PE_FEATURES) & 1) != 0) {
      PSCI_CHECK (SRC_ARCH, 103, (INT64)-2, (INT64)Found);
    } else {
      PSCI_CHECK (SRC_ARCH, 105, (INT64)-1, (INT64)Found);
    }

    PSCI_CHECK (SRC_ARCH, 206, (INT64)-1, (INT64)ArchCall (Core, "ArmArchCallSocId", 0x80000002, FALSE, 0));
    ArchCall (Core, "ArmArchCallWorkaround1", 0x80008000, FALSE, 0);
    ArchCall (Core, "ArmArchCallWorkaround2", 0x80007FFF, FALSE, 0);
  }

  Print (L"Test End\n");
  PowerOffOtherCores ();
  return Finish (__func__);
}

// ---- menu groups -------------------------------------------------------------------------------
UINT32
EFIAPI
El3fwPsciFunctionTest (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  (VOID)Context;
  Counts[0] = 0;
  Counts[1] = 0;
  SetupTestEnv ();
  for (CONST PSCI_TEST_ENTRY *T = mPsciFunctionTests; T->Function != NULL; T++) {
    Counts[1]++;
    if (T->Function ()) {
      Counts[0]++;
    }
  }

  return (Counts[0] == Counts[1]) ? TEST_RESULT_PASS : TEST_RESULT_FAIL;
}

UINT32
EFIAPI
El3fwPsciRunningTest (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  (VOID)Context;
  SetupTestEnv ();
  Counts[1] = 1;
  Counts[0] = PsciTestCpuOnOffRunning () ? 1 : 0;
  return (Counts[0] == Counts[1]) ? TEST_RESULT_PASS : TEST_RESULT_FAIL;
}

STATIC UINT32
SystemCallTest (
  IN  UINT32       FunctionId,
  IN  BOOLEAN      OtherCore,
  IN  CONST CHAR8  *Name,
  OUT UINT64       *Counts
  )
{
  UINT64 My   = GetMyMpidr ();
  UINT64 Exec = My;

  ASSERT ((FunctionId == PSCI_FID_SYSTEM_RESET) || (FunctionId == PSCI_FID_SYSTEM_OFF));
  Start (Name);
  Counts[0] = 0;
  Counts[1] = 1;
  SetupTestEnv ();
  Print (L"***** SetupTestEnv() done.\n");
  if (OtherCore) {
    BOOLEAN Found = FALSE;
    for (INTN Aff1 = PSCI_CANDIDATE_AFF1 - 1; Aff1 >= 0 && !Found; Aff1--) {
      for (INTN Aff0 = PSCI_CANDIDATE_AFF0 - 1; Aff0 >= 0 && !Found; Aff0--) {
        UINT64 Target = MakeMpidr ((UINTN)Aff1, (UINTN)Aff0);
        if (!IsHwdCorePass (Target) || (Target == My)) {
          continue;
        }

        Print (L"***** Target PE (mpidr=0x%x) PON start\n", (UINT32)Target);
        if (PowerOnCore (Target)) {
          Print (L"***** Target PE (mpidr=0x%x) PON success\n", (UINT32)Target);
          Exec  = Target;
          Found = TRUE;
        } else {
          Print (L"***** Target PE (mpidr=0x%x) PON fail\n", (UINT32)Target);
          PsciFailure (SRC_SYSTEM, 56, "FALSE");
        }
      }
    }

    if (!Found) {
      Print (L"***** Target PE not found\n");
      Counts[0] = 1;
      End (Name);
      return TEST_RESULT_PASS;
    }
  }

  Print (FunctionId == PSCI_FID_SYSTEM_OFF ? L"***** Request PSCI_SYSTEM_OFF\n" : L"***** Request PSCI_SYSTEM_RESET\n");
  PE_CONTEXT *Context = GetPeContext (Exec);
  Context->SmcArg[0] = FunctionId;
  Context->SmcArg[1] = SMC_UNUSED_ARG;
  Context->SmcArg[2] = SMC_UNUSED_ARG;
  Context->SmcArg[3] = SMC_UNUSED_ARG;
  PsciCommon (Context, PSCI_WAIT_10MS);
  if (OtherCore) {
    gBS->Stall (1000000);
  }

  Print (L"***** If this messages printed, test was failed. smc_return=0x%llx\n", Context->SmcRet[0]);
  Counts[0] = 0;
  End (Name);
  return TEST_RESULT_FAIL;
}

UINT32 EFIAPI
El3fwPsciTestSystemReset (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts)
{
  (VOID)Context;
  return SystemCallTest (PSCI_FID_SYSTEM_RESET, FALSE, __func__, Counts);
}

UINT32 EFIAPI
El3fwPsciTestSystemResetOther (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts)
{
  (VOID)Context;
  return SystemCallTest (PSCI_FID_SYSTEM_RESET, TRUE, __func__, Counts);
}

UINT32 EFIAPI
El3fwPsciTestSystemOff (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts)
{
  (VOID)Context;
  return SystemCallTest (PSCI_FID_SYSTEM_OFF, FALSE, __func__, Counts);
}

UINT32 EFIAPI
El3fwPsciTestSystemOffOther (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts)
{
  (VOID)Context;
  return SystemCallTest (PSCI_FID_SYSTEM_OFF, TRUE, __func__, Counts);
}

UINT32
EFIAPI
El3fwPsciTestCpuOffWatchdog (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  UINT64 My = GetMyMpidr ();
  UINTN  Id;

  (VOID)Context;
  Start (__func__);
  Counts[0] = 0;
  Counts[1] = 1;
  SetupTestEnv ();
  Print (L"***** SetupTestEnv() done.\n");
  Print (L"***** Power On All Core start.\n");
  PowerOnAllCores ();
  Print (L"***** Power On All Core done.\n");
  Print (L"Set Wachdog Timer : %d sec\n", 60);
  gBS->SetWatchdogTimer (60, 0, 0, NULL);
  Print (L"Set Wachdog Timer done.\n");
  Print (L"CpuOff Start : MyMpidr=0x%x\n", (UINT32)My);
  ArmWriteCntpCtl (ArmReadCntpCtl () & ~1U);
  while ((Id = ArmGicV3AcknowledgeInterrupt ()) < 1023) {
    ArmGicV3EndOfInterrupt (Id);
  }

  PsciCpuOff (My);
  Print (L"ERROR: retruned from CPU_OFF psci call\n");
  Counts[0] = 0;
  End (__func__);
  return TEST_RESULT_FAIL;
}
