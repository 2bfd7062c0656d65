#include "ipmistack/IpmiStack.h"

#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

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
