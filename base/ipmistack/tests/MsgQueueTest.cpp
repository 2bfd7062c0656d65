#include "ipmistack/IpmiStack.h"

#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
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
