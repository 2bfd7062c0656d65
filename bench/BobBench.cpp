// BOB_R_BOBC_PSUC "READ" end to end through the command-line tools' engine
// path (tree built by the tools' factory, engine loaded and given its API
// by the tools' executor, the HAP run by the engine) on a simulated chassis
// in this process: the whole register image, and one register. The API is
// the tools' own (HAPAPIImpl through the device layer, the driver and the
// chassis model).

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

void psucRead(benchmark::State& state, std::vector<unsigned int> para)
{
    if (!setUp()) {
        state.SkipWithError("no private root");
        return;
    }
    HCEExec& exec = HCEExec::getInstance();
    std::vector<sp::sysobj::Component*> units{sp::sysobj::TreePath("/SYSTEM#0/BOBC#0").getComponent()};
    unsigned int image[47] = {};
    for (auto _ : state) {
        sp::hce::hce::HCEInfo info;
        try {
            exec.hce->execHAP(&info, units, "BOB_R_BOBC_PSUC", "READ", para.data(), image);
        } catch (const sp::hce::hce::HCEException&) {
            state.SkipWithError("BOB_R_BOBC_PSUC failed");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_PsucReadImage(benchmark::State& state)
{
    psucRead(state, {0x1FFF, 0x1FFF, 0x1FFF, 0xFF});
}
BENCHMARK(BM_PsucReadImage)->Unit(benchmark::kMicrosecond);

void BM_PsucReadBobId(benchmark::State& state)
{
    psucRead(state, {0, 0, 0, 0x80});
}
BENCHMARK(BM_PsucReadBobId)->Unit(benchmark::kMicrosecond);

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
