// The chassis alarm LED evaluation: one pass over the 17 instances, each
// looking at its 256 sensor numbers (present FRU sensors read for their
// type and state); passes per second.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "platform/supervise/zqpdklib_alarm_led.h"

namespace {

namespace fs = std::filesystem;
std::string g_root;

void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-supervise-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
    fs::create_directories(g_root + "/sp/etc/ipmistack");
    // 32 FRU sensors (type 0xC1) and 32 others per instance, every fourth
    // FRU sensor in an error state. PSU slot sensors (50-67) are left out:
    // their owner lookup needs the component tree.
    for (int inst = 1; inst <= 17; ++inst) {
        char name[96];
        snprintf(name, sizeof name, "%s/sp/etc/ipmistack/sensors_inst%02d.txt", g_root.c_str(), inst);
        std::ofstream out(name);
        const unsigned oem = inst == 17 ? 0 : 3;
        for (int n = 0x80; n < 0xC0; ++n) {
            char line[128];
            snprintf(line, sizeof line, "0x%02X 0 0x%02X 0x6F 0x%02X 0 Sensor_%02X 0 0 0 0 0 0x%04X\n", n,
                     n < 0xA0 ? 0xC1 : 0x08, oem, n, n % 4 == 0 ? 0x0020 : 0x0002);
            out << line;
        }
    }
    ipmistack_attach();
    ZQAPI_MemSensorAreaInit();
}

void BM_EvalAlarmLedAllInstances(benchmark::State& state)
{
    ensureRoot();
    int seen = 0;
    for (auto _ : state) {
        for (int inst = 1; inst <= 17; ++inst)
            seen += eval_bob_alarm_led(inst);
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations());
    state.counters["sensor_reads"] = benchmark::Counter(static_cast<double>(state.iterations()) * 17 * 256,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalAlarmLedAllInstances)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
