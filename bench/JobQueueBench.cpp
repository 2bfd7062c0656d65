// The job manager: time from a job's registration to its hand-over in the
// queue named at registration (taken by the reader), and the end notice
// that hands over the next job waiting on the same unit.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"

namespace {

constexpr const char* kQ = "/var/BenchJobQ";

void ensureRoot()
{
    static bool done = [] {
        char tmpl[] = "/tmp/sp-job-bench-XXXXXX";
        const std::string root = mkdtemp(tmpl);
        setenv("SP_ROOT", root.c_str(), 1);
        std::filesystem::create_directories(root + "/var");
        return true;
    }();
    (void)done;
}

uint32_t takeOne(MsgPkt_T& pkt)
{
    if (GetMsg(&pkt, kQ, WAIT_NONE, 0) != 0) {
        abort();
    }
    job_record_t r;
    memcpy(&r, pkt.Data, sizeof r);
    return r.id;
}

void BM_JobRegistToHandOver(benchmark::State& state)
{
    ensureRoot();
    static MsgPkt_T pkt;
    const uint8_t packet[40] = {1};
    for (auto _ : state) {
        if (Job_Regist(JOB_UNIT_NODE(3), JOB_CODE_HLOG, 0, packet, kQ, -1) != 0) {
            abort();
        }
        const uint32_t id = takeOne(pkt);
        state.PauseTiming();
        Job_EndNotice(id, JOB_END_OK);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JobRegistToHandOver);

// A second job waits on the same unit: the end notice of the first hands
// it over.
void BM_JobEndToNextHandOver(benchmark::State& state)
{
    ensureRoot();
    static MsgPkt_T pkt;
    Job_Regist(JOB_UNIT_NODE(4), 0x0101, 0, nullptr, kQ, -1);
    uint32_t running = takeOne(pkt);
    for (auto _ : state) {
        state.PauseTiming();
        Job_Regist(JOB_UNIT_NODE(4), 0x0101, 0, nullptr, kQ, -1);
        state.ResumeTiming();
        Job_EndNotice(running, JOB_END_OK);
        running = takeOne(pkt);
    }
    Job_EndNotice(running, JOB_END_OK);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JobEndToNextHandOver);

} // namespace

BENCHMARK_MAIN();
