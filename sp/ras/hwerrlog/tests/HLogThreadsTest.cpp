// The hardware-log task thread against the job manager: which jobs start
// an analysis thread, how every job ends, and which enables the analysis
// threads ask to reopen on the chassis.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"
#include "ras/hwerrlog/HLogThreads.h"

#include "platform/Clock.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace sp::hardlog;
using hlog_test::HLogChassis;
using hlog_test::kBobcCh;
using hlog_test::kCmucCh;
using hlog_test::kEnable;

TEST(HLogThreadTargets, OnlySingleBobcCmuOrNodeBits)
{
    const struct {
        uint64_t mask;
        int kind;
    } cases[] = {
        {JOB_UNIT_BOBC, 0},
        {JOB_UNIT_CMUC(0), 2},
        {JOB_UNIT_CMUC(7), 2},
        {JOB_UNIT_NODE(0), 1},
        {JOB_UNIT_NODE(15), 1},
        {JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3), -2},
        {JOB_UNIT_ROUTER(3), -2},
        {JOB_UNIT_CMUC(1) | JOB_UNIT_CMUC(2), -2},
        {JOB_UNIT_BOBC | JOB_UNIT_NODE(0), -2},
        {1ull << 40, -2}, // a PSU
        {0, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkJobTarget(static_cast<unsigned>(c.mask), static_cast<unsigned>(c.mask >> 32)), c.kind)
            << std::hex << c.mask;
    }
}

// Jobs through the task thread on the chassis: refused targets end with
// code 2 and no thread; a unit in emergency outage ends with code 0 and
// without any reopening; an
// analysis that finds nothing leaves the unit's own enables closed but
// reopens the CMU controllers' 0x200 (the node's, or all of them for the
// chassis controller).
TEST_F(HLogChassis, TaskThreadServesEachJobOnce)
{
    // This program's tests all load the installed ERAS data, once.
    hlog_test::installGenerated(root_);
    {
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        setCommon(COMPO_BIOU, 0, 0x40000000, 0); // hardware log ready
        hlogRequestStop(false);
        std::thread task([] { HLogTaskManagerThread(0); });
        struct Case {
            const char* what;
            uint64_t target;
            uint32_t unit;
            bool outage;
            size_t refused;
            int end; // the job's end code
            std::map<int, uint32_t> enables; // channel -> enable bits after
        } cases[] = {
            {"node and router together", JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3), 4, false, 1, JOB_END_REFUSED, {}},
            {"node in emergency outage", JOB_UNIT_NODE(3), 4, true, 0, JOB_END_OK, {}},
            {"node with nothing to collect", JOB_UNIT_NODE(3), 4, false, 0, JOB_END_OK, {{kCmucCh + 1, 0x200}}},
            {"chassis controller with nothing to collect",
             JOB_UNIT_BOBC,
             17,
             false,
             0,
             JOB_END_OK,
             {{kCmucCh, 0x200},
              {kCmucCh + 1, 0x200},
              {kCmucCh + 2, 0x200},
              {kCmucCh + 3, 0x200},
              {kCmucCh + 4, 0x200},
              {kCmucCh + 5, 0x200},
              {kCmucCh + 6, 0x200},
              {kCmucCh + 7, 0x200}}},
        };
        uint32_t lastId = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            setEnables(0);
            setCommon(COMPO_NODE, 3, 0, c.outage ? 1 : 0);
            const size_t refused = hlog_test::traceRecords(0x40002), ended = hlog_test::traceRecords(0x10009);
            hlog_pkt_t p{};
            p.word[0] = 0x100;
            p.word[3] = 0x100;
            p.unit = c.unit;
            ASSERT_EQ(Job_Regist(c.target, JOB_CODE_HLOG, 0, &p, "/var/HLogTaskManagerQ", -1), 0);
            // The job is gone from the job table once it ended.
            for (int i = 0; i < 600; ++i) {
                uint32_t flags[64] = {};
                Job_CurrentQueueCheck(c.target, flags);
                bool any = false;
                for (uint32_t f : flags) {
                    any = any || f != 0;
                }
                if (!any) {
                    break;
                }
                sp::platform::clock::sleepMs(100);
            }
            EXPECT_EQ(hlog_test::traceRecords(0x40002) - refused, c.refused);
            uint32_t endedId = 0;
            int end = -7;
            ASSERT_EQ(Job_LastEnded(c.target, JOB_CODE_HLOG, &endedId, &end), 0);
            EXPECT_GT(endedId, lastId) << "this case's job ended";
            EXPECT_EQ(end, c.end);
            lastId = endedId;
            // The analysis thread's end trace comes after its reopen request.
            for (int i = 0; i < 600 && c.refused == 0 && !c.outage && hlog_test::traceRecords(0x10009) == ended; ++i) {
                sp::platform::clock::sleepMs(100);
            }
            for (int ch = 0; ch < 25; ++ch) {
                auto it = c.enables.find(ch);
                EXPECT_EQ(enable(ch), it == c.enables.end() ? 0u : it->second) << "channel " << ch;
            }
        }
        setCommon(COMPO_NODE, 3, 0, 0);
        hlogRequestStop(true);
        task.join();
    }
}

// The task thread ends only after the analysis threads it started: a stop
// right after a job's end notice still finds the analysis's last step (the
// reopen and its trace) done, and nothing of it runs on into the next test.
TEST_F(HLogChassis, TaskThreadEndsAfterItsAnalyses)
{
    hlog_test::installGenerated(root_);
    startEngine();
    ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
    setCommon(COMPO_BIOU, 0, 0x40000000, 0);
    setCommon(COMPO_NODE, 3, 0, 0);
    hlogRequestStop(false);
    std::thread task([] { HLogTaskManagerThread(0); });
    const size_t reopened = hlog_test::traceRecords(0x1000d);
    hlog_pkt_t p{};
    p.word[0] = 0x100;
    p.word[3] = 0x100;
    p.unit = 4;
    uint32_t before = 0;
    int end = -7;
    Job_LastEnded(JOB_UNIT_NODE(3), JOB_CODE_HLOG, &before, &end);
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(3), JOB_CODE_HLOG, 0, &p, "/var/HLogTaskManagerQ", -1), 0);
    uint32_t endedId = before;
    for (int i = 0; i < 6000 && endedId == before; ++i) {
        if (Job_LastEnded(JOB_UNIT_NODE(3), JOB_CODE_HLOG, &endedId, &end) != 0) {
            endedId = before;
        }
        if (endedId == before) {
            sp::platform::clock::sleepMs(10);
        }
    }
    ASSERT_NE(endedId, before) << "the job ended";
    hlogRequestStop(true);
    task.join();
    EXPECT_EQ(hlog_test::traceRecords(0x1000d) - reopened, 1u);
}

// Errors that come together: four nodes' analyses at once, and then four
// more on the same nodes, run on the threads of the first ones (the
// process does not grow by a thread per error), every job ends, and the
// waiting threads end with the task thread.
TEST_F(HLogChassis, AnalysisThreadsServeTheNextErrorsAndEndWithTheTaskThread)
{
    hlog_test::installGenerated(root_);
    startEngine();
    ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
    setCommon(COMPO_BIOU, 0, 0x40000000, 0);
    auto threads = [] {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            ++n;
        }
        return n;
    };
    const size_t alone = threads();
    hlogRequestStop(false);
    std::thread task([] { HLogTaskManagerThread(0); });
    constexpr int kErring = 4;
    std::set<uint32_t> first; // the threads that ran the first errors' analyses
    auto analysesEnded = [](std::set<uint32_t>* tids, size_t after) {
        size_t ends = 0;
        for (const auto& r : sp::trace::readAllRecords()) {
            if (r.id == 0x10009 && r.pid == static_cast<uint32_t>(getpid()) && ++ends > after && tids) {
                tids->insert(r.tid);
            }
        }
        return ends;
    };
    const size_t endedBefore = analysesEnded(nullptr, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uint32_t before[kErring] = {};
        for (int n = 0; n < kErring; ++n) {
            setCommon(COMPO_NODE, n, 0, 0);
            int end = -7;
            Job_LastEnded(JOB_UNIT_NODE(n), JOB_CODE_HLOG, &before[n], &end);
        }
        for (int n = 0; n < kErring; ++n) {
            hlog_pkt_t p{};
            p.word[0] = 0x100;
            p.word[3] = 0x100;
            p.unit = static_cast<uint32_t>(n + 1);
            ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(n), JOB_CODE_HLOG, 0, &p, "/var/HLogTaskManagerQ", -1), 0);
        }
        for (int n = 0; n < kErring; ++n) {
            uint32_t endedId = before[n];
            int end = -7;
            for (int i = 0; i < 6000 && endedId == before[n]; ++i) {
                if (Job_LastEnded(JOB_UNIT_NODE(n), JOB_CODE_HLOG, &endedId, &end) != 0) {
                    endedId = before[n];
                }
                if (endedId == before[n]) {
                    sp::platform::clock::sleepMs(10);
                }
            }
            ASSERT_NE(endedId, before[n]) << "node " << n << "'s job ended";
            EXPECT_EQ(end, JOB_END_OK) << "node " << n;
        }
        // Each analysis' end record (it comes after the job's end notice)
        // names the thread that ran it.
        std::set<uint32_t> ran;
        const size_t after = endedBefore + size_t(round) * kErring;
        for (int i = 0; i < 600 && analysesEnded(nullptr, 0) < after + kErring; ++i) {
            sp::platform::clock::sleepMs(10);
        }
        EXPECT_EQ(analysesEnded(&ran, after), after + kErring);
        ASSERT_FALSE(ran.empty());
        if (round == 0) {
            first = ran;
        } else {
            for (uint32_t tid : ran) {
                EXPECT_EQ(first.count(tid), 1u) << "thread " << tid << " made for the second errors";
            }
        }
    }
    hlogRequestStop(true);
    task.join();
    // The waiting threads have ended (a detached thread may still be on its
    // way out for a moment after it said so).
    for (int i = 0; i < 200 && threads() > alone; ++i) {
        sp::platform::clock::sleepMs(10);
    }
    EXPECT_EQ(threads(), alone);
}

// Interrupts through the interrupt thread: one job per controller with a
// hit (a CMU controller's job carrying its nodes' words, a refused one
// falling back to node jobs), the enables of the controllers without a
// hit reopened at once, the hit ones left closed.
TEST_F(HLogChassis, InterruptThreadRegistersJobsAndReopensTheRest)
{
    // The chassis' interrupts need the process that installed it.
    hlog_test::installGenerated(root_);
    {
        setCommon(COMPO_BIOU, 0, 0x40000000, 0);
        hlogRequestStop(false);
        std::thread intr([] { HLogIntManagerThread(); });
        struct Job {
            uint64_t target;
            uint32_t unit;
            uint32_t words[6];
        };
        const int cmuc1 = kCmucCh + 1;
        struct {
            std::vector<std::pair<int, uint32_t>> raise;
            std::vector<Job> jobs;
            std::vector<int> closed;
        } everyNodeAndBobc;
        everyNodeAndBobc.raise.push_back({kBobcCh, 0x100});
        everyNodeAndBobc.jobs.push_back({JOB_UNIT_BOBC, 17, {0x100, 0, 0, 0x300, 0, 0}});
        for (int n = 0; n < 16; ++n) {
            everyNodeAndBobc.raise.push_back({n, 0x100});
            everyNodeAndBobc.jobs.push_back(
                {JOB_UNIT_NODE(n), static_cast<uint32_t>(n + 1), {0x100, 0, 0, 0x300, 0, 0}});
        }
        for (int ch = 0; ch < 25; ++ch) {
            everyNodeAndBobc.closed.push_back(ch);
        }
        struct Case {
            const char* what;
            std::vector<std::pair<int, uint32_t>> raise; // channel, factor bits
            uint64_t inTheWay;                           // a running job's units
            std::vector<Job> jobs;
            std::vector<int> closed; // channels left closed
        } cases[] = {
            // Node 3 has a hit: its CMU controller stays closed with it.
            {"node 3", {{3, 0x100}}, 0, {{JOB_UNIT_NODE(3), 4, {0x100, 0, 0, 0x300, 0, 0}}}, {3, cmuc1}},
            {"CMU controller 1 with node 2",
             {{cmuc1, 0x200}, {2, 0x100}},
             0,
             {{JOB_UNIT_CMUC(1), 3, {0x200, 0, 0x100, 0x300, 0x300, 0x300}}},
             {cmuc1, 2}},
            {"CMU job refused: node job",
             {{cmuc1, 0x200}, {2, 0x100}},
             JOB_UNIT_ROUTER(3),
             {{JOB_UNIT_NODE(2), 3, {0x100, 0, 0, 0x300, 0, 0}}},
             {cmuc1, 2}},
            {"chassis controller", {{kBobcCh, 0x100}}, 0, {{JOB_UNIT_BOBC, 17, {0x100, 0, 0, 0x300, 0, 0}}}, {kBobcCh}},
            // Every node and the chassis controller erring at once, served
            // before the task thread takes a job (as when it is busy
            // starting the analyses): seventeen jobs, more than the
            // queue's ring holds, and none of them lost.
            {"every node and the chassis controller", everyNodeAndBobc.raise, 0, everyNodeAndBobc.jobs,
             everyNodeAndBobc.closed},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const uint32_t other = c.inTheWay != 0 ? runningJob(c.inTheWay) : 0;
            const size_t handled = hlog_test::traceRecords(0xff);
            // The case's factors come up together and every controller's
            // alarm-status enables open at once, so one interrupt carries
            // them all: the handler's register reads wait for the chassis
            // lock, and nothing is unmasked until every factor is there
            // (opened one after the other, a busy machine could serve an
            // early controller alone and split the case in two jobs).
            {
                auto& model = vc_->model();
                std::lock_guard<std::recursive_mutex> lock(model.mutex());
                for (int ch = 0; ch < 25; ++ch) {
                    auto& bc = model.controller(ch);
                    bc.plainWrite(kEnable, 4, bc.enable() & ~0x300u);
                }
                for (auto [ch, bits] : c.raise) {
                    model.raiseFactor(ch, bits);
                }
                for (int ch = 0; ch < 25; ++ch) {
                    auto& bc = model.controller(ch);
                    bc.plainWrite(kEnable, 4, bc.enable() | 0x300u);
                }
                model.evaluateIrq();
            }
            for (int i = 0; i < 300 && hlog_test::traceRecords(0xff) == handled; ++i) {
                sp::platform::clock::sleepMs(20);
            }
            // The thread may serve a second interrupt of the same raise (the
            // factors come up one after the other): read the queue once its
            // records have stopped growing, so every job lands in its case.
            for (int stable = 0, i = 0; stable < 5 && i < 200; ++i) {
                const size_t n = hlog_test::traceRecords(0xff);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                stable = hlog_test::traceRecords(0xff) == n ? stable + 1 : 0;
            }
            std::vector<Job> got;
            MsgPkt_T* pkt = new MsgPkt_T;
            while (GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0) == 0) {
                job_record_t job;
                memcpy(&job, pkt->Data, sizeof job);
                hlog_pkt_t p;
                memcpy(&p, job.param, sizeof p);
                Job j{job.target, p.unit, {}};
                memcpy(j.words, p.word, sizeof j.words);
                got.push_back(j);
                Job_EndNotice(job.id, JOB_END_OK);
            }
            delete pkt;
            EXPECT_EQ(got.size(), c.jobs.size());
            for (size_t i = 0; i < got.size() && i < c.jobs.size(); ++i) {
                EXPECT_EQ(got[i].target, c.jobs[i].target);
                EXPECT_EQ(got[i].unit, c.jobs[i].unit);
                EXPECT_EQ(std::vector<uint32_t>(got[i].words, got[i].words + 6),
                          std::vector<uint32_t>(c.jobs[i].words, c.jobs[i].words + 6));
            }
            for (int ch = 0; ch < 25; ++ch) {
                const bool closed = std::find(c.closed.begin(), c.closed.end(), ch) != c.closed.end();
                EXPECT_EQ(enable(ch), closed ? 0u : 0x300u) << "channel " << ch;
            }
            for (auto [ch, bits] : c.raise) {
                vc_->model().clearFactor(ch, bits);
            }
            if (other != 0) {
                Job_EndNotice(other, JOB_END_OK);
                // A job that waited behind the one in the way is handed
                // over when it ends: take it off the queue here, so it is
                // not counted as the next case's.
                // It comes once the job manager has seen the end (bounded
                // wait; under load that takes a while).
                MsgPkt_T* left = new MsgPkt_T;
                bool taken = false;
                for (int i = 0; i < 250 && !taken; ++i) {
                    while (GetMsg(left, "/var/HLogTaskManagerQ", WAIT_NONE, 0) == 0) {
                        job_record_t job;
                        memcpy(&job, left->Data, sizeof job);
                        Job_EndNotice(job.id, JOB_END_OK);
                        taken = true;
                    }
                    if (!taken) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
                delete left;
            }
        }
        hlogRequestStop(true);
        intr.join();
        // Units outside 1 to 16 have no word for a node or CMU controller.
        EXPECT_EQ(afterInterrupt(1, 0, 0x300), -5);
        EXPECT_EQ(afterInterrupt(2, 17, 0x300), -5);
        EXPECT_EQ(afterInterrupt(3, 4, 0x300), -5);
        setEnables(0);
        EXPECT_EQ(afterInterrupt(1, 4, 0x300), 0);
        EXPECT_EQ(enable(3), 0x300u);
    }
}

// A CMU controller's job refused because its node's analysis stood in the
// way: the error stays latched behind closed enables and no interrupt
// brings it again, so the job is kept, not registered when the job in the
// way merely ends, and registered (with the CMU controller's own words
// only) as soon as an analysis of the pair has ended.
TEST_F(HLogChassis, ARefusedJobOfAPairIsRegisteredOnceAnAnalysisOfThePairEnded)
{
    hlog_test::installGenerated(root_);
    {
        startEngine();
        ASSERT_EQ(HLogERASTreeDB::getInstance()->InitDB(), 0);
        setCommon(COMPO_BIOU, 0, 0x40000000, 0);
        hlogRequestStop(false);
        std::thread intr([] { HLogIntManagerThread(); });
        const auto queued = [] {
            std::vector<job_record_t> got;
            MsgPkt_T* pkt = new MsgPkt_T;
            while (GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0) == 0) {
                job_record_t job;
                memcpy(&job, pkt->Data, sizeof job);
                got.push_back(job);
            }
            delete pkt;
            return got;
        };
        const uint32_t inTheWay = runningJob(JOB_UNIT_NODE(2));
        const size_t handled = hlog_test::traceRecords(0xff), refused = hlog_test::traceRecords(0x2000b);
        const int cmuc1 = kCmucCh + 1;
        {
            auto& model = vc_->model();
            std::lock_guard<std::recursive_mutex> lock(model.mutex());
            model.raiseFactor(cmuc1, 0x200);
            auto& bc = model.controller(cmuc1);
            bc.plainWrite(kEnable, 4, bc.enable() | 0x300u);
            model.evaluateIrq();
        }
        for (int i = 0; i < 300 && (hlog_test::traceRecords(0xff) == handled ||
                                    hlog_test::traceRecords(0x2000b) == refused); ++i) {
            sp::platform::clock::sleepMs(20);
        }
        EXPECT_EQ(hlog_test::traceRecords(0x2000b) - refused, 1u);
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(enable(cmuc1), 0u) << "the refused unit's enables stay closed";

        // The job in the way ends: nothing yet.
        Job_EndNotice(inTheWay, JOB_END_OK);
        EXPECT_TRUE(queued().empty());

        // An analysis of the pair (node 3) runs to its end.
        hlog_pkt_t p{};
        p.word[0] = 0x100;
        p.word[3] = 0x100;
        p.unit = 4;
        ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(3), JOB_CODE_HLOG, 0, &p, "/var/HLogTaskManagerQ", -1), 0);
        std::vector<job_record_t> node3 = queued();
        ASSERT_EQ(node3.size(), 1u);
        void* block = malloc(sizeof(job_record_t));
        ASSERT_NE(block, nullptr);
        memcpy(block, &node3[0], sizeof(job_record_t));
        HLogNodeAnalyzeThread(block);

        const std::vector<job_record_t> after = queued();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].target, JOB_UNIT_CMUC(1));
        hlog_pkt_t kept;
        memcpy(&kept, after[0].param, sizeof kept);
        EXPECT_EQ(kept.unit, 3u);
        EXPECT_EQ(kept.word[0], 0x200u);
        EXPECT_EQ(std::vector<uint32_t>(kept.word + 1, kept.word + 3), std::vector<uint32_t>(2, 0u))
            << "the nodes' words are not carried again";

        // Node 2 errs while that CMU job is in the table: its job is kept
        // for the CMU analysis' end. A link job holds node 2's router when
        // that analysis ends (it finds nothing left to collect) and refuses
        // the kept job again: node 2's enables are reopened once the link
        // job has ended, and its still latched error interrupts again.
        vc_->model().clearFactor(cmuc1, 0x200);
        const auto awaitInterrupt = [](size_t before) {
            for (int i = 0; i < 300 && hlog_test::traceRecords(0xff) == before; ++i) {
                sp::platform::clock::sleepMs(20);
            }
            return hlog_test::traceRecords(0xff) != before;
        };
        const size_t nodeRefused = hlog_test::traceRecords(0x2000f);
        size_t seen = hlog_test::traceRecords(0xff);
        {
            auto& model = vc_->model();
            std::lock_guard<std::recursive_mutex> lock(model.mutex());
            model.raiseFactor(2, 0x100);
            auto& bc = model.controller(2);
            bc.plainWrite(kEnable, 4, bc.enable() | 0x300u);
            model.evaluateIrq();
        }
        EXPECT_TRUE(awaitInterrupt(seen));
        // The refusal is traced after the interrupt's record.
        for (int i = 0; i < 300 && hlog_test::traceRecords(0x2000f) == nodeRefused; ++i) {
            sp::platform::clock::sleepMs(20);
        }
        EXPECT_EQ(hlog_test::traceRecords(0x2000f) - nodeRefused, 1u);
        EXPECT_TRUE(queued().empty());
        const uint32_t link = runningJob(JOB_UNIT_ROUTER(2), 0x8200);
        void* cmuBlock = malloc(sizeof(job_record_t));
        ASSERT_NE(cmuBlock, nullptr);
        memcpy(cmuBlock, &after[0], sizeof(job_record_t));
        HLogCMUCAnalyzeThread(cmuBlock);
        EXPECT_TRUE(queued().empty()) << "refused again while the link job runs";
        EXPECT_EQ(enable(2), 0u) << "node 2's enables stay closed while the link job runs";
        seen = hlog_test::traceRecords(0xff);
        Job_EndNotice(link, JOB_END_OK);
        EXPECT_TRUE(awaitInterrupt(seen)) << "node 2's error interrupts again once the link job has ended";
        const std::vector<job_record_t> again = queued();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].target, JOB_UNIT_NODE(2));
        Job_EndNotice(again[0].id, JOB_END_OK);
        vc_->model().clearFactor(2, 0x100);
        hlogRequestStop(true);
        intr.join();
        setEnables(0);
    }
}

// Debug word 4: bit 0 holds the interrupt unread while it is set; once it
// is cleared every alarm-status enable (0x200) is reopened, which raises the
// still latched factor again, and that interrupt is served (one node job).
// Bit 1 turns a reopen request into nothing.
TEST_F(HLogChassis, DebugWordFourHoldsInterruptsAndSuppressesReopening)
{
    hlog_test::installGenerated(root_);
    {
        setCommon(COMPO_BIOU, 0, 0x40000000, 0);
        setDebugWord(4, 1);
        hlogRequestStop(false);
        std::thread intr([] { HLogIntManagerThread(); });
        const size_t held = hlog_test::traceRecords(0x14), handled = hlog_test::traceRecords(0xff);
        {
            auto& model = vc_->model();
            std::lock_guard<std::recursive_mutex> lock(model.mutex());
            for (int ch = 0; ch < 25; ++ch) {
                auto& bc = model.controller(ch);
                bc.plainWrite(kEnable, 4, (bc.enable() & ~0x300u) | 0x200u);
            }
            model.raiseFactor(3, 0x200);
            model.evaluateIrq();
        }
        for (int i = 0; i < 300 && hlog_test::traceRecords(0x14) == held; ++i) {
            sp::platform::clock::sleepMs(20);
        }
        ASSERT_EQ(hlog_test::traceRecords(0x14), held + 1) << "the interrupt is held";
        EXPECT_EQ(hlog_test::traceRecords(0xff), handled) << "nothing served while held";
        MsgPkt_T* pkt = new MsgPkt_T;
        EXPECT_NE(GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0), 0) << "no job while held";

        setDebugWord(4, 0);
        for (int i = 0; i < 500 && hlog_test::traceRecords(0xff) == handled; ++i) {
            sp::platform::clock::sleepMs(20);
        }
        EXPECT_EQ(hlog_test::traceRecords(0x14), held + 1);
        std::vector<uint64_t> targets;
        for (int i = 0; i < 100 && targets.empty(); ++i) {
            while (GetMsg(pkt, "/var/HLogTaskManagerQ", WAIT_NONE, 0) == 0) {
                job_record_t job;
                memcpy(&job, pkt->Data, sizeof job);
                targets.push_back(job.target);
                Job_EndNotice(job.id, JOB_END_OK);
            }
            if (targets.empty()) {
                sp::platform::clock::sleepMs(20);
            }
        }
        delete pkt;
        EXPECT_EQ(targets, std::vector<uint64_t>{JOB_UNIT_NODE(3)}) << "the pending interrupt served";
        for (int ch = 0; ch < 25; ++ch) {
            if (ch != 3 && ch != kCmucCh + 1) {
                EXPECT_EQ(enable(ch), 0x200u) << "channel " << ch << " reopened";
            }
        }
        vc_->model().clearFactor(3, 0x200);
        hlogRequestStop(true);
        intr.join();

        // Bit 1: the reopen request answers 0 and asks for nothing.
        setEnables(0);
        setDebugWord(4, 2);
        const size_t suppressed = hlog_test::traceRecords(0x30007);
        EXPECT_EQ(afterInterrupt(1, 4, 0x300), 0);
        EXPECT_EQ(afterInterrupt(0, 17, 0x300), 0);
        EXPECT_EQ(hlog_test::traceRecords(0x30007), suppressed + 2);
        EXPECT_EQ(enable(3), 0u);
        EXPECT_EQ(enable(kBobcCh), 0u);
        setDebugWord(4, 0);
        EXPECT_EQ(afterInterrupt(1, 4, 0x300), 0);
        EXPECT_EQ(enable(3), 0x300u);
    }
}

} // namespace
