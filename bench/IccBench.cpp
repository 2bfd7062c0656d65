// The interconnect plug-in through the whole stack: the engine runs the
// test plug-in's HAP, which calls the plug-in's routines; the product API
// (HAPAPIImpl) reaches the simulated interconnect controller through the
// device layer, the board controller driver and the chassis model, all in
// this process. One-word and 32-word mailbox reads per second, and the
// SerDes image download (8769 words) word by word over TWI beside one CSR
// burst: total (wall) and software (process CPU) time per transfer; the
// RAM self-test of six TCs with all units, runs per second and time per
// service-port transfer; a RAM controller read of three ports of 1024
// words; the network interface's configuration read and the SMMU cache
// dump, runs per second and time per transfer. The
// chassis' transfer times run on a scaled clock (100).

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "hce/HCEInfo.h"
#include "model/icc/IccModel.h"
#include "objtree/TreePath.h"
#include "hce/HCE.h"
#include "testtree/EngineOnChassis.h"
#include "VChassis.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

class Stack {
public:
    Stack()
        : engine_({CPUICC_PLUGIN_PATH, CPUICCT_PLUGIN_PATH}, "100"),
          node0_{TreePath("/SYSTEM#0/NODE#0").getComponent()}, port_(sp::sim::icc::port(engine_.chassis().model(), 0))
    {
    }
    // The HAP's result: 0, else the recorded error code (or 1).
    unsigned int call(const char* mode, std::vector<unsigned int> para, unsigned int* data)
    {
        return exec("CPUICCT_CALL", mode, std::move(para), data);
    }
    unsigned int exec(const char* hap, const char* mode, std::vector<unsigned int> para, unsigned int* data)
    {
        para.resize(64, 0);
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, node0_, hap, mode, para.data(), data);
        } catch (...) {
            return info.error.getErrCode() ? info.error.getErrCode() : 1;
        }
        return info.error.getErrCode();
    }
    sp::sim::icc::IccPort* port() { return port_; }

private:
    sp::test::EngineOnChassis engine_;
    std::vector<Component*> node0_;
    sp::sim::icc::IccPort* port_ = nullptr;
};

Stack& stack()
{
    static Stack s;
    return s;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// state.range(0): words read (step 1).
void BM_MailboxRead(benchmark::State& state)
{
    Stack& s = stack();
    std::vector<unsigned int> para(64, 0);
    para[1] = 0x4A000400;                                    // address
    para[3] = static_cast<unsigned int>(state.range(0));     // count
    para[5] = 1;                                             // step
    unsigned int data[512] = {};
    for (auto _ : state) {
        if (const unsigned int e = s.call("CSR_RW:READ", para, data)) {
            state.SkipWithError(("CPUICC_COM_CSR_RW READ failed: " + std::to_string(e)).c_str());
            return;
        }
        benchmark::DoNotOptimize(data);
    }
    state.counters["reads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MailboxRead)->ArgName("words")->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall and process CPU time of `run` per service-port transfer it makes.
template <class F>
void perTransfer(benchmark::State& state, const char* what, F run)
{
    Stack& s = stack();
    double transfers = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        const double c0 = cpuSeconds();
        state.ResumeTiming();
        if (const unsigned int e = run(s)) {
            state.SkipWithError((std::string(what) + " failed: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        cpu += cpuSeconds() - c0;
        transfers += static_cast<double>(s.port()->transfers().size() + s.port()->twiTransfers());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["runs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["transfers"] = transfers / n;
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_s_per_transfer"] = transfers ? cpu / transfers : 0;
}

// The interconnect SerDes image: state.range(0) 1 TWI (one SBus write, one
// I2C transfer a word), 2 CSR (one mailbox burst).
void BM_SerdesImageDownload(benchmark::State& state)
{
    const std::vector<unsigned int> setup{0, 0, 0, 0, 0xFF, 0, 0, 1, 0, static_cast<unsigned int>(state.range(0)), 0x384};
    perTransfer(state, "CPUICC_COM_SPICO_START", [&](Stack& s) {
        unsigned int data[4] = {};
        return s.call("SPICO", setup, data);
    });
}
BENCHMARK(BM_SerdesImageDownload)->ArgName("method")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(2);

void BM_RbistTc(benchmark::State& state)
{
    perTransfer(state, "CPUICC_COM_RBIST", [](Stack& s) {
        unsigned int data[4] = {};
        return s.exec("CPUICC_COM_RBIST", "TC", {0x3F, 0x7F}, data);
    });
}
BENCHMARK(BM_RbistTc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcRamcRead(benchmark::State& state)
{
    std::vector<unsigned int> data(2 * (64 + 4 * 1024));
    perTransfer(state, "CPUICC_COM_TC_RAMC", [&](Stack& s) {
        // TC 1, RAM 4, from entry 0: three ports of 1024 words.
        return s.call("TC_RAMC:READ", {0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1024, 0, 3}, data.data());
    });
}
BENCHMARK(BM_TcRamcRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The network interface's full configuration read of one TC (13 register
// groups, 9 RAM regions: 42424 words).
void BM_RniConfigRead(benchmark::State& state)
{
    std::vector<unsigned int> data(42424);
    perTransfer(state, "CPUICC_E_RNI_CONFIG_READ", [&](Stack& s) {
        return s.exec("CPUICC_E_RNI_CONFIG_READ", "", {0, 0x1FFF, 0x1FF}, data.data());
    });
}
BENCHMARK(BM_RniConfigRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The SMMU cache dump: 25 memories, 1576 values, one mailbox read each.
void BM_SmmuCacheDump(benchmark::State& state)
{
    std::vector<unsigned int> data(3152);
    perTransfer(state, "CPUICC_COM_SMMU_CACHE_DUMP", [&](Stack& s) {
        return s.exec("CPUICC_COM_SMMU_CACHE_DUMP", "READ", {0}, data.data());
    });
}
BENCHMARK(BM_SmmuCacheDump)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
