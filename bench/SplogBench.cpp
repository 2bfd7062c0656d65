// Log store saves and SEL adds: splog_save_fsbx_log of an error record (its
// ID folder and error file) and of an inlet_thermal ring record (the 415 KB
// head file mapped for each save), and AddSELEntry of the IPMI stack.
// Saves per second of wall time, with the process's CPU time per save
// beside it (cpu_us_per_item).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ipmistack/IpmiStack.h"
#include "log/eventlog/SplogFile.h"

#include "ProcessCpu.h"

namespace {

std::string g_root;
int g_sem = -1;

void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-splog-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
    std::filesystem::create_directories(g_root + "/logs/Node0");
    splog_semaphore_create(SPLOG_SEMKEY_NODE, &g_sem, 1);
}

// A fresh head file of the type, as the log service start makes it.
splog_file freshHead(uint32_t type)
{
    splog_file f{};
    splog_file_get_file_info(type, 1, &f);
    std::vector<uint8_t> bytes(f.head_size, 0);
    const splog_head h{f.head_size, f.record_size, f.max_entry, 0, 0, 0, 0, 0};
    memcpy(bytes.data(), &h, sizeof h);
    FILE* out = fopen((g_root + f.head_path).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    return f;
}

void BM_SaveErrorRecord(benchmark::State& state)
{
    ensureRoot();
    splog_file f = freshHead(SPLOG_TYPE_ERROR);
    splog_error_log rec{};
    uint32_t n = 0;
    const sp::bench::ProcessCpu cpu;
    for (auto _ : state) {
        ++n;
        splog_linkup_info link{};
        link.time.time.tv_sec = static_cast<int32_t>(n);
        link.log_id = n % 0xFFFE + 1;
        link.BMCInst = 1;
        rec.time = link.time;
        rec.log_id = static_cast<uint16_t>(link.log_id);
        char folder[64];
        snprintf(folder, sizeof folder, "/logs/Node0/ID%04x", link.log_id);
        mkdir((g_root + folder).c_str(), 0700);
        if (splog_save_fsbx_log(&f, &rec, &link) != 0)
            state.SkipWithError("save failed");
    }
    cpu.report(state, static_cast<int64_t>(state.iterations()));
    std::filesystem::remove_all(g_root + "/logs/Node0");
    std::filesystem::create_directories(g_root + "/logs/Node0");
}
BENCHMARK(BM_SaveErrorRecord)->UseRealTime();

void BM_SaveInletThermal(benchmark::State& state)
{
    ensureRoot();
    splog_file f = freshHead(0x04000000);
    std::vector<uint8_t> rec(f.record_size, 0);
    int32_t n = 0;
    const sp::bench::ProcessCpu cpu;
    for (auto _ : state) {
        ++n;
        memcpy(rec.data(), &n, sizeof n);
        if (splog_save_fsbx_log(&f, rec.data(), nullptr) != 0)
            state.SkipWithError("save failed");
    }
    cpu.report(state, static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SaveInletThermal)->UseRealTime();

void BM_AddSELEntry(benchmark::State& state)
{
    ensureRoot();
    ipmistack_attach();
    SELEventRecord_T r{};
    r.Type = 2;
    r.EvMRev = 4;
    AddSELRes_T res{};
    const sp::bench::ProcessCpu cpu;
    for (auto _ : state) {
        AddSELEntry(reinterpret_cast<uint8_t*>(&r), 16, reinterpret_cast<uint8_t*>(&res), 17);
        if (res.CompletionCode == CC_OUT_OF_SPACE) {
            state.PauseTiming();
            ipmistack_sel_clear(17);
            state.ResumeTiming();
        } else if (res.CompletionCode != 0) {
            state.SkipWithError("add failed");
        }
    }
    cpu.report(state, static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AddSELEntry)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Leave nothing behind: the node lock and the bench root.
    if (g_sem != -1)
        splog_semaphore_remove(g_sem);
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
    return 0;
}
