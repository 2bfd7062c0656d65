// The node command library on a simulated chassis in this process, through
// the engine interface and the board controller plug-in:
//  - a node's boot data written at its reset release (both areas, about
//    0.9 MB of SBC RAM): software time and bytes per second;
//  - one 64 KiB chunk of a file download to a node.

#include "hceif/HceIf.h"
#include "testsupport/TestRoot.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/Transfers.h"
#include "testtree/EngineOnChassis.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::unique_ptr<sp::test::EngineOnChassis> g_engine;

bool setUp()
{
    if (g_engine)
        return true;
    g_engine = std::make_unique<sp::test::EngineOnChassis>();
    if (!g_engine->start({SBC_PLUGIN_PATH}, "1000") || zqlib_hce_init() != 0)
        return false;
    const std::string dir = g_engine->root() + "/conf/sp/download";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/ramboot.img", std::ios::binary) << std::string(64u << 20, 'r');
    return true;
}

// Bytes the release writes: the secure area's fills and blocks and the
// non-secure area's.
constexpr int64_t kReleaseBytes = 0x10000 + 0x400 + 0x4000 + 0x800 + 0x400 + 0x40 + 0x400 + 0x4000 + 0x6800 + 0x2000 +
                                  0x7E000 + 0x10000 + 0x400 + 0x30000;

void BM_NodeReleaseBootData(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no engine");
        return;
    }
    CMDRegAccess access(4);
    for (auto _ : state) {
        if (access.initializeSBCRAM(4, 0, 1) != 0 || access.initializeSBCRAM(4, 1, 1) != 0) {
            state.SkipWithError("boot data not written");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kReleaseBytes);
}
BENCHMARK(BM_NodeReleaseBootData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadChunk64KiB(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no engine");
        return;
    }
    const std::string path = "ramboot.img";
    std::vector<unsigned int> name((path.size() + 4) / 4, 0);
    memcpy(name.data(), path.c_str(), path.size() + 1);
    unsigned char cc = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (dlData[2].stream == nullptr || dlData[2].sentSize >= dlData[2].fileSize) {
            CMDRegAccess(2).accessSBCRAM(2, "WRITE", 0, static_cast<unsigned>(path.size() + 1), name.data());
            uint32_t sum = 0xAAAAAAAAu;
            for (unsigned w : name)
                sum += w;
            unsigned size = 0;
            FileDownloadReadyNotice(&cc, static_cast<unsigned>(name.size() * 4), sum, &size, 2);
        }
        state.ResumeTiming();
        FileDownloadStart(&cc, 2);
        if (cc != 0) {
            state.SkipWithError("chunk not sent");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DownloadChunk64KiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
