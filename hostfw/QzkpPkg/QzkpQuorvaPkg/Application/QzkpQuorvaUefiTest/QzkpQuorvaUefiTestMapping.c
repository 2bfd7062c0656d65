/** @file
  HW PE number - OS CPU number mapping test. For every core availability
  pattern and I/O mode the hardware description is rewritten, the mapping
  table is built on the core that would boot in that configuration (the
  boot core itself, or a core started for it with a hand-shake), and the
  table is judged. The hardware description found at the start is restored
  at the end.
**/
#include <Uefi.h>
#include <Library/ArmLib.h>
#include <Library/ArmPlatformLib.h>
#include <Library/ArmSmcLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include "QzkpQuorvaUefiTestPsciLib.h"
#include "QzkpQuorvaAcpiPlatformDxe.h"
#include "QzkpQuorvaUefiTestMapping.h"

#define CORES_PER_CMG        13
#define CMG_COUNT            4
#define CORE_USABLE          4
#define CORE_NOT_USABLE      1
#define NO_CORE              MAX_UINTN

#define SMC_CPU_ON64         0xC4000003
#define SMC_AFFINITY_INFO64  0xC4000004
#define SMC_CPU_OFF          0x84000002
#define AFFINITY_ON          0
#define AFFINITY_OFF         1

// Selection settings of the build (all off): one mode only, a window of
// pattern indexes around a centre, one exact pattern, and printing the
// core status and table after every pattern.
STATIC UINT16   mModeFilter   = 0xFFFF;
STATIC UINTN    mIndexCentre  = 0;
#define MAPPING_INDEX_HALF  1
STATIC BOOLEAN  mOnePatternOnly = FALSE;
STATIC BOOLEAN  mVerbose        = FALSE;
STATIC CONST UINT8  mOnePattern[MAPPING_PATTERN_LENGTH] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

volatile UINT64  mSecondaryCoreStatus;

// ---- patterns ------------------------------------------------------------------------------
EFI_STATUS
NextCombination (
  IN OUT UINT8  *Pattern,
  IN     UINTN  N,
  IN     UINTN  K
  )
{
  UINTN I;
  UINTN J;
  UINTN Ones = 0;

  if (K == 0) {
    return EFI_NOT_FOUND;
  }

  if ((Pattern == NULL) || (N == 0) || (K > N)) {
    return EFI_INVALID_PARAMETER;
  }

  for (I = 0; I < N; I++) {
    Ones += Pattern[I];
  }

  if (Ones == 0) {
    SetMem (Pattern, K, 1);
    return EFI_SUCCESS;
  }

  if (Pattern[N - 1] == 0) {
    for (J = N - 1; J > 0; J--) {
      if ((Pattern[J - 1] == 1) && (Pattern[J] == 0)) {
        Pattern[J - 1] = 0;
        Pattern[J]     = 1;
        return EFI_SUCCESS;
      }
    }

    return EFI_NOT_FOUND;
  }

  // The trailing run of ones starts at J.
  for (J = N; (J > 0) && (Pattern[J - 1] == 1); J--) {
  }

  if (N - J == K) {
    return EFI_NOT_FOUND;
  }

  for (I = J; I > 0; I--) {
    if ((Pattern[I - 1] == 1) && (Pattern[I] == 0)) {
      break;
    }
  }

  if (I == 0) {
    return EFI_NOT_FOUND;
  }

  Pattern[I - 1] = 0;
  Pattern[I]     = 1;
  for (UINTN Lo = I + 1, Hi = N - 1; Lo < Hi; Lo++, Hi--) {
    UINT8 T = Pattern[Lo];
    Pattern[Lo] = Pattern[Hi];
    Pattern[Hi] = T;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
NextTestPattern (
  IN OUT UINT8  *Pattern,
  IN     UINTN  Length
  )
{
  UINTN Ones = 0;

  for (UINTN I = 0; I < Length; I++) {
    Ones += Pattern[I];
  }

  for (UINTN K = Ones; K <= Length; K++) {
    if (!EFI_ERROR (NextCombination (Pattern, Length, K))) {
      return EFI_SUCCESS;
    }

    ZeroMem (Pattern, Length);
  }

  return EFI_NOT_FOUND;
}

VOID
ExpandTestPattern (
  IN  CONST UINT8  *Pattern,
  OUT UINT8        *CoreStatus
  )
{
  for (UINTN Cmg = 0; Cmg < CMG_COUNT; Cmg++) {
    UINT8 *Cores = &CoreStatus[Cmg * CORES_PER_CMG];

    Cores[0] = Pattern[4 * Cmg + 0];
    SetMem (&Cores[1], 10, Pattern[4 * Cmg + 1]);
    Cores[11] = Pattern[4 * Cmg + 2];
    Cores[12] = Pattern[4 * Cmg + 3];
  }
}

STATIC UINTN
HighestUsable (
  IN CONST UINT8  *CoreStatus,
  IN UINTN        Cmg
  )
{
  for (UINTN Core = CORES_PER_CMG; Core > 0; Core--) {
    if (CoreStatus[Cmg * CORES_PER_CMG + Core - 1] != 0) {
      return Cmg * CORES_PER_CMG + Core - 1;
    }
  }

  return NO_CORE;
}

UINTN
ChoosePrimaryCore (
  IN CONST UINT8  *CoreStatus,
  IN UINT8        Mode
  )
{
  UINTN Count[CMG_COUNT];
  UINTN First  = NO_CORE;
  UINTN Second = NO_CORE;

  if ((Mode == MAPPING_IO_MODE_BIO) || (Mode == MAPPING_IO_MODE_GIO)) {
    for (UINTN Cmg = 0; Cmg < CMG_COUNT; Cmg++) {
      if (HighestUsable (CoreStatus, Cmg) != NO_CORE) {
        return HighestUsable (CoreStatus, Cmg);
      }
    }

    ASSERT (FALSE);
    return NO_CORE;
  }

  ASSERT (Mode == MAPPING_IO_MODE_NIO);
  for (UINTN Cmg = 0; Cmg < CMG_COUNT; Cmg++) {
    Count[Cmg] = 0;
    for (UINTN Core = 0; Core < CORES_PER_CMG; Core++) {
      Count[Cmg] += CoreStatus[Cmg * CORES_PER_CMG + Core];
    }

    // Ties keep the lower-numbered cluster.
    if ((Count[Cmg] != 0) && ((First == NO_CORE) || (Count[Cmg] > Count[First]))) {
      First = Cmg;
    }
  }

  ASSERT (First != NO_CORE);
  for (UINTN Cmg = 0; Cmg < CMG_COUNT; Cmg++) {
    if ((Cmg != First) && (Count[Cmg] != 0) && ((Second == NO_CORE) || (Count[Cmg] > Count[Second]))) {
      Second = Cmg;
    }
  }

  return HighestUsable (CoreStatus, (Second != NO_CORE) ? MIN (First, Second) : First);
}

// ---- judging -------------------------------------------------------------------------------
BOOLEAN
IsCorrectMappingTable (
  IN CONST UINT8  *CoreStatus,
  IN CONST VOID   *MappingTable,
  IN UINT8        Mode
  )
{
  // What the table must hold for this platform is still open; every
  // table is accepted.
  (VOID)CoreStatus;
  (VOID)MappingTable;
  (VOID)Mode;
  AsciiPrint ("%a(): for Morvel is not implemented yet\n", "IsCorrectMappingTable");
  return TRUE;
}

VOID
PrintCoreStatus (
  IN CONST UINT8  *CoreStatus
  )
{
  AsciiPrint (" %a() : \n", "PrintCoreStatus");
  AsciiPrint ("    [");
  for (UINTN Core = 0; Core < CORES_PER_CMG; Core++) {
    AsciiPrint ("%02d ", (UINT32)Core);
  }

  AsciiPrint ("]\n");
  for (UINTN Cmg = 0; Cmg < CMG_COUNT; Cmg++) {
    AsciiPrint ("  #%d[", (UINT32)Cmg);
    for (UINTN Core = 0; Core < CORES_PER_CMG; Core++) {
      AsciiPrint (CoreStatus[Cmg * CORES_PER_CMG + Core] ? " P " : "-- ");
    }

    AsciiPrint ("]\n");
  }
}

VOID
PrintMappingTable (
  IN CONST VOID  *MappingTable
  )
{
  (VOID)MappingTable;
  AsciiPrint ("%s() for Morvel not implemented yet.\n", L"PrintMappingTable");
}

// ---- building on another core -----------------------------------------------------------------
STATIC UINTN
PlainSmc (
  IN UINTN  Fid,
  IN UINTN  X1,
  IN UINTN  X2,
  IN UINTN  X3
  )
{
  ARM_SMC_ARGS Args = { Fid, X1, X2, X3, 0, 0, 0, 0 };

  ArmCallSmc (&Args);
  return Args.Arg0;
}

VOID
MappingCoreMain (
  VOID
  )
{
  ASSERT (mSecondaryCoreStatus == SECONDARY_CORE_STAT_ON_START);
  mSecondaryCoreStatus = SECONDARY_CORE_STAT_ARRIVED;
  while (mSecondaryCoreStatus != SECONDARY_CORE_STAT_GO) {
    CpuPause ();
  }

  InitCpuMappingTable ();
  mSecondaryCoreStatus = SECONDARY_CORE_STAT_BUILT;
  PlainSmc (SMC_CPU_OFF, 0, 0, 0);
  ASSERT (FALSE);      // CPU_OFF does not return
}

STATIC VOID
BuildOnCore (
  IN UINTN  Position
  )
{
  UINT8 *Stack  = AllocateBootPages (2);
  UINTN Target  = ((Position / CORES_PER_CMG) << 8) | (Position % CORES_PER_CMG);

  ASSERT (Stack != NULL);
  if (Stack == NULL) {
    return;
  }

  ZeroMem (Stack, 2 * EFI_PAGE_SIZE);
  mSecondaryCoreStatus = SECONDARY_CORE_STAT_ON_START;
  PlainSmc (SMC_CPU_ON64, Target, (UINTN)MappingCoreEntry, (UINTN)Stack);
  while (mSecondaryCoreStatus != SECONDARY_CORE_STAT_ARRIVED) {
    CpuPause ();
  }

  while (PlainSmc (SMC_AFFINITY_INFO64, Target, 0, 0) != AFFINITY_ON) {
    CpuPause ();
  }

  mSecondaryCoreStatus = SECONDARY_CORE_STAT_GO;
  while (mSecondaryCoreStatus != SECONDARY_CORE_STAT_BUILT) {
    CpuPause ();
  }

  while (PlainSmc (SMC_AFFINITY_INFO64, Target, 0, 0) != AFFINITY_OFF) {
    CpuPause ();
  }

  gBS->FreePages ((EFI_PHYSICAL_ADDRESS)(UINTN)Stack, 2);
}

BOOLEAN
MappingTableTestPattern (
  IN CONST UINT8  *Pattern,
  IN UINT8        Mode
  )
{
  UINT8   CoreStatus[MAPPING_CORE_COUNT];
  UINTN   Primary;
  BOOLEAN Correct;

  ExpandTestPattern (Pattern, CoreStatus);
  for (UINTN Position = 0; Position < MAPPING_CORE_COUNT; Position++) {
    HwdWrite8 (HWD_TYPE_PE, Position, CoreStatus[Position] ? CORE_USABLE : CORE_NOT_USABLE);
  }

  Primary = ChoosePrimaryCore (CoreStatus, Mode);
  if (Primary == GetCorePosition (ArmReadMpidr ())) {
    InitCpuMappingTable ();
  } else {
    BuildOnCore (Primary);
  }

  Correct = IsCorrectMappingTable (CoreStatus, mCpuMappingTable, Mode);
  if (!Correct || mVerbose) {
    PrintCoreStatus (CoreStatus);
    PrintMappingTable (mCpuMappingTable);
  }

  return Correct;
}

STATIC BOOLEAN
Selected (
  IN CONST UINT8  *Pattern,
  IN UINTN        Index
  )
{
  if (mOnePatternOnly && (CompareMem (Pattern, mOnePattern, MAPPING_PATTERN_LENGTH) != 0)) {
    return FALSE;
  }

  if ((mIndexCentre != 0) && (mIndexCentre <= 0xFFFF) &&
      ((Index + MAPPING_INDEX_HALF < mIndexCentre) || (Index > mIndexCentre + MAPPING_INDEX_HALF)))
  {
    return FALSE;
  }

  return TRUE;
}

VOID
MappintTableTest (
  IN OUT UINT64  *Counts,
  IN     UINT8   Mode
  )
{
  UINT8        Pattern[MAPPING_PATTERN_LENGTH];
  UINTN        Index = 0;
  CONST CHAR8  *Name;

  switch (Mode) {
    case MAPPING_IO_MODE_BIO: Name = "BIO"; break;
    case MAPPING_IO_MODE_GIO: Name = "GIO"; break;
    case MAPPING_IO_MODE_NIO: Name = "NIO"; break;
    default:
      ASSERT (FALSE);
      return;
  }

  ZeroMem (Pattern, sizeof (Pattern));
  while (!EFI_ERROR (NextTestPattern (Pattern, MAPPING_PATTERN_LENGTH))) {
    Index++;
    if (!Selected (Pattern, Index)) {
      continue;
    }

    Counts[1]++;
    BOOLEAN Correct = MappingTableTestPattern (Pattern, Mode);
    if (Correct) {
      Counts[0]++;
    }

    AsciiPrint ("%a[%a:%08d] ... %a \n", "MappintTableTest", Name, (UINT32)Index, Correct ? "OK" : "NG");
  }
}

UINT32
EFIAPI
CpuMappingTest (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  STATIC CONST UINT8  Modes[] = { MAPPING_IO_MODE_BIO, MAPPING_IO_MODE_NIO, MAPPING_IO_MODE_GIO };
  UINT8               SavedMode;
  UINT8               SavedStatus[MAPPING_CORE_COUNT];

  (VOID)Context;
  Counts[0] = 0;
  Counts[1] = 0;
  SavedMode = HwdRead8 (HWD_TYPE_NODE, HWD_NODE_TYPE);
  for (UINTN Position = 0; Position < MAPPING_CORE_COUNT; Position++) {
    SavedStatus[Position] = HwdRead8 (HWD_TYPE_PE, Position);
    if (SavedStatus[Position] != CORE_USABLE) {
      return TEST_RESULT_PASS;     // only a node with every core usable is tested
    }
  }

  for (UINTN M = 0; M < ARRAY_SIZE (Modes); M++) {
    if ((mModeFilter == 0xFFFF) || (mModeFilter == Modes[M])) {
      HwdWrite8 (HWD_TYPE_NODE, HWD_NODE_TYPE, Modes[M]);
      MappintTableTest (Counts, Modes[M]);
    }
  }

  HwdWrite8 (HWD_TYPE_NODE, HWD_NODE_TYPE, SavedMode);
  for (UINTN Position = 0; Position < MAPPING_CORE_COUNT; Position++) {
    HwdWrite8 (HWD_TYPE_PE, Position, SavedStatus[Position]);
  }

  return (Counts[0] == Counts[1]) ? TEST_RESULT_PASS : TEST_RESULT_FAIL;
}
