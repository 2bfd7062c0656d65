// A simulated node for the multi-core tests of the test application: the
// boot core is the test's thread (core 0 of CMG 0), the other cores start on
// threads of their own when the EL3 firmware's CPU_ON starts them. Tests run
// the firmware with HostEmuRun, so a stop of the node (an assertion, a
// SYSTEM_OFF, also one on a started core) comes back as its exit code.
#pragma once

#include "HostFwTest.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <Library/ArmPlatformLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "QzkpQuorvaUefiTest.h"
#include "QzkpQuorvaUefiTestMapping.h"
#include "QzkpQuorvaUefiTestPsci.h"
#include "QzkpQuorvaUefiTestPsciLib.h"
}

namespace hostfw::test {

inline size_t countOf (const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find (what); at != std::string::npos; at = text.find (what, at + 1)) {
    n++;
  }

  return n;
}

inline bool has (const std::string &text, const std::string &what) { return text.find (what) != std::string::npos; }

class PsciNodeTest : public HostFwTest {
protected:
  void SetUp () override
  {
    HostFwTest::SetUp ();
    HostEmuConsoleClear ();
  }

  /// Marks every core but the listed ones (affinity values) not usable.
  void onlyCores (const std::set<UINT32> &usable)
  {
    for (UINT32 p = 0; p < HOST_EMU_SP_CORES; p++) {
      UINT32 affinity = ((p / 13) << 8) | (p % 13);
      boot.CoreStatus[p] = usable.count (affinity) ? 4 : 0x81;
    }

    writeBootData ();
  }

  /// Runs Body on the node; the stop's exit code (0 when it returned).
  static int run (const std::function<void ()> &body)
  {
    static const std::function<void ()> *current;
    current = &body;
    return HostEmuRun ([] (VOID *) { (*current) (); }, nullptr);
  }

  /// Runs a menu group; its result, counts in counts.
  UINT32 group (UINT32 (EFIAPI *callback)(UEFI_TEST_CONTEXT *, UINT64 *), int expectedStop = 0)
  {
    UEFI_TEST_CONTEXT context = { gImageHandle, TEST_GROUP_NODE, 0 };
    UINT32            result  = 0;
    EXPECT_EQ (run ([&] { result = callback (&context, counts); }), expectedStop)
      << HostEmuStopText () << "\n" << HostEmuUartText ();
    return result;
  }

  /// Sets up the harness (contexts, expected answers) on the node.
  void setUpHarness ()
  {
    ASSERT_EQ (run ([] { SetupTestEnv (); InitExpectedState (); }), 0) << HostEmuStopText ();
  }

  static std::string console () { return HostEmuConsoleText (); }

  UINT64 counts[2] = { 0, 0 };
};

}  // namespace hostfw::test
