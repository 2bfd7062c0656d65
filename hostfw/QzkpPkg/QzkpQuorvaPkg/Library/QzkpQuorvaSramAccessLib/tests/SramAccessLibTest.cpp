// Shared SRAM access: layout lookups, access widths and bounds, work area.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaSramAccessLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class SramAccessLibTest : public HostFwTest {};

TEST_F (SramAccessLibTest, LayoutCopyHoldsWindowOffsets)
{
  SramLayout layout{};
  SramGetLayout (&layout);
  EXPECT_EQ (layout.LayoutWord0, 2);
  EXPECT_EQ (layout.LayoutWord1, 0);
  EXPECT_EQ (layout.WorkAreaOffset, 0x13400u);
  EXPECT_EQ (layout.WorkAreaSize, 0x2000u);
  EXPECT_EQ (layout.HwdAreaOffset, 0x70000u);
  EXPECT_EQ (layout.HwdAreaSize, 0x490000u);
  EXPECT_EQ (layout.InterLogOffset, 0x11400u);
  EXPECT_EQ (layout.InterLogSize, 0x2000u);
}

TEST_F (SramAccessLibTest, AccessesOfEachWidthReachTheWindow)
{
  SramWrite8 (0x7FFFFF, 0xA5);
  EXPECT_EQ (SramRead8 (0x7FFFFF), 0xA5);
  SramWrite16 (0x200, 0xBEEF);
  EXPECT_EQ (SramRead16 (0x200), 0xBEEF);
  EXPECT_EQ (sramValue<UINT16> (0x200), 0xBEEF);
  *(UINT64 *)sram (0x208) = 0x1122334455667788ULL;
  EXPECT_EQ (SramRead32 (0x208), 0x55667788u);
  EXPECT_EQ (SramRead64 (0x208), 0x1122334455667788ULL);
}

TEST_F (SramAccessLibTest, BufferMayEndAtTheWindowEnd)
{
  UINT8 in[16], out[16];
  for (int i = 0; i < 16; i++) in[i] = (UINT8)(i + 1);
  SramWriteBuffer (0x7FFFF0, 16, in);
  SramReadBuffer (0x7FFFF0, 16, out);
  EXPECT_EQ (0, memcmp (in, out, 16));
  SramReadBuffer (0x100, 0, out);   // nothing copied, no failure
}

struct BadAccess {
  const char *name;
  void (*access) ();
};

const BadAccess kBadAccesses[] = {
  { "Read8PastEnd", [] { SramRead8 (0x800000); } },
  { "Read16Odd", [] { SramRead16 (0x101); } },
  { "Read32TwoModFour", [] { SramRead32 (0x102); } },
  { "Read64FourModEight", [] { SramRead64 (0x104); } },
  { "Write16Odd", [] { SramWrite16 (0x103, 1); } },
  { "Buffer17AtEnd", [] { UINT8 b[17]; SramReadBuffer (0x7FFFF0, 17, b); } },
  { "BufferNull", [] { SramReadBuffer (0x100, 4, nullptr); } },
  { "LayoutNull", [] { SramGetLayout (nullptr); } },
};

class SramBadAccessTest : public SramAccessLibTest, public ::testing::WithParamInterface<BadAccess> {};

TEST_P (SramBadAccessTest, IsAFatalAssertion)
{
  EXPECT_FATAL_STOP (GetParam ().access (), "ASSERT \\[HostEmuModule\\].*QzkpQuorvaSramAccessLib.c");
}

INSTANTIATE_TEST_SUITE_P (Table, SramBadAccessTest, ::testing::ValuesIn (kBadAccesses),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST_F (SramAccessLibTest, WorkBaseIsThePhysicalAddressOfTheWorkArea)
{
  EXPECT_EQ (GetNsSramWorkBase (), 0x11013400u);
}

TEST_F (SramAccessLibTest, WorkBaseStopsOnAZeroWorkAreaOffset)
{
  // A header with no work area: the raw value 0 is caught, not only a value
  // that wraps to 0 after the header offset is added.
  boot.WorkAreaOffset = 0;
  writeBootData ();
  EXPECT_DEAD_LOOP (GetNsSramWorkBase (), "ERROR: GetNsSramWorkBase Failed");
  boot.WorkAreaOffset = 0xFFFF0000u;
  writeBootData ();
  EXPECT_DEAD_LOOP (GetNsSramWorkBase (), "ERROR: GetNsSramWorkBase Failed");
  boot.WorkAreaOffset = 0x7F0000u;   // 0x800000 after the header offset: outside
  writeBootData ();
  EXPECT_DEAD_LOOP (GetNsSramWorkBase (), "ERROR: GetNsSramWorkBase Failed");
}

TEST_F (SramAccessLibTest, WorkBaseReadsTheHeaderAnewEachCall)
{
  EXPECT_EQ (GetNsSramWorkBase (), 0x11013400u);
  *(UINT32 *)sram (0x10010) = 0x5000;
  EXPECT_EQ (GetNsSramWorkBase (), 0x11015000u);
}

}  // namespace
