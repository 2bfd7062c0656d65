#pragma once
// The IPMI host process with the job library on the simulated chassis, the
// CPU plug-ins installed and the CPUs' FRU data written: what the job tests
// share (sensor states set and read through the host process, jobs
// registered with spjob, the job library's trace records, the power
// manager's queue).

#include "NodeJobHost.h"
#include "../common/TraceMark.h"
#include "../common/Wait.h"

#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "platform/init/PlatInit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace power_e2e {

namespace fs = std::filesystem;

constexpr int kNode = 4;
constexpr int kInst = kNode + 1;

inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class PowerJobs : public sp::test::e2e::HostProcessE2E {
protected:
    PowerJobs() { childLeakCheck_ = false; }

    void SetUp() override
    {
        HostProcessE2E::SetUp();
        if (HasFatalFailure())
            return;
        installPlugins();
        ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
        ASSERT_EQ(prepareNodeJobs(*this, root_), "");
    }

    // The CPU plug-ins and the optical modules' plug-in: the CMU jobs and
    // the link-up run its entries on the CMU controllers (without it each
    // is an undefined HAP).
    void installPlugins()
    {
        installCpuPlugins(root_);
        fs::create_symlink(POWER_AOC_PLUGIN, root_.path("/sp/lib/" + fs::path(POWER_AOC_PLUGIN).filename().string()));
    }

    // The handler's result as ipmimain-ctl prints it (the int, signed).
    static std::string rc(long v) { return "rc=" + std::to_string(static_cast<int32_t>(v)) + "\n"; }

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
    // Waits (looks every 200 ms; the bound of a hang) until the sensor's
    // state has a bit of the mask; what hasState says last.
    std::string awaitState(int sensor, int mask, int inst = kInst)
    {
        std::string now;
        EXPECT_TRUE(sp::test::e2e::waitFor("sensor " + num(sensor) + " of instance " + num(inst) + " to have a state of mask " +
                                               num(mask),
                                           [&] { return (now = hasState(sensor, mask, inst)) == "rc=1\n"; },
                                           sp::test::e2e::hangBound(), std::chrono::milliseconds(200)));
        return now;
    }
    // A node ready for power-on: its router powered, itself off and
    // healthy; the chassis and its CMU powered for the reset release.
    void nodeOff() { ASSERT_EQ(nodeReady(*this, kNode), ""); }

    std::string tool(const std::vector<std::string>& args)
    {
        std::string out;
        sp::test::runProgram(args, &out);
        return out;
    }
    // The job library's trace records.
    std::string jobTrace() { return jobRecords_.text(); }
    sp::test::e2e::TraceRecords jobRecords_{127, 144};
    // The job list as `spjob list` prints it, read in this process (the
    // waits below look at it hundreds of times).
    std::string jobs()
    {
        std::vector<char> text(256 * 160);
        if (Job_List(text.data(), text.size()) != 0)
            return "spjob: cannot read the job table\n";
        return text.data();
    }
    // What spjob regist prints: the new job's id, one line.
    static bool isJobId(const std::string& out)
    {
        return out.size() >= 2 && out.back() == '\n' &&
               out.find_first_not_of("0123456789") == out.size() - 1;
    }
    // Registers a job (with spjob's flags and first parameter word, when
    // given) and waits (bounded) until the job manager has ended it.
    void runJob(uint64_t target, uint32_t code, const std::vector<std::string>& extra = {})
    {
        char t[32], c[16];
        std::snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(target));
        std::snprintf(c, sizeof c, "0x%x", code);
        std::vector<std::string> args{POWER_SPJOB, "regist", "/var/JobExecQ", t, c};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = tool(args);
        ASSERT_TRUE(isJobId(out)) << out;
        waitNoJobs();
    }
    void waitNoJobs()
    {
        // Each look reads the job table: look every 100 ms (a cold bring-up's
        // jobs under the target's emulator take minutes: 300 s at least).
        ASSERT_TRUE(sp::test::e2e::waitFor("the job table to empty", [&] { return jobs().empty(); },
                                           std::max<std::chrono::milliseconds>(sp::test::e2e::hangBound(),
                                                                               std::chrono::seconds(300)),
                                           std::chrono::milliseconds(100)))
            << jobs();
    }
    static std::string cpu() { return shown({"cpu", num(kNode), "show"}); }
    static std::string sbcRam(const std::string& address, int length)
    {
        return shown({"ram", "node" + num(kNode), address, num(length)});
    }
    // The panic and power-off requests the simulated node has seen, as
    // vchassis reports them.
    static std::string nodeRequests() { return shown({"sbc", "node" + num(kNode), "requests"}); }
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

} // namespace power_e2e
