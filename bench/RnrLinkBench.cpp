// The router link check through the whole stack on an in-process chassis
// (engine, the interconnect and optical-module plug-ins, HAPAPIImpl, the
// driver, the router model), with every phase enabled: a lane that needs
// tuning (three DFE passes with stop, re-tune and reopening), a link-up, a
// beacon-clear and a link-off port each run, on a router brought up once
// from cold by its power-on and link-up entries. Runs per second, service-port
// transfers per run, total and software (process CPU) time per transfer.
// The waits (5000 ms per pass) run on a high time scale (100000).

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "VChassis.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "model/icc/IccModel.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"
#include "hap/cpuicc/tests/RouterBringUp.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

class Stack {
public:
    Stack()
        : engine_({CPUICC_PLUGIN_PATH, AOC_PLUGIN_PATH}, "100000"),
          units_{TreePath("/SYSTEM#0/ROUTER#0").getComponent(), TreePath("/SYSTEM#0/CMUC#0").getComponent()},
          port_(sp::sim::icc::port(engine_.chassis().model(), 0)),
          router_(sp::sim::router::router(engine_.chassis().model(), 0))
    {
        std::vector<unsigned char> rec(9216, 0);
        auto opsr = [&](int i, uint64_t v) { std::memcpy(&rec[896 + 8 * i], &v, 8); };
        auto txEq = [&](int k, int j, uint32_t v) { std::memcpy(&rec[1792 + 128 * k + 4 * j], &v, 4); };
        for (int k = 0; k < 5; ++k) {
            txEq(k, 24, 0x40);
            txEq(k, 27, 0x20);
        }
        txEq(1, 3, 0x8012);
        opsr(2, 0x101);   // link control with the start bit, as the shipped data
        opsr(7, 0x200000007ull);
        opsr(95, (1u << 16) | 4u);
        // A: link checks, EID, recipe 2; B: recovery check, bit slip, MLD
        // restart, error stop, masks, B39 dumps, B40 beacon clear, tune poll
        // (B44), pCAL, re-check, exit wait, debug record.
        opsr(86, (1ull << 54) | (1ull << 53) | (1ull << 52));
        opsr(93, (1ull << 0) | (1ull << 2) | (1ull << 3) | (1ull << 30) | (1ull << 33) | (1ull << 39) | (1ull << 44) |
                     (1ull << 45) | (1ull << 47) | (1ull << 58) | (1ull << 60) | (1ull << 62));
        std::vector<Component*> rnrs;
        units_[0]->getComponent(COMPO_RNR, rnrs);
        if (!rnrs.empty())
            rnrs[0]->setProperty(PROP_CURRENT_HARD_INFO, rec.data(), rec.size());
        // The router starts cold: brought up once by the entries of its
        // power-on table and the link-up job, so that each run's link check
        // finds its ports up.
        failed_ = icctest::bringRouterUp(
            *router_,
            [&](const char* hap, const std::vector<unsigned>& para) {
                std::vector<unsigned int> data(64, 0);
                return static_cast<int>(exec(hap, para, data.data()));
            },
            false);
    }
    unsigned int exec(const char* hap, std::vector<unsigned int> para, unsigned int* data)
    {
        para.resize(64, 0);
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, units_, hap, "", para.data(), data);
        } catch (...) {
            return info.error.getErrCode() ? info.error.getErrCode() : 1;
        }
        return info.error.getErrCode();
    }
    unsigned int check(unsigned int* data) { return exec("CPUICC_E_RNR_LINK_CHECK", {0x3FF}, data); }
    // "" or why the router did not come up.
    const std::string& failed() const { return failed_; }
    // The faults of one run.
    void arm()
    {
        router_->with([](auto&, auto& lanes) {
            lanes[7].needsTuning = true;
            return 0;
        });
        router_->event(3, "up");
        router_->event(4, "beacon-clear");
        router_->event(6, "off");
    }
    sp::sim::icc::IccPort* port() { return port_; }

private:
    sp::test::EngineOnChassis engine_;
    std::vector<Component*> units_;
    sp::sim::icc::IccPort* port_ = nullptr;
    sp::sim::router::Router* router_ = nullptr;
    std::string failed_;
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_RouterLinkCheck(benchmark::State& state)
{
    Stack s;   // the program's other benchmark builds a chassis of its own: one at a time
    if (!s.failed().empty()) {
        state.SkipWithError(("the router did not come up: " + s.failed()).c_str());
        return;
    }
    double transfers = 0, cpu = 0;
    unsigned int data[30] = {};
    for (auto _ : state) {
        state.PauseTiming();
        s.arm();
        s.port()->clearLog();
        const double c0 = cpuSeconds();
        state.ResumeTiming();
        if (const unsigned int e = s.check(data)) {
            state.SkipWithError(("CPUICC_E_RNR_LINK_CHECK failed: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        cpu += cpuSeconds() - c0;
        transfers += static_cast<double>(s.port()->transfers().size());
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
BENCHMARK(BM_RouterLinkCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
