// Speed of the remote support library's hot paths: a 16-field communication
// event marshalled and rebuilt, debug log lines, machine store accesses.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugMarshal.h"
#include "remote/service/ZuService.h"
#include "remote/service/fuzz/FuzzRoot.h"

namespace {

// An event with sample values, reached through the 16 pointers in fields. Those and several inner
// pointers refer to members of the same object, so a copy would still point into the original; use
// it where it was constructed.
struct CommEvent {
    uint32_t dataNo = 0x101;
    // count matches the three names in list that precede its closing null.
    int32_t flags = 0, count = 3;
    const char* list[4] = {"/var/tmp/a.log", "/var/tmp/b.log", "/var/tmp/c.tar", nullptr};
    zu_schedule sched {12, 0, 0, 1};
    zu_siteinfo si {const_cast<char*>("SPARMCHASSIS01FACT00000001CBSN0000000001"), const_cast<char*>("chassis"),
                    nullptr, &sched};
    char eventText[64] = "ERROR,CODE=BOB_PSU0101-0";
    uint32_t part = 3;
    uint32_t pair[2] = {0, 0};
    zu_extinfo2 ext {6, {nullptr, &part, pair, nullptr, nullptr, nullptr}};
    zu_timezone tz {3, const_cast<char*>("CET-1CEST,M3.5.0,M10.5.0/3"), nullptr, nullptr, nullptr};
    zu_env_site2 site {const_cast<char*>("SPARMCHASSIS01FACT00000001CBSN0000000001"), const_cast<char*>("SPMNT0001"),
                       16, 19, &tz};
    zu_env_sw sw {const_cast<char*>(""), 2959, 30, 0, 0, 0, 1105, 40, 3, 10, 1075};
    zu_env_sendfile ftp {nullptr, 21, nullptr, nullptr, nullptr, 10, 3, 5};
    zu_env_http http {const_cast<char*>("support.example.com"), 80, nullptr, 8080, nullptr, nullptr,
                      const_cast<char*>("/download"), const_cast<char*>("/var/tmp/zumra"), 35, 5, 5};
    zu_env_email2 mail {const_cast<char*>("127.0.0.1"), const_cast<char*>("centre@support.example.com"),
                        const_cast<char*>("agent@chassis.example.com"), 60, 5, 30, 64, 2525};
    zu_env_operate ope {257, 31, {3, 30, 0, 1}};
    char dir[32] = "/opt/QZKPrlib/etc";
    // The position in this array identifies the field, so the order is fixed and absent fields
    // keep their place as null, here the eighth and ninth.
    void* fields[16] = {&dataNo, &flags, &count, list, &si, eventText, &ext, nullptr, nullptr,
                        &site, &sw, &ftp, &http, &mail, &ope, dir};
};

// Measures sizing, clearing and filling together, as one event needs all three. The tables are set
// once before the loop, with the same 0x40101 that the later calls pass. The block is allocated
// outside the loop to keep allocation out of the time, so an event grown beyond 4096 bytes needs a
// larger one.
void BM_MarshalCommEvent(benchmark::State& state)
{
    CommEvent ev;
    ZUG_SetCommEventTables(0x40101);
    std::vector<char> block(4096);
    for (auto _ : state) {
        const int size = get_DataSize(p_getcmmevtSize, ev.fields, 16, 0x40101);
        memset(block.data(), 0, static_cast<size_t>(size));
        benchmark::DoNotOptimize(set_Data(p_setcmmevtVal, ev.fields, 16, block.data(), 0x40101));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarshalCommEvent);

// Marshals the event once as preparation, so that the loop times the rebuilding alone. Each
// iteration reads the same block and writes to the same destination, which is as large as the
// block.
void BM_RebuildCommEvent(benchmark::State& state)
{
    CommEvent ev;
    ZUG_SetCommEventTables(0x40101);
    const int size = get_DataSize(p_getcmmevtSize, ev.fields, 16, 0x40101);
    std::vector<char> block(static_cast<size_t>(size));
    set_Data(p_setcmmevtVal, ev.fields, 16, block.data(), 0x40101);
    std::vector<char> dest(block.size());
    void* out[16];
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZUG_RebuildFields(p_cmmevtParam, 16, block.data(), block.size(), dest.data(), dest.size(), out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RebuildCommEvent);

void BM_DebugPrint(benchmark::State& state)
{
    // Sets SP_ROOT and creates the log folder before the first line is printed, outside the timed
    // loop.
    sp::remote::zu::fuzz::fuzzRoot();
    for (auto _ : state)
        debug_print("info :MIDIF(%d) Locked.\n", 5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugPrint);

// Times code 262 on a store that already knows 100 machines. The store is opened and closed within
// the function because the benchmark library may call it several times while it looks for a
// suitable iteration count.
void BM_AccessMachineInfo262(benchmark::State& state)
{
    sp::remote::zu::fuzz::fuzzRoot();
    // Static, so that the pointers given to ZU_InitMachineInfo stay valid after this function
    // returns.
    static char mnt[] = "BENCH";
    static zu_env_site2 site {nullptr, mnt, 0, 0, nullptr};
    ZU_InitMachineInfo(&site, 5000, nullptr);
    std::vector<std::string> ids;
    // An access with code 1 for each name comes first, so the timed accesses ask for names the
    // store has met.
    for (int i = 0; i < 100; ++i) {
        ids.push_back("MACHINE" + std::to_string(i));
        uint32_t v;
        ZU_AccessMachineInfo(1, ids.back().c_str(), &v, -1);
    }
    size_t k = 0;
    for (auto _ : state) {
        uint32_t v;
        // k walks through the names in turn: iteration 0 asks for MACHINE0, iteration 99 for
        // MACHINE99, iteration 100 for MACHINE0 again.
        benchmark::DoNotOptimize(ZU_AccessMachineInfo(262, ids[k++ % ids.size()].c_str(), &v, -1));
    }
    state.SetItemsProcessed(state.iterations());
    ZU_UninitMachineInfo();
}
BENCHMARK(BM_AccessMachineInfo262)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
