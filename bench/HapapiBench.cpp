// The hardware access path end to end: a HAP in a plug-in calls the API,
// which goes through the device layer to the board controller driver and
// the chassis model (in-process). One board-controller register read, one
// I2C byte read behind a node controller, and 256 I2C reads singly against
// 256 queued in one I2C block.

#include <benchmark/benchmark.h>

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/NameResolver.h"
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "semhelp/ZqSem.h"
#include "testtree/DefaultTree.h"

#include "DbusYardstick.h"

#include <fcntl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sp::sysobj;

// One chassis, tree and engine for the whole program, under a private root.
class Stack {
public:
    Stack()
    {
        char tmpl[] = "/tmp/hapapi_bench.XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("SP_ROOT", root_.c_str(), 1);
        // Transfers take their time on this clock and the driver's
        // time-outs run on it too: 100 keeps a single access's time-out
        // (3 s) at 30 ms of real time, above a scheduling hiccup.
        setenv("SP_TIME_SCALE", "100", 1);
        sp::platform::clock::reloadScale();
        fs::create_directories(root_ + "/sp/etc");
        fs::create_directories(root_ + "/tmp");
        fs::create_directories(root_ + "/usr/lib");
        fs::create_directories(root_ + "/var");
        sp::test::prepareDefaultTree(root_);
        sp::test::startDefaultTree();
        Component::getRoot()->doAction(Component::getNameResolver()->getActionId("INIT"));
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        fs::create_symlink(HAPAPI_BENCH_PLUGIN, root_ + "/usr/lib/libzq_hap_TAPI.so");
        std::ofstream(root_ + "/sp/etc/sppath.conf") << "path.hce.conf = /sp/etc/hce.conf\n";
        std::ofstream(root_ + "/sp/etc/hce.conf") << "hapmodule.number=1\nhapmodule.file.0=usr/lib/libzq_hap_TAPI.so\n"
                                                      "haptable.number=0\nhapmodule.exec.exclusion.control=off\n";
        hce_ = sp::hce::hce::HCE::getInstance();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
        node3_ = {TreePath("/SYSTEM#0/NODE#3").getComponent()};
    }
    ~Stack()
    {
        sp_dev_close(global_sbcfd_io);
        vc_.reset();
        Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
        for (int ch = 0; ch <= 25; ++ch) {
            char n[32];
            snprintf(n, sizeof n, "/hcelock_sbc_ch_v0x%02x", ch);
            zqlib_sem_remove(n);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool run(const char* hap, std::vector<unsigned int> para)
    {
        para.resize(8, 0);
        unsigned int data[64] = {};
        sp::hce::hce::HCEInfo info;
        try {
            hce_->execHAP(&info, node3_, hap, "", para.data(), data);
        } catch (...) {
            return false;
        }
        return true;
    }

private:
    std::string root_;
    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
    std::vector<Component*> node3_;
};

Stack& stack()
{
    static Stack s;
    return s;
}

// A no-op HAP on one node: the outermost HAP's prologue and epilogue
// (engine, channel lock, setup data) and nothing else.
void BM_NoopHapOnNode(benchmark::State& state)
{
    Stack& s = stack();
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        if (!s.run("TAPI_NOOP", {})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_NoopHapOnNode);

// What the channel lock itself costs: the semaphore of channel 3 opened,
// taken and closed, then opened, released and closed, as the lock and the
// unlock around every outermost HAP do.
void BM_ChannelLockFloor(benchmark::State& state)
{
    stack();
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        zqlib_sem_lock_(3, 0);
        zqlib_sem_unlock_(3, 0);
    }
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_ChannelLockFloor);

void BM_SbcRegisterRead(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        if (!s.run("TAPI_REG", {0, 0x1000})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
}
BENCHMARK(BM_SbcRegisterRead);

void BM_I2cByteRead(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        if (!s.run("TAPI_I2C", {0, 0x10, 1, 0})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
}
BENCHMARK(BM_I2cByteRead);

// 256 one-byte reads in one HAP: arg 0 one SBC I/O transfer each, arg 1 one
// I2C block.
void BM_I2c256Reads(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        if (!s.run("TAPI_I2CN", {256, static_cast<unsigned>(state.range(0))})) {
            state.SkipWithError("HAP failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
    state.SetLabel(state.range(0) ? "block" : "single");
}
BENCHMARK(BM_I2c256Reads)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The stack is torn down at exit with its chassis, tree and semaphores.
    return 0;
}
