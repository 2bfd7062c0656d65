// The device layer without a simulator: real device paths under the root,
// descriptors it did not open, and the wire framing.

#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

using sp::test::RootedTest;

class DevLayerTest : public RootedTest {};

TEST_F(DevLayerTest, Open_RealPathIsTakenUnderTheRoot)
{
    errno = 0;
    EXPECT_EQ(sp_dev_open("/dev/sbc_io", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    root_.writeFile("/dev/fake_dev", "x");
    int fd = sp_dev_open("/dev/fake_dev", O_RDONLY);
    ASSERT_GE(fd, 0);
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    // A plain file has no ioctl: the system's answer passes through
    // (ENOTTY; an emulator may say ENOSYS).
    errno = 0;
    EXPECT_EQ(sp_dev_ioctl(fd, 0xC0104267, nullptr), -1);
    EXPECT_TRUE(errno == ENOTTY || errno == ENOSYS) << errno;
    EXPECT_EQ(sp_dev_close(fd), 0);
    EXPECT_EQ(sp_dev_open(nullptr, O_RDONLY), -1);
    EXPECT_EQ(errno, EFAULT);
}

// A program whose open finds no simulated chassis reports the failure its
// own way; the device layer adds where it looked and how to start one, last.
TEST_F(DevLayerTest, Open_NoChassisIsExplainedAfterTheProgramsOwnText)
{
    if (!sp::platform::simulatorBuild()) {
        GTEST_SKIP() << "a chassis build has no simulated chassis to point at";
    }
    const std::string sock = root_.dir() + "/run/vchassisd.sock";
    EXPECT_EXIT(
        {
            int fd = sp_dev_open("/dev/sbc_io", O_RDWR);
            fprintf(stderr, "own text fd=%d\n", fd);
            std::exit(1);
        },
        ::testing::ExitedWithCode(1),
        "^own text fd=-1\n[^\n]*: no simulated chassis answers on " + sock + "; start it with: SP_ROOT=" +
            root_.dir() + " vchassisd --daemon \\(or work inside scripts/spenv\\)\n$");
    // A socket left behind by a chassis that is gone says the same.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(s);
    EXPECT_EXIT(std::exit(sp_dev_open("/dev/sbc_io", O_RDWR) < 0 ? 1 : 0), ::testing::ExitedWithCode(1),
                "no simulated chassis answers on " + sock);
}

TEST_F(DevLayerTest, Poll_PassesOtherDescriptorsThrough)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pollfd f{p[0], POLLIN, 0};
    EXPECT_EQ(sp_dev_poll(&f, 1, 0), 0);
    ASSERT_EQ(write(p[1], "a", 1), 1);
    EXPECT_EQ(sp_dev_poll(&f, 1, 1000), 1);
    EXPECT_TRUE(f.revents & POLLIN);
    close(p[0]);
    close(p[1]);
}

TEST_F(DevLayerTest, Frames_RoundTripAndRejectGarbage)
{
    namespace proto = sp::dev::proto;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    proto::Writer w;
    w.u32(7).i32(-5).u64(0x1122334455667788ull).str("path");
    ASSERT_TRUE(proto::sendFrame(sv[0], proto::kOpen, w.data()));
    uint32_t op = 0;
    std::string got;
    ASSERT_TRUE(proto::recvFrame(sv[1], op, got));
    EXPECT_EQ(op, proto::kOpen);
    proto::Reader r(got);
    uint32_t a = 0;
    int32_t b = 0;
    uint64_t c = 0;
    std::string s;
    ASSERT_TRUE(r.u32(a) && r.i32(b) && r.u64(c) && r.str(s));
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, -5);
    EXPECT_EQ(c, 0x1122334455667788ull);
    EXPECT_EQ(s, "path");
    EXPECT_FALSE(r.u32(a));   // nothing left: refused, not read past the end
    // A frame with a bad magic or an oversized length is refused.
    uint32_t bad[3] = {0x12345678, 1, 0};
    ASSERT_EQ(write(sv[0], bad, sizeof bad), static_cast<ssize_t>(sizeof bad));
    EXPECT_FALSE(proto::recvFrame(sv[1], op, got));
    uint32_t big[3] = {proto::kMagic, 1, proto::kMaxPayload + 1};
    ASSERT_EQ(write(sv[0], big, sizeof big), static_cast<ssize_t>(sizeof big));
    EXPECT_FALSE(proto::recvFrame(sv[1], op, got));
    close(sv[0]);
    close(sv[1]);
}

TEST_F(DevLayerTest, SocketPath_IsUnderTheRoot)
{
    EXPECT_EQ(sp::dev::simulatorSocketPath(), root_.dir() + "/run/vchassisd.sock");
}
