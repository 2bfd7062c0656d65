// Hardware description tables: lookups, bounds, alignment, and headers
// from the service processor that do not fit the area.
#include "HostFwTest.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
}

using hostfw::test::HostFwTest;

namespace {

// Drives the hardware description library against an emulated SRAM and checks sizes, reads of each
// width, writes and refusals. A test that needs other tables edits `boot` and calls writeBootData
// before it asks the library anything. In `HwdTable`, element 0 of a row is the table's offset in
// the area and element 1 its size; a refused table reports size 0. Reads that must stop the
// firmware are rows of one parameterized test, each matched against the assertion text it prints.
class HwdAccessLibTest : public HostFwTest {};

TEST_F (HwdAccessLibTest, TablesAreFoundThroughTheHeader)
{
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_HEADER), 128u);
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_NODE), 256u);
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_INTERCONNECT), 128u);
  EXPECT_EQ (HwdRead8 (HWD_TYPE_NODE, HWD_NODE_NUMBER), 5);
  EXPECT_EQ (HwdRead8 (HWD_TYPE_NODE, HWD_NODE_TYPE), 1);
  EXPECT_EQ (HwdRead16 (HWD_TYPE_HEADER, 0), 2);
  EXPECT_EQ (HwdRead32 (HWD_TYPE_HEADER, 0x10), 0x80u);
  EXPECT_EQ (HwdRead64 (HWD_TYPE_MEMORY, HWD_MEM_CMG_SIZE (1)), 8ULL << 30);
  // Seven zeroed bytes for a six-byte read: the last one stays 0 and ends the string for the
  // comparison.
  char oem[7] = {};
  HwdReadBuffer (HWD_TYPE_NODE, 194, 6, oem);
  EXPECT_STREQ (oem, "QZKPQV");
}

TEST_F (HwdAccessLibTest, ReadsEndingAtTheTableEndAreAccepted)
{
  // Offset 255 is the last byte of the 256-byte table. The wider reads below also end exactly
  // there: 252 + 4 and 248 + 8 are both 256.
  EXPECT_EQ (HwdRead8 (HWD_TYPE_NODE, 255), 0);
  UINT8 buf[0x80];
  HwdReadBuffer (HWD_TYPE_NODE, 0x80, 0x40, buf);
  HwdReadBuffer (HWD_TYPE_NODE, 0x80, 0x80, buf);   // ends exactly at the end
  EXPECT_EQ (HwdRead32 (HWD_TYPE_NODE, 252), 0u);
  EXPECT_EQ (HwdRead64 (HWD_TYPE_NODE, 248), 0u);
}

TEST_F (HwdAccessLibTest, WriteReachesTheTable)
{
  HwdWrite8 (HWD_TYPE_PE, 3, 7);
  EXPECT_EQ (HwdRead8 (HWD_TYPE_PE, 3), 7);
  // Looks at the SRAM directly, so a value that lived only inside the library would not pass.
  EXPECT_EQ (*sram (hwdArea () + 0x180 + 3), 7);
}

// One bad access and the text its assertion must print. The lambdas capture nothing, so they
// convert to a plain function pointer; `name` becomes part of the test name and may hold only
// letters, digits and underscores.
struct BadRead {
  const char *name;
  void (*read) ();
  const char *regex;
};

// Each row breaks one bound: 0x80 + 0x81 is one byte past 0x100, and 254 + 4 is two past 256.
// Offset 254 is also not a multiple of 4, so that row passes only while the size check runs before
// the alignment check.
const BadRead kBadReads[] = {
  { "Read8AtSize", [] { HwdRead8 (HWD_TYPE_NODE, 256); }, "Offset < mDescInfo" },
  { "Type9", [] { HwdRead8 (9, 0); }, "Type < 9" },
  { "BufferPastEnd", [] { UINT8 b[0x81]; HwdReadBuffer (HWD_TYPE_NODE, 0x80, 0x81, b); }, "Length <= " },
  { "Read32Unaligned", [] { HwdRead32 (HWD_TYPE_NODE, 2); }, "Offset & " },
  { "Read32Straddling", [] { HwdRead32 (HWD_TYPE_NODE, 254); }, "Width <= " },
  // 4-aligned table offset whose window offset is 4 modulo 8: refused with
  // the table check, not deep in the window library.
  { "Read64WindowUnaligned", [] { HwdRead64 (HWD_TYPE_NODE, 4); }, "QzkpQuorvaHwdAccessLib.c.*WindowOffset & 7" },
  { "MissingTable", [] { HwdRead8 (HWD_TYPE_SMMU, 0); }, "Offset < mDescInfo" },
};

class HwdBadReadTest : public HwdAccessLibTest, public ::testing::WithParamInterface<BadRead> {};

TEST_P (HwdBadReadTest, IsAFatalAssertion)
{
  // The row's function takes no arguments, so its table is emptied here. With size 0, even offset
  // 0 fails the bounds check.
  if (std::string (GetParam ().name) == "MissingTable") {
    boot.HwdTable[HWD_TYPE_SMMU][1] = 0;
    writeBootData ();
  }

  EXPECT_FATAL_STOP (GetParam ().read (), GetParam ().regex);
}

INSTANTIATE_TEST_SUITE_P (Table, HwdBadReadTest, ::testing::ValuesIn (kBadReads),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST_F (HwdAccessLibTest, TablesOutsideTheAreaAreRefusedAtStart)
{
  // 0x48FF80 + 0x100 is 0x490080, 0x80 bytes too far.
  boot.HwdTable[HWD_TYPE_PCI][0] = 0x48FF80;         // ends past the area's 0x490000 bytes
  boot.HwdTable[HWD_TYPE_PCI][1] = 0x100;
  // The 32-bit sum of 0xFFFFFFF0 and 0x20 is 0x10, which would look like an end well inside the
  // area.
  boot.HwdTable[HWD_TYPE_SMMU][0] = 0xFFFFFFF0;      // wraps in 32 bits
  boot.HwdTable[HWD_TYPE_SMMU][1] = 0x20;
  writeBootData ();
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_PCI), 0u);
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_SMMU), 0u);
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_NODE), 256u);
  EXPECT_NE (uart ().find ("HWD type 7 (0x48ff80+0x100) lies outside its area or is unaligned, ignored"), std::string::npos);
}

TEST_F (HwdAccessLibTest, UnalignedAreaOrTableIsRefused)
{
  boot.HwdTable[HWD_TYPE_GIC][0] = 0x2384;   // 4 modulo 8
  writeBootData ();
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_GIC), 0u);
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_NODE), 256u);
  // A misaligned area (the control block in it is read once, before).
  GetDebugPrintErrorLevel ();
  *(UINT32 *)sram (0x10028) = 0x60002;
  // The constructor runs again by hand to pick up the changed offset. The stored 0x60002 counts
  // from 0x10000, hence 0x70002 in the message.
  QzkpQuorvaHwdAccessLibConstructor (gImageHandle, gST);
  for (UINT32 t = 0; t < HWD_TYPE_MAX; t++) EXPECT_EQ (HwdGetTableSize (t), 0u) << t;
  EXPECT_NE (uart ().find ("hardware description area 0x70002+0x490000 is unusable"), std::string::npos);
}

TEST_F (HwdAccessLibTest, AreaPastTheWindowEndIsCut)
{
  boot.HwdAreaOffset = 0x7F0000 - 0x10000;   // area starts 64 KiB before the window end
  // The table would end 0x10180 bytes into the area, but only 0x10000 bytes of it lie inside the
  // window. The node table ends below that limit and stays usable.
  boot.HwdTable[HWD_TYPE_PE][1] = 0x10000;   // 0x180 + 0x10000 passes the window end
  writeBootData ();
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_PE), 0u);
  EXPECT_EQ (HwdGetTableSize (HWD_TYPE_NODE), 256u);
}

TEST_F (HwdAccessLibTest, JobMemoryIsReadButNeverEnabled)
{
  boot.JobMemoryMb = 2048;
  writeBootData ();
  // 2048 MiB is 0x80000000 bytes. A size alone does not enable job memory, and the memory library
  // asks for the enabled state before it uses the size.
  EXPECT_EQ (HwdGetJobMemorySize (), 0x80000000ULL);
  EXPECT_TRUE (HwdIsStandardCpuNumbering ());
  EXPECT_FALSE (HwdIsJobMemoryEnabled ());
}

}  // namespace
