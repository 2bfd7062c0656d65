// The main remote support process's gateway call: the daemon status request
// through GatewayCall, which looks through /proc for the five gateway
// daemons on every call (calls per second).

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "remote/daemons/Zumra.h"
#include "remote/gateway/ZugGateway.h"

namespace fs = std::filesystem;

namespace {

std::vector<pid_t> g_daemons;

void startDaemons()
{
    if (!g_daemons.empty())
        return;
    char tmpl[] = "/tmp/sp-zumra-bench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("SP_ROOT", root.c_str(), 1);
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    fs::copy(std::string(SP_SOURCE_DIR) + "/data/opt", root + "/opt",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(root + "/var/tmp");
    fs::create_directories(root + "/var/opt/zumra/log");
    const std::string peers = ZUMRA_BENCH_PEERS;
    for (const std::string& p : {peers + "/ZUG_Daemon", peers + "/ZUG_DevStatus", peers + "/ZUG_Scheduler",
                                peers + "/ZUG_CheckInfra", std::string(ZUMRA_BENCH_DAEMON)}) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            execl(p.c_str(), p.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        g_daemons.push_back(pid);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && zumra::GatewayCall(0x30021, nullptr) != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atexit([] {
        for (pid_t p : g_daemons) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        const char* r = getenv("SP_ROOT");
        if (r)
            fs::remove_all(r);
    });
}

void GatewayCall(benchmark::State& state)
{
    startDaemons();
    for (auto _ : state) {
        if (zumra::GatewayCall(0x30021, nullptr) != 1) {
            state.SkipWithError("the gateway daemons do not all run");
            break;
        }
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GatewayCall)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
