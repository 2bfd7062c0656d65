// The router's regular extraction of all ten ports at the full level
// (every register group, the SerDes interrupts included), the capture read
// of every kind of every port and the router at the full level (module
// alarms included) and the error-status read of all ten ports with the
// optical-module words, through the
// whole stack on an in-process chassis (engine, the interconnect and
// optical-module plug-ins, HAPAPIImpl, the driver, the router model).
// Runs per second, service-port transfers per run, total and software
// (process CPU) time per transfer.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "VChassis.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "model/Chassis.h"
#include "model/icc/IccModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

// One simulated chassis with its engine, the service port whose log counts transfers, and a way to
// run a named HAP on it. The constructor leaves the router started with errors on ports 0 to 9, so
// the runs have something to collect.
class Router {
public:
    Router() : engine_({CPUICC_PLUGIN_PATH, AOC_PLUGIN_PATH}, "1000"), port_(sp::sim::icc::port(engine_.chassis().model(), 0))
    {
        std::vector<unsigned char> rec(9216, 0);
        // Extraction and capture-read levels: every group.
        const uint64_t full = (0x77ull << 8) | 0xF7;
        // The level is copied bytewise because the record is a plain byte buffer: 896 + 8 * 86
        // puts the value 0x77F7 at byte 1584. This happens before the router is run.
        std::memcpy(&rec[896 + 8 * 86], &full, 8);
        std::vector<Component*> rnrs;
        TreePath("/SYSTEM#0/ROUTER#0").getComponent()->getComponent(COMPO_RNR, rnrs);
        if (!rnrs.empty())
            rnrs[0]->setProperty(PROP_CURRENT_HARD_INFO, rec.data(), rec.size());
        bool ok = false;
        sp::sim::runCommand(engine_.chassis().model(), {"icc", "0", "run", "icc"}, ok);
        // Even ports get a "router" error and odd ports a "link" error, five of each kind.
        for (int p = 0; p < 10; ++p)
            sp::sim::runCommand(engine_.chassis().model(),
                                {"router", "0", "error", std::to_string(p), p % 2 ? "link" : "router", "c"}, ok);
    }
    // Returns 0 on success, otherwise a nonzero error code. The caller owns data and must size it
    // for what the HAP writes; no length is passed on.
    unsigned int run(const char* units, const char* hap, const std::vector<unsigned int>& para, unsigned int* data)
    {
        std::vector<Component*> list;
        std::string u = units;
        // Splits units at the commas, keeping their order: in "/SYSTEM#0/NODE#0,/SYSTEM#0/CMUC#0"
        // the comma is at 16, so the second path starts at 17 and, with no further comma, ends the
        // loop.
        for (size_t from = 0; from <= u.size();) {
            const size_t comma = u.find(',', from);
            list.push_back(TreePath(u.substr(from, comma == std::string::npos ? std::string::npos : comma - from))
                               .getComponent());
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        std::vector<unsigned int> p = para;
        // The HAP gets a private copy of 64 words, zero after those given; words beyond 64 would
        // be dropped.
        p.resize(64, 0);
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, list, hap, "", p.data(), data);
        } catch (...) {
            // An exception that left no error code becomes 1, so that callers testing for nonzero
            // still see a failure.
            return info.error.getErrCode() ? info.error.getErrCode() : 1;
        }
        return info.error.getErrCode();
    }
    sp::sim::icc::IccPort* port() { return port_; }

private:
    // Must stay declared before port_, which is initialised from this engine's chassis.
    sp::test::EngineOnChassis engine_;
    sp::sim::icc::IccPort* port_ = nullptr;
};

Router& router()
{
    // Built on the first call and shared by all three benchmarks, so set-up happens once and state
    // carries over between them.
    static Router r;
    return r;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void measure(benchmark::State& state, const char* units, const char* hap, size_t words,
             const std::vector<unsigned int>& para = {0x3FF})
{
    // Fetched before the loop, which keeps building the chassis off the clock.
    Router& r = router();
    std::vector<unsigned int> data(words, 0);
    double transfers = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied before each run, so the log size read afterwards counts that run alone.
        r.port()->clearLog();
        const double c0 = cpuSeconds();
        state.ResumeTiming();
        if (const unsigned int e = r.run(units, hap, para, data.data())) {
            state.SkipWithError((std::string(hap) + " failed: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        cpu += cpuSeconds() - c0;
        transfers += static_cast<double>(r.port()->transfers().size());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["runs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["transfers"] = transfers / n;
    // The inverted rate is time divided by transfers: 300 transfers in 0.6 s give 0.002 s.
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_s_per_transfer"] = transfers ? cpu / transfers : 0;
}

void BM_RegularExtractionTenPortsFull(benchmark::State& state)
{
    measure(state, "/SYSTEM#0/NODE#0", "CPUICC_E_RNR_REGULAR_EXTRACTION", 10240);
}
BENCHMARK(BM_RegularExtractionTenPortsFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CaptureReadEveryKind(benchmark::State& state)
{
    // Words 1 to 11 are all ones and word 0 is zero; run() fills the rest up to 64 with zeros.
    std::vector<unsigned int> para(12, 0xFFFFFFFFu);
    para[0] = 0;
    measure(state, "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0", "CPUICC_E_RNR_RC_READ", 63488, para);
}
BENCHMARK(BM_CaptureReadEveryKind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ErrorStatusReadTenPorts(benchmark::State& state)
{
    // Uses the default parameter 0x3FF, the low ten bits set.
    measure(state, "/SYSTEM#0/NODE#0,/SYSTEM#0/CMUC#0", "CPUICC_E_RNR_ERAS_READ", 64);
}
BENCHMARK(BM_ErrorStatusReadTenPorts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
