// Global variable area: the HOB lookup, its cache and the repeated search.
#include "HostFwTest.h"

extern "C" {
#include <Library/QzkpQuorvaGlobalVariableLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class GlobalVariableLibTest : public HostFwTest {};

TEST_F (GlobalVariableLibTest, NoHobGivesNullAndSearchesAgainLater)
{
  HostEmuHobReset ();
  hostfw::test::loadModule ();
  UINT64 base = 1;
  EXPECT_EQ (GetGlobalVariableBase (&base), EFI_NOT_FOUND);
  EXPECT_EQ (base, 0u);
  EXPECT_EQ (GetGlobalVariablePointer (0), nullptr);
  UINT64 addr = 0x80001000;
  HostEmuAddGuidHob (&gQzkpQuorvaGlobalVariableHobGuid, &addr, sizeof addr);
  EXPECT_EQ (GetGlobalVariablePointer (0), (void *)0x80001000);
  EXPECT_EQ (GetGlobalVariablePointer (8), (void *)0x80001008);
}

TEST_F (GlobalVariableLibTest, AddressIsCachedOnceFound)
{
  EXPECT_EQ (GetGlobalVariablePointer (0), (void *)HOST_EMU_GLOBAL_VARIABLE_BASE);
  HostEmuHobReset ();
  EXPECT_EQ (GetGlobalVariablePointer (4), (void *)(HOST_EMU_GLOBAL_VARIABLE_BASE + 4));
}

TEST_F (GlobalVariableLibTest, HobHoldingZeroIsFatal)
{
  HostEmuHobReset ();
  hostfw::test::loadModule ();
  UINT64 zero = 0;
  HostEmuAddGuidHob (&gQzkpQuorvaGlobalVariableHobGuid, &zero, sizeof zero);
  UINT64 base;
  EXPECT_FATAL_STOP (GetGlobalVariableBase (&base), "mGlobalVariableBase != 0");
}

}  // namespace
