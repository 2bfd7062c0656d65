// The chassis brought up from cold by the product alone: an AC-on start of
// the IPMI host process on the shipped data declares the BMC ready with
// every node, CPU, memory controller and I/O controller cold; the chassis,
// CMU and router power-on jobs power node 4's router; the node power-on job
// runs the node tables, which start the CPU, initialise its on-package
// memory and bring its I/O controller's PCIe side up before the processor
// runs; the node's host firmware, attached to the chassis, boots from the
// boot data of the release; then everything is powered off in reverse and
// each unit is cold again. No register of the simulated chassis is set by
// hand: its state is only read.

#include "PowerJobFixture.h"

#include <cstdlib>
#include <numeric>
#include <vector>

#include "baseutil/procready.h"
#include "platform/Clock.h"

#include <sstream>

#include <unistd.h>

namespace {

using namespace power_e2e;

constexpr int kCmu = kNode / 2;
constexpr int kCmuInst = 2 * kCmu + 1;

class ColdBringUp : public PowerJobs {
protected:
    // An AC-on start: the AC-on flag there and every other process ready.
    // (The fixture's own start is not an AC-on: it is replaced here.)
    void SetUp() override
    {
        sp::test::e2e::HostProcessE2E::SetUp();
        if (HasFatalFailure())
            return;
        installPlugins();
        root_.writeFile("/tmp/.boot/.acon", "");
        for (int i = 0; i < READY_MSG_LAST; ++i)
            zqlib_send_process_ready(i);
        bmcReady_ = startHost();
        ASSERT_TRUE(has(bmcReady_, "IPMIMain: ready")) << bmcReady_ << root_.readFile("/tmp/IPMIMain.err");
    }

    std::string call(const std::vector<std::string>& args)
    {
        std::vector<std::string> a{"call"};
        a.insert(a.end(), args.begin(), args.end());
        return ctl(a);
    }
    // Whether a rail of the simulated chassis is switched on.
    bool rail(const std::string& name)
    {
        const int on = railState(name);
        EXPECT_GE(on, 0) << "no rail " << name;
        return on == 1;
    }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // The node's CPU, its memory controllers and its I/O controller as the
    // simulated chassis shows them.
    static std::string macs() { return shown({"cpu", num(kNode), "mac", "show"}); }
    static std::string ioc() { return shown({"ioc", num(kNode), "show"}); }
    // The I/O controller's reset and enable word (mailbox register 0).
    static uint32_t iocControl()
    {
        const std::string s = ioc();
        const size_t at = s.find("control 0x");
        return at == std::string::npos ? 0xFFFFFFFFu
                                       : static_cast<uint32_t>(std::strtoul(s.c_str() + at + 8, nullptr, 16));
    }
    // Router r as the simulated chassis holds it: PLL/DLL, RT-FR words and
    // its ports.
    std::string routerPower(int r) { return shown({"rnrpower", num(r), "show"}); }
    // Routers cold (by default both routers of the CMU): PLL and DLL in
    // reset, RT-FR reset and clock off, no port running, every port down.
    void expectRoutersCold(const char* when, const std::vector<int>& routers = {kNode, kNode + 1})
    {
        for (int r : routers) {
            const std::string p = routerPower(r);
            EXPECT_TRUE(has(p, "pll reset dll reset")) << when << "\n" << p;
            EXPECT_TRUE(has(p, "rt-reset 0x00000000 rt-clock 0x00000000 port-clock 0x000")) << when << "\n" << p;
            EXPECT_EQ(count(p, " down\n"), 10) << when << "\n" << p;
        }
    }
    // Router r powered and started, no port running yet: PLL and DLL
    // locked, RT-FR reset and clock up.
    void expectRouterStarted(int r, const char* when)
    {
        const std::string p = routerPower(r);
        EXPECT_TRUE(has(p, "pll released dll released setup 6 rt-reset 0xa0000000 rt-clock 0x00a00000"))
            << when << " router " << r << "\n" << p;
        EXPECT_EQ(count(p, " down\n"), 10) << when << " router " << r << "\n" << p;
    }
    // Cold: PLLs stopped and the processor held, no memory-controller PLL
    // running and every memory clock off, the I/O controller's PE cores in
    // reset (bit 28 of its control word clear).
    void expectCold(const char* when)
    {
        const std::string c = cpu();
        EXPECT_TRUE(has(c, "PLLs stopped")) << when << "\n" << c;
        EXPECT_TRUE(has(c, "processor held")) << when << "\n" << c;
        const std::string m = macs();
        EXPECT_EQ(count(m, "PLL locked"), 0) << when << "\n" << m;
        EXPECT_EQ(count(m, "clocks GT off FR off"), 4) << when << "\n" << m;
        EXPECT_EQ(iocControl() & 0x10000000u, 0u) << when << "\n" << ioc();
        EXPECT_EQ(rniOnline(), 0u) << when << "\n" << icc();
    }
    // The node's interconnect controller as the model shows it (its network
    // interface's online bits: LOG_ONLINE bits 31-26).
    static std::string icc() { return shown({"icc", num(kNode), "show"}); }
    // The serial-bus rings of the node's CPU whose micro-controllers all
    // run ("hbm0 ring: fd:run clock=1"), as the model lists them.
    static int ringsRunning()
    {
        std::istringstream lines(icc());
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find(" ring:") != std::string::npos && line.find(":run") != std::string::npos &&
                 line.find(":off") == std::string::npos;
        return n;
    }
    static unsigned rniOnline()
    {
        const std::string t = icc();
        const size_t at = t.find("LOG_ONLINE ");
        if (at == std::string::npos)
            return ~0u;
        return static_cast<unsigned>(std::strtoul(t.c_str() + at + 11, nullptr, 16) >> 26);
    }

    // "ipmitool -I dummy chassis power ARG" on the chassis's own socket
    // (instance 17): its output, or "" where the host's ipmitool cannot run
    // (then the caller skips its checks).
    std::string chassisSocket(const std::string& arg)
    {
        if (access("/usr/bin/ipmitool", X_OK) != 0 || sp::test::underEmulator())
            return "";
        setenv("IPMI_DUMMY_SOCK", root_.path("/tmp/.ipmi_dummy").c_str(), 1);
        const int code = run({"/usr/bin/ipmitool", "-I", "dummy", "chassis", "power", arg}, "/tmp/ipmitool.out");
        unsetenv("IPMI_DUMMY_SOCK");
        return "exit " + num(code) + ": " + root_.readFile("/tmp/ipmitool.out");
    }
    // Whether the ring still holds the job library's record `line` (a
    // fresh read of the whole trace, as a user's sptrace-dump reads it), and
    // how many of the trace ring's records were overwritten.
    bool traceHolds(const std::string& line, uint64_t& overwritten)
    {
        sp::test::e2e::TraceRecords fresh{127, 144};
        fresh.records(&overwritten);
        return has(fresh.text(), line);
    }

    std::string bmcReady_;
};

TEST_F(ColdBringUp, AcOnThenChassisCmuRouterAndNodeJobsBootTheNodeAndPowerOffLeavesItCold)
{
    // BMC ready after the AC-on start-up; the chassis as hardware is at
    // AC-on: the node's CPU, memory and I/O controller cold, its router's
    // regulators off, the chassis off.
    EXPECT_TRUE(has(bmcReady_, "===== BMC Ready case AC_ON =====")) << bmcReady_;
    EXPECT_TRUE(root_.exists("/tmp/BMC_Ready"));
    {
        SCOPED_TRACE("at AC-on");
        expectCold("at AC-on");
        expectRoutersCold("at AC-on");
    }
    EXPECT_EQ(iocControl(), 0u) << ioc();
    EXPECT_EQ(ringsRunning(), 0) << "no SerDes micro-controller started\n" << icc();
    EXPECT_EQ(hasState(0, 1, 17), "rc=1\n") << "the chassis is off";
    ASSERT_EQ(prepareNodeJobs(*this, root_), "");
    // The chassis's own socket says so (its status sensor, as a node's);
    // it switches nothing (the chassis is switched by its power jobs).
    const std::string cold = chassisSocket("status");
    if (!cold.empty()) {
        EXPECT_EQ(cold, "exit 0: Chassis Power is off\n");
        EXPECT_TRUE(has(chassisSocket("off"), "exit 1: ")) << chassisSocket("off");
    }

    // The node's power-on refused (its router is not powered): the
    // reason's record is still in the trace after ten idle minutes on the
    // scaled clock, and at the end, after the node's power-on and the rest.
    const std::string refusal =
        "[JobExec_PowerOnNode] Node power-on is canceled because RNR isn't powered on(nodeno=4";
    runJob(1ull << kNode, 0x87);
    ASSERT_TRUE(has(jobTrace(), refusal)) << jobTrace();
    sp::platform::clock::sleepMs(10 * 60 * 1000);
    uint64_t overwritten = 0;
    EXPECT_TRUE(traceHolds(refusal, overwritten)) << "after 10 idle minutes";
    // The count is the ring's since its start: under the emulator the AC-on
    // start-up alone can wrap it by a few records, before the refusal.
    EXPECT_LT(overwritten, 20000u);

    // The chassis power-on job (every PSU, chassis mode 1).
    runJob(1ull << 40, 0x81, {"1", "1"});
    ASSERT_EQ(hasState(0, 2, 17), "rc=1\n") << jobTrace();
    if (!cold.empty()) {
        EXPECT_EQ(chassisSocket("status"), "exit 0: Chassis Power is on\n");
    }
    // CMU 2 and then its routers by their jobs: the CMU and its routers on,
    // router 4's regulators on.
    runJob(JOB_UNIT_CMUC(kCmu), 0x83);
    ASSERT_EQ(hasState(1, 2, kCmuInst), "rc=1\n") << jobTrace();
    EXPECT_EQ(call({"checkPowerOnDisableFlag", "0x87", num(kNode)}), rc(0));
    // The CMU's optical modules started by their job before the routers.
    runJob(JOB_UNIT_CMUC(kCmu), 0x84);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_InitializeAOC] end (cmuno=2)")) << jobTrace();
    runJob(JOB_UNIT_CMUC(kCmu), 0x85);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_PowerOnRNRInNode] end (cmuno=2)")) << jobTrace();
    EXPECT_TRUE(rail("router" + num(kNode) + ".pol0"));
    // The router power-on table powered and started both routers: PLL and
    // DLL locked, RT-FR reset and clock up; no port runs before the link-up.
    for (int r : {kNode, kNode + 1})
        expectRouterStarted(r, "after the router power-on");
    // The router's links: brought up by the link-up job, the router's
    // sensor at powered on.
    runJob(1ull << (16 + kNode), 0x86);
    ASSERT_EQ(hasState(2, 2, kInst), "rc=1\n") << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    // The links read back by the product's port-status reader (the link
    // check through the engine): it succeeds, and all ten ports are up.
    EXPECT_EQ(call({"zqpdklib_updateRiloPortStatus", num(kNode)}), rc(0)) << jobTrace();
    {
        const std::string p = routerPower(kNode);
        EXPECT_EQ(count(p, " up\n"), 10) << p;
    }
    // Still nothing of the node has moved.
    expectCold("with its router up");
    EXPECT_EQ(ringsRunning(), 0) << icc();

    // The node power-on job: the node tables with the CPU's PLL start
    // (memory-controller PLLs), its clock start and reset release (memory
    // initialised), the I/O controller's initialisation, the processor
    // started; released with its boot data.
    runJob(1ull << kNode, 0x87);
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    EXPECT_TRUE(has(jobTrace(), "[JobExec_PowerOnNode] end (nodeno=4)")) << jobTrace();
    const std::string c = cpu();
    EXPECT_TRUE(has(c, "PLLs locked")) << c;
    EXPECT_TRUE(has(c, "processor running")) << c;
    const std::string m = macs();
    EXPECT_EQ(count(m, "PLL locked"), 4) << m;
    EXPECT_EQ(count(m, "clocks GT on FR on"), 4) << m;
    EXPECT_NE(iocControl() & 0x10000000u, 0u) << "PE cores out of reset\n" << ioc();
    // The PCIe side up with its 16 lanes (lane width field of CSR
    // 0x30000710).
    EXPECT_TRUE(has(shown({"ioc", num(kNode), "csr", "0x30000710"}), "= 0x00000000001f0000"))
        << shown({"ioc", num(kNode), "csr", "0x30000710"});
    EXPECT_EQ(hasState(0, 1 << 3, kInst), "rc=1\n") << "the node's status at CPU started";
    // The network interface started and on-line (its six online bits).
    EXPECT_EQ(rniOnline(), 0x3fu) << icc();
    // Every SerDes micro-controller of the CPU started: the memory, PLL and
    // interconnect rings by the node power-on table, the PCIe ring by the
    // I/O controller's initialisation; the router's links stayed up.
    EXPECT_EQ(ringsRunning(), 7) << icc();
    EXPECT_EQ(count(routerPower(kNode), " up\n"), 10) << routerPower(kNode);

#ifdef POWER_HOSTFW_NODE
    // The node's host firmware boots from the boot data of the release (the
    // disk script; no disk here).
    const int code = run({POWER_HOSTFW_NODE, "--chassis", num(kNode)}, "/tmp/hostfw-node.out");
    const std::string boot = root_.readFile("/tmp/hostfw-node.out");
    EXPECT_NE(code, 127) << boot;
    EXPECT_TRUE(has(boot, "Boot Manager: Start Disk Boot process.")) << boot;
    // The error log the node's firmware sent (no boot device) is registered
    // on the node's FRU status (sensor 10, a registered node error); the
    // router's power state (sensor 2) stays as it was. The registration
    // runs in the host process after the firmware's notice: wait for it.
    // (A cross build has no host firmware program: no boot, no notice.)
    EXPECT_EQ(awaitState(10, 1 << 5, kInst), "rc=1\n");
#endif

    // Power-off in reverse: node, links, routers, CMU, chassis. The node's
    // tables run: its router is still up.
    EXPECT_EQ(hasState(2, 2, kInst), "rc=1\n");
    runJob(1ull << kNode, 0xC7);
    EXPECT_FALSE(has(jobTrace(), "Node power-off is failed")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "table call is skipped")) << jobTrace();
    EXPECT_EQ(hasState(0, 1, kInst), "rc=1\n") << "the node's status at powered off";
    expectCold("after the node's power-off");
    runJob(1ull << (16 + kNode), 0xC6);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_LinkdownRNRInNode] end")) << jobTrace();
    runJob(JOB_UNIT_CMUC(kCmu), 0xC5);
    EXPECT_FALSE(rail("router" + num(kNode) + ".pol0"));
    runJob(JOB_UNIT_CMUC(kCmu), 0xC3);
    EXPECT_EQ(hasState(1, 1, kCmuInst), "rc=1\n") << jobTrace();
    runJob(1ull << 40, 0xC1, {"1", "1"});
    EXPECT_EQ(hasState(0, 1, 17), "rc=1\n") << jobTrace();
    if (!cold.empty()) {
        EXPECT_EQ(chassisSocket("status"), "exit 0: Chassis Power is off\n");
    }
    expectCold("after the chassis power-off");
    expectRoutersCold("after the chassis power-off");
    EXPECT_TRUE(traceHolds(refusal, overwritten)) << "after the node's power-on and the power-off of everything";
    // The whole bring-up and power-off come close to filling the history
    // ring (under the emulator it wrapped by under 200 records); with the
    // driver's records still in it, the same run overwrote about 400,000.
    EXPECT_LT(overwritten, 20000u);
}

// The whole chassis: every CMU the start-up finds in the chassis
// controller's presence word (bits 0 to 7: all eight on the shipped
// chassis), its optical modules, its routers and their links, each step one
// job of the job manager on every unit of its class (the all-units flag: a
// worker per CMU or router). Each of the sixteen routers is powered and
// started by its tables, its ports brought up by the link-up and read back
// by the port-status reader (the link check through the engine) into its
// port sensors. Node 12, on CMU 6, is then powered on by its job and its
// host firmware boots; then the same jobs take everything down in reverse
// and every router is cold again.
TEST_F(ColdBringUp, AcOnThenAllUnitJobsStartEveryRouterAndItsLinksAndNode12BootsAndPowerOffLeavesThemCold)
{
    constexpr int kCmus = 8, kFarNode = 12;
    constexpr uint64_t kAllCmus = 0xFFull << 32, kAllRouters = 0xFFFFull << 16;
    std::vector<int> routers(2 * kCmus);
    std::iota(routers.begin(), routers.end(), 0);
    // The first rail of router r (the odd router's rails are numbered from
    // 10).
    auto firstRail = [this](int r) { return rail("router" + num(r) + (r % 2 ? ".pol10" : ".pol0")); };
    expectRoutersCold("at AC-on", routers);
    for (int r : routers)
        EXPECT_FALSE(firstRail(r)) << r;

    runJob(1ull << 40, 0x81, {"1", "1"});
    ASSERT_EQ(hasState(0, 2, 17), "rc=1\n") << jobTrace();
    // Every CMU and its routers' power switches by one job: every CMU on;
    // none passed over for its nodes' power-on bar.
    runJob(kAllCmus, 0x83, {"1"});
    EXPECT_FALSE(has(jobTrace(), "p-on disable flag is on")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "is not-present")) << jobTrace();
    for (int c = 0; c < kCmus; ++c) {
        EXPECT_EQ(hasState(1, 2, 2 * c + 1), "rc=1\n") << "CMU " << c << "\n" << jobTrace();
        EXPECT_TRUE(has(jobTrace(), "[JobExec_ExecHAPTblCMUOnDemand] end (cmuno=" + num(c) + " mode=1 ret=0)")) << c;
    }
    // Their optical modules, then their routers: each router with its
    // rails on, powered and started by the router tables, no port running
    // yet.
    runJob(kAllCmus, 0x84, {"1"});
    runJob(kAllCmus, 0x85, {"1"});
    EXPECT_FALSE(has(jobTrace(), "p-on disable flag is on")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "is not-present")) << jobTrace();
    for (int c = 0; c < kCmus; ++c) {
        EXPECT_TRUE(has(jobTrace(), "[JobExec_ExecHAPTblAOCOnDemand] end (cmuno=" + num(c) + " mode=1 ret=0)")) << c;
        EXPECT_TRUE(has(jobTrace(), "[JobExec_ExecHAPTblRNROnDemand] end (cmuno=" + num(c) + " mode=1 ret=0)")) << c;
    }
    for (int r : routers) {
        EXPECT_TRUE(firstRail(r)) << r;
        expectRouterStarted(r, "after the routers' power-on");
    }

    // Every router's links by one job: each started router's sensor at
    // powered on. Read back,
    // every port is up in the router (every port of the shipped chassis is
    // cabled), and its port sensors show it on-line (sensor 86 + l offset 0
    // clear) and its link up (sensor 76 + l at offset 1 only: the transfer
    // layer's link bits set, no error).
    runJob(kAllRouters, 0x86, {"1"});
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Linkup is failed")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "is not-present")) << jobTrace();
    for (int r : routers) {
        EXPECT_EQ(hasState(2, 2, r + 1), "rc=1\n") << "router " << r << "\n" << jobTrace();
        EXPECT_EQ(call({"zqpdklib_updateRiloPortStatus", num(r)}), rc(0)) << "router " << r << "\n" << jobTrace();
        const std::string p = routerPower(r);
        EXPECT_EQ(count(p, " up\n"), 10) << "router " << r << "\n" << p;
        for (int l = 0; l < 10; ++l) {
            EXPECT_EQ(hasState(86 + l, 1, r + 1), "rc=0\n") << "router " << r << " logical port " << l;
            EXPECT_EQ(hasState(76 + l, 2, r + 1), "rc=1\n") << "router " << r << " logical port " << l;
            EXPECT_EQ(hasState(76 + l, 0x7FFD, r + 1), "rc=0\n") << "router " << r << " logical port " << l;
        }
    }

    // Node 12 powered on by its job on the linked chassis: its CPU started
    // and running; its host firmware boots from the boot data of the
    // release and its error-log notice (no boot device) is registered on
    // the node's FRU status.
    ASSERT_EQ(prepareNodeJobs(*this, root_), "");
    runJob(1ull << kFarNode, 0x87);
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    EXPECT_TRUE(has(jobTrace(), "[JobExec_PowerOnNode] end (nodeno=12)")) << jobTrace();
    {
        const std::string c = shown({"cpu", num(kFarNode), "show"});
        EXPECT_TRUE(has(c, "PLLs locked")) << c;
        EXPECT_TRUE(has(c, "processor running")) << c;
    }
    EXPECT_EQ(hasState(0, 1 << 3, kFarNode + 1), "rc=1\n") << "node 12's status at CPU started";
#ifdef POWER_HOSTFW_NODE
    const int code = run({POWER_HOSTFW_NODE, "--chassis", num(kFarNode)}, "/tmp/hostfw-node12.out");
    const std::string boot = root_.readFile("/tmp/hostfw-node12.out");
    EXPECT_NE(code, 127) << boot;
    EXPECT_TRUE(has(boot, "Boot Manager: Start Disk Boot process.")) << boot;
    EXPECT_EQ(awaitState(10, 1 << 5, kFarNode + 1), "rc=1\n");
#endif
    runJob(1ull << kFarNode, 0xC7);
    EXPECT_FALSE(has(jobTrace(), "Node power-off is failed")) << jobTrace();
    EXPECT_EQ(hasState(0, 1, kFarNode + 1), "rc=1\n") << "node 12's status at powered off";
    {
        const std::string c = shown({"cpu", num(kFarNode), "show"});
        EXPECT_TRUE(has(c, "PLLs stopped")) << c;
        EXPECT_TRUE(has(c, "processor held")) << c;
    }

    // Down in reverse, each by one job: links (each router's sensor back at
    // powered off, its ports down, the router still started), routers,
    // optical modules, CMUs, chassis.
    runJob(kAllRouters, 0xC6, {"1"});
    for (int r : routers) {
        EXPECT_EQ(hasState(2, 1, r + 1), "rc=1\n") << "router " << r << "\n" << jobTrace();
        expectRouterStarted(r, "after the link-down");
    }
    runJob(kAllCmus, 0xC5, {"1"});
    for (int r : routers)
        EXPECT_FALSE(firstRail(r)) << r;
    expectRoutersCold("after the routers' power-off", routers);
    runJob(kAllCmus, 0xC4, {"1"});
    runJob(kAllCmus, 0xC3, {"1", "0"});
    for (int c = 0; c < kCmus; ++c)
        EXPECT_EQ(hasState(1, 1, 2 * c + 1), "rc=1\n") << "CMU " << c << "\n" << jobTrace();
    runJob(1ull << 40, 0xC1, {"1", "1"});
    EXPECT_EQ(hasState(0, 1, 17), "rc=1\n") << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    expectRoutersCold("after the chassis power-off", routers);
}

} // namespace
