/** @file
  Multi-core test harness of the test application: one context per core,
  the started cores' entry and idle loop, secure-monitor calls with a check
  of the registers the EL3 firmware must preserve, the wake-up SGI, the
  PSCI wrappers, powering cores on and off and the expected PSCI answers.
**/
#pragma once

#include <Uefi.h>

#define PSCI_CMG_COUNT         4
#define PSCI_CMG_CORES         13
#define PSCI_CORE_COUNT        52
/// The candidates the tests walk: Aff1 0..6 outer, Aff0 0..16 inner.
#define PSCI_CANDIDATE_AFF1    7
#define PSCI_CANDIDATE_AFF0    17

#define PE_CONTEXT_SIG         0xFACEBEEFFACEBEEFULL
#define PE_STATE_OFF           1
#define PE_STATE_REQUEST       3
#define PE_STATE_IDLE          4
#define PE_STATE_EXECUTING     5
#define PE_STATE_DONE          6
#define PE_STATE_INVALID       7

#define WAKEUP_SGI             5
#define CONTEXT_ID_BASE        0xDEADFACE00000000ULL
#define SMC_UNUSED_ARG         0xDEADDEADDEADDEADULL

// PSCI function ids (SMC64 / SMC32) and answers.
#define PSCI_FID_VERSION         0x84000000
#define PSCI_FID_CPU_SUSPEND64   0xC4000001
#define PSCI_FID_CPU_SUSPEND32   0x84000001
#define PSCI_FID_CPU_OFF         0x84000002
#define PSCI_FID_CPU_ON64        0xC4000003
#define PSCI_FID_CPU_ON32        0x84000003
#define PSCI_FID_AFFINITY_INFO64 0xC4000004
#define PSCI_FID_AFFINITY_INFO32 0x84000004
#define PSCI_FID_SYSTEM_OFF      0x84000008
#define PSCI_FID_SYSTEM_RESET    0x84000009
#define PSCI_FID_FEATURES        0x8400000A

#define ARM_SMC_PSCI_RET_SUCCESS             0
#define ARM_SMC_PSCI_RET_NOT_SUPPORTED       (-1)
#define ARM_SMC_PSCI_RET_INVALID_PARAMS      (-2)
#define ARM_SMC_PSCI_RET_DENIED              (-3)
#define ARM_SMC_PSCI_RET_ALREADY_ON          (-4)
#define ARM_SMC_PSCI_RET_ON_PENDING          (-5)
#define AFFINFO_ON   0
#define AFFINFO_OFF  1

#define PSCI_VERSION_MAJOR  1
#define PSCI_VERSION_MINOR  0

#define POWER_STATE_STANDBY    1
#define POWER_STATE_RETENTION  2
#define POWER_STATE_PDOWN      3
#define POWER_STATE_MAX        4
#define POWER_STATE_LV_MAX     3

#define PSCI_CONV_SMC64  0
#define PSCI_CONV_SMC32  1

#define PSCI_WAIT_NONE   0
#define PSCI_WAIT_10MS   1
#define PSCI_WAIT_DONE   2

/// One core's context, a page of its own. The layout is shared with the
/// AArch64 call sequence (offsets asserted in the harness).
typedef struct {
  UINT64  SmcArg[4];        ///< x0 (function id) to x3 of the next call
  UINT64  SmcRet[4];        ///< x0 to x3 returned
  UINT64  Sig;
  UINT64  State;
  UINT64  StackTop;
  UINT64  PonX0;            ///< context id received when started
  UINT64  RcvIrq;           ///< last interrupt id acknowledged
  UINT64  SmcFail;          ///< registers found changed by the last call
  UINT64  Mpidr;            ///< affinity value Aff1 << 8 | Aff0
  UINT64  WaitGate;         ///< nonzero: wait for the start gate before the call
  UINT64  SavedRegs[32];    ///< caller's x0..x30, SP_EL0
  UINT64  ExpectedRegs[32]; ///< x4..x30, SP_EL0 loaded before the call
  UINT64  ResultRegs[32];   ///< x0..x30, SP_EL0 right after the call
} PE_CONTEXT;

/// Expected answers of one candidate.
typedef struct {
  INT32  HwdStatus;
  INT32  AffinityInfo;
  INT32  CpuOn;
} PSCI_EXPECTED_STATE;

typedef struct {
  UINT8  StateType;
  UINT8  LastLevel;
  UINT8  System;
  UINT8  Cluster;
  UINT8  Core;
} PSCI_POWER_STATE;

extern PE_CONTEXT          *gCtxPtrTable[PSCI_CORE_COUNT];
extern volatile UINT64     gStartGate;
extern UINT64              gPsciTestErrorCount;
extern PSCI_EXPECTED_STATE *gExpectedState;
extern UINTN               gGicNumInterrupts;

/// Counted findings: "ERROR: <source>(<line>): exp:<0x..> val:<0x..>" and
/// "ERROR: <source>(<line>): <text>".
VOID PsciError (IN CONST CHAR8 *Source, IN UINTN Line, IN UINT64 Expected, IN UINT64 Found);
VOID PsciFailure (IN CONST CHAR8 *Source, IN UINTN Line, IN CONST CHAR8 *Text);
#define PSCI_CHECK(Source, Line, Exp, Val) \
  do { if ((UINT64)(Exp) != (UINT64)(Val)) { PsciError ((Source), (Line), (UINT64)(Exp), (UINT64)(Val)); } } while (0)

UINT64   MakeMpidr (IN UINTN Aff1, IN UINTN Aff0);
UINT64   GetMyMpidr (VOID);
INT32    GetHwdCoreStatus (IN UINT64 Mpidr);
BOOLEAN  IsHwdCorePass (IN UINT64 Mpidr);
/// The candidate of index I (0..118).
UINT64   PsciCandidate (IN UINTN Index);
#define PSCI_CANDIDATE_COUNT  (PSCI_CANDIDATE_AFF1 * PSCI_CANDIDATE_AFF0)
PE_CONTEXT *GetPeContext (IN UINT64 Mpidr);
PSCI_EXPECTED_STATE *ExpectedStateOf (IN UINT64 Mpidr);

VOID     SetPeState (IN PE_CONTEXT *Context, IN UINT64 State);
VOID     SendWakeupSgi (IN UINT64 Target);
/// Reads the physical counter.
UINT64   ReadSysCounter (VOID);

/// Pages of boot-services data (NULL when none are left).
VOID     *AllocateBootPages (IN UINTN Pages);
EFI_STATUS SetupTestEnv (VOID);
VOID     InitExpectedState (VOID);
VOID     CheckAffinityInfo (IN UINT64 Caller);
VOID     CheckFeatureFlags (IN UINT32 FunctionId, IN INT32 Flags);
UINT32   MakePowerState (IN CONST PSCI_POWER_STATE *State);

/// Runs the context's call on its core (wait PSCI_WAIT_*).
VOID     PsciCommon (IN PE_CONTEXT *Context, IN UINTN Wait);
VOID     PsciVersionCheck (IN UINT64 Core);
INT32    PsciCpuOn (IN UINT64 Exec, IN UINT64 Target, IN UINT64 Entry, IN UINT64 ContextId, IN UINTN Conv, IN UINTN Wait);
INT32    PsciCpuOff (IN UINT64 Core);
INT32    PsciAffinityInfo (IN UINT64 Exec, IN UINT64 Target, IN UINT64 LowestLevel, IN UINTN Conv);
INT32    PsciFeatures (IN UINT64 Exec, IN UINT32 FunctionId);
INT32    PsciCpuSuspend (IN UINT64 Exec, IN UINT32 PowerState, IN UINT64 Entry, IN UINT64 ContextId, IN UINTN Conv);
/// Any call: x0 to x3 as given, the results in Ret (4 values); wait until done.
VOID     PsciRawCall (IN UINT64 Exec, IN CONST UINT64 *Args, OUT UINT64 *Ret);

BOOLEAN  PowerOnCore (IN UINT64 Target);
VOID     PowerOffCore (IN UINT64 Target);
VOID     PowerOnAllCores (VOID);
VOID     PowerOffOtherCores (VOID);
/// Polls the context's State for PE_STATE_IDLE ("ERROR: Timeout Detected" with Name).
VOID     WaitForPeIdle (IN PE_CONTEXT *Context, IN CONST CHAR8 *Name);
VOID     WaitForPeState (IN PE_CONTEXT *Context, IN UINT64 State, IN CONST CHAR8 *Name);

// The started cores (the call sequence is assembly on the node).
VOID EFIAPI SecondaryCoreEntry (IN UINT64 ContextId);
VOID        SecondaryCoreMain (IN UINT64 ContextId, IN PE_CONTEXT *Context);
VOID        SmcCallWithRegCheck (IN PE_CONTEXT *Context);
VOID EFIAPI SmcCallWithRegCheckAsm (IN PE_CONTEXT *Context);
UINTN       GetMyRedistributor (VOID);
VOID EFIAPI TestExceptionHandler (IN EFI_EXCEPTION_TYPE ExceptionType, IN OUT EFI_SYSTEM_CONTEXT SystemContext);
extern UINT8 TestExceptionHandlersStart[];
