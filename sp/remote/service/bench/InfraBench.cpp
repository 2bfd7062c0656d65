// The infrastructure-down archive: 200 resend entries of 50 KiB each
// (incompressible) and a panel size that needs several attempts, each of
// which packs everything again. Reported: time per run, attempts per run,
// time per attempt and bytes packed per run.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "remote/gateway/ZugInfra.h"
#include "remote/gateway/fuzz/GatewayFuzzRoot.h"

namespace {

using sp::remote::zug::fuzz::fuzzRoot;
namespace fs = std::filesystem;

constexpr int kEntries = 200;
constexpr int kEntryBytes = 50 * 1024;

void prepare(ZugInfraSettings& info)
{
    const std::string root = fuzzRoot();
    // The installed definition files (queue and retry settings of the
    // hand-over), the archive's settings as given below.
    fs::copy(std::string(SP_DATA_DIR) + "/opt/zumra/zumra_def/deffile_JP/def", root + "/opt/zumra/zumra_def/deffile/def",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(root + "/opt/zumra/scheduler/daemon/ZUG_Daemon") << "key\n";
    std::ofstream(root + "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg")
        << "[ZUMRAOrder]\nLibFile=\nAPI=\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\nExecFlag=0\n";
    std::ofstream(root + "/opt/QZKPrlib/etc/zusmidif.dft") << "machine interface\n";
    std::ofstream(root + "/var/opt/QZKPrlib/log/zumracom.log") << "comm log\n";
    std::string data(kEntryBytes, '\0');
    for (int i = 0; i < kEntries; ++i) {
        const std::string dir = root + "/var/opt/zumra/save/ppwarranty/ev_1." + std::to_string(1000 + i);
        fs::create_directories(dir);
        for (char& c : data)
            c = static_cast<char>(rand() & 0xFF);
        std::ofstream(dir + "/data", std::ios::binary) << data;
    }
    info = ZugInfraSettings {};
    snprintf(info.PPWSaveDir, sizeof info.PPWSaveDir, "%s", "/var/opt/zumra/save/");
    info.SyncEvent = 1;
    info.SyncInterval = 24;
    // Room for about 60 % of the entries, dropping 10 entries more per attempt.
    info.SyncInfraPanelSize = kEntries * kEntryBytes * 6 / 10;
    info.SyncInfraDecSize = 10 * kEntryBytes;
}

void BM_SyncInfradownFile(benchmark::State& state)
{
    ZugInfraSettings info;
    prepare(info);
    // Attempts and bytes of one run: the entries kept shrink by the drop
    // size each attempt until the archive (about the bytes kept) fits.
    int attempts = 0;
    double packed = 0;
    for (long long budget = 0;; budget += info.SyncInfraDecSize) {
        ++attempts;
        const long long dropped = (budget + kEntryBytes - 1) / kEntryBytes;
        const long long kept = (kEntries - dropped) * static_cast<long long>(kEntryBytes);
        packed += static_cast<double>(kept);
        if (kept + 64 * 1024 <= info.SyncInfraPanelSize)
            break;
    }
    for (auto _ : state) {
        if (SyncInfradownFile(&info, 1) != 0)
            state.SkipWithError("SyncInfradownFile failed");
    }
    state.counters["attempts"] = attempts;
    state.counters["s_per_attempt"] =
        benchmark::Counter(static_cast<double>(attempts), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    state.counters["bytes_packed"] = packed;
    state.SetBytesProcessed(static_cast<int64_t>(packed) * state.iterations());
}
BENCHMARK(BM_SyncInfradownFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
BENCHMARK_MAIN();
