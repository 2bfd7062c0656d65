// Message lookup and the sensor API: zqlib_logmsg_get_data of the log mask
// (item 0x40, a RAS code looked up on loaded catalogs) and of the host
// names (item 0x80001, the unit settings file read again for each call),
// and zqpdklib_exSetSensorWS with its SEL add and save-area write.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "log/eventlog/SplogApi.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;

// The root goes when the program ends.
struct RootRemover {
    ~RootRemover()
    {
        if (!g_root.empty()) {
            std::error_code ec;
            fs::remove_all(g_root, ec);
        }
    }
} g_rootRemover;

// A root with the catalogs and unit settings file of data/ (as the build
// made them) and the chassis sensor table.
void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-sensors-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
    fs::create_directories(g_root + "/sp/etc/msg");
    fs::create_directories(g_root + "/conf");
    fs::create_directories(g_root + "/sp/etc/ipmistack");
    for (const char* f : {"MsgLog.msg", "MsgNpr.msg", "MsgSns.msg"})
        fs::copy_file(std::string(SP_BINARY_DIR) + "/data/sp/etc/msg/" + f, g_root + "/sp/etc/msg/" + f);
    fs::copy_file(std::string(SP_SOURCE_DIR) + "/data/conf/9bob_config.csv", g_root + "/conf/9bob_config.csv");
    fs::copy_file(std::string(SP_SOURCE_DIR) + "/data/sp/etc/ipmistack/sensors_inst17.txt",
                  g_root + "/sp/etc/ipmistack/sensors_inst17.txt");
}

void BM_LogMaskOfARasCode(benchmark::State& state)
{
    ensureRoot();
    uint64_t mask = 0;
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_LOG_MASK, "BFW_CFG_PSU_4", &mask) != 0) {
        state.SkipWithError("item 0x40 failed");
        return;
    }
    for (auto _ : state) {
        zqlib_logmsg_get_data(LOGMSG_ITEM_LOG_MASK, "BFW_CFG_PSU_4", &mask);
        benchmark::DoNotOptimize(mask);
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogMaskOfARasCode);

void BM_HostNamesOfAnError(benchmark::State& state)
{
    ensureRoot();
    errCode c{};
    zqlib_log_conv_ras_code_to_fault_code("BFW_LOG_ERR_N", &c);
    splog_error_log rec{};
    rec.error_info.code = {c.detect_module, c.module_id, c.fault_code};
    rec.error_info.parts.code1 = UPID_NODE;
    rec.error_info.parts.code2 = UPID_NODE;
    rec.BMCInst = 1;
    char names[512];
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_HOSTNAME, &rec, names) != 0) {
        state.SkipWithError("item 0x80001 failed");
        return;
    }
    for (auto _ : state) {
        zqlib_logmsg_get_data(LOGMSG_ITEM_HOSTNAME, &rec, names);
        benchmark::DoNotOptimize(names);
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HostNamesOfAnError);

void BM_ExclusiveStateWithSel(benchmark::State& state)
{
    ensureRoot();
    if (ipmistack_attach() != 0 || ZQAPI_MemSensorAreaInit() != 0) {
        state.SkipWithError("no IPMI stack or save area");
        return;
    }
    uint16_t id = 0;
    uint8_t offset = 1;
    for (auto _ : state) {
        // The SEL is bounded: clear it now and then, off the clock.
        if ((id & 0x1FF) == 0x1FF) {
            state.PauseTiming();
            ipmistack_sel_clear(17);
            state.ResumeTiming();
        }
        if (zqpdklib_exSetSensorWS(33, offset, 0xFF, 0, 17, &id) != 0) {
            state.SkipWithError("exSetSensorWS failed");
            return;
        }
        offset = static_cast<uint8_t>(offset % 8 + 1);
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExclusiveStateWithSel);

} // namespace

BENCHMARK_MAIN();
