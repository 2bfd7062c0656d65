// The gateway: one definition-file value read (semaphore and a scan of the
// file per value), a communication event with a 64 KiB block through the
// queues to the API daemon stand-in and back, one plug-in run in a child,
// gateway log records (settings and message text read for each record) and
// event log lines on a log of 100 machines.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/service/ZuService.h"

namespace fs = std::filesystem;

namespace {

const char* kDevId = "ABSERIES000001FACT00000001IASERIAL000001";
std::string g_root;

void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-zug-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    fs::copy(std::string(SP_SOURCE_DIR) + "/data/opt", g_root + "/opt",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(g_root + "/var/tmp");
    fs::create_directories(g_root + "/var/opt/zumra/log");
    fs::create_directories(g_root + "/opt/zumra/plugin");
    fs::copy_file(ZUG_BENCH_PLUGIN, g_root + "/opt/zumra/plugin/libzug_testplugin.so");
    // Short polls: the handshake waits RetryTerm between looks at a queue.
    const char* def = "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def";
    SetDefFileData(def, "MsgCmn", "MaxBufSize", "8192");
    SetDefFileData(def, "MsgCmn", "RetryTerm", "50");
    SetDefFileData(def, "MsgCmn", "RetryCnt", "100000");
    SetDefFileData(def, "ReqQue", "RetryTerm", "50");
    SetDefFileData(def, "ReqQue", "RetryCnt", "100000");
    SetDefFileData(def, "AckQue", "RetryTerm", "50");
    SetDefFileData(def, "AckQue", "RetryCnt", "100000");
    SetDefFileData(def, "MsgCmn", "RetryTerm_KillChld", "50");
    SetDefFileData(def, "MsgCmn", "RetryCnt_KillChld", "100000");
    std::ofstream(g_root + "/opt/zumra/zumra_def/deffile/def/Bench.plg")
        << "[Back_FW]\nLibFile=/opt/zumra/plugin/libzug_testplugin.so\nAPI=tp_Common\nWaitTime=10\nLoopCnt=1\n"
           "LoopTerm=0\nExecFlag=1\n";
    // Quiet log: only level-0 messages.
    SetDefFileData("/opt/zumra/zumra_def/deffile/def/ZUG_LogInfo.def", "LogParam", "LogLevel", "0");
    G_schdef.loaded = 0;
}

pid_t startProgram(const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        execl(path.c_str(), path.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

void stopProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void BM_GetDefFileData(benchmark::State& state)
{
    ensureRoot();
    char value[64];
    for (auto _ : state) {
        if (GetDefFileData(ZUG_SCHEDULER_DEF, "EventCode", "ZUEF_HRMLOG", sizeof value, value) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("values");
}
BENCHMARK(BM_GetDefFileData);

// Waits (at most 10 s) until the API daemon answers and the status daemon
// runs.
bool peersReady()
{
    for (int i = 0; i < 500; ++i) {
        if (ZUG_APICommunicate(kDevId, 39, nullptr) >= 0 && GetProcID("ZUG_DevStatus", nullptr) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void BM_RoundTrip64K(benchmark::State& state)
{
    ensureRoot();
    const pid_t status = startProgram(ZUG_BENCH_DEVSTATUS);
    const pid_t daemon = startProgram(ZUG_BENCH_DAEMON);
    const bool ready = peersReady();
    std::string text(64 * 1024, 'x');
    uint32_t dataId = 0x201;
    int32_t second = 0, count = 1;
    std::vector<char> evt(ZUG_EVTTEXT_SIZE);
    for (auto _ : state) {
        void* rec[16] = {&dataId, &second, &count, text.data(), nullptr, evt.data()};
        if (!ready || ZUG_APICommunicate(kDevId, 0x40201, rec) != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("requests");
    stopProgram(daemon);
    stopProgram(status);
}
BENCHMARK(BM_RoundTrip64K)->UseRealTime()->Unit(benchmark::kMillisecond);

// Request 16 (agent state) through the API daemon: the queue sequence, the
// fork of a child, its handler and its answer, per request.
void BM_AgentStatusThroughDaemon(benchmark::State& state)
{
    ensureRoot();
    const pid_t status = startProgram(ZUG_BENCH_DEVSTATUS);
    const pid_t daemon = startProgram(ZUG_BENCH_DAEMON);
    const bool ready = peersReady();
    for (auto _ : state) {
        uint32_t agent = 0, detail = 0;
        void* rec[2] = {&agent, &detail};
        if (!ready || call_APICommunicate(kDevId, 16, rec) < 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("requests");
    stopProgram(daemon);
    stopProgram(status);
}
BENCHMARK(BM_AgentStatusThroughDaemon)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExecPlagin(benchmark::State& state)
{
    ensureRoot();
    const std::string plg = "/opt/zumra/zumra_def/deffile/def/Bench.plg";
    for (auto _ : state) {
        if (ZUG_ExecPlagin(plg.c_str(), "[Back_FW]", nullptr) != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("runs");
}
BENCHMARK(BM_ExecPlagin)->UseRealTime()->Unit(benchmark::kMillisecond);

ZugLogRecord benchRecord(const char* key)
{
    ZugLogRecord r {};
    r.key = key;
    r.level = 'W';
    snprintf(r.component, sizeof r.component, "SCHLIB");
    snprintf(r.function, sizeof r.function, "ZUG_GetStatusEx");
    return r;
}

void BM_WriteLog(benchmark::State& state)
{
    ensureRoot();
    const ZugLogRecord r = benchRecord("ZUG_1102");
    char p1[] = "-226";
    char* params[] = {p1, nullptr};
    for (auto _ : state) {
        if (ZUG_WriteLog(&r, params) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("records");
}
BENCHMARK(BM_WriteLog);

void BM_WriteEvtLog100Machines(benchmark::State& state)
{
    ensureRoot();
    // 100 machines with 20 lines each, then lines of one machine in the middle.
    const ZugLogRecord r = benchRecord("event from the bench");
    char machine[64];
    for (int m = 0; m < 100; ++m)
        for (int i = 0; i < 20; ++i) {
            snprintf(machine, sizeof machine, "BENCHMACHINE%03d", m);
            ZUG_WriteEvtLog(machine, &r, nullptr);
        }
    for (auto _ : state) {
        if (ZUG_WriteEvtLog("BENCHMACHINE050", &r, nullptr) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lines");
}
BENCHMARK(BM_WriteEvtLog100Machines);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_root.empty())
        fs::remove_all(g_root);
    return 0;
}
