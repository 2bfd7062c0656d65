// The node jobs end to end: registered with spjob, run by the IPMI host
// process's job runner through the job library on the simulated chassis.
// A node is powered on (its tables with the CPU's PLL start), released from
// reset with its boot data written into its SBC RAM, its CPU started; then
// reset, asked to shut down and powered off, with the power-off notice to
// the power manager.

#include "../common/HostProcessE2E.h"

#include "ipmistack/IpmiStack.h"
#include "platform/init/PlatInit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kNode = 4;
constexpr int kInst = kNode + 1;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string num(long v)
{
    return std::to_string(v);
}

class PowerJobs : public sp::test::e2e::HostProcessE2E {
protected:
    PowerJobs() { childLeakCheck_ = false; }

    void SetUp() override
    {
        HostProcessE2E::SetUp();
        if (HasFatalFailure())
            return;
        for (const std::string p : {POWER_CPU_PLUGIN, POWER_CPUICC_PLUGIN, POWER_CPUIOC_PLUGIN})
            fs::create_symlink(p, root_.path("/sp/lib/" + fs::path(p).filename().string()));
        ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
        // No node firmware runs behind the released node: its watch
        // timers are switched off, as a service engineer does.
        for (const char* f : {"/tmp/dbg_flg_cmd_no_reset_watch", "/tmp/dbg_flg_cmd_no_panic_watch",
                              "/tmp/dbg_flg_cmd_no_shutdown_watch"}) {
            root_.writeFile(f, "");
            chmod(root_.path(f).c_str(), 0600);
        }
        // The CPUs' FRU data, as the start-up will read it from the CMU.
        ASSERT_EQ(run({POWER_CPUFRU}, "/tmp/cpufru.out"), 0) << root_.readFile("/tmp/cpufru.out");
    }

    // The handler's result as ipmimain-ctl prints it.
    static std::string rc(long v) { return "rc=" + num(static_cast<unsigned>(v)) + "\n"; }

    // Sets one offset of a sensor as the only one.
    void state(int sensor, int offset, int inst = kInst)
    {
        ASSERT_EQ(ctl({"call", "zqpdklib_exSetSensorWoS", num(sensor), num(offset), num(inst)}), "rc=0\n");
    }
    // 1 when the sensor's state has a bit of the mask.
    std::string hasState(int sensor, int mask, int inst = kInst)
    {
        return ctl({"call", "checkDiscreteSensorStatus", num(inst), num(sensor), num(mask)});
    }
    // A node ready for power-on: its router powered, itself off and
    // healthy; the chassis and its CMU powered for the reset release.
    void nodeOff()
    {
        state(2, 1);
        state(0, 0);
        state(10, 1);
        state(4, 1, 17);
        state(5 + kNode / 2, 1, 17);
    }

    std::string tool(const std::vector<std::string>& args)
    {
        std::string out;
        sp::test::runProgram(args, &out);
        return out;
    }
    // The job library's trace records.
    std::string jobTrace() { return tool({POWER_TRACEDUMP, "-r", "127", "-m", "144"}); }
    std::string jobs() { return tool({POWER_SPJOB, "list"}); }
    // Registers a job and waits (bounded) until the job manager has ended it.
    void runJob(uint64_t target, uint32_t code)
    {
        char t[32], c[16];
        std::snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(target));
        std::snprintf(c, sizeof c, "0x%x", code);
        ASSERT_EQ(tool({POWER_SPJOB, "regist", "/var/PowerJobQ", t, c}), "");
        waitNoJobs();
    }
    void waitNoJobs()
    {
        for (int i = 0; i < 60000 && !jobs().empty(); ++i)
            usleep(5000);
        ASSERT_EQ(jobs(), "");
    }
    std::string cpu()
    {
        run({POWER_VCHASSIS, "cpu", num(kNode), "show"}, "/tmp/vchassis.out");
        return root_.readFile("/tmp/vchassis.out");
    }
    std::string sbcRam(const std::string& address, int length)
    {
        run({POWER_VCHASSIS, "ram", "node" + num(kNode), address, num(length)}, "/tmp/vchassis.out");
        return root_.readFile("/tmp/vchassis.out");
    }
    // The next power-manager request, if one is queued.
    bool powerRequest(PowerManagerReq_t& req)
    {
        static MsgPkt_T pkt;
        std::memset(&pkt, 0, sizeof pkt);
        if (GetMsg(&pkt, "/var/PowerManagerTaskQ", WAIT_NONE, 0) != 0 || pkt.Size != sizeof req)
            return false;
        std::memcpy(&req, pkt.Data, sizeof req);
        return true;
    }
};

// "boot-device disk": the node's default boot script, as vchassis dumps it.
const char* const kScript = "62 6f 6f 74 2d 64 65 76 69\n0x00014410: 63 65 20 64 69 73 6b 0a 00";

TEST_F(PowerJobs, RefusedUnlessAllowedThenPoweredOnReleasedWithBootDataCpuStartedResetAndPoweredOff)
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

    nodeOff();
    ASSERT_TRUE(has(cpu(), "PLLs stopped")) << cpu();

    runJob(1ull << kNode, 0x87);
    // Powered, released with its boot script, its processor running; the
    // node's status sensor at "CPU started".
    EXPECT_TRUE(has(cpu(), "processor running")) << cpu() << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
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
    // firmware.
    state(0, 4);
    EXPECT_EQ(ctl({"call", "JobExec_ShutdownRequestNode", "4", "0"}), rc(0));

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
    run({POWER_VCHASSIS, "cpu", num(kNode), "nak", "20"}, "/tmp/vchassis.out");
    EXPECT_EQ(ctl({"call", "JobExec_PowerOffNode", "4"}), rc(-2)) << jobTrace();
    EXPECT_EQ(hasState(0, 1 << 0), "rc=1\n");
    EXPECT_TRUE(powerRequest(req));
}

// A debug hold keeps the job at its step, polling the setup data on the
// clock; a job suspended meanwhile ends with 1 once the hold is lifted, the
// node untouched.
TEST_F(PowerJobs, DebugHoldThenSuspensionLeavesTheNodeOff)
{
    nodeOff();
    ASSERT_TRUE(has(tool({POWER_DEBUGFLAGS, "6+0x100"}), "-> 0x00000100"));
    ASSERT_EQ(tool({POWER_SPJOB, "regist", "/var/PowerJobQ", "0x10", "0x87"}), "");
    std::string list;
    for (int i = 0; i < 2000 && !has(list = jobs(), "running"); ++i)
        usleep(5000);
    ASSERT_TRUE(has(list, "running")) << list;
    const std::string id = list.substr(0, list.find(' '));
    ASSERT_EQ(tool({POWER_SPJOB, "suspend", id}), "");
    usleep(100000);
    EXPECT_TRUE(has(jobs(), id + " ")) << "the hold keeps the job";
    ASSERT_TRUE(has(tool({POWER_DEBUGFLAGS, "6-0x100"}), "-> 0x00000000"));
    waitNoJobs();
    EXPECT_TRUE(has(cpu(), "PLLs stopped")) << cpu();
    EXPECT_EQ(hasState(0, 1 << 0), "rc=1\n");
}

} // namespace
