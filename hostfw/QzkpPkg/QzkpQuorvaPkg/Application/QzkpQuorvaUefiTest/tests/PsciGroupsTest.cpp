// The PSCI and EL3 firmware groups of the test application on the simulated
// node: the function test list on a healthy node and under the EL3
// firmware's faults, the concurrent CPU_ON, the running test's statistics,
// the system calls and the watchdog test.
#include "PsciTestNode.h"

#include <regex>

using hostfw::test::countOf;
using hostfw::test::has;
using hostfw::test::PsciNodeTest;

namespace {

// The groups run through group (), which also checks the exit code of the node's stop: 0 when the
// callback returns, a HOST_EMU_EXIT_ code when the test is meant to end the node. Findings are
// then read from the console text, from counts (passes, then tests run) and from
// gPsciTestErrorCount. That counter goes on adding up, so each test that looks at it sets it to 0
// first.
class PsciGroupsTest : public PsciNodeTest {};

TEST_F (PsciGroupsTest, FunctionTestsPassOnAHealthyNode)
{
  EXPECT_EQ (group (El3fwPsciFunctionTest), (UINT32)TEST_RESULT_PASS) << console ().substr (0, 4000);
  EXPECT_EQ (counts[0], 6U);
  EXPECT_EQ (counts[1], 6U);
  std::string out = console ();
  // The streamed text is evaluated only after a failure, when ERROR is known to be in the output;
  // it shows up to 2000 characters before the first one.
  EXPECT_FALSE (has (out, "ERROR")) << out.substr (out.find ("ERROR") - std::min<size_t> (out.find ("ERROR"), 2000), 4000);
  for (const char *name : { "ArmArchCallTest", "PsciTestCpuOnOff", "PsciTestFeatures", "PsciTestNotSupport",
                            "PsciTestCpuSuspend", "PsciTestGenSerQue" }) {
    // The blank in front of the name and the exact ending tie the match to the result line, not to
    // other output that mentions the test.
    EXPECT_TRUE (has (out, std::string (" ") + name + " ..... OK.  \n")) << name;
  }

  EXPECT_EQ (HostEmuNodeCoresOn (), 1U) << "every other core is off again";
  // Every core answered every service query, and the power-down suspend was refused.
  EXPECT_EQ (countOf (out, "FunctionId=0x8400ff00\n"), 52U);
  // The common suspend routine reports its State=3 step once in the whole group.
  EXPECT_EQ (countOf (out, "PsciTestCpuSuspend_00_Common : State=3\n"), 1U);
}

TEST_F (PsciGroupsTest, FaultsOfTheEl3FirmwareAreFound)
{
  // This selection stays in boot, so the writeBootData in each case below brings up the same four
  // cores after HostEmuInit.
  onlyCores ({ 0x000, 0x001, 0x102, 0x20C });
  // Each case sets one fault, runs only the tests it concerns and names the lines that must and
  // must not appear. Values are printed as 32-bit numbers: 0xfffffffe is -2, 0xffffffff is -1.
  // Flags 0x80000001 break three checks at once: bits 31 to 2 give 0x20000000, bit 1 is 0 and bit
  // 0 is 1.
  struct Case {
    const char                  *name;
    std::function<void ()>      fault;
    std::function<void ()>      body;
    std::vector<std::string>    lines;
    // For the refused core: the hardware description still calls it usable, so the test must not
    // excuse the refusal by the core's status.
    std::vector<std::string>    absent;
  } cases[] = {
    { "x17 changed", [] { HostEmuNodeClobberRegister (17); }, [] { PsciTestGenSerQue (); },
      { "ERROR: PsciTestPsciCall(50): ExecContext->SmcFail == 0\n", " PsciTestGenSerQue ..... NG.  \n" }, {} },
    { "CPU_ON refused to a usable core", [] { HostEmuNodeRefuseCpuOn (0x102, TRUE); },
      [] { PsciTestCpuOnOff_001 (); PsciTestCpuOnOff_002 (); PsciTestCpuOnOff_004 (); },
      { "ERROR: PsciTestCpuOnOff(55): exp:<0x0> val:<0xfffffffe> \n",
        "ERROR: PsciTestCpuOnOff(138): exp:<0x0> val:<0xfffffffe> \n",
        "ERROR: PsciTestCpuOnOff(400): exp:<0x0> val:<0xfffffffe> \n" },
      { "HwdStatus isn't PASS" } },
    { "a wrong version", [] { HostEmuNodeSetPsciVersion (0x20001); }, [] { PsciTestCpuOnOff_001 (); },
      { "ERROR: PsciTestLib(128): (Version >> 16) == PSCI_VERSION_MAJOR\n",
        "ERROR: PsciTestLib(129): (Version & 0xFFFF) == PSCI_VERSION_MINOR\n" }, {} },
    { "wrong feature flags", [] { HostEmuNodeSetFeatureFlags (0x80000001, 1); }, [] { PsciTestFeatures (); },
      { "ERROR: PsciTestLib(280): exp:<0x0> val:<0x20000000> \n", "ERROR: PsciTestLib(281): exp:<0x1> val:<0x0> \n",
        "ERROR: PsciTestLib(282): exp:<0x0> val:<0x1> \n", "ERROR: PsciTestLib(285): exp:<0x0> val:<0x1> \n",
        " PsciTestFeatures ..... NG.  \n" }, {} },
    { "the second workaround expected by the hardware description", [] {}, [] { ArmArchCallTest (); },
      { "ERROR: ArmArchCallTest(103): exp:<0xfffffffe> val:<0xffffffff> \n" }, {} },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.name);
    HostEmuInit ();
    HostEmuConsoleClear ();
    // The case's name chooses the set-up: only a name containing "workaround" sets the feature
    // bit, so renaming that case changes what it tests.
    boot.PeFeatures = (std::string (c.name).find ("workaround") != std::string::npos) ? 1 : 0;
    writeBootData ();
    // Set after HostEmuInit and before the harness, so the harness set-up already runs on the
    // faulty node.
    c.fault ();
    setUpHarness ();
    // Cleared after the set-up so that only the errors of the body are counted.
    gPsciTestErrorCount = 0;
    // A finding is counted and printed but does not stop the node, so the body has to return
    // normally.
    ASSERT_EQ (run (c.body), 0) << HostEmuStopText ();
    std::string out = console ();
    EXPECT_GT (gPsciTestErrorCount, 0U);
    for (const std::string &l : c.lines) {
      EXPECT_TRUE (has (out, l)) << l << "\n" << out.substr (0, 3000);
    }

    for (const std::string &l : c.absent) {
      EXPECT_FALSE (has (out, l)) << l;
    }
  }

  // CPU_SUSPEND's power-down state with state type 0 is refused (-2), a
  // healthy answer.
  HostEmuInit ();
  onlyCores ({ 0x000, 0x001 });
  setUpHarness ();
  gPsciTestErrorCount = 0;
  HostEmuConsoleClear ();
  ASSERT_EQ (run ([] { PsciTestCpuSuspend_00_Common (POWER_STATE_PDOWN); }), 0) << HostEmuStopText ();
  EXPECT_EQ (gPsciTestErrorCount, 0U) << console ();
  // One line for each of the three suspend attempts on core 1, the only usable core beside the
  // boot core.
  EXPECT_EQ (countOf (console (), "Suspend Core 0x00000001, Index["), 3U);
}

TEST_F (PsciGroupsTest, ConcurrentCpuOnHasOneWinner)
{
  // Six usable cores: the five besides the boot core are each a target in turn, and the other five
  // compete to start it.
  onlyCores ({ 0x000, 0x001, 0x002, 0x103, 0x20C, 0x30A });
  setUpHarness ();
  // The cores are threads, so the order in which the calls arrive differs from round to round; the
  // checks hold for any order.
  for (int round = 0; round < 3; round++) {
    HostEmuConsoleClear ();
    gPsciTestErrorCount = 0;
    ASSERT_EQ (run ([] { PsciTestCpuOnOff_003 (); }), 0) << HostEmuStopText ();
    std::string out = console ();
    EXPECT_EQ (gPsciTestErrorCount, 0U) << out;
    // 5 targets, 3 tries each; per try 5 callers (4 at the gate and the boot core).
    EXPECT_EQ (countOf (out, "0020 : Pon TargetMpidr="), 15U);
    // 5 targets x 3 tries x 5 callers = 75 calls.
    EXPECT_EQ (countOf (out, "CPU_ON ExecMpidr="), 75U);
    EXPECT_EQ (countOf (out, " : SUCCESS\n"), 15U) << out;
    // The three answers add up to all calls, so no caller got anything else.
    EXPECT_EQ (countOf (out, " : SUCCESS\n") + countOf (out, " : ALREADY_ON\n") + countOf (out, " : ON_PENDING\n"), 75U);
    // Each try has one winner.
    size_t tries = 0;
    // Cuts the output into one block per try, each from its "Pon" line up to the next one; the
    // last block runs to the end of the text. The loop header counts the blocks.
    for (size_t at = out.find ("0020 : Pon"); at != std::string::npos; tries++) {
      // Searching from at + 1 skips the line the block begins with.
      size_t next = out.find ("0020 : Pon", at + 1);
      std::string block = out.substr (at, next == std::string::npos ? std::string::npos : next - at);
      // The totals above could hide a try with two winners and another with none; the count per
      // block can't.
      EXPECT_EQ (countOf (block, " : SUCCESS\n"), 1U) << block;
      EXPECT_EQ (countOf (block, "CPU_ON ExecMpidr="), 5U) << block;
      at = next;
    }

    EXPECT_EQ (tries, 15U);
    EXPECT_EQ (HostEmuNodeCoresOn (), 1U);
    // The gate must be shut again, or the next round's callers would not wait for each other.
    EXPECT_EQ (gStartGate, 0U);
    // Which answer a loser gets depends on how far the start has come when its call arrives, so
    // either will do.
    EXPECT_TRUE (has (out, " : ALREADY_ON\n") || has (out, " : ON_PENDING\n"));
  }
}

TEST_F (PsciGroupsTest, RunningTestStatistics)
{
  onlyCores ({ 0x000, 0x10C });
  // A fixed start value makes the absolute counter values in the expected text below repeatable.
  HostEmuSetSysReg (HostEmuSysRegCntPct, 0x1000000);
  HostEmuSetCounterStep (100000);      // one read: 1 ms of the 100 MHz counter
  EXPECT_EQ (group (El3fwPsciRunningTest), (UINT32)TEST_RESULT_PASS);
  EXPECT_EQ (counts[0], 1U);
  EXPECT_EQ (counts[1], 1U);
  std::string out = console ();
  // One line per OFF/ON cycle of the single target.
  EXPECT_EQ (countOf (out, "1010 : OFF start target=0x0000010c     index["), 100U);
  // Between the reads around CPU_OFF the target reads the counter once
  // (its call's register pattern), around CPU_ON the boot core once; the
  // whole cycle adds the affinity check's 119 calls: (2 + 119 + 3) reads of
  // 1 ms each; (later - earlier) x 1 000 000 / 100 000 000 gives 124 000.
  const char *cycle0 =
    "1014 : target=0x0000010c index[0]\n"
    "1014 : SysCnt Before OFF     : 00000000026fbca0\n"
    "1014 : SysCnt After  OFF     : 000000000272c9e0\n"
    "1014 : SysCnt Before ON      : 000000000329e4e0\n"
    "1014 : SysCnt After  ON      : 00000000032cf220\n"
    "1014 : Time ON->OFF          : 0000000000002000 [nsec]\n"
    "1014 : Time OFF->ON          : 0000000000002000 [nsec]\n"
    "1014 : Time ON->OFF->ON      : 0000000000124000 [nsec]\n";
  // 0x272c9e0 - 0x26fbca0 = 0x30d40 = 200 000 ticks, and 200 000 x 1 000 000 / 100 000 000 = 2000.
  // From the first to the last value it is 12 400 000 ticks, hence 124 000. Time moves only with
  // counter reads, so one more read within a cycle changes these numbers.
  EXPECT_TRUE (has (out, cycle0)) << out.substr (out.find ("1014 :"), 600);
  const char *summary =
    "1015 : target=0x0000010c(test count=100)\n"
    "1015 : Max Time ON->OFF      : 0000000000002000 [nsec]\n"
    "1015 : Min Time ON->OFF      : 0000000000002000 [nsec]\n"
    "1015 : Ave Time ON->OFF      : 0000000000002000 [nsec]\n"
    "1015 : Max Time OFF->ON      : 0000000000002000 [nsec]\n"
    "1015 : Min Time OFF->ON      : 0000000000002000 [nsec]\n"
    "1015 : Ave Time OFF->ON      : 0000000000002000 [nsec]\n"
    "1015 : Max Time ON->OFF->ON  : 0000000000124000 [nsec]\n"
    "1015 : Min Time ON->OFF->ON  : 0000000000124000 [nsec]\n"
    "1015 : Ave Time ON->OFF->ON  : 0000000000124000 [nsec]\n";
  // All cycles take the same simulated time, so maximum, minimum and average agree. The rulers of
  // 91 dashes must enclose the summary directly.
  EXPECT_TRUE (has (out, std::string (91, '-') + "\n" + summary + std::string (91, '-') + "\n"))
    << out.substr (out.find ("1015 :"), 1000);
  EXPECT_TRUE (has (out, "1021 : PostRunning OFF completed target=0x0000010c\n"));
  EXPECT_EQ (HostEmuNodeCoresOn (), 1U);
}

// Each callback runs twice: once with a working call, which ends the node with its exit code, and
// once with a forced return, which the test has to report as its own failure.
TEST_F (PsciGroupsTest, SystemCallsEndTheNode)
{
  onlyCores ({ 0x000, 0x001, 0x20C });
  struct Case {
    UINT32 (EFIAPI *callback)(UEFI_TEST_CONTEXT *, UINT64 *);
    UINT32       fid;
    int          exitCode;
    const char   *request;
    // True when the call is made by another core, which is started first; with these usable cores
    // that is 0x20C.
    bool         other;
  } cases[] = {
    { El3fwPsciTestSystemReset, 0x84000009, HOST_EMU_EXIT_SYSTEM_RESET, "***** Request PSCI_SYSTEM_RESET\n", false },
    { El3fwPsciTestSystemResetOther, 0x84000009, HOST_EMU_EXIT_SYSTEM_RESET, "***** Request PSCI_SYSTEM_RESET\n", true },
    { El3fwPsciTestSystemOff, 0x84000008, HOST_EMU_EXIT_SYSTEM_OFF, "***** Request PSCI_SYSTEM_OFF\n", false },
    { El3fwPsciTestSystemOffOther, 0x84000008, HOST_EMU_EXIT_SYSTEM_OFF, "***** Request PSCI_SYSTEM_OFF\n", true },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.request);
    for (bool returns : { false, true }) {
      HostEmuInit ();
      writeBootData ();
      HostEmuConsoleClear ();
      if (returns) {
        // Replaces the system call's effect by the answer -3, so control comes back to the test.
        HostEmuForceSmcResult (c.fid, TRUE, -3);
      }

      // When the node stops, the callback never returns, so result and counts say something only
      // in the returning case.
      UINT32 result = group (c.callback, returns ? 0 : c.exitCode);
      std::string out = console ();
      EXPECT_TRUE (has (out, "***** SetupTestEnv() done.\n"));
      EXPECT_TRUE (has (out, c.request)) << out;
      // Compared with c.other, this asks for the line in the OtherCore variants and for its
      // absence in the others.
      EXPECT_EQ (has (out, "***** Target PE (mpidr=0x20c) PON success\n"), c.other) << out;
      if (returns) {
        EXPECT_EQ (result, (UINT32)TEST_RESULT_FAIL);
        EXPECT_EQ (counts[0], 0U);
        EXPECT_EQ (counts[1], 1U);
        // The answer -3 is printed sign-extended to 64 bits.
        EXPECT_TRUE (has (out, "***** If this messages printed, test was failed. smc_return=0xfffffffffffffffd\n")) << out;
      } else {
        EXPECT_FALSE (has (out, "If this messages printed"));
        if (c.other) {
          // The stop has to come from the started core, not from the boot core on its behalf.
          EXPECT_TRUE (has (HostEmuStopText (), "core 0x20c")) << HostEmuStopText ();
        }
      }
    }
  }

  // No other usable core: nothing to test, a pass.
  HostEmuInit ();
  onlyCores ({ 0x000 });
  HostEmuConsoleClear ();
  EXPECT_EQ (group (El3fwPsciTestSystemOffOther), (UINT32)TEST_RESULT_PASS);
  // Unlike a skipped mapping test, this one counts as one test passed.
  EXPECT_EQ (counts[0], 1U);
  EXPECT_TRUE (has (console (), "***** Target PE not found\n"));
}

TEST_F (PsciGroupsTest, WatchdogInterruptOfAnOffCoreIsTheEl3FirmwaresMatter)
{
  onlyCores ({ 0x000, 0x001 });
  // The boot core goes off with the watchdog armed, so the EL3 exit code is the expected end and
  // the callback doesn't return.
  group (El3fwPsciTestCpuOffWatchdog, HOST_EMU_EXIT_EL3_WATCHDOG);
  std::string out = console ();
  // The three lines have to follow each other directly: the timer is set before CPU_OFF begins.
  // The spelling is that of the application's output.
  EXPECT_TRUE (has (out, "Set Wachdog Timer : 60 sec\nSet Wachdog Timer done.\nCpuOff Start : MyMpidr=0x0\n")) << out;
  // Bit 0 of the timer's control register is its enable bit.
  EXPECT_EQ (HostEmuReadSysReg (HostEmuSysRegCntpCtl) & 1, 0U) << "the timer is off";

  // A CPU_OFF that returns is a failure.
  HostEmuInit ();
  onlyCores ({ 0x000, 0x001 });
  HostEmuConsoleClear ();
  // 0x84000002 is CPU_OFF; the forced answer -3 brings the core back from a call that doesn't
  // return when it succeeds.
  HostEmuForceSmcResult (0x84000002, TRUE, -3);
  HostEmuNodeInjectInterrupt (0x000, 40);      // pending on the boot core: acknowledged first
  EXPECT_EQ (group (El3fwPsciTestCpuOffWatchdog), (UINT32)TEST_RESULT_FAIL);
  EXPECT_EQ (counts[0], 0U);
  EXPECT_EQ (counts[1], 1U);
  EXPECT_TRUE (has (console (), "ERROR: retruned from CPU_OFF psci call\n")) << console ();
}

}  // namespace
