// The CPU plug-in through the whole stack: the engine runs the HAP, the
// product API (HAPAPIImpl) reaches the CPU's I2C service port through the
// device layer, the board controller driver and the chassis model, all in
// this process. One JTAG SENSE and one LOAD of the CPU, and the OPSR "INIT"
// of all 52 cores, in I2C blocks and transfer by transfer, with the time per
// service-port transfer; the HBM identification of one channel of the four
// stacks through the PHY wrappers, with the polling PHY register HAP and
// with its fast twin; the reset release and the PLL start of one CPU, with
// the service-port transfers per call; the MAC history arrays and the MAC
// status read with its memory-fault bookkeeping; one channel's fuse scan;
// the chip and core capture read of every group; the core buffer read-out.
// The rates count process CPU time (the chassis runs
// in this process, its transfer times on a scaled clock): software time; the
// wall time of a run also holds the scaled transfer times.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include "VChassis.h"
#include "dataload/CpuHardInfo.h"
#include "hap/cpu/fru/CpuFruFixture.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "model/cpu/CpuModel.h"
#include "model/cpu/MemorySide.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "testtree/EngineOnChassis.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

// The shared in-process engine with the CPU plug-in and its test plug-in,
// the CPU FRU data loaded. Transfers take their time on the scaled clock,
// the driver's time-outs too: 100 keeps a time-out above a scheduling hiccup.
class Stack {
public:
    Stack()
    {
        engine_.setEngineOptions("hapmodule.exec.exclusion.control=off\n");
        std::string error;
        if (!engine_.start({CPU_PLUGIN_PATH, CPUT_PLUGIN_PATH, CPUIOC_PLUGIN_PATH, CPUICC_PLUGIN_PATH}, "100",
                           &error)) {
            std::fprintf(stderr, "cpu_bench: %s\n", error.c_str());
            return;
        }
        if (cpu::fru::load(std::string(SP_SOURCE_DIR) + "/data/sp/etc/cpu_fru.conf", &error) < 0)
            std::fprintf(stderr, "%s\n", error.c_str());
        port_ = sp::sim::cpu::port(engine_.chassis().model(), 0);
    }
    bool ok() const { return port_ != nullptr; }
    // CPUT_CALL: the routine's PARA words, then the unit numbers.
    bool call(const char* mode, std::vector<unsigned int> para, const std::vector<unsigned int>& units,
              unsigned int* data)
    {
        para.resize(8, 0);
        para.push_back(static_cast<unsigned int>(units.size()));
        para.insert(para.end(), units.begin(), units.end());
        para.resize(64, 0);
        auto r = engine_.exec("/SYSTEM#0/NODE#0", "CPUT_CALL", mode, para, data);
        return r.rc == 0 && r.code == 0;
    }
    void setDebugWord16(uint32_t value)
    {
        uint8_t setup[768] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        std::memcpy(setup + 4 * 16, &value, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    }
    sp::sim::cpu::CpuPort* port() { return port_; }
    bool hap(const char* name, const char* mode, std::vector<unsigned int> para, unsigned int* data)
    {
        para.resize(64, 0);
        auto r = engine_.exec("/SYSTEM#0/NODE#0", name, mode, para, data);
        return r.rc == 0 && r.code == 0;
    }
    // A HAP on several units (a sequence on the router and the node).
    bool run(const char* name, const std::vector<std::string>& paths)
    {
        std::vector<Component*> units;
        for (const std::string& p : paths)
            units.push_back(TreePath(p).getComponent());
        std::vector<unsigned int> para(64, 0), data(64, 0);
        sp::hce::hce::HCEInfo info;
        try {
            engine_.hce()->execHAP(&info, units, name, "", para.data(), data.data());
        } catch (const sp::hce::hce::HCEException&) {
            return false;
        }
        return true;
    }
    // Bytes of the CPU's current hardware data.
    void setHard(unsigned offset, const void* p, unsigned n)
    {
        TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, offset, p, n);
    }
    sp::sim::cpu::MemorySide* memory() { return sp::sim::cpu::memory(engine_.chassis().model(), 0); }
    // A word of temp_parameter in the CPU's generation data.
    void setTemp(unsigned word, uint32_t v)
    {
        TreePath("/SYSTEM#0/NODE#0/CPU#0")
            .getComponent()
            ->setProperty(PROP_CURRENT_HARD_INFO,
                          offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, temp_parameter) + 4 * word,
                          &v, 4);
    }

private:
    sp::test::EngineOnChassis engine_;
    sp::sim::cpu::CpuPort* port_ = nullptr;
};

Stack& stack()
{
    static Stack s;
    return s;
}

void jtag(benchmark::State& state, const char* mode)
{
    Stack& s = stack();
    if (!s.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    unsigned int data[64] = {0x12345678};
    for (auto _ : state) {
        if (!s.call(mode, {0x15000000}, {}, data)) {
            state.SkipWithError(mode);
            return;
        }
        benchmark::DoNotOptimize(data);
    }
    state.counters["per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_JtagSense(benchmark::State& state)
{
    jtag(state, "JTAG_RW:SENSE");
}
BENCHMARK(BM_JtagSense)->Unit(benchmark::kMicrosecond);

void BM_JtagLoad(benchmark::State& state)
{
    jtag(state, "JTAG_RW:LOAD");
}
BENCHMARK(BM_JtagLoad)->Unit(benchmark::kMicrosecond);

// state.range(0): 1 in I2C blocks, 0 one transfer at a time.
void BM_OpsrInit52Cores(benchmark::State& state)
{
    Stack& s = stack();
    if (!s.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    s.setDebugWord16(state.range(0) ? 0 : 0x4000);
    std::vector<unsigned int> cores;
    for (unsigned int c = 0; c < 52; ++c)
        cores.push_back(c);
    unsigned int data[64] = {};
    for (unsigned int i = 0; i < 20; ++i)
        data[i] = 0x01010101u * i;
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        state.ResumeTiming();
        if (!s.call("C_OPSR_RW:INIT", {0xFFFFFFFF}, cores, data)) {
            state.SkipWithError("LCPU_C_OPSR_RW INIT failed");
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    s.setDebugWord16(0);
    state.counters["transfers"] = transfers / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpsrInit52Cores)->ArgName("batched")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// state.range(0): 1 the fast twin (one block for the four MACs), 0 the
// polling HAP (MAC by MAC, every wrapper step polled).
void BM_HbmPhyRegRead(benchmark::State& state)
{
    Stack& s = stack();
    s.setTemp(1, 0x00400040);   // poll limits
    s.setTemp(2, 0x00400040);
    s.setTemp(3, 0x00010001);   // the fast twins' waits, 1 ms
    s.setTemp(4, 0x00010001);
    s.setTemp(5, 0x5);          // SBus and wrapper statuses logged and judged
    const char* name = state.range(0) ? "CPU_M_HBM_PHY_REG_RW_FAST" : "CPU_M_HBM_PHY_REG_RW";
    std::vector<unsigned int> data(2048);
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        state.ResumeTiming();
        // MACs 0-3, stack wrapper, channel 0, identification (82 bits).
        if (!s.hap(name, "READ", {0xF, 1, 1, 0, 0x0E, 0, 0, 0, 0}, data.data())) {
            state.SkipWithError(name);
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    state.counters["transfers"] = transfers / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HbmPhyRegRead)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The reset release and the PLL start end to end (with the I/O and
// interconnect controller HAPs they run by name); state.range(0): 1 in I2C
// blocks, 0 one transfer at a time.
void sequence(benchmark::State& state, const char* hap, const std::vector<std::string>& units)
{
    Stack& s = stack();
    if (!s.ok()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    s.setDebugWord16(state.range(0) ? 0 : 0x4000);
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        state.ResumeTiming();
        if (!s.run(hap, units)) {
            state.SkipWithError(hap);
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    s.setDebugWord16(0);
    state.counters["per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

// The history arrays of the four MACs: 48 areas of 1024 words in one
// block. Words per second and software time per service-port transfer.
void BM_MacHistoryRead(benchmark::State& state)
{
    Stack& s = stack();
    const uint8_t macs = 0xF0;
    s.setHard(offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, cpuAvailableMAC),
              &macs, 1);
    std::vector<unsigned int> data(50036);
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        state.ResumeTiming();
        if (!s.hap("CPU_E_MAC_HISTORY_READ", "", {}, data.data())) {
            state.SkipWithError("CPU_E_MAC_HISTORY_READ");
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    state.counters["words_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 48 * 1024, benchmark::Counter::kIsRate);
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MacHistoryRead)->Unit(benchmark::kMillisecond);

// The chip and core capture read of all eight groups (every core, the
// arrays of the layouts 128 bits each): words copied per second and
// software time per service-port transfer.
void BM_CaptureReadAllGroups(benchmark::State& state)
{
    Stack& s = stack();
    const unsigned lengths = offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, rc_len);
    uint16_t len[256] = {};
    for (unsigned id : {0x00, 0x01, 0x02, 0x03, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33, 0x80, 0x81, 0x82, 0x83,
                        0x90, 0x91, 0x92, 0x93, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xC0, 0xC1, 0xC2, 0xC3,
                        0xC4, 0xC5, 0xC6, 0xC7})
        len[id] = 128;
    s.setHard(lengths, len, sizeof len);
    std::vector<unsigned int> data(10 * 2048);
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        state.ResumeTiming();
        if (!s.hap("CPU_E_RC_READ", "", {7, 0x8EF00000, 0xC0F00000, 0x80A00000}, data.data())) {
            state.SkipWithError("CPU_E_RC_READ");
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    // Groups 37, 36, 5, 6, 4, 34, 33 and 7 as their slots take them.
    const double words = 5400 + 1800 + 3 * 600 + 1700 + 1000 + 100;
    state.counters["words_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * words, benchmark::Counter::kIsRate);
    state.counters["transfers"] = transfers / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureReadAllGroups)->Unit(benchmark::kMillisecond);

// The status read of one MAC with a correctable row error handled each
// call: the soft-repair row recorded in the HAP data. Calls per second.
void BM_MacErasReadWithBookkeeping(benchmark::State& state)
{
    Stack& s = stack();
    const uint8_t macs = 0xF0;
    s.setHard(offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, cpuAvailableMAC),
              &macs, 1);
    const uint32_t rescue = 2u << 16 | 5u << 20;   // P = 2, S = 2048
    s.setHard(offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, hbm_rescue_setting), &rescue, 4);
    std::vector<unsigned char> empty(28928, 0);
    std::vector<unsigned int> data(64);
    uint32_t row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh record now and then, so that the slots never fill up.
        if (row % 16 == 0)
            TreePath("/SYSTEM#0/NODE#0/CPU#0")
                .getComponent()
                ->setProperty(PROP_CURRENT_HAP_INFO, empty.data(), static_cast<unsigned>(empty.size()));
        sp::sim::cpu::CorrectableError e;
        e.classBit = 19;
        e.address = (row++ % 16) << 20 | 0x40u << 6;
        e.channel = 2;
        s.memory()->withErrors(0, [&](sp::sim::cpu::MacErrors& m) {
            m = sp::sim::cpu::MacErrors{};
            m.inject(e);
            return 0;
        });
        state.ResumeTiming();
        if (!s.hap("CPU_E_MAC_ERAS_READ", "", {0x80000000}, data.data())) {
            state.SkipWithError("CPU_E_MAC_ERAS_READ");
            break;
        }
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MacErasReadWithBookkeeping)->Unit(benchmark::kMillisecond);


// One call per iteration: the service-port transfers per call and the
// software time per transfer.
template <typename Call>
void perTransfer(benchmark::State& state, Stack& s, const char* what, Call call)
{
    std::vector<unsigned int> data(64);
    double transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.port()->clearLog();
        state.ResumeTiming();
        if (!call(data.data())) {
            state.SkipWithError(what);
            break;
        }
        state.PauseTiming();
        transfers += static_cast<double>(s.port()->transfers().size());
        state.ResumeTiming();
    }
    state.counters["transfers"] = transfers / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["s_per_transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// The PHY initialisation of one MAC (firmware path): the vendor's firmware
// parameters, operation 0, the eight lane registers; software time per
// service-port transfer.
void BM_PhyInitPerMac(benchmark::State& state)
{
    Stack& s = stack();
    s.setTemp(1, 0x00400040);
    s.setTemp(2, 0x00400040);
    const uint8_t one = 0x80;   // MAC 0 alone
    s.setHard(offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, cpuAvailableMAC),
              &one, 1);
    // Every fourth parameter used by every vendor, the operation's poll limit.
    for (unsigned k = 0; k < 128; k += 4) {
        const uint32_t w = 0x00070000u | k;
        s.setHard(offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, hbm_phy_parameter) + 4 * k, &w, 4);
    }
    const uint32_t limit = 64, rescue = 0;
    s.setHard(offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, hbm_phy_parameter) + 4 * 256,
              &limit, 4);
    s.setHard(offsetof(current_cpu_hard_info_t, gendata) + offsetof(gen_cpu_info_t, hbm_rescue_setting), &rescue, 4);
    perTransfer(state, s, "LCPU_M_PHY_INIT", [&s](unsigned int* data) { return s.call("M_PHY_INIT", {}, {}, data); });
}
BENCHMARK(BM_PhyInitPerMac)->Unit(benchmark::kMillisecond);

// One channel's fuse scan of four vendor-1 stacks through the wrappers: 128
// scan steps (write, 1 ms, read) in one I2C block; software time per
// service-port transfer.
void BM_FuseScanOneChannel(benchmark::State& state)
{
    Stack& s = stack();
    s.setTemp(3, 0x00020001);
    s.setTemp(4, 0x00010001);
    s.setTemp(5, 0);
    perTransfer(state, s, "LCPU_M_FUSE_SCAN",
                [&s](unsigned int* data) { return s.call("M_FUSE_SCAN:IEEE", {0xF, 0, 3, 0x22, 1, 1}, {}, data); });
}
BENCHMARK(BM_FuseScanOneChannel)->Unit(benchmark::kMillisecond);

// The core buffer read-out of one core (CPU_D_AD_OPWB "READ"): the
// 5,771,685-bit wide core ring moved four times (save, selection, read,
// restore) and the command chain four times. Scan bits per second of
// process CPU time (all threads); the process's peak resident memory, and
// its growth over the runs (the entry's two ring images, the API's and the driver's buffers
// and the chassis model's copies of the ring, all in this process).
static long peakRssKb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb;
}

void BM_BufferReadOut(benchmark::State& state)
{
    Stack& s = stack();
    // Before the first read-out of the program (the benchmark runs this
    // function more than once).
    static const long before = peakRssKb();
    std::vector<unsigned int> data(64);
    for (auto _ : state) {
        if (!s.hap("CPU_D_AD_OPWB", "READ", {1, 6, 3}, data.data())) {
            state.SkipWithError("CPU_D_AD_OPWB");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    const double bits = 4.0 * 5771685 + 4.0 * 974;
    state.counters["scan_bits_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * bits, benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKb() - before) / 1024.0;
}
BENCHMARK(BM_BufferReadOut)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
