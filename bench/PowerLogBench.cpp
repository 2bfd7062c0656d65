// The power log on an in-process chassis (default tree, chassis model, the
// BoB plug-in behind the host process's engine): the energy update of all
// 16 nodes per call (48 node controller register reads and 16 property
// writes under their locks), and interrupt payloads per second (a node's
// thermal factor: dispatch, the thermal status HAP, nothing registered).

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <memory>
#include <string>

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "objtree/Component.h"
#include "platform/powerlog/PowerLog.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"

namespace {

struct BenchChassis {
    sp::test::TempRoot root;
    std::unique_ptr<sp::sim::VChassis> vc;
    bool ok = false;
    BenchChassis()
    {
        sp::test::prepareDefaultTree(root.dir());
        sp::test::startDefaultTree();
        vc = std::make_unique<sp::sim::VChassis>();
        vc->installInProcess();
        sp::test::installEnginePlugins(root.dir(), {{BOB_PLUGIN_PATH, "libzq_hap_BOB.so"}});
        global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
        ok = zqlib_hce_init() == 0 && global_sbcfd_env >= 0;
    }
    ~BenchChassis()
    {
        sp_dev_close(global_sbcfd_env);
        vc.reset();
        sp::sysobj::Component::deleteAll();
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }
};

BenchChassis& chassis()
{
    static BenchChassis c;
    return c;
}

void BM_CalcPower(benchmark::State& state)
{
    if (!chassis().ok) {
        state.SkipWithError("no chassis");
        return;
    }
    for (auto _ : state)
        zqpdk_calc_power(17);
    state.counters["reg_reads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 48, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalcPower)->Unit(benchmark::kMicrosecond);

void BM_InterruptPayload(benchmark::State& state)
{
    if (!chassis().ok) {
        state.SkipWithError("no chassis");
        return;
    }
    env_log_payload_t p{};
    p.header.env_log_instance = 17;
    p.header.env_log_reason = kEnvReasonInterrupt;
    p.u.interrupt.env_intr_resource = 1u << 5;
    p.u.interrupt.env_intr_reg = 0x8000;
    for (auto _ : state)
        zqpdklib_Interrupt(&p);
    state.counters["payloads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterruptPayload)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
