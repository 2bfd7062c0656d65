// Core numbering: position from MPIDR, primary core test.
#include <gtest/gtest.h>

extern "C" {
#include <Library/ArmPlatformLib.h>
}

namespace {

TEST (ArmPlatformLibTest, CorePositionCountsCmgByCmg)
{
  const struct {
    UINTN mpidr, position;
  } cases[] = { { 0x0000, 0 }, { 0x0100, 13 }, { 0x030C, 51 }, { 0x000F, 15 }, { 0x81000201, 27 }, { 0x0001000C, 12 } };
  for (const auto &c : cases) {
    EXPECT_EQ (GetCorePosition (c.mpidr), c.position) << std::hex << c.mpidr;
  }
}

TEST (ArmPlatformLibTest, PrimaryCoreComparesMaskedMpidr)
{
  EXPECT_EQ (GetPrimaryCoreMpId (), 0u);
  EXPECT_EQ (IsPrimaryCore (0x80000000), 1u);   // multiprocessor bit masked away
  EXPECT_EQ (IsPrimaryCore (0x0001), 0u);
  EXPECT_EQ (IsPrimaryCore (0x0400), 1u);       // bit 10 is outside the mask
  SetPrimaryCoreMpId (0xABCD0102);
  EXPECT_EQ (GetPrimaryCoreMpId (), 0x0102u);
  EXPECT_EQ (IsPrimaryCore (0x80000102), 1u);
  EXPECT_EQ (IsPrimaryCore (0x0000), 0u);
  SetPrimaryCoreMpId (0);
}

}  // namespace
