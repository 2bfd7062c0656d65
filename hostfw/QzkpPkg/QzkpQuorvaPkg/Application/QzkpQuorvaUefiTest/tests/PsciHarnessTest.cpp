// The multi-core harness on the simulated node: candidates outside the
// node refused, cores started and stopped, register-checked calls, the
// wake-up interrupt, the expected-answer table and the time-outs.
#include "PsciTestNode.h"

using hostfw::test::countOf;
using hostfw::test::has;
using hostfw::test::PsciNodeTest;

namespace {

// Most tests first call setUpHarness (), which builds the per-core contexts and the table of
// expected answers from the boot data. Changes to boot therefore have to be made before it. Values
// computed on the node are captured by reference in the run () body and checked once it has
// returned.
class PsciHarnessTest : public PsciNodeTest {};

TEST_F (PsciHarnessTest, CandidatesOutsideTheNodeAreRefused)
{
  setUpHarness ();
  // Targets are affinity values: Aff1 (the CMG) in bits 8 to 15, Aff0 (the core) in bits 0 to 7.
  // The node has Aff1 0 to 3 and Aff0 0 to 12, so each target here is out of range in at least one
  // of them.
  struct Case {
    UINT64  target;
    INT32   expected;       // AFFINITY_INFO and CPU_ON
  } cases[] = {
    { 0x00D, -2 }, { 0x010, -2 }, { 0x30D, -2 },              // Aff0 13 to 16
    { 0x400, -2 }, { 0x50C, -2 }, { 0x610, -2 },              // Aff1 4 to 6
  };
  for (const Case &c : cases) {
    INT32 info = 0, on = 0;
    ASSERT_EQ (run ([&] {
      info = PsciAffinityInfo (0, c.target, 0, PSCI_CONV_SMC64);
      on   = PsciCpuOn (0, c.target, (UINT64)(UINTN)SecondaryCoreEntry, 1, PSCI_CONV_SMC64, PSCI_WAIT_DONE);
    }), 0) << HostEmuStopText ();
    EXPECT_EQ (info, c.expected) << std::hex << c.target;
    EXPECT_EQ (on, c.expected) << std::hex << c.target;
    // The harness has to expect the same refusal, or its function tests would report a correct
    // answer as an error.
    EXPECT_EQ (ExpectedStateOf (c.target)->AffinityInfo, c.expected) << "the table expects the refusal";
    // -1 stands for a core the hardware description doesn't have, unlike 0x81 and the like for one
    // that is present but unusable.
    EXPECT_EQ (GetHwdCoreStatus (c.target), -1);
  }

  // The last core of the node is a candidate like any other.
  INT32 info = 0;
  // 0x30C sits on the upper limit of both ranges, so an off-by-one in the range check shows here.
  ASSERT_EQ (run ([&] { info = PsciAffinityInfo (0, 0x30C, 0, PSCI_CONV_SMC64); }), 0);
  EXPECT_EQ (info, AFFINFO_OFF);
}

TEST_F (PsciHarnessTest, ExpectedAnswersFollowTheHardwareDescription)
{
  // Position 14 = 13 + 1, affinity 0x101; position 51 = 3 * 13 + 12, affinity 0x30C.
  boot.CoreStatus[14] = 0x82;       // core 1 of CMG 1
  boot.CoreStatus[51] = 0x84;
  writeBootData ();
  setUpHarness ();
  // A usable core is expected to be off and to start (0), the boot core to be on and to answer -4,
  // already on. Unusable cores and those outside the node get -2 for both calls.
  struct Case {
    UINT64  target;
    INT32   status, affinity, cpuOn;
  } cases[] = {
    { 0x000, 4, AFFINFO_ON, -4 },     // the boot core
    { 0x001, 4, AFFINFO_OFF, 0 },
    { 0x101, 0x82, -2, -2 },
    { 0x30C, 0x84, -2, -2 },
    { 0x20D, -1, -2, -2 },
  };
  for (const Case &c : cases) {
    const PSCI_EXPECTED_STATE *e = ExpectedStateOf (c.target);
    EXPECT_EQ (e->HwdStatus, c.status) << std::hex << c.target;
    EXPECT_EQ (e->AffinityInfo, c.affinity) << std::hex << c.target;
    EXPECT_EQ (e->CpuOn, c.cpuOn) << std::hex << c.target;
  }

  // A status the table knows nothing of stops the node.
  boot.CoreStatus[3] = 0x10;
  writeBootData ();
  // InitExpectedState is called alone here, so the stop can only come from building the table.
  EXPECT_EQ (run ([] { InitExpectedState (); }), HOST_EMU_EXIT_FATAL_STOP);
}

TEST_F (PsciHarnessTest, PowerOnAndOffCores)
{
  onlyCores ({ 0x000, 0x101, 0x20C });
  setUpHarness ();
  UINTN callsBefore = 0, callsAgain = 0;
  // Each flag starts with the opposite of the expected value, so a call that was not reached can't
  // pass.
  BOOLEAN on = FALSE, again = FALSE, boot0 = FALSE, invalid = TRUE;
  ASSERT_EQ (run ([&] {
    on          = PowerOnCore (0x101);
    // Read after the first start, so equal counts show that asking again for a running core, the
    // boot core included, made no CPU_ON call.
    callsBefore = HostEmuNodeCpuOnCalls ();
    again       = PowerOnCore (0x101);    // already on: no call
    boot0       = PowerOnCore (0x000);
    callsAgain  = HostEmuNodeCpuOnCalls ();
    invalid     = PowerOnCore (0x102);    // not usable
  }), 0) << HostEmuStopText ();
  EXPECT_TRUE (on);
  EXPECT_TRUE (again);
  EXPECT_TRUE (boot0);
  EXPECT_FALSE (invalid);
  EXPECT_EQ (callsAgain, callsBefore);
  EXPECT_TRUE (HostEmuNodeCoreIsOn (0x101));
  PE_CONTEXT *context = GetPeContext (0x101);
  EXPECT_EQ (context->State, (UINT64)PE_STATE_IDLE);
  // Only the upper half is compared with the marker; the lower half is left open.
  EXPECT_EQ (context->PonX0 >> 32, 0xDEADFACEULL);
  std::string out = console ();
  EXPECT_EQ (countOf (out, "Power On Core 0x00000101\n"), 1U) << out;
  EXPECT_TRUE (has (out, "PowerOnCore : MPIDR:0x00000102 HWD status invalid\n"));

  // 0x101 is still on from the first run, so only 0x20C is started here; both are then switched
  // off.
  ASSERT_EQ (run ([] { PowerOnAllCores (); PowerOffOtherCores (); }), 0) << HostEmuStopText ();
  EXPECT_EQ (HostEmuNodeCoresOn (), 1U) << "only the boot core is left on";
  out = console ();
  EXPECT_TRUE (has (out, "Power On Core 0x0000020c\n"));
  EXPECT_TRUE (has (out, "Power Off Core 0x00000101\n"));
  EXPECT_TRUE (has (out, "Power Off Core 0x0000020c\n"));
  // Every invalid candidate says so when all cores are powered on.
  EXPECT_EQ (countOf (out, "HWD status invalid\n"), 1U + PSCI_CANDIDATE_COUNT - 3);
}

TEST_F (PsciHarnessTest, CallsRunOnTheNamedCoreWithTheirRegistersChecked)
{
  onlyCores ({ 0x000, 0x305 });
  setUpHarness ();
  UINT64 ret[4] = {};
  ASSERT_EQ (run ([&] {
    // The target must be running first; a call on a core that is off ends in the polling time-out.
    PowerOnCore (0x305);
    // Function 0x80000000 asks for the SMC Calling Convention version, and 0x10001 is version 1.1.
    // The other values just fill x1 to x3.
    UINT64 args[4] = { 0x80000000, 1, 2, 3 };
    PsciRawCall (0x305, args, ret);
  }), 0) << HostEmuStopText ();
  PE_CONTEXT *context = GetPeContext (0x305);
  EXPECT_EQ (ret[0], 0x10001U);
  EXPECT_EQ (context->State, (UINT64)PE_STATE_DONE);
  EXPECT_EQ (context->SmcFail, 0U);
  EXPECT_EQ (context->RcvIrq, (UINT64)WAKEUP_SGI) << "the request came with the wake-up SGI";
  // x4 to x30 and SP_EL0 carried the core's pattern across the call.
  for (int i = 4; i < 32; i++) {
    if (i != 11) {      // the start gate's flag
      EXPECT_EQ (context->ResultRegs[i], context->ExpectedRegs[i]) << "x" << i;
    }


    // Bits 58 to 63 hold the low six bits of 0xAA + i, for x4 0xAE & 0x3F = 0x2E, so two swapped
    // registers would be noticed.
    EXPECT_EQ (context->ExpectedRegs[i] >> 58, (UINT64)((0xAA + i) & 0x3F)) << "x" << i;
    // The 26 bits from bit 32 hold the core's affinity, so a value from another core's pattern
    // would be noticed too.
    EXPECT_EQ ((context->ExpectedRegs[i] >> 32) & 0x3FFFFFF, 0x305U) << "x" << i;
  }

  // An EL3 firmware that changes x17: one line per call and one error.
  HostEmuNodeClobberRegister (17);
  gPsciTestErrorCount = 0;
  HostEmuUartClear ();
  // One call on the started core and one on the boot core, since both paths check the registers.
  ASSERT_EQ (run ([] { PsciVersionCheck (0x305); PsciVersionCheck (0x000); }), 0) << HostEmuStopText ();
  std::string uart (HostEmuUartText ());
  EXPECT_EQ (countOf (uart, "Smc Calling Convention Error: x17 modified."), 2U) << uart;
  // Same count as for x17 alone, so no other register was reported. The register lines go to the
  // UART, the error lines to the console.
  EXPECT_EQ (countOf (uart, "Smc Calling Convention Error:"), 2U) << "no other register";
  EXPECT_EQ (countOf (console (), "ERROR: PsciTestPsciCall(50): ExecContext->SmcFail == 0\n"), 2U);
  EXPECT_EQ (gPsciTestErrorCount, 2U);
}

TEST_F (PsciHarnessTest, VersionAndFeatureChecks)
{
  setUpHarness ();
  // The major version is in the upper 16 bits and the minor in the lower; only 1.0 passes both
  // checks.
  struct Case {
    UINT32                   version;
    std::vector<std::string> lines;
  } versions[] = {
    { 0x10000, {} },
    { 0x10001, { "ERROR: PsciTestLib(129): (Version & 0xFFFF) == PSCI_VERSION_MINOR\n" } },
    { 0x20000, { "ERROR: PsciTestLib(128): (Version >> 16) == PSCI_VERSION_MAJOR\n" } },
  };
  for (const Case &c : versions) {
    HostEmuNodeSetPsciVersion (c.version);
    HostEmuConsoleClear ();
    gPsciTestErrorCount = 0;
    ASSERT_EQ (run ([] { PsciVersionCheck (0); }), 0);
    // Comparing with the number of listed lines also catches an error the case doesn't list.
    EXPECT_EQ (gPsciTestErrorCount, c.lines.size ()) << std::hex << c.version;
    for (const std::string &l : c.lines) {
      EXPECT_TRUE (has (console (), l)) << console ();
    }
  }

  // For CPU_SUSPEND bits 31 to 2 must be 0, bit 1 must be 1 and bit 0 must be 0, each with its own
  // error line. 0x80000006 has the right low bits but leaves 0x20000001 above them, so only the
  // first check fails. For other functions the whole value must be 0.
  struct Flags {
    UINT32                   fid;
    INT32                    flags;
    std::vector<std::string> lines;
  } flags[] = {
    { 0xC4000001, 2, {} },
    { 0x84000001, 3, { "ERROR: PsciTestLib(282): exp:<0x0> val:<0x1> \n" } },
    { 0x84000001, 0, { "ERROR: PsciTestLib(281): exp:<0x1> val:<0x0> \n" } },
    { 0x84000001, (INT32)0x80000006,
      { "ERROR: PsciTestLib(280): exp:<0x0> val:<0x20000001> \n" } },
    { 0x84000002, 0, {} },
    { 0x84000002, 1, { "ERROR: PsciTestLib(285): exp:<0x0> val:<0x1> \n" } },
  };
  for (const Flags &f : flags) {
    HostEmuConsoleClear ();
    gPsciTestErrorCount = 0;
    CheckFeatureFlags (f.fid, f.flags);
    EXPECT_EQ (gPsciTestErrorCount, f.lines.size ()) << std::hex << f.fid << " " << f.flags;
    for (const std::string &l : f.lines) {
      EXPECT_TRUE (has (console (), l)) << console ();
    }
  }

  PSCI_POWER_STATE state = { 1, 2, 3, 1, 2 };
  // The fields land in separate bit ranges; the result is 0x40002312.
  EXPECT_EQ (MakePowerState (&state), (1U << 30) | (2U << 12) | (3U << 8) | (1U << 4) | 2U);
  // POWER_STATE_LV_MAX is already outside the valid levels and stops the node instead of being
  // encoded.
  state.LastLevel = POWER_STATE_LV_MAX;
  EXPECT_EQ (run ([&] { MakePowerState (&state); }), HOST_EMU_EXIT_FATAL_STOP);
}

TEST_F (PsciHarnessTest, AnInterruptOtherThanTheWakeUpStopsTheStartedCore)
{
  onlyCores ({ 0x000, 0x101 });
  setUpHarness ();
  ASSERT_EQ (run ([] { PowerOnCore (0x101); }), 0) << HostEmuStopText ();
  // Drops the start's output, so the line found below belongs to the interrupt.
  HostEmuUartClear ();
  HostEmuNodeInjectInterrupt (0x101, 3);
  // The boot core notices the stop at its next wait.
  EXPECT_EQ (run ([] { gBS->Stall (1000); }), HOST_EMU_EXIT_FATAL_STOP);
  EXPECT_TRUE (has (HostEmuUartText (), "Irq(0x3) isn't wakeup sgi, Mpidr=101\n")) << HostEmuUartText ();
  // The handler stored the interrupt number before it stopped the core.
  EXPECT_EQ (GetPeContext (0x101)->RcvIrq, 3U);
  EXPECT_TRUE (has (HostEmuStopText (), "core 0x101")) << HostEmuStopText ();
}

TEST_F (PsciHarnessTest, PollingTimeOuts)
{
  onlyCores ({ 0x000, 0x102 });
  setUpHarness ();
  // A core that never reports on: the wait for it gives up after 1000 polls.
  HostEmuNodeNeverOn (0x102, TRUE);
  EXPECT_FATAL_STOP (PowerOnCore (0x102), "QzkpQuorvaUefiTestPsciLib.c");
  writeBootData ();       // the child's fatal error stays in the (shared) window
  // Repeated in this process, because the console text is needed for the next check.
  EXPECT_EQ (run ([] { PowerOnCore (0x102); }), HOST_EMU_EXIT_FATAL_STOP) << HostEmuStopText ();
  EXPECT_TRUE (has (console (), "Power On Core 0x00000102\nERROR: Timeout Detected: PowerOnCore()\n")) << console ();

  // A call on a core that is off never completes.
  writeBootData ();
  HostEmuConsoleClear ();
  // 0x30C is unusable here and was never started, so nobody takes up the request.
  EXPECT_EQ (run ([] { PsciVersionCheck (0x30C); }), HOST_EMU_EXIT_FATAL_STOP);
  EXPECT_TRUE (has (console (), "ERROR: Timeout Detected: PsciCommon()\n")) << console ();
}

}  // namespace
