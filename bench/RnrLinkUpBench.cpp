// The router's link-up of ten ports through the whole stack on an
// in-process chassis: before each call (untimed) the router is powered off,
// on and started, so every call programs the link registers of all ten
// ports, runs the self test, clears the errors and releases the ports.
// Calls per second, service-port transfers and I2C blocks per call.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "VChassis.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "model/icc/IccModel.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"

#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;
using sp::hce::hapapi::HAPAPIImpl;

class LinkUpStack {
public:
    LinkUpStack()
        : engine_({CPUICC_PLUGIN_PATH, AOC_PLUGIN_PATH}, "100000"),
          power_{TreePath("/SYSTEM#0/ROUTER#0").getComponent(), TreePath("/SYSTEM#0/NODE#0").getComponent()},
          link_{TreePath("/SYSTEM#0/ROUTER#0").getComponent(), TreePath("/SYSTEM#0/CMUC#0").getComponent()},
          port_(sp::sim::icc::port(engine_.chassis().model(), 0))
    {
    }
    unsigned int exec(std::vector<Component*>& units, const char* hap, unsigned ports, unsigned steps)
    {
        std::vector<unsigned int> para(64, 0), data(64, 0);
        para[0] = ports;
        para[1] = steps;
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, units, hap, "", para.data(), data.data());
        } catch (...) {
            return info.error.getErrCode() ? info.error.getErrCode() : 1;
        }
        return info.error.getErrCode();
    }
    unsigned int prepare()
    {
        for (const char* h : {"CPUICC_T_RNR_POFF", "CPUICC_T_RNR_PON", "CPUICC_T_RNR_START"})
            if (const unsigned int e = exec(power_, h, 0, 0))
                return e;
        return 0;
    }
    unsigned int linkUp() { return exec(link_, "CPUICC_T_RNR_LINK_UP", 0x3FF, 0x700FF); }
    sp::sim::icc::IccPort* port() { return port_; }

private:
    sp::test::EngineOnChassis engine_;
    std::vector<Component*> power_, link_;
    sp::sim::icc::IccPort* port_ = nullptr;
};

void BM_RouterLinkUpTenPorts(benchmark::State& state)
{
    LinkUpStack s;   // one chassis at a time (see RnrLinkBench.cpp)
    double transfers = 0, blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (const unsigned int e = s.prepare()) {
            state.SkipWithError(("router power and start failed: " + std::to_string(e)).c_str());
            return;
        }
        s.port()->clearLog();
        const unsigned int b0 = HAPAPIImpl::apiCounter(HAPAPIImpl::I2C_BLOCK_END);
        state.ResumeTiming();
        if (const unsigned int e = s.linkUp()) {
            state.SkipWithError(("CPUICC_T_RNR_LINK_UP failed: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        blocks += HAPAPIImpl::apiCounter(HAPAPIImpl::I2C_BLOCK_END) - b0;
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["transfers"] = transfers / n;
    state.counters["i2c_blocks"] = blocks / n;
}
BENCHMARK(BM_RouterLinkUpTenPorts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
