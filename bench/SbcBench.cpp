// The board controller plug-in end to end through the command-line tools'
// engine path (tree built by the tools' factory, engine with the product
// hardware access API, the device layer, the driver and the chassis model)
// on a simulated chassis in this process:
//  - an 8 MiB image written to and read back from the chassis controller's
//    SBC RAM (bytes per second, software time per 32 KiB chunk);
//  - a node controller's register collection read with both I2C history
//    buffers (register accesses per second).

#include "devlayer/DevLayer.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/TreePath.h"
#include "sbcfd/SbcFd.h"
#include "tools/hapcmd/HAPAPIManager.h"
#include "tools/hapcmd/HCECmdSysObjFactory.h"
#include "tools/hapcmd/HCEExec.h"
#include "VChassis.h"
#include "testtree/DefaultTree.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using sp::cmd::hcecmd::HCEExec;

namespace {

std::string g_root;
std::unique_ptr<sp::sim::VChassis> g_chassis;

bool setUp()
{
    if (!g_root.empty())
        return true;
    char tmpl[] = "/tmp/sbcbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_root = tmpl;
    setenv("SP_ROOT", g_root.c_str(), 1);
    setenv("SP_TIME_SCALE", "1000", 1);
    setenv("SP_TRACE_MAX_BYTES", "4194304", 1);
    const fs::path data = fs::path(SP_SOURCE_DIR) / "data" / "sp" / "etc";
    for (const char* d : {"/sp/etc", "/sp/lib", "/tmp"})
        fs::create_directories(g_root + d);
    for (const char* f : {"sysobj.prop", "compo_sysobj.csv", "action_sysobj_init.csv", "sysobj_res.prop"})
        fs::copy_file(data / f, g_root + "/sp/etc/" + f);
    fs::create_symlink(SBC_PLUGIN_PATH, g_root + "/sp/lib/libzq_hap_SBC.so");
    std::ofstream(g_root + "/sp/etc/sppath.conf") << "path.hce.conf=/sp/etc/hce.conf\n";
    std::ofstream(g_root + "/sp/etc/hce.conf")
        << "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_SBC.so\nhaptable.number=0\n";
    sp::test::removeTreeStores();
    g_chassis = std::make_unique<sp::sim::VChassis>();
    g_chassis->installInProcess();
    HCEExec& exec = HCEExec::getInstance();
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    exec.setManager(new sp::cmd::hcecmd::ProductHAPAPIManager());
    static HCECmdSysObjFactory factory;
    exec.buildTree(&factory);
    sp::sysobj::Component::getRoot()->doAction(sp::sysobj::Component::getNameResolver()->getActionId("INIT"));
    exec.initHCE();
    return true;
}

bool exec(const char* path, const char* hap, const char* mode, std::vector<unsigned int>& para, unsigned int* data)
{
    std::vector<sp::sysobj::Component*> units{sp::sysobj::TreePath(path).getComponent()};
    sp::hce::hce::HCEInfo info;
    try {
        HCEExec::getInstance().hce->execHAP(&info, units, hap, mode, para.data(), data);
    } catch (const sp::hce::hce::HCEException&) {
        return false;
    }
    return true;
}

void ramImage(benchmark::State& state, const char* mode)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    constexpr unsigned int kBytes = 8u << 20;
    std::vector<unsigned int> image(kBytes / 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned int>(i * 2654435761u);
    std::vector<unsigned int> para{0x100000, kBytes, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        if (!exec("/SYSTEM#0/BOBC#0", "SBC_BOBC_SBCRAM", mode, para, image.data())) {
            state.SkipWithError("SBC_BOBC_SBCRAM failed");
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
    state.counters["time_per_32KiB_chunk"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (kBytes / 0x8000),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_BobcRamWrite8MiB(benchmark::State& state)
{
    ramImage(state, "WRITE");
}
BENCHMARK(BM_BobcRamWrite8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BobcRamRead8MiB(benchmark::State& state)
{
    ramImage(state, "READ");
}
BENCHMARK(BM_BobcRamRead8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NodeRcReadWithHistory(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    std::vector<unsigned int> para(33, 0);
    para[0] = 0x30000000;
    std::vector<unsigned int> data(4097);
    // 2048 history buffer reads besides the 99 register reads and the SEM write.
    constexpr double kAccesses = 2048 + 100;
    for (auto _ : state) {
        std::fill(data.begin(), data.end(), 0u);
        if (!exec("/SYSTEM#0/NODE#2", "SBC_NODE_CTL_RC_READ", "", para, data.data())) {
            state.SkipWithError("SBC_NODE_CTL_RC_READ failed");
            return;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["accesses_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kAccesses, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NodeRcReadWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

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
