// Handler jobs: the job runner's thread resolves the handler of each job's
// control code by name and calls it with the job's unit; overlapping jobs
// wait for each other; the node-control job of escalation.
#include "jobqueue/JobQueue.h"

#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the handlers below were called with, in order.
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<std::string> g_calls;
bool g_hold = false; // JobExec_PowerOnNode waits while set

void called(const std::string& s)
{
    std::lock_guard<std::mutex> g(g_mutex);
    g_calls.push_back(s);
    g_cv.notify_all();
}

bool waitCalls(size_t n)
{
    std::unique_lock<std::mutex> g(g_mutex);
    return g_cv.wait_for(g, std::chrono::seconds(20), [n] { return g_calls.size() >= n; });
}

} // namespace

// The handlers the runner finds by name (the test program exports them).
extern "C" int JobExec_PowerOnNode(uint32_t node, uint32_t id)
{
    called("PowerOnNode " + std::to_string(node) + " id" + std::to_string(id));
    std::unique_lock<std::mutex> g(g_mutex);
    g_cv.wait_for(g, std::chrono::seconds(20), [] { return !g_hold; });
    return 0;
}
extern "C" int JobExec_PowerOffNode(uint32_t node)
{
    called("PowerOffNode " + std::to_string(node));
    return -2;
}
extern "C" int JobExec_ResetNode(uint32_t node, uint32_t)
{
    called("ResetNode " + std::to_string(node));
    return -1;
}
extern "C" int JobExec_PowerOffCMUCommon(uint32_t cmu, uint32_t force)
{
    called("PowerOffCMUCommon " + std::to_string(cmu) + " force" + std::to_string(force));
    return 0;
}
extern "C" int JobExec_LinkupRNRInNode(uint32_t rnr, uint32_t id, uint32_t flags)
{
    called("LinkupRNRInNode " + std::to_string(rnr) + " id" + std::to_string(id) + " flags" + std::to_string(flags));
    return 1;
}
extern "C" int JobExec_PowerOnPSU(uint32_t psu, uint32_t mode, uint32_t id)
{
    called("PowerOnPSU " + std::to_string(psu) + " mode" + std::to_string(mode) + " id" + std::to_string(id));
    return 0;
}
extern "C" int JobExec_PowerOffPSU(uint32_t psu, uint32_t mode)
{
    called("PowerOffPSU " + std::to_string(psu) + " mode" + std::to_string(mode));
    return 0;
}

namespace {

class JobExec : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::RootedTest::SetUp();
        {
            std::lock_guard<std::mutex> g(g_mutex);
            g_calls.clear();
            g_hold = false;
        }
        ASSERT_EQ(pthread_create(&runner_, nullptr, Job_ExecTask, nullptr), 0);
    }
    void TearDown() override
    {
        release();
        Job_ExecStop();
        // A runner that does not stop is a fault of its own: said here
        // rather than left to the test program's time-out.
        struct timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 60;
        if (pthread_timedjoin_np(runner_, nullptr, &until) != 0) {
            fprintf(stderr, "the job runner did not stop within 60 s\n");
            std::abort();
        }
        sp::test::RootedTest::TearDown();
    }
    void release()
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_hold = false;
        g_cv.notify_all();
    }
    static std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> g(g_mutex);
        return g_calls;
    }
    // Waits until no job is left in the table.
    static bool drained()
    {
        for (int i = 0; i < 2000; ++i) {
            char list[4096];
            if (Job_List(list, sizeof list) == 0 && list[0] == '\0') {
                return true;
            }
            usleep(10000);
        }
        return false;
    }
    pthread_t runner_{};
};

// Each control code reaches its handler with the unit of its class and
// the words of its form; the job ends whatever the handler answers.
TEST_F(JobExec, HandlersAreCalledByCodeWithTheirArguments)
{
    struct Case {
        uint64_t target;
        uint32_t code;
        const char* call; // "%u" stands for the job identifier
        std::vector<std::string> extra; // spjob's flags and first parameter word
    } cases[] = {
        {JOB_UNIT_NODE(5), 0x87, "PowerOnNode 5 id%u", {}},
        {JOB_UNIT_NODE(7) | JOB_UNIT_NODE(9), 0xC7, "PowerOffNode 7", {}},
        {JOB_UNIT_NODE(15), 0x89, "ResetNode 15", {}},
        {JOB_UNIT_ROUTER(12), 0x86, "LinkupRNRInNode 12 id%u flags0", {}},
        {1ull << (40 + 17), 0x81, "PowerOnPSU 17 mode0 id%u", {}},
        {JOB_UNIT_CMUC(6), 0xC3, "PowerOffCMUCommon 6 force0", {}},
        // The chassis: every PSU (flag bit 0), mode 1 from the parameter.
        {1ull << 40, 0x81, "PowerOnPSU 255 mode1 id%u", {"1", "1"}},
        {1ull << 40, 0xC1, "PowerOffPSU 255 mode1", {"1", "1"}},
        {1ull << (40 + 3), 0x81, "PowerOnPSU 3 mode4 id%u", {"0", "4"}},
        {JOB_UNIT_CMUC(2), 0xC3, "PowerOffCMUCommon 255 force0", {"1"}},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        // Another process registers, as the callers of the job manager do.
        // A program of its own, not a fork: a fork of this process copies
        // the runner thread's locks in whatever state they are in.
        char target[24];
        char code[16];
        snprintf(target, sizeof target, "0x%llx", static_cast<unsigned long long>(c.target));
        snprintf(code, sizeof code, "0x%x", c.code);
        std::vector<std::string> args{sp::test::binaryDir() + "/base/jobqueue/spjob", "regist", JOB_EXEC_QUEUE,
                                      target, code};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(sp::test::runProgram(args), 0) << c.call;
        ASSERT_TRUE(waitCalls(++n)) << c.call;
        ASSERT_TRUE(drained()) << c.call;
    }
    const auto got = calls();
    for (size_t i = 0; i < n; ++i) {
        // Identifiers run from 1 in a fresh table.
        char want[96];
        snprintf(want, sizeof want, cases[i].call, static_cast<unsigned>(i + 1));
        EXPECT_EQ(got[i], want);
    }
}

// A job on units of a running handler job waits for it; one on other units
// runs beside it. A code without handler, a handler that is not loaded
// and a target outside the class end the job without a call.
TEST_F(JobExec, OverlappingHandlerJobsWaitAndMissingHandlersEndTheJob)
{
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_hold = true;
    }
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(2), 0x87, 0, nullptr, nullptr, -1), 0);
    ASSERT_TRUE(waitCalls(1));
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(2), 0xC7, 0, nullptr, nullptr, -1), 0);
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(3), 0x8A, 0, nullptr, nullptr, -1), 0); // not loaded
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(4), 0xC3, 0, nullptr, nullptr, -1), 0);  // no CMU in the target
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(6), 0x89, 0, nullptr, nullptr, -1), 0);
    ASSERT_TRUE(waitCalls(2));
    uint32_t state = 0;
    EXPECT_EQ(Job_StatusGet(2, &state), 0) << "the power-off waits for the power-on";
    EXPECT_EQ(state, JOB_STATE_QUEUED);
    EXPECT_EQ(calls(), (std::vector<std::string>{"PowerOnNode 2 id1", "ResetNode 6"}));

    release();
    ASSERT_TRUE(waitCalls(3));
    ASSERT_TRUE(drained());
    EXPECT_EQ(calls().back(), "PowerOffNode 2");

    // Run directly: the handler's result, -3 without a handler.
    job_record_t r = {};
    r.code = 0x8B;
    r.target = JOB_UNIT_NODE(1);
    EXPECT_EQ(Job_ExecRun(&r), -3);
    r.code = 0xC7;
    EXPECT_EQ(Job_ExecRun(&r), -2);
    r.code = 0x12345;
    EXPECT_EQ(Job_ExecRun(&r), -3);
    EXPECT_EQ(Job_ExecRun(nullptr), -3);
}

// The node-control job: the power-off of the CMU of the instance's node
// with its nodes, routers and optical modules, job by job in the power-off
// order, each holding the CMU controller (a step whose handler is not
// loaded here ends refused and the next one runs).
TEST_F(JobExec, NodeControlPowersOffTheCMU)
{
    struct Case {
        uint32_t control;
        int instance;
        int rc;
    } bad[] = {{0, 0, -1}, {0, 17, -1}, {0, -3, -1}, {1, 4, -1}};
    for (const Case& c : bad) {
        EXPECT_EQ(Job_Regist_NodeControl(c.control, c.instance), c.rc) << c.instance;
    }
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_hold = true;
    }
    // A power-on of node 5 (CMU 2) is running: the node-control job of
    // instance 5 (node 4, CMU 2) waits for it.
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(5), 0x87, 0, nullptr, nullptr, -1), 0);
    ASSERT_TRUE(waitCalls(1));
    ASSERT_EQ(Job_Regist_NodeControl(0, 5), 0);
    uint32_t words[64] = {};
    ASSERT_EQ(Job_CurrentQueueCheck(~0ull, words), 0);
    for (int b : {4, 5, 16 + 4, 16 + 5, 32 + 2}) {
        EXPECT_EQ(words[b] & JOB_FLAG_POWER_OFF, JOB_FLAG_POWER_OFF) << b;
    }
    EXPECT_EQ(words[3] | words[6] | words[32 + 1], 0u);
    release();
    ASSERT_TRUE(waitCalls(4));
    ASSERT_TRUE(drained());
    const std::vector<std::string> got = calls();
    const std::vector<std::string> want{"PowerOnNode 5 id", "PowerOffNode 4", "PowerOffNode 5",
                                        "PowerOffCMUCommon 2 force1"};
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0].compare(0, want[0].size(), want[0]), 0) << got[0];
    for (size_t k = 1; k < want.size(); ++k) {
        EXPECT_EQ(got[k], want[k]);
    }
}

// The IPMI stack's chassis calls on a node's instance run the node's own
// jobs: the power-off job for a power-off, the reset job for a reset, each
// on node instance - 1. A bad instance registers nothing, nor does a reset
// of the chassis instance (it is recorded only). A power-off of
// the chassis instance (17) runs every CMU's node-control power-off (both
// nodes, then the CMU's common part) and then the power supplies' chassis
// power-off.
TEST_F(JobExec, ChassisCallsOfANodeRunItsPowerJobs)
{
    ASSERT_EQ(ipmistack_attach(), 0);
    EXPECT_EQ(API_ChassisPowerOff(0), -1);
    EXPECT_EQ(API_ChassisPowerReset(18), -1);
    EXPECT_EQ(API_ChassisPowerReset(17), 0);
    char list[4096];
    ASSERT_EQ(Job_List(list, sizeof list), 0);
    EXPECT_STREQ(list, "") << "no job for a bad instance or the chassis' reset";

    EXPECT_EQ(API_ChassisPowerOff(17), 0);
    const size_t chassisCalls = 16 + 8 + 1;
    ASSERT_TRUE(waitCalls(chassisCalls));
    ASSERT_TRUE(drained());
    std::vector<std::string> got = calls();
    ASSERT_EQ(got.size(), chassisCalls);
    EXPECT_EQ(got.back().rfind("PowerOffPSU 255 ", 0), 0u) << got.back() << ": the supplies go off last";
    std::vector<std::string> want;
    for (int n = 0; n < 16; ++n)
        want.push_back("PowerOffNode " + std::to_string(n));
    for (int c = 0; c < 8; ++c)
        want.push_back("PowerOffCMUCommon " + std::to_string(c) + " force1");
    got.pop_back();
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    EXPECT_EQ(API_ChassisPowerOff(5), 0);
    ASSERT_TRUE(waitCalls(chassisCalls + 1));
    ASSERT_TRUE(drained());
    EXPECT_EQ(g_BMCInfo[5].PowerState, 0);
    EXPECT_EQ(API_ChassisPowerReset(16), 0);
    ASSERT_TRUE(waitCalls(chassisCalls + 2));
    ASSERT_TRUE(drained());
    EXPECT_EQ(g_BMCInfo[16].PowerState, 1);
    got = calls();
    EXPECT_EQ(std::vector<std::string>(got.begin() + chassisCalls, got.end()),
              (std::vector<std::string>{"PowerOffNode 4", "ResetNode 15"}));
}

} // namespace
