// The I/O controller plug-in through the whole stack: the engine runs the
// entry, the product API (HAPAPIImpl) reaches the simulated I/O controller
// through the device layer, the board controller driver and the chassis
// model, all in this process. CPUIOC_INIT end to end on node 4 (mailbox
// transfers and software time per run; the chassis' waits run on a scaled
// clock and are not software time), and the debug load's word-by-word
// download of the firmware area's two PCIe images (software time per
// image word). CPUIOC_HISTORY_READ of four histories that never end
// (18,796 single mailbox reads: reads per second of software time and
// software time per transfer) and CPUIOC_REG_DUMP of a configuration
// window (one I2C block of 2048 transfers).

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "hce/HCE.h"
#include "model/ioc/IocModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "testtree/EngineOnChassis.h"
#include "VChassis.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

class Stack {
public:
    Stack() : engine_({CPUIOC_PLUGIN_PATH}, "1000"), ioc_(sp::sim::ioc::unit(engine_.chassis().model(), 4)) {}
    unsigned int init()
    {
        std::vector<unsigned int> para(8, 0);
        unsigned int data[8] = {};
        const auto r = engine_.exec("/SYSTEM#0/NODE#4", "CPUIOC_INIT", "", para, data);
        return r.rc == 0 ? 0 : (r.code ? r.code : 1);
    }
    // Runs an entry on node 4; 0 or its error code (1 without one).
    unsigned int exec(const char* hap, std::vector<unsigned int> para, std::vector<unsigned int>& data)
    {
        const auto r = engine_.exec("/SYSTEM#0/NODE#4", hap, "", para, data.data());
        return r.rc == 0 ? 0 : (r.code ? r.code : 1);
    }
    void setDebugWord(unsigned word, uint32_t value)
    {
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        memcpy(setup + 4 * word, &value, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    }
    sp::sim::ioc::IocUnit* ioc() { return ioc_; }

private:
    sp::test::EngineOnChassis engine_;
    sp::sim::ioc::IocUnit* ioc_ = nullptr;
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

// Runs CPUIOC_INIT with debug word 40 set to `w40`; counters per run.
void runInit(benchmark::State& state, uint32_t w40, double words)
{
    Stack& s = stack();
    s.setDebugWord(40, w40);
    double transfers = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.ioc()->clearLog();
        const double c0 = cpuSeconds();
        state.ResumeTiming();
        if (const unsigned int e = s.init()) {
            state.SkipWithError(("CPUIOC_INIT failed: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        cpu += cpuSeconds() - c0;
        transfers += static_cast<double>(s.ioc()->accesses().size());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["transfers_per_run"] = transfers / n;
    state.counters["cpu_s_per_run"] = cpu / n;
    if (words > 0)
        state.counters["cpu_s_per_word"] = cpu / n / words;
}

void BM_Init(benchmark::State& state) { runInit(state, 0, 0); }
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Debug word 40 bits 0 and 1: the images (2493 + 8769 words) from the
// firmware area, one SBus write per word through the mailbox.
void BM_WordDownload(benchmark::State& state) { runInit(state, 0x3, 2493.0 + 8769.0); }
BENCHMARK(BM_WordDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Runs an entry, counting its mailbox transfers and software time.
void runEntry(benchmark::State& state, const char* hap, std::vector<unsigned int> para, size_t dataWords)
{
    Stack& s = stack();
    s.setDebugWord(40, 0);
    std::vector<unsigned int> data(dataWords, 0);
    double transfers = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.ioc()->clearLog();
        const double c0 = cpuSeconds();
        state.ResumeTiming();
        if (const unsigned int e = s.exec(hap, para, data)) {
            state.SkipWithError((std::string(hap) + " failed: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        cpu += cpuSeconds() - c0;
        transfers += static_cast<double>(s.ioc()->accesses().size());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["transfers_per_run"] = transfers / n;
    state.counters["cpu_s_per_run"] = cpu / n;
    state.counters["cpu_s_per_transfer"] = transfers > 0 ? cpu / transfers : 0;
    state.counters["transfers_per_cpu_s"] = cpu > 0 ? transfers / cpu : 0;
}

// Every history runs to its read limit: 12,499 + 3 x 2,099 reads.
void BM_HistoryRead(benchmark::State& state)
{
    stack().ioc()->faults().history = {{-1, -1, -1, -1}};
    runEntry(state, "CPUIOC_HISTORY_READ", {0}, 37601);
}
BENCHMARK(BM_HistoryRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConfigWindowDump(benchmark::State& state) { runEntry(state, "CPUIOC_REG_DUMP", {4}, 1024); }
BENCHMARK(BM_ConfigWindowDump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
BENCHMARK_MAIN();
