// The CPU number mapping test: pattern enumeration, the primary core by I/O
// mode, building on the primary core through the hand-shake, the full group
// and the restore of the hardware description.
#include "PsciTestNode.h"

#include <array>
#include <map>

extern "C" {
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"
}

using hostfw::test::countOf;
using hostfw::test::has;
using hostfw::test::PsciNodeTest;

namespace {

using Pattern = std::array<UINT8, MAPPING_PATTERN_LENGTH>;

// Firmware code that may start cores or stop the node goes through run () or group (); the pattern
// and print functions are called directly. Core positions count 13 per CMG, so position 51 is core
// 12 of CMG 3, affinity 0x30C.
class MappingTest : public PsciNodeTest {};

TEST (MappingPatterns, EveryPatternOnceInTheDefinedOrder)
{
  // The all-zero pattern is the starting state and never a result. Each call advances p in place,
  // so p must not be changed between calls.
  Pattern p{};
  std::vector<Pattern> all;
  while (!EFI_ERROR (NextTestPattern (p.data (), p.size ()))) {
    all.push_back (p);
  }

  // Sixteen elements of 0 or 1 give 2^16 - 1 = 65535 patterns without the empty one. An ASSERT,
  // because the checks below index into the vector.
  ASSERT_EQ (all.size (), 65535U);
  // A set drops duplicates, so equal sizes mean that no pattern came twice.
  EXPECT_EQ (std::set<Pattern> (all.begin (), all.end ()).size (), all.size ());
  EXPECT_EQ (all.front (), (Pattern{ 1 }));
  Pattern last16{};
  last16[15] = 1;
  // The first 16 patterns hold a single 1 that moves from element 0 to element 15, which puts the
  // last of them at index 15.
  EXPECT_EQ (all[15], last16);
  Pattern full;
  full.fill (1);
  EXPECT_EQ (all.back (), full);
  // More usable elements never come before fewer; within one count the
  // array read as a binary number (element 0 first) goes down.
  for (size_t i = 1; i < all.size (); i++) {
    auto ones  = [] (const Pattern &q) { return std::count (q.begin (), q.end (), 1); };
    // Element 0 weighs most: { 1, 0, ... } reads as 32768 and { 0, 1, 0, ... } as 16384, so the
    // first comes earlier.
    auto value = [] (const Pattern &q) { unsigned v = 0; for (UINT8 b : q) { v = v * 2 + b; } return v; };
    ASSERT_LE (ones (all[i - 1]), ones (all[i])) << i;
    if (ones (all[i - 1]) == ones (all[i])) {
      // Strictly greater: two equal neighbours would be a repeated pattern.
      ASSERT_GT (value (all[i - 1]), value (all[i])) << i;
    }
  }

  // The arrangement step's arguments.
  UINT8 q[4] = { 0, 0, 0, 0 };
  // Zero ones is a valid request with a single arrangement, hence NOT_FOUND; an empty array, more
  // ones than elements or a null array is an invalid parameter.
  EXPECT_EQ (NextCombination (q, 4, 0), EFI_NOT_FOUND);
  EXPECT_EQ (NextCombination (q, 0, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (NextCombination (q, 4, 5), EFI_INVALID_PARAMETER);
  EXPECT_EQ (NextCombination (nullptr, 4, 1), EFI_INVALID_PARAMETER);
  // With both ones at the end there is no later arrangement of two in four.
  UINT8 end[4] = { 0, 0, 1, 1 };
  EXPECT_EQ (NextCombination (end, 4, 2), EFI_NOT_FOUND);
}

TEST (MappingPatterns, PrimaryCoreByMode)
{
  // Positions are 13 * CMG + core. In the fourth case the CMGs hold 1, 2, 3 and 1 usable cores;
  // the two fullest are CMG 2 and CMG 1, the lower is CMG 1, and its highest usable core is
  // position 14.
  struct Case {
    const char                  *name;
    std::vector<UINT32>         usable;    // core positions
    UINT8                       mode;
    UINTN                       primary;
  } cases[] = {
    { "BIO: highest core of CMG 0", { 0, 5, 12, 20 }, MAPPING_IO_MODE_BIO, 12 },
    { "GIO: CMG 0 empty, CMG 1 next", { 13, 17, 40 }, MAPPING_IO_MODE_GIO, 17 },
    { "NIO, equal counts: highest of CMG 0", { 0, 1, 13, 14, 26, 27, 39, 40 }, MAPPING_IO_MODE_NIO, 1 },
    { "NIO: the lower of the two fullest", { 0, 13, 14, 26, 27, 28, 39 }, MAPPING_IO_MODE_NIO, 14 },
    { "NIO: one CMG only", { 45, 50 }, MAPPING_IO_MODE_NIO, 50 },
    { "NIO: fullest CMG 3, then CMG 2", { 2, 30, 31, 39, 40, 41 }, MAPPING_IO_MODE_NIO, 31 },
  };
  for (const Case &c : cases) {
    UINT8 status[MAPPING_CORE_COUNT] = {};
    for (UINT32 p : c.usable) {
      status[p] = 1;
    }

    EXPECT_EQ (ChoosePrimaryCore (status, c.mode), c.primary) << c.name;
  }

  // Expansion: four elements per CMG, the second standing for cores 1 to 10.
  Pattern p{};
  // Element 1 of CMG 1 covers cores 1 to 10, positions 13 + 1 to 13 + 10; element 3 of CMG 3 is
  // core 12, position 39 + 12 = 51.
  p[4 * 1 + 1] = 1;
  p[4 * 3 + 3] = 1;
  // Left without initial values: the loop reads every position, so ExpandTestPattern has to write
  // the zeros as well as the ones.
  UINT8 status[MAPPING_CORE_COUNT];
  ExpandTestPattern (p.data (), status);
  for (UINT32 pos = 0; pos < MAPPING_CORE_COUNT; pos++) {
    bool usable = (pos >= 14 && pos <= 23) || pos == 51;
    EXPECT_EQ (status[pos], usable ? 1 : 0) << pos;
  }
}

TEST_F (MappingTest, BuildsOnThePrimaryCoreWithTheHandShake)
{
  // The compatible numbering checks that the builder runs on the primary core.
  HostEmuSetPcdBool ("PcdStandardCpuNumbering", FALSE);
  struct Case {
    const char  *name;
    Pattern     pattern;
    UINT8       mode;
    // 0 when the primary core is the boot core, which builds the table itself; otherwise one start
    // of the chosen core.
    UINTN       cpuOnCalls;
    // CMG in bits 8 and up, core below: 0x10B is core 11 of CMG 1. In the NIO case CMG 2 has 11
    // usable cores and CMG 1 only core 0; the lower of the two gives 0x100.
    UINT64      firstMpid;
  } cases[] = {
    { "the boot core alone", Pattern{ 1 }, MAPPING_IO_MODE_BIO, 0, 0x000 },
    { "CMG 0 core 12", Pattern{ 1, 1, 1, 1 }, MAPPING_IO_MODE_BIO, 1, 0x00C },
    { "CMG 1 core 11", Pattern{ 0, 0, 0, 0, 1, 0, 1, 0 }, MAPPING_IO_MODE_GIO, 1, 0x10B },
    { "NIO: the lower of CMG 2 and CMG 1", Pattern{ 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0 },
      MAPPING_IO_MODE_NIO, 1, 0x100 },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.name);
    // The node's mode in the hardware description has to agree with the mode passed to the
    // builder, so it is written before the run.
    boot.NodeType = c.mode;
    writeBootData ();
    // The call counter runs on from case to case, so only the difference belongs to this one.
    UINTN   before  = HostEmuNodeCpuOnCalls ();
    BOOLEAN correct = FALSE;
    ASSERT_EQ (run ([&] { correct = MappingTableTestPattern (c.pattern.data (), c.mode); }), 0)
      << HostEmuStopText () << HostEmuUartText ();
    EXPECT_TRUE (correct);
    EXPECT_EQ (HostEmuNodeCpuOnCalls () - before, c.cpuOnCalls);
    EXPECT_EQ (mCpuMappingTable[0].Mpid, c.firstMpid);
    EXPECT_EQ (HostEmuNodeCoresOn (), 1U) << "the started core is off again";
    // Without a started core there is no hand-shake whose final status could be checked.
    if (c.cpuOnCalls != 0) {
      EXPECT_EQ (mSecondaryCoreStatus, (UINT64)SECONDARY_CORE_STAT_BUILT);
    }
  }
}

TEST_F (MappingTest, GroupRunsEveryPatternOfEveryModeAndRestoresTheDescription)
{
  boot.NodeType = MAPPING_IO_MODE_GIO;
  writeBootData ();
  UINTN before = HostEmuNodeCpuOnCalls ();
  EXPECT_EQ (group (CpuMappingTest), (UINT32)TEST_RESULT_PASS) << HostEmuUartText ();
  // counts[0] holds the passes and counts[1] the tests run; each pattern in each of the three
  // modes counts as one test.
  EXPECT_EQ (counts[0], 3U * 65535U);
  EXPECT_EQ (counts[1], 3U * 65535U);
  std::string out = console ();
  size_t bio = out.find ("MappintTableTest[BIO:00000001] ... OK \n");
  size_t nio = out.find ("MappintTableTest[NIO:00000001] ... OK \n");
  size_t gio = out.find ("MappintTableTest[GIO:00000001] ... OK \n");
  // The modes run in the order BIO, NIO, GIO, each numbering its patterns from 1 again.
  ASSERT_NE (bio, std::string::npos);
  EXPECT_LT (bio, nio);
  EXPECT_LT (nio, gio);
  EXPECT_TRUE (has (out, "MappintTableTest[GIO:00065535] ... OK \n"));
  EXPECT_FALSE (has (out, "00065536"));
  // Printed once per built table, so the count shows that each table reached the check.
  EXPECT_EQ (countOf (out, "IsCorrectMappingTable(): for Morvel is not implemented yet\n"), 3U * 65535U);
  EXPECT_EQ (countOf (out, "... NG"), 0U);
  // Only the patterns whose primary is the boot core (core 0 of CMG 0 alone
  // in CMG 0, BIO and GIO) build without a start.
  EXPECT_GT (HostEmuNodeCpuOnCalls () - before, 3U * 65535U - 3U * 8192U);
  // The hardware description is as it was.
  EXPECT_EQ (HwdRead8 (HWD_TYPE_NODE, HWD_NODE_TYPE), MAPPING_IO_MODE_GIO);
  for (UINTN pos = 0; pos < MAPPING_CORE_COUNT; pos++) {
    // 4 is the status of a usable core; the patterns had marked cores unusable in between.
    EXPECT_EQ (HwdRead8 (HWD_TYPE_PE, pos), 4) << pos;
  }
}

TEST_F (MappingTest, ANodeWithAnUnusableCoreIsNotTested)
{
  // Position 30 is core 4 of CMG 2. One such core is enough for the group to leave out all
  // patterns and still return a pass, with both counts at 0.
  boot.CoreStatus[30] = 0x81;
  writeBootData ();
  EXPECT_EQ (group (CpuMappingTest), (UINT32)TEST_RESULT_PASS);
  EXPECT_EQ (counts[0], 0U);
  EXPECT_EQ (counts[1], 0U);
  EXPECT_FALSE (has (console (), "MappintTableTest"));
  // The skipped group must leave the core's status as it found it.
  EXPECT_EQ (HwdRead8 (HWD_TYPE_PE, 30), 0x81);
  EXPECT_EQ (HostEmuNodeCpuOnCalls (), 0U);
}

TEST_F (MappingTest, VerbosePrintsOfCoreStatusAndTable)
{
  UINT8 status[MAPPING_CORE_COUNT] = {};
  // Positions 0 and 12 are the ends of row #0, position 51 is the end of row #3.
  status[0] = status[12] = status[51] = 1;
  PrintCoreStatus (status);
  PrintMappingTable (mCpuMappingTable);
  // The whole console is compared, which works because SetUp cleared it; one more print on the way
  // would fail here.
  EXPECT_EQ (console (),
             " PrintCoreStatus() : \n"
             "    [00 01 02 03 04 05 06 07 08 09 10 11 12 ]\n"
             "  #0[ P -- -- -- -- -- -- -- -- -- -- --  P ]\n"
             "  #1[-- -- -- -- -- -- -- -- -- -- -- -- -- ]\n"
             "  #2[-- -- -- -- -- -- -- -- -- -- -- -- -- ]\n"
             "  #3[-- -- -- -- -- -- -- -- -- -- -- --  P ]\n"
             "PrintMappingTable() for Morvel not implemented yet.\n");
}

}  // namespace
