// Memory lists per CMG from the memory description and the CMG windows.
#include "HostFwTest.h"

#include <vector>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
}

using hostfw::test::HostFwTest;

namespace {

// Builds lists from edited boot data and compares them with expected ranges, whose `last` address
// is inclusive. The fixture copies each linked list into a vector, so a result outlives the next
// GetMemoryInfo, which reuses the same entries. Expected lists run by ascending CMG and, within
// one, from the highest range down. The remaining tests cover descriptions that must stop the
// firmware, a damaged entry and the merging of adjacent ranges.
struct Range {
  UINT64 cmg, first, last;
  bool system;
  bool operator== (const Range &o) const { return cmg == o.cmg && first == o.first && last == o.last && system == o.system; }
};

// Lets a failed comparison print readable ranges instead of raw bytes.
std::ostream &operator<< (std::ostream &os, const Range &r)
{
  return os << "CMG" << r.cmg << (r.system ? " SYS " : " JOB ") << std::hex << r.first << "-" << r.last;
}

class MemoryLibTest : public HostFwTest {
protected:
  std::vector<Range> list (MEMORY_INFO_ENTRY *head)
  {
    std::vector<Range> out;
    for (LIST_ENTRY *l = GetFirstNode (&head->Link); !IsNull (&head->Link, l); l = GetNextNode (&head->Link, l)) {
      MEMORY_INFO_ENTRY *e = MEMORY_INFO_FROM_LINK (l);
      out.push_back ({ e->CmgNum, e->MemBase, e->MemBase + e->MemSize - 1, e->IsSystem != 0 });
    }
    return out;
  }
  // Leaves CMG 0 as the only available one. It writes the boot data itself, so other fields of
  // `boot` must be set before the call.
  void onlyCmg0 (UINT64 size)
  {
    memset (boot.CmgStatus, 0, sizeof boot.CmgStatus);
    boot.CmgStatus[0] = 4;
    boot.CmgSize[0] = size;
    writeBootData ();
  }
};

TEST_F (MemoryLibTest, NoAvailableCmgGivesAnEmptyList)
{
  // Availability is an exact match with one status value, 4 in onlyCmg0; the nonzero 3 does not
  // count.
  memset (boot.CmgStatus, 3, sizeof boot.CmgStatus);
  writeBootData ();
  EXPECT_TRUE (IsListEmpty (&GetMemoryInfo ()->Link));
}

TEST_F (MemoryLibTest, SmallCmgFitsItsFirstWindow)
{
  onlyCmg0 (1ULL << 30);
  EXPECT_EQ (list (GetMemoryInfo ()), (std::vector<Range>{ { 0, 0x80000000, 0xBFFFFFFF, true } }));
}

TEST_F (MemoryLibTest, FourGibFillsTheFirstTwoWindows)
{
  onlyCmg0 (4ULL << 30);
  // Two entries, because a gap separates the windows: the first ends at 0x100000000 and the second
  // starts at 0x8000000000.
  EXPECT_EQ (list (GetMemoryInfo ()), (std::vector<Range>{ { 0, 0x8000000000, 0x807FFFFFFF, true },
                                                          { 0, 0x80000000, 0xFFFFFFFF, true } }));
}

TEST_F (MemoryLibTest, FullNodeListsEveryWindowPartHighestFirst)
{
  boot.CmgStatus[2] = 0;   // CMG 2 absent
  // 2 GiB from 0x9800000000 ends at 0x987FFFFFFF, only part of CMG 3's window.
  boot.CmgSize[3] = 2ULL << 30;
  HostEmuSpSetCcp32 (&boot, 0x34, 0x80000040);   // information level: the dump
  writeBootData ();
  EXPECT_EQ (list (GetMemoryInfo ()), (std::vector<Range>{
                                          { 0, 0x8100000000, 0x81FFFFFFFF, true },
                                          { 0, 0x8000000000, 0x807FFFFFFF, true },
                                          { 0, 0x80000000, 0xFFFFFFFF, true },
                                          { 1, 0x8800000000, 0x89FFFFFFFF, true },
                                          { 3, 0x9800000000, 0x987FFFFFFF, true },
                                        }));
  std::string out = uart ();
  EXPECT_NE (out.find (" [00] CMG#0: SYS: 0x0000008100000000-0x00000081FFFFFFFF\n"), std::string::npos) << out;
}

TEST_F (MemoryLibTest, JobMemorySizeDoesNotTakeMemoryInThisSystem)
{
  boot.JobMemoryMb = 1024;
  // Bit 31 puts the word in use, and the shift turns the address into 64 KiB page number 0x818000.
  boot.ReservedPage[0] = 0x80000000u | (UINT32)(0x8180000000ULL >> 16);
  onlyCmg0 (8ULL << 30);
  for (const Range &r : list (GetMemoryInfo ())) EXPECT_TRUE (r.system) << r;
}

TEST_F (MemoryLibTest, RepeatedListsNeverExhaustThePool)
{
  std::vector<Range> first = list (GetMemoryInfo ());
  // 300 calls exceed the 256 pool entries even if each used up only one, so this fails unless
  // entries are reused.
  for (int i = 0; i < 300; i++) {
    ASSERT_EQ (list (GetMemoryInfo ()), first) << "call " << i;
  }
}

TEST_F (MemoryLibTest, CmgLargerThanItsWindowsIsFatal)
{
  // The windows of CMG 1 hold 8 GiB. GetCmgMemoryEnd runs out of rows and reaches its ASSERT (0),
  // whose printed expression is the 0 in the pattern.
  boot.CmgSize[1] = 16ULL << 30;
  writeBootData ();
  EXPECT_FATAL_STOP (GetMemoryInfo (), "QzkpQuorvaMemoryLib.c\\([0-9]+\\): 0\n");
}

TEST_F (MemoryLibTest, AvailableCmgWithoutSizeIsFatal)
{
  boot.CmgSize[2] = 0;
  writeBootData ();
  EXPECT_FATAL_STOP (GetMemoryInfo (), "Size != 0");
}

TEST_F (MemoryLibTest, BadSignatureIsCaughtWhileWalking)
{
  MEMORY_INFO_ENTRY *head = GetMemoryInfo ();
  MEMORY_INFO_ENTRY *e = MEMORY_INFO_FROM_LINK (GetFirstNode (&head->Link));
  // MEMORY_INFO_FROM_LINK checks the signature when it turns a link into its entry, so the walk
  // stops at the first damaged one.
  e->Signature = 0;
  EXPECT_FATAL_STOP (list (head), "CR has Bad Signature");
}

TEST_F (MemoryLibTest, ContiguousRangesFoldDownwards)
{
  MEMORY_INFO_ENTRY *head = GetMemoryInfo ();
  MEMORY_INFO_ENTRY *a = CreateAndInsertMemoryInfoEntry (head, nullptr, 2, 0x9000100000, 0x100000, TRUE);
  // 0x9000000000 + 0x100000 is exactly the base of `a`, so `a` grows downwards and is returned.
  MEMORY_INFO_ENTRY *b = CreateAndInsertMemoryInfoEntry (head, a, 2, 0x9000000000, 0x100000, TRUE);
  EXPECT_EQ (a, b);
  EXPECT_EQ (a->MemBase, 0x9000000000u);
  EXPECT_EQ (a->MemSize, 0x200000u);
  // This range adjoins `a` as well and names the same CMG; only its kind differs, which is enough
  // to require a new entry.
  MEMORY_INFO_ENTRY *c = CreateAndInsertMemoryInfoEntry (head, a, 2, 0x8FFFF00000, 0x100000, FALSE);
  EXPECT_NE (c, a);
}

}  // namespace
