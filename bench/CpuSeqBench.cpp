// The CPU's reset release and PLL start end to end (HAP -> API -> driver ->
// chassis model, with the I/O and interconnect controller HAPs they run by
// name): calls per second and service-port transfers per call, in I2C
// blocks and one transfer at a time.

#include "VChassis.h"
#include "hap/cpu/fru/CpuFruFixture.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "model/cpu/CpuModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

// One engine and chassis model in this process, shared by both benchmarks. The constructor cannot
// return a failure, so a failed start leaves port_ null; check ok() before calling anything that
// uses port().
class Stack {
public:
    Stack()
    {
        engine_.setEngineOptions("hapmodule.exec.exclusion.control=off\n");
        std::string error;
        if (!engine_.start({CPU_PLUGIN_PATH, CPUIOC_PLUGIN_PATH, CPUICC_PLUGIN_PATH}, "100", &error)) {
            std::fprintf(stderr, "cpu_seq_bench: %s\n", error.c_str());
            return;
        }
        // A failed load is only printed: port_ is still looked up, so ok() does not tell whether
        // the FRU data is there.
        if (cpu::fru::load(std::string(SP_SOURCE_DIR) + "/data/sp/etc/cpu_fru.conf", &error) < 0)
            std::fprintf(stderr, "%s\n", error.c_str());
        port_ = sp::sim::cpu::port(engine_.chassis().model(), 0);
    }
    bool ok() const { return port_ != nullptr; }
    bool run(const char* hap, const std::vector<std::string>& paths)
    {
        // The units keep the order of paths, so the PLL start hands over the router first and the
        // node second.
        std::vector<Component*> units;
        for (const std::string& p : paths)
            units.push_back(TreePath(p).getComponent());
        // Fresh zeroed buffers on each call, so no parameter or result of one run reaches the
        // next.
        std::vector<unsigned int> para(64, 0), data(64, 0);
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, units, hap, "", para.data(), data.data());
        } catch (const sp::hce::hce::HCEException&) {
            return false;
        }
        return true;
    }
    void setDebugWord16(uint32_t value)
    {
        // Reads the whole 768-byte block, changes word 16 alone (bytes 64 to 67) and writes it
        // back, so the other settings keep their values.
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        std::memcpy(setup + 4 * 16, &value, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    }
    sp::sim::cpu::CpuPort* port() { return port_; }

private:
    sp::test::EngineOnChassis engine_;
    sp::sim::cpu::CpuPort* port_ = nullptr;
};

Stack& stack()
{
    // Built on the first call, which sequence() makes ahead of its timed loop; later runs and the
    // other benchmark reuse the same engine.
    static Stack s;
    return s;
}

// state.range(0): 1 in I2C blocks, 0 one transfer at a time.
void sequence(benchmark::State& state, const char* hap, const std::vector<std::string>& units)
{
    Stack& s = stack();
    if (!s.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // Arg(1) writes 0 for I2C blocks, Arg(0) writes 0x4000 for single transfers. The setting lives
    // in the shared engine, hence the reset to 0 after the loop.
    s.setDebugWord16(state.range(0) ? 0 : 0x4000);
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied outside the timing, so that the log size read after the run counts this
        // iteration's transfers alone.
        s.port()->clearLog();
        state.ResumeTiming();
        if (!s.run(hap, units)) {
            state.SkipWithError(hap);
            // Leaves the loop rather than the function, so the debug word is still reset below.
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    s.setDebugWord16(0);
    state.counters["per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Mean per call: 3 iterations with 600 transfers in total give 200. The divisor falls back to
    // 1 when no iteration was counted.
    state.counters["transfers"] = transfers / static_cast<double>(state.iterations() ? state.iterations() : 1);
}

void BM_ClearRst(benchmark::State& state)
{
    sequence(state, "CPU_T_CLEAR_RST", {"/SYSTEM#0/NODE#0"});
}
BENCHMARK(BM_ClearRst)->ArgName("batched")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_PllStart(benchmark::State& state)
{
    sequence(state, "CPU_R_PLL_START", {"/SYSTEM#0/ROUTER#0", "/SYSTEM#0/NODE#0"});
}
BENCHMARK(BM_PllStart)->ArgName("batched")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
