// A node's power-on job end to end: registered with the job manager, run by
// the IPMI host process's job runner through the job library on vchassisd
// (the scaled clock at 1000, so the tables' waits take a thousandth of
// their time): the node's power tables with its CPU's PLL start, the reset
// release with its boot data, the CPU started. Each iteration powers the
// node on from off; its power-off job runs between iterations, untimed.
// Reported: the host process's CPU time per power-on (the software's own
// time) and the wall time from the registration to the job's end.

#define HOSTE2E_NO_GTEST
#include "../tests/power/NodeJobHost.h"

#include "jobqueue/JobQueue.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

namespace {

constexpr int kNode = 4;

// Registers a job on the node and waits (bounded, 60 s) until the job
// manager has ended it; false when it did not end.
bool runJob(uint32_t code)
{
    return power_e2e::runJobAndWait(JOB_UNIT_NODE(kNode), code);
}

void BM_NodePowerOnJob(benchmark::State& state)
{
    sp::test::TempRoot root;
    sp::test::e2e::HostProcess host(root);
    host.childLeakCheck_ = false;
    if (const std::string failed = host.startChassis(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    power_e2e::installCpuPlugins(root);
    if (host.startHost().find("IPMIMain: ready\n") == std::string::npos) {
        host.stopChassis();
        state.SkipWithError(("the host process did not get ready: " + root.readFile("/tmp/IPMIMain.err")).c_str());
        return;
    }
    std::string failed = power_e2e::prepareNodeJobs(host, root);
    double cpu = 0;
    for (auto _ : state) {
        if (!failed.empty())
            break;
        state.PauseTiming();
        failed = power_e2e::nodeReady(host, kNode);
        const double cpu0 = sp::test::e2e::HostProcess::cpuSeconds(host.host_);
        state.ResumeTiming();
        const bool ended = runJob(0x87);
        state.PauseTiming();
        cpu += sp::test::e2e::HostProcess::cpuSeconds(host.host_) - cpu0;
        // Started: the node's status sensor at "CPU started" (offset 3).
        const std::string started =
            host.ctl({"call", "checkDiscreteSensorStatus", power_e2e::num(kNode + 1), "0", "8"});
        if (failed.empty() && (!ended || started != "rc=1\n"))
            failed = "the node was not started (" + started + ")";
        // Off again for the next iteration: the sensors of a running node.
        host.ctl({"call", "zqpdklib_exSetSensorWoS", "0", "3", power_e2e::num(kNode + 1)});
        if (failed.empty() && !runJob(0xC7))
            failed = "the power-off job did not end";
        state.ResumeTiming();
    }
    host.stopChassis();
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    state.counters["host_cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NodePowerOnJob)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
