#include "jobqueue/JobQueue.h"

#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kQ = "/var/TestJobQ";

std::string spjob() { return sp::test::binaryDir() + "/base/jobqueue/spjob"; }

class JobQueue : public sp::test::RootedTest {
protected:
    // The jobs handed to the queue so far: (id, code, target).
    struct Taken {
        uint32_t id, code;
        uint64_t target;
        std::vector<uint8_t> param;
    };
    static std::vector<Taken> take(const char* queue = kQ)
    {
        std::vector<Taken> out;
        static MsgPkt_T pkt;
        for (;;) {
            memset(&pkt, 0, sizeof pkt);
            if (GetMsg(&pkt, queue, WAIT_NONE, 0) != 0) {
                return out;
            }
            job_record_t r;
            EXPECT_EQ(pkt.Size, sizeof r);
            memcpy(&r, pkt.Data, sizeof r);
            out.push_back({r.id, r.code, r.target, std::vector<uint8_t>(r.param, r.param + 40)});
        }
    }
    static std::vector<uint64_t> targets(const std::vector<Taken>& t)
    {
        std::vector<uint64_t> out;
        for (const auto& x : t) {
            out.push_back(x.target);
        }
        return out;
    }
};

TEST_F(JobQueue, OverlappingJobsAreHandedOverInOrder)
{
    uint8_t pkt[40];
    for (int i = 0; i < 40; ++i) {
        pkt[i] = static_cast<uint8_t>(i + 1);
    }
    const uint64_t n0 = JOB_UNIT_NODE(0), n1 = JOB_UNIT_NODE(1), n2 = JOB_UNIT_NODE(2);
    ASSERT_EQ(Job_Regist(n0, JOB_CODE_HLOG, 0, pkt, kQ, -1), 0);
    ASSERT_EQ(Job_Regist(n0 | n1, 0x0101, 0, nullptr, kQ, -1), 0);
    ASSERT_EQ(Job_Regist(n1, 0x0103, 0, nullptr, kQ, -1), 0);
    ASSERT_EQ(Job_Regist(n2, 0x0102, 0, nullptr, kQ, -1), 0);
    // The first and the one on other units run; the other two wait.
    auto first = take();
    ASSERT_EQ(targets(first), (std::vector<uint64_t>{n0, n2}));
    EXPECT_EQ(first[0].code, JOB_CODE_HLOG);
    EXPECT_EQ(first[0].param, std::vector<uint8_t>(pkt, pkt + 40));
    uint32_t state = 0;
    ASSERT_EQ(Job_StatusGet(first[0].id, &state), 0);
    EXPECT_EQ(state, JOB_STATE_RUNNING);
    ASSERT_EQ(Job_StatusGet(first[0].id + 1, &state), 0);
    EXPECT_EQ(state, JOB_STATE_QUEUED);

    // The last job in the way ends: the next one on those units follows,
    // and the one after it still waits for it.
    EXPECT_EQ(Job_EndNotice(first[1].id, JOB_END_OK), JOB_END_OK);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(Job_EndNotice(first[0].id, JOB_END_OK), JOB_END_OK);
    auto second = take();
    ASSERT_EQ(targets(second), (std::vector<uint64_t>{n0 | n1}));
    EXPECT_EQ(Job_EndNotice(second[0].id, JOB_END_ERROR), JOB_END_OK);
    EXPECT_EQ(targets(take()), (std::vector<uint64_t>{n1}));
    EXPECT_EQ(Job_EndNotice(second[0].id, JOB_END_OK), JOB_END_REFUSED) << "ended once";
    EXPECT_EQ(Job_StatusGet(second[0].id, &state), -1);
}

TEST_F(JobQueue, ChecksRefuseWhatTheFlagsName)
{
    const uint64_t node0 = JOB_UNIT_NODE(0), router0 = JOB_UNIT_ROUTER(0), cmuc0 = JOB_UNIT_CMUC(0);
    // A running hardware-log job on CMU controller 0 with the exclusive hold.
    ASSERT_EQ(Job_CheckRegist(cmuc0, JOB_CODE_HLOG, 0, nullptr, kQ, -1, node0 | router0 | cmuc0, 0x17400, cmuc0,
                              JOB_FLAG_EXCLUSIVE),
              0);
    auto running = take();
    ASSERT_EQ(running.size(), 1u);
    struct Case {
        const char* what;
        uint64_t checkUnits;
        uint32_t checkFlags;
        int want;
    } cases[] = {
        {"hardware-log job in the way", node0 | router0 | cmuc0, 0x17400, 1},
        {"exclusive hold in the way", cmuc0, JOB_FLAG_EXCLUSIVE, 1},
        {"power and link jobs only", node0 | router0 | cmuc0, 0x7c00, 0},
        {"other units", JOB_UNIT_NODE(5), 0x17400, 0},
        {"no check", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Job_CheckRegist(JOB_UNIT_NODE(9), 0x0104, 0, nullptr, kQ, -1, c.checkUnits, c.checkFlags, 0, 0),
                  c.want)
            << c.what;
    }

    uint32_t words[64] = {};
    ASSERT_EQ(Job_CurrentQueueCheck(cmuc0 | node0 | JOB_UNIT_NODE(9), words), 0);
    EXPECT_EQ(words[32], JOB_FLAG_HLOG | JOB_FLAG_EXCLUSIVE);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[9], JOB_FLAG_NODE_CONTROL);
    uint32_t excl[64] = {};
    ASSERT_EQ(Job_ExeclusiveTargetCheck(cmuc0 | node0, excl, JOB_FLAG_EXCLUSIVE), 0);
    EXPECT_EQ(excl[32], JOB_FLAG_EXCLUSIVE);
    EXPECT_EQ(excl[0], 0u);

    // The analysis narrows its hold to the node it works on.
    ASSERT_EQ(Job_ExclusiveTargetChange(running[0].id, node0), 0);
    memset(excl, 0, sizeof excl);
    ASSERT_EQ(Job_ExeclusiveTargetCheck(node0 | JOB_UNIT_NODE(1), excl, 0x1000000), 0);
    EXPECT_EQ(excl[0], JOB_FLAG_EXCLUSIVE);
    EXPECT_EQ(excl[1], 0u);
    EXPECT_EQ(Job_ExclusiveTargetChange(12345, node0), -1);
    EXPECT_EQ(Job_CurrentQueueCheck(0, nullptr), -1);

    // Ended, nothing is in the way any more.
    EXPECT_EQ(Job_EndNotice(running[0].id, JOB_END_OK), JOB_END_OK);
    EXPECT_EQ(Job_CheckRegist(cmuc0, JOB_CODE_HLOG, 0, nullptr, kQ, -1, cmuc0, 0x17400, 0, 0), 0);
}

TEST_F(JobQueue, SuspensionAndBadArguments)
{
    ASSERT_EQ(Job_Regist(JOB_UNIT_BOBC, 0x0101, 0, nullptr, kQ, -1), 0);
    auto t = take();
    ASSERT_EQ(t.size(), 1u);
    uint32_t state = 0;
    ASSERT_EQ(Job_Suspend(t[0].id), 0);
    ASSERT_EQ(Job_StatusGet(t[0].id, &state), 0);
    EXPECT_EQ(state, JOB_STATE_SUSPENDED);
    ASSERT_EQ(Job_Resume(t[0].id), 0);
    ASSERT_EQ(Job_StatusGet(t[0].id, &state), 0);
    EXPECT_EQ(state, JOB_STATE_RUNNING);
    EXPECT_EQ(Job_Suspend(999), -1);
    EXPECT_EQ(Job_StatusGet(t[0].id, nullptr), -1);
    EXPECT_EQ(Job_Regist(0, 0x0101, 0, nullptr, kQ, -1), -1) << "no target";
    EXPECT_EQ(Job_Regist(1, 0x0101, 0, nullptr, nullptr, -1), -1) << "no queue";
    EXPECT_EQ(Job_Regist(1, 0x0101, 0, nullptr, "relative", -1), -1);
    EXPECT_EQ(Job_Regist(1, 0x0101, 0, nullptr, std::string(100, '/').c_str(), -1), -1);
}

// The code a job was ended with can be read back, by id or as the last
// job of a code on some units, until 64 later jobs have ended.
TEST_F(JobQueue, EndCodesAreKeptForReadingBack)
{
    const int ends[] = {JOB_END_OK, JOB_END_ERROR, JOB_END_REFUSED};
    std::vector<uint32_t> ids;
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(n), JOB_CODE_HLOG, 0, nullptr, kQ, -1), 0);
        auto t = take();
        ASSERT_EQ(t.size(), 1u);
        int end = -7;
        EXPECT_EQ(Job_EndCodeGet(t[0].id, &end), -1) << "running, not ended";
        ASSERT_EQ(Job_EndNotice(t[0].id, ends[n]), JOB_END_OK);
        ids.push_back(t[0].id);
    }
    for (int n = 0; n < 3; ++n) {
        int end = -7;
        ASSERT_EQ(Job_EndCodeGet(ids[n], &end), 0);
        EXPECT_EQ(end, ends[n]);
        uint32_t id = 0;
        ASSERT_EQ(Job_LastEnded(JOB_UNIT_NODE(n) | JOB_UNIT_NODE(9), JOB_CODE_HLOG, &id, &end), 0);
        EXPECT_EQ(id, ids[n]);
        EXPECT_EQ(end, ends[n]);
    }
    uint32_t id = 0;
    int end = 0;
    EXPECT_EQ(Job_LastEnded(JOB_UNIT_NODE(0), 0x0101, &id, &end), -1) << "another code";
    EXPECT_EQ(Job_LastEnded(JOB_UNIT_NODE(9), JOB_CODE_HLOG, &id, &end), -1) << "other units";
    EXPECT_EQ(Job_LastEnded(JOB_UNIT_NODE(0) | JOB_UNIT_NODE(1), JOB_CODE_HLOG, &id, &end), 0);
    EXPECT_EQ(id, ids[1]) << "the newest of the units";
    EXPECT_EQ(Job_EndCodeGet(999, &end), -1);
    EXPECT_EQ(Job_EndCodeGet(ids[0], nullptr), -1);

    // 64 jobs later the first is no longer kept; the last of them is.
    uint32_t last = 0;
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(Job_Regist(JOB_UNIT_BOBC, 0x0101, 0, nullptr, kQ, -1), 0);
        auto t = take();
        ASSERT_EQ(t.size(), 1u);
        ASSERT_EQ(Job_EndNotice(t[0].id, JOB_END_ERROR), JOB_END_OK);
        last = t[0].id;
    }
    EXPECT_EQ(Job_EndCodeGet(ids[2], &end), -1);
    ASSERT_EQ(Job_EndCodeGet(last, &end), 0);
    EXPECT_EQ(end, JOB_END_ERROR);
}

// Seventeen jobs made running at once (sixteen nodes and the chassis
// controller erring together) before anything takes one. A queue the jobs
// are handed to keeps what its ring cannot hold, in order; a queue that
// keeps nothing aside refuses the seventeenth, and that job is ended with
// an error instead of staying running with nobody to run it: its unit
// takes the next job.
TEST_F(JobQueue, JobsMoreThanTheRingHoldsAreKeptOrEndedNeverLeftRunning)
{
    struct Case {
        const char* queue;
        size_t taken;
    } const cases[] = {{"/var/RiloCheckTaskQ", 17}, {kQ, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        std::vector<uint64_t> units;
        for (int n = 0; n < 16; ++n)
            units.push_back(JOB_UNIT_NODE(n));
        units.push_back(JOB_UNIT_BOBC);
        for (uint64_t u : units)
            ASSERT_EQ(Job_Regist(u, 0x0101, 0, nullptr, c.queue, -1), 0);
        const auto got = take(c.queue);
        ASSERT_EQ(got.size(), c.taken);
        EXPECT_EQ(targets(got), std::vector<uint64_t>(units.begin(), units.begin() + c.taken)) << "in order";
        char list[4096];
        ASSERT_EQ(Job_List(list, sizeof list), 0);
        size_t running = 0;
        for (const char* p = strstr(list, " running "); p != nullptr; p = strstr(p + 1, " running "))
            ++running;
        EXPECT_EQ(running, c.taken) << list;
        if (c.taken < units.size()) {
            uint32_t id = 0;
            int end = -7;
            ASSERT_EQ(Job_LastEnded(JOB_UNIT_BOBC, 0x0101, &id, &end), 0) << "the one refused has ended";
            EXPECT_EQ(end, JOB_END_ERROR);
            ASSERT_EQ(Job_Regist(JOB_UNIT_BOBC, 0x0101, 0, nullptr, c.queue, -1), 0);
            const auto next = take(c.queue);
            ASSERT_EQ(next.size(), 1u) << "its unit is free for the next job";
            EXPECT_EQ(Job_EndNotice(next[0].id, JOB_END_OK), JOB_END_OK);
        }
        for (const auto& t : got)
            EXPECT_EQ(Job_EndNotice(t.id, JOB_END_OK), JOB_END_OK);
        ASSERT_EQ(Job_List(list, sizeof list), 0);
        EXPECT_STREQ(list, "");
    }
}

// Jobs registered in one process are handed over and ended in others, and
// the table is owner-only.
TEST_F(JobQueue, ProcessesShareTheTable)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(Job_Regist(JOB_UNIT_NODE(3), 0x0101, 0, nullptr, kQ, -1) == 0 &&
                      Job_Regist(JOB_UNIT_NODE(3), 0x0102, 0, nullptr, kQ, -1) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto t = take();
    ASSERT_EQ(t.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/JobTable").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The tool ends it from its own process; the second job follows.
    std::string out;
    EXPECT_EQ(sp::test::runProgram({spjob(), "list"}, &out), 0);
    EXPECT_NE(out.find(std::to_string(t[0].id) + " running 0x101 0x0000000000000008 /var/TestJobQ"), std::string::npos)
        << out;
    EXPECT_NE(out.find("queued 0x102"), std::string::npos) << out;
    EXPECT_EQ(sp::test::runProgram({spjob(), "end", std::to_string(t[0].id)}), 0);
    auto next = take();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].code, 0x102u);
}

TEST_F(JobQueue, ToolArgumentCases)
{
    struct Case {
        std::vector<std::string> argv;
        int rc;
        const char* out;
    } cases[] = {
        // No reader has opened the queue yet: nothing would ever take the
        // job, so it is refused (and takes no id).
        {{spjob(), "regist", kQ, "0x10", "0x0103"}, 1, ""},
        {{spjob(), "list"}, 0, ""},
        {{spjob(), "take", kQ}, 1, ""},
        {{spjob(), "regist", kQ, "0x10", "0x0103"}, 0, "1\n"},
        {{spjob(), "take", kQ}, 0, "1 0x103 0x0000000000000010\n"},
        {{spjob(), "take", kQ}, 1, ""},
        {{spjob(), "status", "1"}, 0, "running\n"},
        {{spjob(), "suspend", "1"}, 0, ""},
        {{spjob(), "status", "1"}, 0, "suspended\n"},
        {{spjob(), "resume", "1"}, 0, ""},
        {{spjob(), "endcode", "1"}, 1, ""},
        {{spjob(), "end", "1"}, 0, ""},
        {{spjob(), "endcode", "1"}, 0, "0\n"},
        {{spjob(), "end", "1"}, 1, ""},
        {{spjob(), "status", "x1"}, 2, ""},
        {{spjob(), "regist", kQ, "-1", "1"}, 2, ""},
        {{spjob(), "regist", "queue", "1", "1"}, 1, ""},
        {{spjob()}, 2, ""},
        {{spjob(), "--help"}, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(sp::test::runProgram(c.argv, &out), c.rc) << c.argv[1 % c.argv.size()];
        if (c.out != nullptr)
            EXPECT_EQ(out, c.out) << c.argv[1 % c.argv.size()];
        else
            EXPECT_EQ(out.rfind("Usage: spjob list\n", 0), 0u) << out;
    }
}

// spjob refuses what the job manager would never run, before anything is
// registered, and says why: a code it does not know, a handler code named
// with a queue other than the job runner's, a target outside the code's
// units. Exit code 1, nothing on standard output, the job table empty.
TEST_F(JobQueue, ToolRefusesUnknownCodeQueueAndTargetWithTheReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } const cases[] = {
        {{kQ, "0x10", "0x1234"}, "spjob: unknown job code 0x1234"},
        {{"/var/NoSuchQ", "1", "0x87"}, "job code 0x87 is run by IPMIMain's job runner from " JOB_EXEC_QUEUE
                                        ", not from /var/NoSuchQ; job not registered"},
        {{JOB_EXEC_QUEUE, "0x10000", "0x87"}, "target 0x10000 names units job code 0x87 does not run on"},
        {{JOB_EXEC_QUEUE, "0", "0xC7"}, "target 0x0 names units"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{spjob(), "regist"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t pid = sp::test::startProgram(argv, {root_.path("/tmp/out")}, {root_.path("/tmp/err")});
        ASSERT_GT(pid, 0);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c.reason << ": status " << st;
        EXPECT_EQ(root_.readFile("/tmp/out"), "") << c.reason;
        EXPECT_NE(root_.readFile("/tmp/err").find(c.reason), std::string::npos) << root_.readFile("/tmp/err");
    }
    char list[4096];
    ASSERT_EQ(Job_List(list, sizeof list), 0);
    EXPECT_STREQ(list, "") << "nothing registered";
    EXPECT_EQ(Job_CodeUnits(0x87), 0xFFFFull) << "the node jobs: nodes 0 to 15";
    EXPECT_EQ(Job_CodeUnits(0x81), 0x3FFFFull << 40) << "the PSU jobs";
    EXPECT_EQ(Job_CodeUnits(0x0103), ~0ull) << "a code without a handler: the registrar's queue decides";
    EXPECT_EQ(Job_CodeUnits(0x1234), 0u);
}

} // namespace
