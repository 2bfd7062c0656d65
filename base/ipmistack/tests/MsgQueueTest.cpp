#include "ipmistack/IpmiStack.h"

#include "platform/Clock.h"
#include "platform/RefusedCounts.h"
#include "testsupport/TempRoot.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ck = sp::platform::clock;

class MsgQueue : public sp::test::RootedTest {};

TEST_F(MsgQueue, PacketPostedByOneProcessIsTakenWholeByAnother)
{
    const pid_t pid = fork();
    if (pid == 0) {
        auto pkt = std::make_unique<MsgPkt_T>();
        memset(pkt.get(), 0, sizeof(MsgPkt_T));
        pkt->Size = MSG_PAYLOAD_SIZE;
        for (uint32_t i = 0; i < MSG_PAYLOAD_SIZE; ++i)
            pkt->Data[i] = static_cast<uint8_t>(i * 7);
        _exit(PostMsg(pkt.get(), "/var/ZumraTaskQ", 0) == 0 ? 0 : 1);
    }
    auto got = std::make_unique<MsgPkt_T>();
    ASSERT_EQ(GetMsg(got.get(), "/var/ZumraTaskQ", WAIT_INFINITE, 0), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(got->Size, uint32_t(MSG_PAYLOAD_SIZE));
    bool same = true;
    for (uint32_t i = 0; i < MSG_PAYLOAD_SIZE; ++i)
        same = same && got->Data[i] == static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(same);
    struct stat s;
    ASSERT_EQ(stat(root_.path("/var/ZumraTaskQ").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST_F(MsgQueue, PacketsKeepTheirOrderAndAFullQueueRefuses)
{
    auto pkt = std::make_unique<MsgPkt_T>();
    memset(pkt.get(), 0, sizeof(MsgPkt_T));
    int posted = 0;
    for (;; ++posted) {
        pkt->Size = 1;
        pkt->Data[0] = static_cast<uint8_t>(posted);
        if (PostMsg(pkt.get(), "/var/PowerManagerTaskQ", 0) != 0)
            break;
        ASSERT_LT(posted, 1000);
    }
    EXPECT_GT(posted, 1);
    for (int i = 0; i < posted; ++i) {
        ASSERT_EQ(GetMsg(pkt.get(), "/var/PowerManagerTaskQ", WAIT_NONE, 0), 0);
        EXPECT_EQ(pkt->Data[0], i);
    }
    EXPECT_NE(GetMsg(pkt.get(), "/var/PowerManagerTaskQ", WAIT_NONE, 0), 0);
    pkt->Size = MSG_PAYLOAD_SIZE + 1;
    EXPECT_NE(PostMsg(pkt.get(), "/var/PowerManagerTaskQ", 0), 0);
    EXPECT_NE(PostMsg(pkt.get(), "relative", 0), 0);
}

// The notice queue with nobody reading: two processes post notices of two
// kinds, far more than its ring holds, and every post succeeds; the reader
// that starts afterwards takes every packet once, each poster's in its
// order, whole; the spool is empty again. A spooled packet that cannot be
// read is kept aside and the rest still come.
TEST_F(MsgQueue, FullNoticeQueueKeepsEveryPacketUntilTheReaderTakesIt)
{
    const char* Q = "/var/ZumraTaskQ";
    constexpr uint32_t kEach = 60;
    pid_t posters[2];
    for (uint8_t kind = 0; kind < 2; ++kind) {
        posters[kind] = fork();
        if (posters[kind] == 0) {
            auto pkt = std::make_unique<MsgPkt_T>();
            for (uint32_t i = 0; i < kEach; ++i) {
                memset(pkt.get(), 0, sizeof(MsgPkt_T));
                pkt->Size = kind == 0 ? 144 : 1040;
                pkt->Param = i;
                pkt->Data[0] = kind;
                memset(pkt->Data + 1, static_cast<int>(i), pkt->Size - 1);
                if (PostMsg(pkt.get(), Q, 0) != 0)
                    _exit(10 + kind);
            }
            _exit(0);
        }
    }
    for (pid_t p : posters) {
        int st = 0;
        ASSERT_EQ(waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a post was refused";
    }
    auto pkt = std::make_unique<MsgPkt_T>();
    uint32_t next[2] = {0, 0};
    while (GetMsg(pkt.get(), Q, WAIT_NONE, 0) == 0) {
        const uint8_t kind = pkt->Data[0];
        ASSERT_LT(kind, 2);
        EXPECT_EQ(pkt->Size, kind == 0 ? 144u : 1040u);
        EXPECT_EQ(pkt->Param, next[kind]) << "kind " << int(kind);
        bool whole = true;
        for (uint32_t b = 1; b < pkt->Size; ++b)
            whole = whole && pkt->Data[b] == static_cast<uint8_t>(pkt->Param);
        EXPECT_TRUE(whole);
        next[kind] = pkt->Param + 1;
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
    const std::string spool = root_.path(std::string(Q) + ".spool");
    struct stat st;
    ASSERT_EQ(stat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A spooled packet damaged on the disk: kept aside, the others come.
    for (uint32_t i = 0; i < 20; ++i) {
        memset(pkt.get(), 0, sizeof(MsgPkt_T));
        pkt->Size = 4;
        pkt->Param = i;
        ASSERT_EQ(PostMsg(pkt.get(), Q, 0), 0);
    }
    // The ring holds the first 16; the spool the rest, named in order.
    ASSERT_EQ(truncate((spool + "/0000000000000002").c_str(), 5), 0);
    std::vector<uint32_t> got;
    while (GetMsg(pkt.get(), Q, WAIT_NONE, 0) == 0)
        got.push_back(pkt->Param);
    ASSERT_EQ(got.size(), 19u);
    EXPECT_EQ(std::count(got.begin(), got.end(), 17u), 0);  // the spool's second packet
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(stat((spool + "/0000000000000002.damaged").c_str(), &st), 0);
}

// With the disk full (a file system of its own size on /var, filled once
// the queue is in use), a notice that neither the ring nor the spool takes
// is refused, and the count of each kind still goes in: read back through
// the API and by `ipmimain-ctl refused`. Kinds that do not fit a row are
// refused.
TEST_F(MsgQueue, RefusedNoticesAreCountedByKindOnAFullDisk)
{
    sp::test::SmallFileSystem var(root_.path("/var"), "1m");
    if (!var.ok())
        GTEST_SKIP() << var.why();
    const char* Q = "/var/ZumraTaskQ";
    // Nothing refused yet: the tool says so (an empty answer would look
    // like a tool that failed without a word).
    {
        const std::string said = root_.path("/tmp/refused.out");
        const pid_t pid = sp::test::startProgram({sp::test::binaryDir() + "/base/ipmistack/ipmimain-ctl", "refused"},
                                                 {said}, {said});
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(root_.readFile("/tmp/refused.out"), "ipmimain-ctl: no notice refused on /var/ZumraTaskQ\n");
    }
    auto pkt = std::make_unique<MsgPkt_T>();
    memset(pkt.get(), 0, sizeof(MsgPkt_T));
    pkt->Size = 1040;
    int posted = 0;
    for (; posted < 16; ++posted)
        ASSERT_EQ(PostMsg(pkt.get(), Q, 0), 0) << "into the ring";
    ASSERT_TRUE(var.fill());
    ASSERT_NE(PostMsg(pkt.get(), Q, 0), 0) << "neither the ring nor the spool has room";
    struct Case {
        const char* kind;
        int times;
    } cases[] = {{"parts-change notice", 3}, {"error notice", 2}};
    for (const auto& c : cases)
        for (int i = 0; i < c.times; ++i)
            EXPECT_EQ(CountRefusedMsg(Q, c.kind), 0) << c.kind;
    EXPECT_EQ(CountRefusedMsg(Q, ""), -1);
    EXPECT_EQ(CountRefusedMsg(Q, "a kind of 24 characters."), -1);
    EXPECT_EQ(CountRefusedMsg("no/queue", "error notice"), -1);
    std::vector<sp::platform::RefusedCounts::Count> counts;
    ASSERT_TRUE(sp::platform::RefusedCounts::read(std::string(Q) + ".refused", counts));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].kind, "parts-change notice");
    EXPECT_EQ(counts[0].count, 3u);
    EXPECT_EQ(counts[1].kind, "error notice");
    EXPECT_EQ(counts[1].count, 2u);
    std::string out;
    EXPECT_EQ(sp::test::runProgram({sp::test::binaryDir() + "/base/ipmistack/ipmimain-ctl", "refused"}, &out), 0);
    EXPECT_EQ(out, "parts-change notice\t3\nerror notice\t2\n");
    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/ZumraTaskQ.refused").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Every packet taken is whole: the ring took no part of the refused one.
    var.drain();
    int taken = 0;
    while (GetMsg(pkt.get(), Q, WAIT_NONE, 0) == 0)
        ++taken;
    EXPECT_EQ(taken, posted);
}

// A reader process that dies while it waits (a host process stopped or
// killed) must not swallow the wake-ups of the readers after it: each packet
// posted later is taken by the live reader.
TEST_F(MsgQueue, ReadersThatDiedWaitingTakeNoWakeUpFromALiveOne)
{
    const char* queue = "/var/JobExecQ";
    // Two readers killed in their wait (the post counter read, asleep).
    for (int r = 0; r < 2; ++r) {
        const pid_t dead = fork();
        if (dead == 0) {
            auto pkt = std::make_unique<MsgPkt_T>();
            GetMsg(pkt.get(), queue, WAIT_INFINITE, 0);
            _exit(3);
        }
        usleep(100000);
        ASSERT_EQ(kill(dead, SIGKILL), 0);
        int st = 0;
        ASSERT_EQ(waitpid(dead, &st, 0), dead);
        ASSERT_TRUE(WIFSIGNALED(st));
    }
    // The live reader takes three packets, posted one at a time once it
    // waits; it ends with the sum of their bytes.
    int toReader[2];
    ASSERT_EQ(pipe(toReader), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        auto pkt = std::make_unique<MsgPkt_T>();
        int sum = 0;
        for (int i = 0; i < 3; ++i) {
            char go = 1;
            if (write(toReader[1], &go, 1) != 1 || GetMsg(pkt.get(), queue, WAIT_INFINITE, 0) != 0)
                _exit(99);
            sum += pkt->Data[0];
        }
        _exit(sum);
    }
    close(toReader[1]);
    auto pkt = std::make_unique<MsgPkt_T>();
    memset(pkt.get(), 0, sizeof(MsgPkt_T));
    // Limits on real time below guard against a hang; they check no timing.
    auto stopReader = [&](const char* why) {
        kill(reader, SIGKILL);
        waitpid(reader, nullptr, 0);
        close(toReader[0]);
        FAIL() << why;
    };
    for (int i = 0; i < 3; ++i) {
        struct pollfd pfd = {toReader[0], POLLIN, 0};
        char go = 0;
        if (poll(&pfd, 1, 30000) != 1 || read(toReader[0], &go, 1) != 1)
            return stopReader("the reader did not take the packet posted before (30 s)");
        usleep(50000); // the reader asleep in its wait
        pkt->Size = 1;
        pkt->Data[0] = static_cast<uint8_t>(10 + i);
        ASSERT_EQ(PostMsg(pkt.get(), queue, 0), 0);
    }
    close(toReader[0]);
    int st = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = waitpid(reader, &st, WNOHANG);
        if (done == 0)
            usleep(100000);
    }
    if (done == 0) {
        kill(reader, SIGKILL);
        waitpid(reader, &st, 0);
        FAIL() << "the reader did not take the last packet (30 s)";
    }
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 10 + 11 + 12);
}

TEST_F(MsgQueue, TimedWaitGoesThroughTheSystemClock)
{
    setenv("SP_TIME_SCALE", "1000", 1);
    ck::reloadScale();
    ck::clearRequestedWaits();
    auto pkt = std::make_unique<MsgPkt_T>();
    EXPECT_NE(GetMsg(pkt.get(), "/var/RiloCheckTaskQ", 3, 0), 0);
    const auto waits = ck::requestedWaitsUs();
    unsetenv("SP_TIME_SCALE");
    ck::reloadScale();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back(), 3000000u);
}

} // namespace
