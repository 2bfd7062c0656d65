/** @file
  The node's EL3 firmware as seen through SMC #0: the OEM calls of the
  platform, and behind the IPMI call the service processor's node OEM
  command handlers (completion codes, the error-log checksum, the boot node
  status).
**/
#include "HostEmuInternal.h"
#include <Library/ArmSmcLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <stdio.h>
#include <string.h>

// Answers secure monitor calls in place of EL3. ArmCallSmc logs each call, then takes the result
// from a forced entry, from HostEmuNodeSmc for function ids outside the OEM range, or from the OEM
// handlers once the guard word matches. The IPMI call goes on to HandleIpmi, which plays the
// service processor and keeps its own log. HostEmuSmcRegisters is the entry for callers that hold
// a whole register array. Both logs live in gHostEmuShared, while the settings made by a test are
// static variables that HostEmuEl3Reset restores.
#define SMC_UNKNOWN        ((UINT64)(INT64)-1)
#define SMC_BAD_PARAMETER  ((UINT64)(INT64)-2)
#define SMC_NOT_FOUND      ((UINT64)(INT64)-6)

#define FORCED_MAX  8
// Results imposed by a test, at most one per function id and in no particular order.
STATIC struct {
  UINT32  FunctionId;
  INT64   X0;
} mForced[FORCED_MAX];
STATIC UINTN   mForcedCount;
STATIC UINT64  mGuard;
// Statuses handed out one per boot node status request; the last one repeats when the sequence is
// used up.
STATIC UINT8   mBootNodeStatus[16];
STATIC UINTN   mBootNodeStatusCount;
STATIC UINTN   mBootNodeStatusNext;
STATIC UINTN   mLoadFileFailures;
STATIC UINT8   mSelfNodeType;
STATIC UINT8   mForcedCompletion;
STATIC UINT8   mLoadFile[1 << 16];
STATIC UINTN   mLoadFileSize;
STATIC BOOLEAN mHaveLoadFile;

VOID
HostEmuEl3Reset (VOID)
{
  mForcedCount      = 0;
  mGuard            = QZKP_OEM_SMC_GUARD_WORD;
  mBootNodeStatus[0]   = 0x0A;
  mBootNodeStatusCount = 1;
  mBootNodeStatusNext  = 0;
  mLoadFileFailures    = 0;
  mSelfNodeType     = 0;
  mForcedCompletion = 0;
  mHaveLoadFile     = FALSE;
  mLoadFileSize     = 0;
}

VOID HostEmuSetSmcGuard (UINT64 Guard) { mGuard = Guard; }

VOID
HostEmuForceSmcResult (UINT32 FunctionId, BOOLEAN Enable, INT64 X0)
{
  for (UINTN I = 0; I < mForcedCount; I++) {
    if (mForced[I].FunctionId == FunctionId) {
      if (Enable) {
        mForced[I].X0 = X0;
      } else {
        // Fills the hole with the last entry, so the used slots stay packed without shifting. When
        // the entry is itself the last, it is copied onto itself and just falls out of the count.
        mForced[I] = mForced[--mForcedCount];
      }
      return;
    }
  }

  if (Enable && (mForcedCount < FORCED_MAX)) {
    mForced[mForcedCount].FunctionId = FunctionId;
    mForced[mForcedCount].X0         = X0;
    mForcedCount++;
  }
}

VOID
HostEmuSetLoadFile (CONST VOID *Data, UINTN Size)
{
  // NULL data or more than 65536 bytes leaves the node with no load file, dropping any earlier
  // one. A non-NULL pointer with size 0 counts as an empty file that exists.
  mHaveLoadFile = (Data != NULL) && (Size <= sizeof (mLoadFile));
  mLoadFileSize = mHaveLoadFile ? Size : 0;
  if (mHaveLoadFile) {
    memcpy (mLoadFile, Data, Size);
  }
}

VOID HostEmuSetBootNodeStatus (UINT8 BootNodeStatus, UINT8 SelfNodeType)
{
  HostEmuSetBootNodeStatusSequence (&BootNodeStatus, 1);
  mSelfNodeType = SelfNodeType;
}

VOID
HostEmuSetBootNodeStatusSequence (CONST UINT8 *Statuses, UINTN Count)
{
  // An empty sequence keeps the current one, so the count is never 0 and the count - 1 in
  // HandleIpmi cannot wrap.
  if (Count == 0) {
    return;
  }

  mBootNodeStatusCount = MIN (Count, sizeof (mBootNodeStatus));
  mBootNodeStatusNext  = 0;
  memcpy (mBootNodeStatus, Statuses, mBootNodeStatusCount);
}

VOID HostEmuSetLoadFileFailures (UINTN Count) { mLoadFileFailures = Count; }

VOID HostEmuForceIpmiCompletionCode (UINT8 Code) { mForcedCompletion = Code; }

UINTN HostEmuIpmiCount (VOID) { return gHostEmuShared->IpmiCount; }

CONST HOST_EMU_IPMI_RECORD *
HostEmuIpmiRecord (UINTN Index)
{
  // IpmiCount also counts requests beyond the log's capacity, hence the second bound.
  return (Index < gHostEmuShared->IpmiCount && Index < HOST_EMU_IPMI_LOG_MAX) ? &gHostEmuShared->Ipmi[Index] : NULL;
}

UINTN HostEmuSmcCallCount (VOID) { return gHostEmuShared->SmcCount; }

CONST HOST_EMU_SMC_CALL *
HostEmuSmcCall (UINTN Index)
{
  return (Index < gHostEmuShared->SmcCount && Index < HOST_EMU_SMC_LOG_MAX) ? &gHostEmuShared->Smc[Index] : NULL;
}

STATIC UINT32
ErrLogChecksum (CONST UINT8 *Data, UINT32 Length)
{
  UINT32 Sum = 0xAAAAAAAA;
  for (UINT32 I = 0; I < Length; I++) {
    // Adds the data as little-endian 32-bit words modulo 2^32, with a short last word padded by
    // zeros. The bytes 01 02 add 0x201, giving 0xAAAAACAB.
    Sum += (UINT32)Data[I] << (8 * (I % 4));
  }

  return Sum;
}

/// The service processor side of one node request; returns the SMC status.
STATIC UINT64
HandleIpmi (UINT64 DescriptorAddress)
{
  CONST UINT8  *D = (CONST UINT8 *)(UINTN)DescriptorAddress;
  UINT64       ReqAddr, DataAddr, RespAddr;
  UINT32       ReqLen, DataLen, RespLen;

  if (D == NULL) {
    return SMC_BAD_PARAMETER;
  }

  // The descriptor holds three address and length pairs, 16 bytes apart: request, extra data,
  // response. Copying the fields out puts no alignment demand on the descriptor.
  memcpy (&ReqAddr, D + 0x00, 8);
  memcpy (&ReqLen, D + 0x08, 4);
  memcpy (&DataAddr, D + 0x10, 8);
  memcpy (&DataLen, D + 0x18, 4);
  memcpy (&RespAddr, D + 0x20, 8);
  memcpy (&RespLen, D + 0x28, 4);
  // Two bytes are the minimum because NetFn and command are read unconditionally below. A data
  // address of 0 is accepted only with length 0.
  if ((ReqAddr == 0) || (RespAddr == 0) || (ReqLen < 2) || (ReqLen > 32) ||
      ((DataAddr == 0) && (DataLen != 0)))
  {
    return SMC_BAD_PARAMETER;
  }

  CONST UINT8  *Req  = (CONST UINT8 *)(UINTN)ReqAddr;
  CONST UINT8  *Data = (CONST UINT8 *)(UINTN)DataAddr;
  UINT8        Resp[32];
  UINT32       RespUsed = 3;

  memset (Resp, 0, sizeof (Resp));
  // The NetFn is in the upper six bits and a response uses the odd number after the request's:
  // 0xE0 is NetFn 0x38 and is answered with 0xE4. The low two bits are carried over.
  Resp[0] = (UINT8)((((Req[0] >> 2) | 1) << 2) | (Req[0] & 3));   // response NetFn
  Resp[1] = Req[1];
  if (HostEmuChassisAttached ()) {
    // The service processor's own handlers answer, through its IPMI stack.
    if (!HostEmuChassisIpmi (Req, ReqLen, Data, DataLen, Resp, sizeof (Resp), &RespUsed)) {
      // Leaves before the log below, so a request the attached chassis does not take has no IPMI
      // record; the SMC log still shows it.
      return SMC_UNKNOWN;
    }
  } else if ((Req[0] >> 2) != 0x38) {
    Resp[2] = 0xC1;                          // invalid command
  } else if (Req[1] == 0x01) {
    Resp[2] = (ReqLen >= 3) ? 0x00 : 0xC7;   // node status report
  } else if (Req[1] == 0x21) {
    Resp[2]  = 0x00;                         // boot node status
    // With three statuses queued, the fourth and later requests get the third again.
    Resp[3]  = mBootNodeStatus[MIN (mBootNodeStatusNext, mBootNodeStatusCount - 1)];
    mBootNodeStatusNext++;
    Resp[4]  = mSelfNodeType;
    RespUsed = 5;
  } else if (Req[1] == 0x30) {
    UINT32  Size = 0, Sum = 0;
    // Size and checksum sit unaligned at bytes 2 and 6, so the request needs 10 bytes before they
    // may be read.
    if (ReqLen >= 10) {
      memcpy (&Size, Req + 2, 4);
      memcpy (&Sum, Req + 6, 4);
    }

    if ((ReqLen < 10) || (Size != DataLen)) {
      Resp[2] = 0xC7;                        // request data length invalid
    } else {
      Resp[2] = (ErrLogChecksum (Data, DataLen) == Sum) ? 0x00 : 0xCC;
    }
  } else {
    Resp[2] = 0xC1;
  }

  // Applied after the handler, so its side effects, such as moving to the next boot node status,
  // still happen. Zero means no override.
  if (mForcedCompletion != 0) {
    Resp[2] = mForcedCompletion;
  }

  // Copies as much as the caller's buffer takes, up to all 32 bytes; those after the used part are
  // zero unless a handler set them. The log below keeps the used response even if the caller's
  // buffer was shorter.
  memcpy ((VOID *)(UINTN)RespAddr, Resp, MIN (RespLen, (UINT32)sizeof (Resp)));

  HOST_EMU_SHARED  *S = gHostEmuShared;
  if (S->IpmiCount < HOST_EMU_IPMI_LOG_MAX) {
    HOST_EMU_IPMI_RECORD *R = &S->Ipmi[S->IpmiCount];
    memcpy (R->Request, Req, ReqLen);
    R->RequestLength = ReqLen;
    R->DataLength    = MIN (DataLen, (UINT32)HOST_EMU_IPMI_DATA_MAX);
    if (Data != NULL) {
      memcpy (R->Data, Data, R->DataLength);
    }

    memcpy (R->Response, Resp, RespUsed);
    R->ResponseLength = RespUsed;
  }

  S->IpmiCount++;
  // The SMC itself succeeded; a refused request shows only in the completion code, so callers must
  // check both.
  return 0;
}

VOID
EFIAPI
ArmCallSmc (IN OUT ARM_SMC_ARGS *Args)
{
  UINT64  X[8] = { Args->Arg0, Args->Arg1, Args->Arg2, Args->Arg3, Args->Arg4, Args->Arg5, Args->Arg6, Args->Arg7 };
  // Starting values for a call nobody handles: unknown function, with x1 to x3 handed back as they
  // came.
  UINT64  Ret[4] = { SMC_UNKNOWN, X[1], X[2], X[3] };
  UINT32  Fid = (UINT32)X[0];
  HOST_EMU_SHARED *S = gHostEmuShared;
  UINTN   Slot = S->SmcCount;

  // Logged before the call is handled, so one that never returns, such as the fatal stop, still
  // leaves its arguments. Slot is kept to store the results in the same record afterwards.
  if (Slot < HOST_EMU_SMC_LOG_MAX) {
    memcpy (S->Smc[Slot].X, X, sizeof (X));
  }

  S->SmcCount++;

  BOOLEAN Forced = FALSE;
  for (UINTN I = 0; I < mForcedCount; I++) {
    if (mForced[I].FunctionId == Fid) {
      // Replaces only x0 and skips guard check and handler alike, so a forced IPMI call never
      // reaches HandleIpmi.
      Ret[0] = (UINT64)mForced[I].X0;
      Forced = TRUE;
    }
  }

  // Ids 0xC3000000 to 0xC300000F are the OEM calls; an id such as 0x84000000 goes to the node.
  if (!Forced && ((Fid & 0xFFFFFFF0u) != 0xC3000000u)) {
    // PSCI and the calling convention's calls; x4 and up are not logged.
    UINT64 Full[32];
    memset (Full, 0, sizeof (Full));
    memcpy (Full, X, sizeof (X));
    HostEmuNodeSmc (Full);
    memcpy (Ret, Full, sizeof (Ret));
  } else if (!Forced) {
    if (X[1] != mGuard) {
      Ret[0] = SMC_BAD_PARAMETER;
    } else if (Fid == QZKP_OEM_SMC_FID_IPMI) {
      Ret[0] = HandleIpmi (X[2]);
    } else if (Fid == QZKP_OEM_SMC_FID_FATAL_STOP) {
      CHAR8 What[160];
      snprintf (What, sizeof (What), "fatal stop 0x%016llx 0x%llx 0x%llx 0x%llx",
                (unsigned long long)X[2], (unsigned long long)X[3],
                (unsigned long long)X[4], (unsigned long long)X[5]);
      // Does not return: it jumps out to HostEmuRun or ends the process.
      HostEmuStop (HOST_EMU_EXIT_FATAL_STOP, What);
    } else if (Fid == QZKP_OEM_SMC_FID_WATCHDOG_NOTICE) {
      Ret[0] = (X[2] == 1) ? 0 : SMC_BAD_PARAMETER;
    } else if (Fid == QZKP_OEM_SMC_FID_LOAD_FILE) {
      // Firmware calls twice: zero buffer size and address ask for the file size in x1, then a
      // call with a buffer fetches the contents.
      if ((X[2] == 0) && (X[3] == 0)) {
        Ret[0] = mHaveLoadFile ? 0 : SMC_NOT_FOUND;
        Ret[1] = mLoadFileSize;
      } else if (!mHaveLoadFile) {
        Ret[0] = SMC_NOT_FOUND;
      } else if ((X[3] == 0) || (X[2] < mLoadFileSize)) {
        Ret[0] = SMC_BAD_PARAMETER;
      } else if (mLoadFileFailures > 0) {
        // Only a fetch with valid arguments uses up a failure; size queries do not. With a count
        // of 2, the third fetch succeeds.
        mLoadFileFailures--;
        Ret[0] = SMC_UNKNOWN;        // the transfer from the service processor broke off
      } else {
        memcpy ((VOID *)(UINTN)X[3], mLoadFile, mLoadFileSize);
        Ret[0] = 0;
      }
    }
  }

  if (Slot < HOST_EMU_SMC_LOG_MAX) {
    memcpy (S->Smc[Slot].Ret, Ret, sizeof (Ret));
  }

  Args->Arg0 = Ret[0];
  Args->Arg1 = Ret[1];
  Args->Arg2 = Ret[2];
  Args->Arg3 = Ret[3];
}

VOID
HostEmuSmcRegisters (IN OUT UINT64 *X)
{
  UINT32 Fid = (UINT32)X[0];

  // Checked first so that a forced id reaches neither HostEmuNodeSmc nor ArmCallSmc; such a call
  // is not logged on this path.
  for (UINTN I = 0; I < mForcedCount; I++) {
    if (mForced[I].FunctionId == Fid) {
      X[0] = (UINT64)mForced[I].X0;
      return;
    }
  }

  if (!HostEmuNodeSmc (X)) {
    // What the node does not handle takes the ordinary route, and only x0 to x3 are written back,
    // leaving x4 and up as they were.
    ARM_SMC_ARGS Args = { X[0], X[1], X[2], X[3], X[4], X[5], X[6], X[7] };
    ArmCallSmc (&Args);
    X[0] = Args.Arg0;
    X[1] = Args.Arg1;
    X[2] = Args.Arg2;
    X[3] = Args.Arg3;
  }
}
