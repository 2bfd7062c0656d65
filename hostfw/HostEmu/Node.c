/** @file
  The node's 52 cores and what their EL3 firmware offers an operating
  system: PSCI 1.0 and the SMC calling convention's architecture calls, the
  GICv3 distributor, redistributors and CPU interface (SGIs, acknowledge,
  end of interrupt) and wait for interrupt.

  The boot core is the test's own thread. A core started by CPU_ON runs on
  a thread of its own with its own system registers, from the entry point
  with the context id in x0, until it executes CPU_OFF. Only one core runs
  firmware code at a time: a core hands the node on where it waits (WFI, a
  suspended call, Stall, a spin loop's CpuPause, an SMC), so the host
  layer's records need no locks of their own. The boot core holds the node
  from the first CPU_ON on until the next HostEmuInit.

  Fixed stalls: a Stall on the boot core returns only when every started
  core waits (in WFI with nothing to take, suspended in a call, or spinning
  in CpuPause), so a fixed wait has the same outcome on any host.
**/
#define _GNU_SOURCE
#include "HostEmuInternal.h"
#include <Library/ArmLib.h>
#include <Library/ArmGicLib.h>
#include <Library/BaseLib.h>
#include <linux/futex.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define CORES          52
#define CMG_CORES      13
#define CMGS           4
#define NO_CORE        MAX_UINTN

#define PSCI_SUCCESS             0
#define PSCI_NOT_SUPPORTED       ((UINT64)(INT64)-1)
#define PSCI_INVALID_PARAMETERS  ((UINT64)(INT64)-2)
#define PSCI_DENIED              ((UINT64)(INT64)-3)
#define PSCI_ALREADY_ON          ((UINT64)(INT64)-4)
#define PSCI_ON_PENDING          ((UINT64)(INT64)-5)

#define GICD_BASE        0x2BF00000ULL
#define GICD_TYPER_ITLINES  9           // 320 interrupt ids
#define GIC_SPURIOUS     1023
#define NODE_HANG_SECONDS  60

typedef enum { CoreOff, CoreOnPending, CoreOn } CORE_POWER;
typedef enum { CoreRunning, CoreWfi, CoreSuspended, CoreSpinning } CORE_WAIT;

typedef struct {
  UINTN       Position;
  CORE_POWER  Power;
  CORE_WAIT   Wait;
  BOOLEAN     ThreadAlive;
  BOOLEAN     StartRequested;
  pthread_t   Thread;
  UINT32      Wakes;          ///< wake-ups of the core's own waits: off, WFI, suspended
  BOOLEAN     Sleeping;       ///< the core's thread sleeps on Wakes
  UINT64      Entry;
  UINT64      ContextId;
  UINT64      SysReg[HostEmuSysRegCount];
  UINT32      EnabledPpi;     ///< GICR_ISENABLER0: SGIs and PPIs
  UINT64      Pending[5];     ///< pending interrupt ids 0..319
  UINT64      Forced[5];      ///< injected ids, taken whatever the enables
  UINTN       Active;         ///< acknowledged id, GIC_SPURIOUS when none
  UINT64      PauseCount;
  UINT64      PauseSnapshot;
  jmp_buf     Base;
} NODE_CORE;

STATIC NODE_CORE        mCores[CORES];
STATIC pthread_mutex_t  mLock = PTHREAD_MUTEX_INITIALIZER;
STATIC UINT32           mNodeEvents;
STATIC UINTN            mNodeSleepers;    ///< threads in WaitOn on mNodeEvents
STATIC BOOLEAN          mWakeNode;
STATIC UINT64           mWakeCores;      ///< one bit per core position
STATIC_ASSERT (CORES <= 64, "a wake-up bit for every core");
STATIC BOOLEAN          mBootHolds;
STATIC BOOLEAN          mTearDown;
STATIC BOOLEAN          mThreadsHere;     ///< this process runs started cores' threads
STATIC BOOLEAN          mForkHandler;
STATIC volatile BOOLEAN mStopped;
STATIC INT32            mStopCode;
STATIC CHAR8            mStopWhat[160];
STATIC __thread NODE_CORE  *mSelf;

// Faults.
STATIC UINT64   mVersion;
STATIC UINT64   mSuspendFeatures;
STATIC UINT64   mOtherFeatures;
STATIC UINT64   mWorkaround2Answer;
STATIC UINT32   mClobberRegister;
STATIC UINT64   mRefuseCpuOn[CORES / 64 + 1];
STATIC UINT64   mNeverOn[CORES / 64 + 1];
STATIC UINTN    mCpuOnCalls;
STATIC UINTN    mCpuOffCalls;

STATIC BOOLEAN  Bit (CONST UINT64 *Set, UINTN I) { return (Set[I / 64] >> (I % 64)) & 1; }
STATIC VOID     SetBit (UINT64 *Set, UINTN I, BOOLEAN On) { if (On) { Set[I / 64] |= 1ULL << (I % 64); } else { Set[I / 64] &= ~(1ULL << (I % 64)); } }

// ---- positions -------------------------------------------------------------------
STATIC UINTN
PositionOf (UINT64 Affinity)
{
  UINT64 Aff0 = Affinity & 0xFF;
  UINT64 Aff1 = (Affinity >> 8) & 0xFF;

  if (((Affinity & ~0xFFFFULL) != 0) || (Aff0 >= CMG_CORES) || (Aff1 >= CMGS)) {
    return NO_CORE;
  }

  return (UINTN)(Aff1 * CMG_CORES + Aff0);
}

/// A core the node has: in 4 x 13 and usable by the hardware description
/// (the EL3 firmware knows the same cores as the service processor).
STATIC UINTN
PresentPosition (UINT64 Affinity)
{
  UINTN P = PositionOf (Affinity);
  return ((P != NO_CORE) && (HostEmuSpCoreStatus (P) == 4)) ? P : NO_CORE;
}

STATIC UINTN
BootPosition (VOID)
{
  UINT64 Mpidr = HostEmuReadSysReg (HostEmuSysRegMpidr);
  return PositionOf (Mpidr & 0xFFFF);
}

/// The calling core: a started core's record or the boot core's.
STATIC NODE_CORE *
Me (VOID)
{
  if (mSelf != NULL) {
    return mSelf;
  }

  UINTN P = BootPosition ();
  return &mCores[P == NO_CORE ? 0 : P];
}

// ---- the node lock -----------------------------------------------------------------
/// A forked child (a death test) has none of its parent's core threads.
STATIC VOID
ForkedChild (VOID)
{
  mThreadsHere = FALSE;
}

STATIC BOOLEAN
NodeActive (VOID)
{
  return mThreadsHere;
}

/// The boot core takes the node before it starts a core.
STATIC VOID
BootEnter (VOID)
{
  if ((mSelf == NULL) && !mBootHolds) {
    pthread_mutex_lock (&mLock);
    mBootHolds = TRUE;
  }
}

// Wake-ups. A change that another core may wait for bumps an event counter
// under the node lock: the node's (the boot core's stalls and the spinning
// cores wait on it) or a core's own (the waits of an off core, of WFI and
// of a suspend: a start, an interrupt for the core, a stop or the end of
// the node; nothing else can end them). A waiter reads the counter,
// lets go of the lock and sleeps until the counter moves, so no change made
// between its check and its sleep is lost. The sleepers are woken when the
// lock is let go, not at the change: one woken while the lock is still held
// would at once block on it, and every hand-over between cores would cost
// twice the thread switches.
STATIC VOID
Notify (VOID)
{
  __atomic_add_fetch (&mNodeEvents, 1, __ATOMIC_RELEASE);
  mWakeNode = TRUE;
}

STATIC VOID
NotifyCore (NODE_CORE *C)
{
  __atomic_add_fetch (&C->Wakes, 1, __ATOMIC_RELEASE);
  mWakeCores |= 1ULL << C->Position;
}

/// A change for every core: a stop or the end of the node.
STATIC VOID
NotifyAll (VOID)
{
  Notify ();
  for (UINTN I = 0; I < CORES; I++) {
    if (mCores[I].ThreadAlive) {
      NotifyCore (&mCores[I]);
    }
  }
}

STATIC VOID
FutexWake (UINT32 *Counter)
{
  syscall (SYS_futex, Counter, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
}

/// Lets go of the node lock and wakes the sleepers of the changes made
/// while it was held.
STATIC VOID
ReleaseNode (VOID)
{
  BOOLEAN Node  = mWakeNode && (mNodeSleepers != 0);
  UINT64  Cores = 0;

  for (UINTN I = 0; I < CORES; I++) {
    if ((((mWakeCores >> I) & 1) != 0) && mCores[I].Sleeping) {
      Cores |= 1ULL << I;
    }
  }

  mWakeNode  = FALSE;
  mWakeCores = 0;
  pthread_mutex_unlock (&mLock);
  if (Node) {
    FutexWake (&mNodeEvents);
  }

  for (UINTN I = 0; Cores != 0; I++, Cores >>= 1) {
    if ((Cores & 1) != 0) {
      FutexWake (&mCores[I].Wakes);
    }
  }
}

/// Sleeps with the node let go until the core's own counter (C) or the
/// node's (NULL) moves, at most Nanoseconds (0: no limit).
STATIC VOID
WaitOn (NODE_CORE *C, long Nanoseconds)
{
  UINT32           *Counter = (C != NULL) ? &C->Wakes : &mNodeEvents;
  UINT32           Seen     = __atomic_load_n (Counter, __ATOMIC_ACQUIRE);
  struct timespec  T        = { 0, Nanoseconds };

  if (C != NULL) {
    C->Sleeping = TRUE;
  } else {
    mNodeSleepers++;
  }

  ReleaseNode ();
  syscall (SYS_futex, Counter, FUTEX_WAIT_PRIVATE, Seen, (Nanoseconds != 0) ? &T : NULL, NULL, 0);
  pthread_mutex_lock (&mLock);
  if (C != NULL) {
    C->Sleeping = FALSE;
  } else {
    mNodeSleepers--;
  }
}

STATIC VOID TimedWaitFor (long Nanoseconds) { WaitOn (NULL, Nanoseconds); }
STATIC VOID TimedWait (VOID) { TimedWaitFor (1000000); }

/// After every wait: a started core leaves when the node ends; the boot
/// core stops the node when a started core stopped it.
STATIC VOID
AfterWait (VOID)
{
  if (mSelf != NULL) {
    if (mTearDown || mStopped) {
      longjmp (mSelf->Base, 1);
    }
  } else if (mStopped) {
    mStopped = FALSE;
    HostEmuStop (mStopCode, mStopWhat);
  }
}

BOOLEAN
HostEmuNodeStopOnStartedCore (INT32 ExitCode, CONST CHAR8 *What)
{
  if (mSelf == NULL) {
    return FALSE;
  }

  if (!mStopped) {
    mStopped  = TRUE;
    mStopCode = ExitCode;
    snprintf (mStopWhat, sizeof (mStopWhat), "core 0x%x: %s",
              (UINT32)(((mSelf->Position / CMG_CORES) << 8) | (mSelf->Position % CMG_CORES)), What);
  }

  NotifyAll ();
  longjmp (mSelf->Base, 1);
}

// ---- interrupts ------------------------------------------------------------------------
STATIC UINTN
Deliverable (CONST NODE_CORE *C)
{
  for (UINTN Id = 0; Id < 64 * 5; Id++) {
    BOOLEAN Forced  = Bit (C->Forced, Id);
    BOOLEAN Enabled = (Id >= 32) || (((C->EnabledPpi >> Id) & 1) != 0);
    if (Forced || (Bit (C->Pending, Id) && Enabled)) {
      return Id;
    }
  }

  return GIC_SPURIOUS;
}

/// Any pending interrupt, enabled or not, wakes a suspended core.
STATIC BOOLEAN
AnyPending (CONST NODE_CORE *C)
{
  for (UINTN I = 0; I < 5; I++) {
    if ((C->Pending[I] | C->Forced[I]) != 0) {
      return TRUE;
    }
  }

  return FALSE;
}

STATIC BOOLEAN
Quiet (NODE_CORE *C)
{
  if (C->Power == CoreOff) {
    return TRUE;
  }

  if ((C->Power == CoreOnPending) || !C->ThreadAlive) {
    return !C->StartRequested;
  }

  switch (C->Wait) {
    case CoreWfi:       return Deliverable (C) == GIC_SPURIOUS;
    case CoreSuspended: return !AnyPending (C);
    case CoreSpinning:  return C->PauseCount >= C->PauseSnapshot + 2;
    default:            return FALSE;
  }
}

VOID
HostEmuNodeStall (UINTN Microseconds)
{
  (VOID)Microseconds;
  if (!NodeActive ()) {
    return;
  }

  if (mSelf != NULL) {
    // A started core only lets the others run.
    ReleaseNode ();
    sched_yield ();
    pthread_mutex_lock (&mLock);
    AfterWait ();
    return;
  }

  BootEnter ();
  for (UINTN I = 0; I < CORES; I++) {
    mCores[I].PauseSnapshot = mCores[I].PauseCount;
  }

  time_t Limit = time (NULL) + NODE_HANG_SECONDS;
  for (;;) {
    BOOLEAN AllQuiet = TRUE;
    for (UINTN I = 0; I < CORES && AllQuiet; I++) {
      if ((I != BootPosition ()) && mCores[I].ThreadAlive) {
        AllQuiet = Quiet (&mCores[I]);
      }
    }

    AfterWait ();
    if (AllQuiet) {
      return;
    }

    if (time (NULL) > Limit) {
      HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "node hung: a started core never waits");
    }

    TimedWait ();
  }
}

VOID
EFIAPI
CpuPause (VOID)
{
  if (!NodeActive ()) {
    return;
  }

  NODE_CORE *C = Me ();
  BootEnter ();
  C->Wait = CoreSpinning;
  C->PauseCount++;
  // What the spinning core waits for can only come from another core: it
  // sleeps until one reaches a wait of its own (or briefly, at most).
  Notify ();
  TimedWaitFor (100000);
  C->Wait = CoreRunning;
  AfterWait ();
}

/// A started core with IRQs unmasked takes a pending interrupt at once.
STATIC VOID
TakePendingIrq (NODE_CORE *C, UINT64 Elr)
{
  if (((C->SysReg[HostEmuSysRegDaif] & HOST_EMU_DAIF_I) == 0) && (Deliverable (C) != GIC_SPURIOUS)) {
    EFI_SYSTEM_CONTEXT_AARCH64  Context;
    memset (&Context, 0, sizeof (Context));
    Context.ELR = Elr;
    HostEmuTakeException (EXCEPT_AARCH64_IRQ, &Context);
  }
}

VOID
EFIAPI
ArmCallWFI (VOID)
{
  HostEmuCountWfi ();
  if (mSelf == NULL) {
    // The boot core's interrupts come from the test (HostEmuDeliverInterrupt).
    if (NodeActive ()) {
      AfterWait ();
    }

    return;
  }

  NODE_CORE *C = mSelf;
  C->Wait = CoreWfi;
  Notify ();
  while (Deliverable (C) == GIC_SPURIOUS) {
    WaitOn (C, 0);
    AfterWait ();
  }

  C->Wait = CoreRunning;
  TakePendingIrq (C, (UINT64)(UINTN)__builtin_return_address (0));
}

// ---- the CPU interface and the distributor ---------------------------------------------
UINTN
EFIAPI
ArmGicV3AcknowledgeInterrupt (VOID)
{
  NODE_CORE *C  = Me ();
  UINTN      Id = Deliverable (C);

  if (Id != GIC_SPURIOUS) {
    SetBit (C->Pending, Id, FALSE);
    SetBit (C->Forced, Id, FALSE);
    C->Active = Id;
  }

  return Id;
}

VOID
EFIAPI
ArmGicV3EndOfInterrupt (IN UINTN Source)
{
  NODE_CORE *C = Me ();
  if (C->Active == Source) {
    C->Active = GIC_SPURIOUS;
  }
}

VOID EFIAPI ArmGicV3SetPriorityMask (IN UINTN Priority) { (VOID)Priority; }
VOID EFIAPI ArmGicV3SetBinaryPointer (IN UINTN BinaryPoint) { (VOID)BinaryPoint; }
VOID EFIAPI ArmGicV3EnableInterruptInterface (VOID) { }
UINTN EFIAPI ArmGicGetSupportedArchRevision (VOID) { return ARM_GIC_ARCH_REVISION_3; }

VOID
EFIAPI
ArmGicV3SendSgi1r (IN UINT64 Value)
{
  UINT64 Id   = (Value >> 24) & 0xF;
  UINT64 Aff1 = (Value >> 16) & 0xFF;

  for (UINT64 Aff0 = 0; Aff0 < 16; Aff0++) {
    UINTN P = PositionOf ((Aff1 << 8) | Aff0);
    if ((((Value >> Aff0) & 1) != 0) && (P != NO_CORE)) {
      SetBit (mCores[P].Pending, Id, TRUE);
      NotifyCore (&mCores[P]);
    }
  }

  Notify ();
}

VOID EFIAPI ArmWriteHcr (IN UINTN Hcr) { (VOID)Hcr; }
VOID EFIAPI ArmDataSynchronizationBarrier (VOID) { __atomic_thread_fence (__ATOMIC_SEQ_CST); }

UINT32 EFIAPI ArmReadCntpCtl (VOID) { return (UINT32)HostEmuReadSysReg (HostEmuSysRegCntpCtl); }
VOID   EFIAPI ArmWriteCntpCtl (IN UINT32 Value) { HostEmuSetSysReg (HostEmuSysRegCntpCtl, Value); }

BOOLEAN
HostEmuGicRead (UINTN Address, UINT64 *Value)
{
  if (Address == GICD_BASE + 0x4) {              // GICD_TYPER
    *Value = GICD_TYPER_ITLINES;
    return TRUE;
  }

  if (Address == GICD_BASE + 0xFFE8) {           // GICD_PIDR2: architecture version 3
    *Value = 0x3B;
    return TRUE;
  }

  if ((Address >= HOST_EMU_GICR_BASE) && (Address < HOST_EMU_GICR_BASE + HOST_EMU_GICR_FRAMES * HOST_EMU_GICR_FRAME_SIZE)) {
    UINTN Frame = (UINTN)((Address - HOST_EMU_GICR_BASE) / HOST_EMU_GICR_FRAME_SIZE);
    UINTN Off   = (UINTN)((Address - HOST_EMU_GICR_BASE) % HOST_EMU_GICR_FRAME_SIZE);
    if (Off == 0x10100) {                        // GICR_ISENABLER0
      *Value = mCores[Frame].EnabledPpi;
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
HostEmuGicWrite (UINTN Address, UINT64 Value)
{
  if ((Address >= HOST_EMU_GICR_BASE) && (Address < HOST_EMU_GICR_BASE + HOST_EMU_GICR_FRAMES * HOST_EMU_GICR_FRAME_SIZE)) {
    UINTN Frame = (UINTN)((Address - HOST_EMU_GICR_BASE) / HOST_EMU_GICR_FRAME_SIZE);
    UINTN Off   = (UINTN)((Address - HOST_EMU_GICR_BASE) % HOST_EMU_GICR_FRAME_SIZE);
    if (Off == 0x10100) {
      mCores[Frame].EnabledPpi |= (UINT32)Value;
      NotifyCore (&mCores[Frame]);
      return TRUE;
    }

    if (Off == 0x10180) {                        // GICR_ICENABLER0
      mCores[Frame].EnabledPpi &= ~(UINT32)Value;
      return TRUE;
    }
  }

  return FALSE;
}

// ---- started cores ------------------------------------------------------------------------
STATIC VOID *
CoreThread (VOID *Arg)
{
  NODE_CORE *volatile C = Arg;

  mSelf = C;
  pthread_mutex_lock (&mLock);
  for (;;) {
    // An off core's thread sleeps on a counter of its own: the node's
    // hand-overs between the running cores do not wake it.
    while (!C->StartRequested && !mTearDown) {
      WaitOn (C, 0);
    }

    if (mTearDown) {
      break;
    }

    C->StartRequested = FALSE;
    if (setjmp (C->Base) == 0) {
      HostEmuUseCoreSysRegs (C->SysReg);
      C->SysReg[HostEmuSysRegMpidr] = 0x80000000ULL | ((C->Position / CMG_CORES) << 8) | (C->Position % CMG_CORES);
      C->SysReg[HostEmuSysRegDaif]  = HOST_EMU_DAIF_A | HOST_EMU_DAIF_I | HOST_EMU_DAIF_F | 0x200;
      C->SysReg[HostEmuSysRegVbar]  = 0;
      C->Power = CoreOn;
      C->Wait  = CoreRunning;
      Notify ();
      ((VOID (EFIAPI *)(UINT64))(UINTN)C->Entry)(C->ContextId);
      HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "a started core returned from its entry point");
    }

    // CPU_OFF, a stop or the end of the node.
    C->Power = CoreOff;
    C->Wait  = CoreRunning;
    memset (C->Pending, 0, sizeof (C->Pending));
    memset (C->Forced, 0, sizeof (C->Forced));
    C->Active = GIC_SPURIOUS;
    Notify ();
  }

  C->ThreadAlive = FALSE;
  ReleaseNode ();
  return NULL;
}

STATIC VOID
StartCore (NODE_CORE *C, UINT64 Entry, UINT64 ContextId)
{
  C->Power          = CoreOnPending;
  C->Entry          = Entry;
  C->ContextId      = ContextId;
  if (Bit (mNeverOn, C->Position)) {
    return;      // the core never comes out of reset
  }

  C->StartRequested = TRUE;
  if (!C->ThreadAlive) {
    pthread_attr_t Attr;
    pthread_attr_init (&Attr);
    pthread_attr_setstacksize (&Attr, 1 << 20);
    if (pthread_create (&C->Thread, &Attr, CoreThread, C) != 0) {
      HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "cannot create a core thread");
    }

    pthread_attr_destroy (&Attr);
    C->ThreadAlive = TRUE;
    mThreadsHere   = TRUE;
    if (!mForkHandler) {
      pthread_atfork (NULL, NULL, ForkedChild);
      mForkHandler = TRUE;
    }
  }

  NotifyCore (C);
  Notify ();
}

VOID
HostEmuNodeReset (VOID)
{
  if (NodeActive ()) {
    BootEnter ();
    mTearDown = TRUE;
    NotifyAll ();
    ReleaseNode ();
    for (UINTN I = 0; I < CORES; I++) {
      if (mCores[I].ThreadAlive || (mCores[I].Thread != 0)) {
        pthread_join (mCores[I].Thread, NULL);
      }
    }
  } else {
    // A forked child (a death test) has none of its parent's core threads.
    pthread_mutex_init (&mLock, NULL);
  }

  mWakeNode     = FALSE;
  mWakeCores    = 0;
  mNodeSleepers = 0;
  mBootHolds    = FALSE;
  mTearDown     = FALSE;
  mThreadsHere  = FALSE;
  mStopped      = FALSE;
  memset (mCores, 0, sizeof (mCores));
  for (UINTN I = 0; I < CORES; I++) {
    mCores[I].Position = I;
    mCores[I].Active   = GIC_SPURIOUS;
  }

  mVersion           = 0x10000;
  mSuspendFeatures   = 0x2;
  mOtherFeatures     = 0;
  mWorkaround2Answer = PSCI_NOT_SUPPORTED;
  mClobberRegister   = 0;
  mCpuOnCalls        = 0;
  mCpuOffCalls       = 0;
  memset (mRefuseCpuOn, 0, sizeof (mRefuseCpuOn));
  memset (mNeverOn, 0, sizeof (mNeverOn));
}

// ---- the EL3 firmware -------------------------------------------------------------------
STATIC BOOLEAN
IsSupportedFunction (UINT32 Fid)
{
  STATIC CONST UINT32  Supported[] = {
    0x84000000, 0x84000001, 0xC4000001, 0x84000002, 0x84000003, 0xC4000003, 0x84000004, 0xC4000004,
    0x84000008, 0x84000009, 0x8400000A, 0x80000000,
  };

  for (UINTN I = 0; I < ARRAY_SIZE (Supported); I++) {
    if (Supported[I] == Fid) {
      return TRUE;
    }
  }

  return FALSE;
}

STATIC UINT64
CpuOn (UINT64 Target, UINT64 Entry, UINT64 ContextId)
{
  UINTN P = PresentPosition (Target);

  mCpuOnCalls++;
  if ((P == NO_CORE) || Bit (mRefuseCpuOn, P)) {
    return PSCI_INVALID_PARAMETERS;
  }

  NODE_CORE *C = &mCores[P];
  if ((mSelf == NULL) && (P == BootPosition ())) {
    return PSCI_ALREADY_ON;
  }

  if (C->Power == CoreOn) {
    return PSCI_ALREADY_ON;
  }

  if (C->Power == CoreOnPending) {
    return PSCI_ON_PENDING;
  }

  BootEnter ();
  StartCore (C, Entry, ContextId);
  return PSCI_SUCCESS;
}

STATIC UINT64
AffinityInfo (UINT64 Target, UINT64 Level)
{
  UINTN P = PresentPosition (Target);

  if ((P == NO_CORE) || (Level != 0)) {
    return PSCI_INVALID_PARAMETERS;
  }

  if ((mSelf == NULL) ? (P == BootPosition ()) : FALSE) {
    return 0;
  }

  switch (mCores[P].Power) {
    case CoreOn:        return 0;
    case CoreOnPending: return 2;
    default:            return 1;
  }
}

STATIC UINT64
CpuSuspend (UINT64 PowerState)
{
  UINT64 Type = (PowerState >> 30) & 1;
  UINT64 Core = PowerState & 0xF;

  // Standby and retention are the states of type 0; a power-down state
  // needs type 1.
  if ((Type == 0) && (Core >= 3)) {
    return PSCI_INVALID_PARAMETERS;
  }

  if (mSelf == NULL) {
    return PSCI_SUCCESS;          // the boot core wakes at once
  }

  NODE_CORE *C = mSelf;
  C->Wait = CoreSuspended;
  Notify ();
  while (!AnyPending (C)) {
    WaitOn (C, 0);
    AfterWait ();
  }

  C->Wait = CoreRunning;
  return PSCI_SUCCESS;
}

STATIC VOID
CpuOff (VOID)
{
  mCpuOffCalls++;
  if (mSelf != NULL) {
    longjmp (mSelf->Base, 1);
  }

  // The boot core powers off: what is left is the EL3 firmware's handling
  // of the non-secure watchdog's interrupt aimed at the core that is off.
  if (HostEmuWatchdogTimeout () != 0) {
    HostEmuStop (HOST_EMU_EXIT_EL3_WATCHDOG, "the EL3 firmware handled the watchdog interrupt of a core that is off");
  }

  HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "the boot core is off and nothing wakes the node");
}

BOOLEAN
HostEmuNodeSmc (UINT64 *X)
{
  UINT32 Fid = (UINT32)X[0];
  UINT64 R   = PSCI_NOT_SUPPORTED;
  BOOLEAN Smc64 = (Fid & 0x40000000) != 0;
  UINT64 A1  = Smc64 ? X[1] : (UINT32)X[1];
  UINT64 A2  = Smc64 ? X[2] : (UINT32)X[2];
  UINT64 A3  = Smc64 ? X[3] : (UINT32)X[3];

  if ((mSelf == NULL) && NodeActive ()) {
    AfterWait ();
  }

  switch (Fid) {
    case 0x84000000: R = mVersion; break;
    case 0x84000001: case 0xC4000001: R = CpuSuspend (A1); break;
    case 0x84000002: CpuOff (); break;
    case 0x84000003: case 0xC4000003: R = CpuOn (A1, A2, A3); break;
    case 0x84000004: case 0xC4000004: R = AffinityInfo (A1, A2); break;
    case 0x84000008: HostEmuStop (HOST_EMU_EXIT_SYSTEM_OFF, "PSCI SYSTEM_OFF");
    case 0x84000009: HostEmuStop (HOST_EMU_EXIT_SYSTEM_RESET, "PSCI SYSTEM_RESET");
    case 0x8400000A:
      if (!IsSupportedFunction ((UINT32)A1)) {
        R = PSCI_NOT_SUPPORTED;
      } else if (((UINT32)A1 == 0x84000001) || ((UINT32)A1 == 0xC4000001)) {
        R = mSuspendFeatures;
      } else {
        R = mOtherFeatures;
      }

      break;
    case 0x80000000: R = 0x10001; break;
    case 0x80000001:
      switch ((UINT32)X[1]) {
        case 0x80000000: case 0x80000001: R = 0; break;
        case 0x80008000: R = 1; break;
        case 0x80007FFF: R = mWorkaround2Answer; break;
        default: R = PSCI_NOT_SUPPORTED; break;
      }

      break;
    case 0x80008000: case 0x80007FFF: R = 0; break;
    default:
      if ((Fid & 0xFFFFFFF0u) == 0xC3000000u) {
        return FALSE;           // the platform's OEM calls
      }

      R = PSCI_NOT_SUPPORTED;
      break;
  }

  X[0] = R;
  if (mClobberRegister != 0) {
    X[mClobberRegister] ^= 0x5A5A;
  }

  if (mSelf != NULL) {
    // Back from EL3: an interrupt that came meanwhile (the wake-up of a
    // suspended core) is taken now.
    TakePendingIrq (mSelf, 0);
  }

  return TRUE;
}

// ---- control -------------------------------------------------------------------------------
VOID HostEmuNodeSetPsciVersion (UINT32 Version) { mVersion = Version; }
VOID HostEmuNodeSetFeatureFlags (UINT64 SuspendFlags, UINT64 OtherFlags) { mSuspendFeatures = SuspendFlags; mOtherFeatures = OtherFlags; }
VOID HostEmuNodeSetWorkaround2Answer (INT64 Answer) { mWorkaround2Answer = (UINT64)Answer; }
VOID HostEmuNodeClobberRegister (UINT32 Register) { mClobberRegister = (Register >= 4 && Register <= 30) ? Register : 0; }
VOID HostEmuNodeRefuseCpuOn (UINT32 Affinity, BOOLEAN Refuse) { UINTN P = PositionOf (Affinity); if (P != NO_CORE) { SetBit (mRefuseCpuOn, P, Refuse); } }
VOID HostEmuNodeNeverOn (UINT32 Affinity, BOOLEAN Never) { UINTN P = PositionOf (Affinity); if (P != NO_CORE) { SetBit (mNeverOn, P, Never); } }
UINTN HostEmuNodeCpuOnCalls (VOID) { return mCpuOnCalls; }
UINTN HostEmuNodeCpuOffCalls (VOID) { return mCpuOffCalls; }

VOID
HostEmuNodeInjectInterrupt (UINT32 Affinity, UINT32 Id)
{
  UINTN P = PositionOf (Affinity);

  if ((P != NO_CORE) && (Id < 64 * 5)) {
    SetBit (mCores[P].Forced, Id, TRUE);
    NotifyCore (&mCores[P]);
    Notify ();
  }
}

BOOLEAN
HostEmuNodeCoreIsOn (UINT32 Affinity)
{
  UINTN P = PositionOf (Affinity);
  if (P == NO_CORE) {
    return FALSE;
  }

  return (P == BootPosition ()) || (mCores[P].Power == CoreOn);
}

UINTN
HostEmuNodeCoresOn (VOID)
{
  UINTN N = 0;
  for (UINTN P = 0; P < CORES; P++) {
    N += (P == BootPosition ()) || (mCores[P].Power == CoreOn);
  }

  return N;
}
