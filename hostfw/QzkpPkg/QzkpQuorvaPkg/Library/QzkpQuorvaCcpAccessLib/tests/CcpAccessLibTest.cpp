// Control block: location, widths, bounds and the cached block offset.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaCcpAccessLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class CcpAccessLibTest : public HostFwTest {};

TEST_F (CcpAccessLibTest, BlockLiesBehindTheHardwareDescriptionArea)
{
  EXPECT_EQ (GetCcpOffset (), 0x70000u + 0x4800u);
  HostEmuSpSetCcp32 (&boot, 0x34, 0x80000040);
  writeBootData ();
  EXPECT_EQ (CcpRead32 (0x34), 0x80000040u);
  EXPECT_EQ (sramValue<UINT32> (0x74834), 0x80000040u);
}

TEST_F (CcpAccessLibTest, OffsetIsComputedOncePerModule)
{
  boot.Ccp[0x3FF] = 0x11;
  writeBootData ();
  EXPECT_EQ (CcpRead8 (0x3FF), 0x11);
  // The header changes afterwards: the module keeps its first offset.
  *(UINT32 *)sram (0x10028) = 0x90000;
  EXPECT_EQ (CcpRead8 (0x3FF), 0x11);
  hostfw::test::loadModule ();
  EXPECT_EQ (CcpRead8 (0x3FF), 0x00);
}

TEST_F (CcpAccessLibTest, SwitchesReadTheirBits)
{
  EXPECT_FALSE (CcpFlagByte1Bit1 ());
  EXPECT_FALSE (CcpFlagByte15Bit0 ());
  EXPECT_FALSE (CcpFlagByte58Bit0 ());
  boot.Ccp[1] = 0x02;
  boot.Ccp[15] = 0x01;
  boot.Ccp[58] = 0x01;
  HostEmuSpSetCcp16 (&boot, 0x380, 0x0A);
  writeBootData ();
  EXPECT_TRUE (CcpFlagByte1Bit1 ());
  EXPECT_TRUE (CcpFlagByte15Bit0 ());
  EXPECT_TRUE (CcpFlagByte58Bit0 ());
  EXPECT_EQ (CcpRead16 (0x380), 0x0A);
}

TEST_F (CcpAccessLibTest, OutOfRangeAndMisalignedReadsAreFatal)
{
  // Each stop leaves its panic log in the window: fresh boot data between.
  EXPECT_FATAL_STOP (CcpRead8 (0x400), "QzkpQuorvaCcpAccessLib.c.*Offset < ");
  writeBootData ();
  EXPECT_FATAL_STOP (CcpRead16 (0x381), "QzkpQuorvaCcpAccessLib.c.*\\(Offset & 1\\) == 0");
  writeBootData ();
  EXPECT_FATAL_STOP (CcpRead32 (0x36), "QzkpQuorvaCcpAccessLib.c.*\\(Offset & 3\\) == 0");
}

}  // namespace
