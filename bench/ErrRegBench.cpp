// The error registration end to end (record, SEL record and sensor state,
// folder, error log entry, skip markers, inventory copy): registrations per
// second of a known RAS code with an empty collection mask, and of one whose
// catalogue entry escalates (node and chassis status sensors); and the
// registering thread's time when the mask asks for the all-node
// environment archives (bits 0 and 2). Registrations per second of wall
// time, with the process's CPU time per registration beside it (the
// log-save threads' work included).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "log/errreg/Splogger.h"
#include "log/eventlog/ErrCodeConvTable.h"

#include "sptrace/sptrace.h"

#include "ProcessCpu.h"

namespace {

namespace fs = std::filesystem;
std::string g_root;

void write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(g_root + path).parent_path());
    std::ofstream(g_root + path, std::ios::binary) << bytes;
}

// One MsgLog record: RAS code, error code, SEL data, message data.
std::string logRecord(const char* ras, uint8_t dm, uint8_t mid, uint16_t fault, uint64_t mask, uint16_t esc = 0)
{
    std::string r(SPLOG_MSGLOG_RECORD, '\0');
    memcpy(&r[0], ras, strlen(ras));
    r[16] = static_cast<char>(dm);
    r[17] = static_cast<char>(mid);
    memcpy(&r[18], &fault, 2);
    const uint8_t sel[4] = {0x08, 0x6F, 0x01, 0x00};
    memcpy(&r[20], sel, 4);
    errMsgData d{};
    d.code1 = UPID_NODE;
    d.log_mask = mask;
    d.node_esc = esc;
    d.bob_esc = esc;
    memcpy(&r[24], &d, sizeof d);
    return r;
}

void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-errreg-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
    // 0x01A60003 is never collected by the log-save threads: the bench
    // measures the registering thread alone. The second code is collected
    // once per window (the threads' work runs beside the loop).
    write("/sp/etc/msg/MsgLog.msg", logRecord("BENCH_PLAIN", 0x01, 0xA6, 3, 0) + logRecord("BENCH_ENV", 0x01, 0xA6, 4, 5) +
                                           logRecord("BENCH_ESC", 0x01, 0xA6, 5, 0, 0x0008));
    std::string sns(SPLOG_MSGSNS_RECORD, '\0');
    sns[0] = static_cast<char>(UPID_NODE), sns[1] = 0x08, sns[3] = 1, sns[4] = 0x40, sns[5] = 1;
    write("/sp/etc/msg/MsgSns.msg", sns);
    write("/sp/etc/msg/MsgNpr.msg", std::string(SPLOG_MSGNPR_RECORD, '\0'));
    write("/conf/9bob_config.csv", "");
    write("/tmp/frueinfo.txt", "inventory\n");
    for (int i = 1; i <= 16; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", i);
        write(name, "0x40 0 0x08 0x6F 0x03 0 Node_Status 0 0 0 0 0 0x0000\n");
    }
    write("/sp/etc/ipmistack/sensors_inst17.txt", "0x21 0 0x08 0x6F 0x00 0 Chassis_Status 0 0 0 0 0 0x0000\n");
    fs::create_directories(g_root + "/logs");
    ipmistack_attach();
    ZQAPI_MemSensorAreaInit();
    zqpdklib_log_start();
    ErrCodeConvTable::getInstance().reload();
}

void registerLoop(benchmark::State& state, const char* ras)
{
    ensureRoot();
    ipmistack_sel_clear(5);
    int added = 0;
    const sp::bench::ProcessCpu cpu;
    for (auto _ : state) {
        if (++added == SEL_MAX_RECORDS - 1) {
            state.PauseTiming();
            ipmistack_sel_clear(5);
            added = 0;
            state.ResumeTiming();
        }
        splog_info info{};
        strcpy(info.ras_code, ras);
        info.BMCInst = 5;
        splog_linkup_info link{};
        if (zqpdklib_log_save_sel_error_log(&info, &link) != 0) {
            state.SkipWithError("registration failed");
            break;
        }
    }
    cpu.report(state, static_cast<int64_t>(state.iterations()));
}

void BM_RegisterKnownCode(benchmark::State& state)
{
    registerLoop(state, "BENCH_PLAIN");
}
BENCHMARK(BM_RegisterKnownCode)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the escalation of the error: the status sensors' ranking
// (raised once, then kept), the trap, notice and trouble-area decisions.
void BM_RegisterWithEscalation(benchmark::State& state)
{
    registerLoop(state, "BENCH_ESC");
}
BENCHMARK(BM_RegisterWithEscalation)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RegisterWithAllNodeArchives(benchmark::State& state)
{
    registerLoop(state, "BENCH_ENV");
}
BENCHMARK(BM_RegisterWithAllNodeArchives)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The trace snapshot of one error (the log-save thread's archive of type
// 0x80000: trace dump file, zip, head entry) with the trace ring holding
// about `range(0)` MiB of records (the ring is 16 MiB; 32 means it has
// wrapped twice). CPU per snapshot is the figure (goal: under 5 ms at any
// fill); between two snapshots one error's worth of records is traced.
// first_cpu_ms: the process's first snapshot, at the first fill run.
void BM_TraceSnapshot(benchmark::State& state)
{
    ensureRoot();
    write("/tmp/.bmcfw_version_temp", "SPFW 01.00.00\n");
    static int64_t filled = 0;
    const int64_t want = state.range(0) << 20;
    char text[200];
    memset(text, 'r', sizeof text - 1);
    text[sizeof text - 1] = 0;
    for (; filled < want; filled += 256)
        sp_trace1(SP_TRACE_LEVEL_DEBUG, 1, 1, 0x1234, text, 1, 2, 3, 4);
    splog_linkup_info link{};
    link.BMCInst = 6;
    // The first snapshot of the process reads the whole ring (it has no
    // previous one): its CPU is reported apart.
    static double firstMs = -1;
    if (firstMs < 0) {
        const double before = sp::bench::processCpuUs();
        // The archive goes into the error's folder, which the registration
        // makes (the log-save threads never do).
        if (splog_make_IDfolder(&link, 0) != 0 || splog_save_link_exception_log(0x80000, &link) != 0) {
            state.SkipWithError("snapshot failed");
            return;
        }
        firstMs = (sp::bench::processCpuUs() - before) / 1000;
    }
    state.counters["first_cpu_ms"] = firstMs;
    const sp::bench::ProcessCpu cpu;
    for (auto _ : state) {
        link.log_id = (link.log_id + 1) & 0xfff;
        for (int i = 0; i < 50; ++i)
            sp_trace1(SP_TRACE_LEVEL_DEBUG, 1, 1, 0x1235, "one error's records", i, 0, 0, 0);
        if (splog_make_IDfolder(&link, 0) != 0 || splog_save_link_exception_log(0x80000, &link) != 0) {
            state.SkipWithError("snapshot failed");
            break;
        }
    }
    cpu.report(state, static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TraceSnapshot)->Arg(0)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
