// BOB_R_BOBC_PSUC "READ", BOB_R_BOBC_FRUROM "READ" of the BIOU's 8 KiB and
// BOB_R_BOBC_FANC "READ_ALL" end to end through the command-line tools' engine
// path (tree built by the tools' factory, engine loaded and given its API
// by the tools' executor, the HAP run by the engine) on a simulated chassis
// in this process. The API is the tools' own (HAPAPIImpl through the device
// layer, the driver and the chassis model).

#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/TreePath.h"
#include "tools/hapcmd/HAPAPIManager.h"
#include "tools/hapcmd/HCECmdSysObjFactory.h"
#include "tools/hapcmd/HCEExec.h"
#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>

#include <algorithm>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using sp::cmd::hcecmd::HCEExec;

namespace {

std::string g_root;
std::unique_ptr<sp::sim::VChassis> g_chassis;

bool setUp()
{
    if (!g_root.empty())
        return true;
    char tmpl[] = "/tmp/bobbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_root = tmpl;
    setenv("SP_ROOT", g_root.c_str(), 1);
    setenv("SP_TIME_SCALE", "1000", 1);
    setenv("SP_TRACE_MAX_BYTES", "4194304", 1);
    sp::test::prepareDefaultTree(g_root);
    fs::create_directories(g_root + "/sp/lib");
    fs::create_directories(g_root + "/tmp");
    fs::create_symlink(BOB_PLUGIN_PATH, g_root + "/sp/lib/libzq_hap_BOB.so");
    std::ofstream(g_root + "/sp/etc/sppath.conf") << "path.hce.conf=/sp/etc/hce.conf\n";
    std::ofstream(g_root + "/sp/etc/hce.conf")
        << "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_BOB.so\nhaptable.number=0\n";

    g_chassis = std::make_unique<sp::sim::VChassis>();
    g_chassis->installInProcess();
    HCEExec& exec = HCEExec::getInstance();
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    exec.setManager(new sp::cmd::hcecmd::ProductHAPAPIManager());
    static HCECmdSysObjFactory factory;
    exec.buildTree(&factory);
    // The wiring a fresh tree gets at start-up.
    sp::sysobj::Component::getRoot()->doAction(sp::sysobj::Component::getNameResolver()->getActionId("INIT"));
    exec.initHCE();
    return true;
}

// Runs one HAP on the chassis controller per iteration; false (with the
// state's error) when it failed.
bool runHap(benchmark::State& state, const char* hap, const char* mode, std::vector<unsigned int> para,
            std::vector<unsigned int>& data)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return false;
    }
    HCEExec& exec = HCEExec::getInstance();
    std::vector<sp::sysobj::Component*> units{sp::sysobj::TreePath("/SYSTEM#0/BOBC#0").getComponent()};
    para.resize(std::max<size_t>(para.size(), 8), 0);
    for (auto _ : state) {
        sp::hce::hce::HCEInfo info;
        try {
            exec.hce->execHAP(&info, units, hap, mode, para.data(), data.data());
        } catch (const sp::hce::hce::HCEException&) {
            state.SkipWithError((std::string(hap) + " " + mode + " failed").c_str());
            return false;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    return true;
}

void BM_PsucReadImage(benchmark::State& state)
{
    std::vector<unsigned int> image(47);
    runHap(state, "BOB_R_BOBC_PSUC", "READ", {0x1FFF, 0x1FFF, 0x1FFF, 0xFF}, image);
}
BENCHMARK(BM_PsucReadImage)->Unit(benchmark::kMicrosecond);

void BM_PsucReadBobId(benchmark::State& state)
{
    std::vector<unsigned int> image(47);
    runHap(state, "BOB_R_BOBC_PSUC", "READ", {0, 0, 0, 0x80}, image);
}
BENCHMARK(BM_PsucReadBobId)->Unit(benchmark::kMicrosecond);

// The BIOU's FRU ROM read whole (8 KiB as 512 transfers of 16 bytes), as
// the platform start-up loads it.
void BM_BiouFruRomRead8K(benchmark::State& state)
{
    std::vector<unsigned int> rom(2048);
    if (!runHap(state, "BOB_R_BOBC_FRUROM", "READ", {0, 0, 8192}, rom))
        return;
    state.counters["reads_per_s"] = state.counters["calls_per_s"];
    // Seconds per 16-byte transfer (printed with its SI prefix).
    state.counters["time_per_transfer"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 512, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BiouFruRomRead8K)->Unit(benchmark::kMillisecond);

// Every fan controller's speeds (both forms) and temperatures, as the fan
// supervision polls them.
void BM_FancReadAll(benchmark::State& state)
{
    std::vector<unsigned int> data(64);
    runHap(state, "BOB_R_BOBC_FANC", "READ_ALL", {0xFF}, data);
}
BENCHMARK(BM_FancReadAll)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sp::sysobj::Component::deleteAll();
    sp::test::removeTreeStores();
    g_chassis.reset();
    if (!g_root.empty())
        fs::remove_all(g_root);
    return 0;
}
