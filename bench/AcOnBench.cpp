// The whole AC-on start-up of the IPMI host process on vchassisd, from its
// start to the end of its start-up hooks (it serves its control socket once
// the completion flag is set), on the scaled clock. Each iteration is one
// AC-on: every other process has reported ready, so no wait is timed out.
// Reported: the host process's CPU time up to that point (the software's
// own time; the goal is 1 s or less) and the wall time.

#define HOSTE2E_NO_GTEST
#include "../tests/common/HostProcessE2E.h"

#include "platform/init/PlatInit.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void BM_AcOnStartUp(benchmark::State& state)
{
    sp::test::TempRoot root;
    sp::test::e2e::HostProcess host(root);
    host.childLeakCheck_ = false;
    if (const std::string failed = host.startChassis(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An AC-on: the marker of the last completed AC-on start-up gone,
        // the AC-on flag and every other process's ready message there.
        fs::remove(root.path("/var/nvrdisk/.bmcinit_acon_ready"));
        fs::remove(root.path("/tmp/BMC_Ready"));
        root.writeFile("/tmp/.boot/.acon", "");
        platinit_test::removeStartupIpc();
        for (int i = 0; i < READY_MSG_LAST; ++i)
            zqlib_send_process_ready(i);
        state.ResumeTiming();
        const std::string out = host.startHost();
        state.PauseTiming();
        if (out.find("IPMIMain: ready\n") == std::string::npos) {
            host.stopChassis();
            state.SkipWithError(("the host process did not get ready: " + out).c_str());
            return;
        }
        cpu += sp::test::e2e::HostProcess::cpuSeconds(host.host_);
        host.stopHost();
        state.ResumeTiming();
    }
    host.stopChassis();
    state.counters["host_cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AcOnStartUp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
