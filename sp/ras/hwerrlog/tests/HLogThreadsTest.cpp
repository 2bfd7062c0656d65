// The hardware-log task thread against the job manager: which jobs start
// an analysis thread, how every job ends, and which enables the analysis
// threads ask to reopen on the chassis.

#include "HLogChassis.h"
#include "HLogTestSupport.h"
#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogThreads.h"

#include "platform/Clock.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace sp::hardlog;
using hlog_test::HLogChassis;
using hlog_test::inChild;
using hlog_test::kBobcCh;
using hlog_test::kCmucCh;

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
// no thread; a unit in emergency outage ends without any reopening; an
// analysis that finds nothing leaves the unit's own enables closed but
// reopens the CMU controllers' 0x200 (the node's, or all of them for the
// chassis controller).
TEST_F(HLogChassis, TaskThreadServesEachJobOnce)
{
    hlog_test::installGenerated(root_);
    inChild([this] {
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
            std::map<int, uint32_t> enables; // channel -> enable bits after
        } cases[] = {
            {"node and router together", JOB_UNIT_NODE(3) | JOB_UNIT_ROUTER(3), 4, false, 1, {}},
            {"node in emergency outage", JOB_UNIT_NODE(3), 4, true, 0, {}},
            {"node with nothing to collect", JOB_UNIT_NODE(3), 4, false, 0, {{kCmucCh + 1, 0x200}}},
            {"chassis controller with nothing to collect",
             JOB_UNIT_BOBC,
             17,
             false,
             0,
             {{kCmucCh, 0x200},
              {kCmucCh + 1, 0x200},
              {kCmucCh + 2, 0x200},
              {kCmucCh + 3, 0x200},
              {kCmucCh + 4, 0x200},
              {kCmucCh + 5, 0x200},
              {kCmucCh + 6, 0x200},
              {kCmucCh + 7, 0x200}}},
        };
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
    });
}

} // namespace
