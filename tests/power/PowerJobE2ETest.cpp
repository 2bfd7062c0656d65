// The node jobs end to end: registered with spjob, run by the IPMI host
// process's job runner through the job library on the simulated chassis.
// A node is powered on (its tables with the CPU's PLL start), released from
// reset with its boot data written into its SBC RAM, its CPU started; then
// reset, asked to shut down and powered off, with the power-off notice to
// the power manager.

#include "PowerJobFixture.h"

#include <sstream>

namespace {

using namespace power_e2e;

// "boot-device disk": the node's default boot script, as vchassis dumps it.
const char* const kScript = "62 6f 6f 74 2d 64 65 76 69\n0x00014410: 63 65 20 64 69 73 6b 0a 00";

TEST_F(PowerJobs, RefusedUnlessAllowedHeldSuspendedThenPoweredOnReleasedWithBootDataCpuStartedResetAndPoweredOff)
{
    // Every refusal comes before any hardware step: the CPU stays stopped.
    struct Case {
        const char* what;
        int sensor, offset, inst;
        const char* node;
        long expect;
    } const cases[] = {
        {"router not powered", 2, 0, kInst, "4", -1},
        {"node not off", 0, 3, kInst, "4", -1},
        {"node status failed", 10, 6, kInst, "4", -1},
        {"no such node", 2, 1, kInst, "16", -1},
    };
    for (const Case& c : cases) {
        nodeOff();
        state(c.sensor, c.offset, c.inst);
        EXPECT_EQ(ctl({"call", "JobExec_PowerOnNode", c.node, "0"}), rc(c.expect)) << c.what;
        EXPECT_TRUE(has(cpu(), "PLLs stopped")) << c.what << cpu();
    }
    // Panic and shutdown requests need a running operating system.
    nodeOff();
    EXPECT_EQ(ctl({"call", "JobExec_PanicRequestNode", "4", "0"}), rc(-1));
    EXPECT_EQ(ctl({"call", "JobExec_ShutdownRequestNode", "4", "0"}), rc(-1));
    // A power-off of a node that is not on is refused and posts nothing.
    EXPECT_EQ(ctl({"call", "JobExec_PowerOffNode", "4"}), rc(-1));

    // A debug hold keeps the job at its step, polling the setup data on the
    // clock; a job suspended meanwhile ends with 1 once the hold is lifted,
    // the node untouched.
    nodeOff();
    ASSERT_TRUE(has(tool({POWER_DEBUGFLAGS, "6+0x100"}), "-> 0x00000100"));
    const std::string registered = tool({POWER_SPJOB, "regist", "/var/JobExecQ", "0x10", "0x87"});
    ASSERT_TRUE(isJobId(registered)) << registered;
    std::string list;
    ASSERT_TRUE(sp::test::e2e::waitFor("the registered job to be running", [&] { return has(list = jobs(), "running"); },
                                       sp::test::e2e::hangBound(), std::chrono::milliseconds(50)))
        << list;
    const std::string id = list.substr(0, list.find(' '));
    EXPECT_EQ(id + "\n", registered) << "spjob printed the id of the job it registered";
    ASSERT_EQ(tool({POWER_SPJOB, "suspend", id}), "");
    usleep(100000);
    EXPECT_TRUE(has(jobs(), id + " ")) << "the hold keeps the job";
    ASSERT_TRUE(has(tool({POWER_DEBUGFLAGS, "6-0x100"}), "-> 0x00000000"));
    waitNoJobs();
    EXPECT_TRUE(has(cpu(), "PLLs stopped")) << cpu();
    EXPECT_EQ(hasState(0, 1 << 0), "rc=1\n");

    nodeOff();
    ASSERT_TRUE(has(cpu(), "PLLs stopped")) << cpu();

    runJob(1ull << kNode, 0x87);
    // Powered, released with its boot script, its processor running; the
    // node's status sensor at "CPU started".
    EXPECT_TRUE(has(cpu(), "processor running")) << cpu() << root_.readFile("/tmp/IPMIMain.err");
    const std::string script = sbcRam("0x14400", 32);
    EXPECT_TRUE(has(script, kScript)) << script;
    EXPECT_EQ(hasState(0, 1 << 3), "rc=1\n");
    EXPECT_EQ(hasState(0, 1 << 0), "rc=0\n");
    // Every table ran through: no step failed on the way.
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();

    // Reset: the processor stopped and started again, the release repeated.
    // (The CPU's start sequence takes minutes of emulated time: the reset
    // runs where the build is native.)
    if (!sp::test::underEmulator()) {
        runJob(1ull << kNode, 0x89);
        EXPECT_TRUE(has(cpu(), "processor running")) << cpu();
        EXPECT_EQ(hasState(0, 1 << 3), "rc=1\n");
        EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    }

    // With the operating system up, a shutdown request reaches the node's
    // firmware; so does a panic request, as a job of the job manager. The
    // simulated node sees each raised once, left pending for its firmware
    // (none raised by the refused requests above).
    const std::string before = nodeRequests();
    EXPECT_TRUE(has(before, "panic none (0 raised) power-off none (0 raised)")) << before;
    state(0, 4);
    EXPECT_EQ(ctl({"call", "JobExec_ShutdownRequestNode", "4", "0"}), rc(0));
    const std::string shutdown = nodeRequests();
    EXPECT_TRUE(has(shutdown, "panic none (0 raised) power-off pending (1 raised)")) << shutdown;
    runJob(1ull << kNode, 0x8A);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_PanicRequestNode] end (nodeno=4)")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to API_SPIF_PANICINTnotice")) << jobTrace();
    const std::string panic = nodeRequests();
    EXPECT_TRUE(has(panic, "panic pending (1 raised) power-off pending (1 raised)")) << panic;

    // Power-off: the CPU's PLLs stopped, the node's status at powered off,
    // the power manager told.
    PowerManagerReq_t req{};
    while (powerRequest(req)) {
    }
    runJob(1ull << kNode, 0xC7);
    EXPECT_TRUE(has(cpu(), "PLLs stopped")) << cpu();
    EXPECT_EQ(hasState(0, 1 << 0), "rc=1\n");
    ASSERT_TRUE(powerRequest(req));
    EXPECT_EQ(req.source, 1);
    EXPECT_EQ(req.job_type, 2u);
    EXPECT_EQ(req.job_unit, 301u);
    EXPECT_EQ(req.job_number, static_cast<uint32_t>(kNode));

    // A power-off whose table fails (the CPU's service port no longer
    // answers; the node's status says it is on) still runs to its end: the
    // node's status at powered off and the notice posted; but the job is not
    // reported as done.
    state(0, 3);
    shown({"cpu", num(kNode), "nak", "20"});
    EXPECT_EQ(ctl({"call", "JobExec_PowerOffNode", "4"}), rc(-2)) << jobTrace();
    EXPECT_EQ(hasState(0, 1 << 0), "rc=1\n");
    EXPECT_TRUE(powerRequest(req));
}

// A node powered by hand: "ipmitool -I dummy chassis power" on the node's
// own instance. The status comes from the node's status sensor; "on" runs
// the node's power-on job, "off" the power-off job (through the stack's
// chassis call): the simulated CPU runs, then stops, and the sensor and
// ipmitool's status follow. What the stand-in does not do (a power cycle)
// is refused with its completion code and changes nothing.
TEST_F(PowerJobs, IpmitoolChassisPowerOfANodeRunsItsPowerJobs)
{
    if (access("/usr/bin/ipmitool", X_OK) != 0 || sp::test::underEmulator())
        GTEST_SKIP() << "the host's ipmitool cannot run here";
    const auto ipmitool = [this](const std::vector<std::string>& args, std::string& out) {
        setenv("IPMI_DUMMY_SOCK", root_.path("/tmp/.ipmi_dummy." + std::to_string(kInst)).c_str(), 1);
        std::vector<std::string> argv{"/usr/bin/ipmitool", "-I", "dummy", "chassis", "power"};
        argv.insert(argv.end(), args.begin(), args.end());
        const int rc = run(argv, "/tmp/ipmitool.out");
        unsetenv("IPMI_DUMMY_SOCK");
        out = root_.readFile("/tmp/ipmitool.out");
        return rc;
    };
    // ipmitool's status line, asked until it says `want` (bounded: every
    // 200 ms, at most 120 s, for the job to run its tables).
    const auto awaitStatus = [&](const std::string& want) {
        std::string out;
        for (int i = 0; i < 600; ++i) {
            if (ipmitool({"status"}, out) == 0 && has(out, want))
                break;
            usleep(200000);
        }
        return out;
    };
    nodeOff();
    std::string out;
    ASSERT_EQ(ipmitool({"status"}, out), 0) << out;
    EXPECT_TRUE(has(out, "Chassis Power is off")) << out;

    ASSERT_EQ(ipmitool({"on"}, out), 0) << out;
    EXPECT_TRUE(has(out, "Chassis Power Control: Up/On")) << out;
    EXPECT_TRUE(has(awaitStatus("Chassis Power is on"), "Chassis Power is on"));
    waitNoJobs();
    EXPECT_TRUE(has(cpu(), "processor running")) << cpu() << jobTrace();
    EXPECT_EQ(hasState(0, 1 << 3), "rc=1\n") << "the node's status sensor at CPU started";

    EXPECT_NE(ipmitool({"cycle"}, out), 0) << out;
    EXPECT_TRUE(has(cpu(), "processor running")) << cpu();

    ASSERT_EQ(ipmitool({"off"}, out), 0) << out;
    EXPECT_TRUE(has(out, "Chassis Power Control: Down/Off")) << out;
    EXPECT_TRUE(has(awaitStatus("Chassis Power is off"), "Chassis Power is off"));
    waitNoJobs();
    EXPECT_TRUE(has(cpu(), "PLLs stopped")) << cpu() << jobTrace();
    EXPECT_EQ(hasState(0, 1 << 0), "rc=1\n") << "the node's status sensor at powered off";

    // With its reset watch armed (its switch file removed) and no node
    // firmware behind it, the node powered on by hand is powered off again:
    // its reset watch (30 s, a few milliseconds on the scaled clock) expires
    // with no alive notice while the power-on job still runs, and the
    // power-off job it asks for runs next. An error record of the node's
    // trace says why, and the error is registered in the node's error log.
    nodeOff();
    const auto errorFolders = [this] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(root_.path("/logs/Node" + num(kNode))))
            n += e.path().filename().string().rfind("ID", 0) == 0;
        return n;
    };
    const int folders = errorFolders();
    const auto times = [this](const std::string& line) {
        const std::string t = jobTrace();
        int n = 0;
        for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1))
            ++n;
        return n;
    };
    const int ons = times("[JobExec_PowerOnNode] end (nodeno=4)"), offs = times("[JobExec_PowerOffNode] end (nodeno=4)");
    sp::test::e2e::TraceRecords nodeTrace{48 + kNode, 149};
    nodeTrace.records();
    ASSERT_EQ(unlink(root_.path("/tmp/dbg_flg_cmd_no_reset_watch").c_str()), 0);
    ASSERT_EQ(ipmitool({"on"}, out), 0) << out;
    EXPECT_TRUE(has(out, "Chassis Power Control: Up/On")) << out;
    // (The power-off job is registered while the power-on job runs: the
    // table empties after both.)
    waitNoJobs();
    EXPECT_TRUE(has(awaitStatus("Chassis Power is off"), "Chassis Power is off"));
    waitNoJobs();
    EXPECT_EQ(times("[JobExec_PowerOnNode] end (nodeno=4)"), ons + 1) << jobTrace();
    EXPECT_EQ(times("[JobExec_PowerOffNode] end (nodeno=4)"), offs + 1) << jobTrace();
    std::string why;
    for (const sp::trace::Record* r : nodeTrace.records())
        if (r->id == 0x80000068u && r->level == SP_TRACE_LEVEL_ERROR)
            why = r->text();
    EXPECT_EQ(why,
              "node 4: reset watch expired: no alive notice of the node firmware within 30 s; the node is powered off, "
              "error registered: BFW_INIT360")
        << nodeTrace.text();
    EXPECT_EQ(errorFolders(), folders + 1) << "the error folder of BFW_INIT360";
    // errlogshow names the error of that folder: its RAS code and text.
    const std::string shownErrors = tool({POWER_ERRLOGSHOW});
    EXPECT_TRUE(has(shownErrors, "  BFW_INIT360  0x60:0x06:0x0060  SEL record 0x")) << shownErrors;
    EXPECT_TRUE(has(shownErrors, " instance 5 sensor 0x0e  Node firmware did not start in time\n")) << shownErrors;
}

} // namespace
