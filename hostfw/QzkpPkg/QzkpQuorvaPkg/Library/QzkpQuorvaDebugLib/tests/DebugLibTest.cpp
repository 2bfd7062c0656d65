// Debug output: the print mask from the control block, the 255-character
// cut, and assertions that end in the panic log and the fatal stop.
#include "HostFwTest.h"

extern "C" {
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class DebugLibTest : public HostFwTest {
protected:
  std::string printAll ()
  {
    HostEmuUartClear ();
    DEBUG ((DEBUG_ERROR, "E;"));
    DEBUG ((DEBUG_INFO, "I;"));
    DEBUG ((DEBUG_VERBOSE, "V;"));
    return uart ();
  }
};

struct MaskCase {
  UINT32 word52;
  const char *printed;
};

class DebugMaskTest : public DebugLibTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P (DebugMaskTest, ControlBlockWordChoosesTheLevels)
{
  HostEmuSpSetCcp32 (&boot, CCP_OFFSET_DEBUG_PRINT_LEVEL, GetParam ().word52);
  writeBootData ();
  EXPECT_EQ (printAll (), GetParam ().printed);
  EXPECT_EQ (GetDebugPrintErrorLevel (), GetParam ().word52 ^ 0x80000000u);
}

INSTANTIATE_TEST_SUITE_P (Table, DebugMaskTest,
                          ::testing::Values (MaskCase{ 0x00000000, "E;" }, MaskCase{ 0x80000040, "I;" },
                                             MaskCase{ 0x80400040, "I;V;" }, MaskCase{ 0x00400000, "E;V;" },
                                             MaskCase{ 0x80000000, "" }));

TEST_F (DebugLibTest, MaskIsReadOnceAndCached)
{
  EXPECT_EQ (printAll (), "E;");
  *(UINT32 *)sram (0x70000 + 0x4800 + 0x34) = 0x80000040;
  EXPECT_EQ (printAll (), "E;");
}

TEST_F (DebugLibTest, LongTextIsCutAt255Characters)
{
  std::string longText (300, 'x');
  DEBUG ((DEBUG_ERROR, "%a", longText.c_str ()));
  EXPECT_EQ (uart (), std::string (255, 'x'));
}

TEST_F (DebugLibTest, AssertionPrintsOneLineWithTheModuleNameAndStops)
{
  EXPECT_FATAL_STOP (ASSERT (1 == 2),
                     "^ASSERT \\[HostEmuModule\\] .*DebugLibTest.cpp\\([0-9]+\\): 1 == 2\nUEFI Error detected\n"
                     "(.|\n)*fatal stop 0x3130000000000001 ");
}

TEST_F (DebugLibTest, AssertEfiErrorPrintsTheStatusFirst)
{
  EFI_STATUS Status = EFI_NOT_FOUND;
  EXPECT_FATAL_STOP (ASSERT_EFI_ERROR (Status), "ASSERT_EFI_ERROR \\(Status = Not Found\\)\nASSERT .*!EFI_ERROR \\(Status\\)");
}

TEST_F (DebugLibTest, MisplacedControlBlockStopsWithoutLooping)
{
  // A hardware description area at an odd offset puts the print level word
  // on an unaligned address: the read asserts once and the node stops.
  boot.HwdAreaOffset = 0x60002;
  HostEmuSpWriteBootData (&boot);
  // The hardware description library reports the area at load: that print
  // reads the level word.
  EXPECT_FATAL_STOP (hostfw::test::loadModule (), "^ASSERT \\[HostEmuModule\\] .*QzkpQuorvaSramAccessLib.c\\([0-9]+\\): \\(Offset & 3\\) == 0\n"
                                                 "UEFI Error detected\n(.|\n)*fatal stop 0x3130000000000001");
}

TEST_F (DebugLibTest, EnabledQueriesFollowThePropertyMask)
{
  EXPECT_TRUE (DebugAssertEnabled ());
  EXPECT_TRUE (DebugPrintEnabled ());
  EXPECT_TRUE (DebugCodeEnabled ());
  EXPECT_TRUE (DebugPrintLevelEnabled (DEBUG_VERBOSE));
}

}  // namespace
