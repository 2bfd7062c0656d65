// The cold bring-up of the whole chassis, from AC-on to a node's host boot,
// on the shipped data: each iteration starts vchassisd cold on a fresh
// root, runs the AC-on start-up of the IPMI host process to BMC ready (all
// eight CMUs and sixteen nodes brought up), the chassis job, then the CMU,
// optical-module and router jobs on every CMU and the link-up job on every
// router (each one job on all units of its class: a worker per unit; the
// routers start cold, their tables and the link-up bring them up), node
// 12's power-on job (its CPU, memory and I/O controller brought up by the
// node tables, released with its boot data) and the node's host firmware
// attached to the chassis until its boot manager runs the boot script.
// Reported per bring-up: the wall time; the chassis time it stands for on
// the scaled clock (`scaled_s`: wall time times SP_TIME_SCALE, 1000 here);
// the CPU seconds of the host process, of vchassisd and of the programs run
// to their end (host firmware, CPU FRU writer); the D-Bus yardstick beside
// them (see README.md).

#define HOSTE2E_NO_GTEST
#include "../tests/power/NodeJobHost.h"

#include "DbusYardstick.h"

#include "baseutil/procready.h"
#include "jobqueue/JobQueue.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kNode = 12;
constexpr double kTimeScale = 1000;   // HostProcess::startChassis sets SP_TIME_SCALE=1000

// Registers a job and waits (bounded, 300 s) until the job manager has
// ended it; false when it did not end.
bool runJob(uint64_t target, uint32_t code, uint32_t flags = 0, uint32_t word0 = 0)
{
    return power_e2e::runJobAndWait(target, code, flags, word0, 600000);
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One bring-up on a started, cold chassis; "" or what failed. The host
// process and vchassisd are left running for their CPU time to be read.
std::string bringUp(sp::test::e2e::HostProcess& host, const sp::test::TempRoot& root)
{
    using power_e2e::num;
    root.writeFile("/tmp/.boot/.acon", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    if (host.startHost().find("IPMIMain: ready\n") == std::string::npos)
        return "the host process did not get ready: " + root.readFile("/tmp/IPMIMain.err");
    if (std::string failed = power_e2e::prepareNodeJobs(host, root); !failed.empty())
        return failed;
    // The chassis, every CMU, their optical modules and routers, then every
    // router's links; each router powered on after it.
    struct Job {
        const char* name;
        uint64_t target;
        uint32_t code, flags, word0;
    };
    const Job jobs[] = {
        {"chassis", 1ull << 40, 0x81, 1, 1},           {"CMU", 0xFFull << 32, 0x83, 1, 0},
        {"optical-module", 0xFFull << 32, 0x84, 1, 0}, {"router", 0xFFull << 32, 0x85, 1, 0},
        {"link-up", 0xFFFFull << 16, 0x86, 1, 0},
    };
    for (const Job& j : jobs)
        if (!runJob(j.target, j.code, j.flags, j.word0))
            return std::string("the ") + j.name + " job of every unit did not end";
    for (int r = 0; r < 16; ++r)
        if (host.ctl({"call", "checkDiscreteSensorStatus", num(r + 1), "2", "2"}) != "rc=1\n")
            return "router " + num(r) + " not powered on after the link-up";
    if (!runJob(1ull << kNode, 0x87) ||
        host.ctl({"call", "checkDiscreteSensorStatus", num(kNode + 1), "0", "8"}) != "rc=1\n")
        return "the node was not started";
    host.run({COLDBENCH_HOSTFW_NODE, "--chassis", num(kNode)}, "/tmp/hostfw-node.out");
    if (root.readFile("/tmp/hostfw-node.out").find("Boot Manager: Start Disk Boot process.") == std::string::npos)
        return "the node's host firmware did not boot: " + root.readFile("/tmp/hostfw-node.out");
    return "";
}

void BM_ColdBringUpToHostBoot(benchmark::State& state)
{
    double wall = 0, hostCpu = 0, chassisCpu = 0, childCpu = 0;
    std::string failed;
    // The iteration's time is the bring-up's alone (manual time): the root's
    // making and removal, the chassis' start before AC-on and its stop are
    // outside it.
    for (auto _ : state) {
        sp::test::TempRoot root;
        sp::test::e2e::HostProcess host(root);
        host.childLeakCheck_ = false;
        failed = host.startChassis();
        power_e2e::installCpuPlugins(root);
        std::filesystem::create_symlink(COLDBENCH_AOC_PLUGIN,
                                        root.path("/sp/lib/" + std::filesystem::path(COLDBENCH_AOC_PLUGIN).filename().string()));
        const double child0 = childCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (failed.empty())
            failed = bringUp(host, root);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        wall += dt;
        state.SetIterationTime(dt);
        hostCpu += sp::test::e2e::HostProcess::cpuSeconds(host.host_);
        chassisCpu += sp::test::e2e::HostProcess::cpuSeconds(host.daemon_);
        childCpu += childCpuSeconds() - child0;
        host.stopChassis();
        if (!failed.empty())
            break;
    }
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scaled_s"] = wall / n * kTimeScale;
    state.counters["host_cpu_s"] = hostCpu / n;
    state.counters["vchassisd_cpu_s"] = chassisCpu / n;
    state.counters["tools_cpu_s"] = childCpu / n;
    sp::bench::reportAgainstDbus(state, wall / n * 1e9);
}
BENCHMARK(BM_ColdBringUpToHostBoot)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
