// The device layer without a simulator: real device paths under the root,
// descriptors it did not open, and the wire framing.

#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

namespace {

// The listening socket of a stand-in for vchassisd at the root's socket
// path (-1 when it cannot be made).
int listenAsChassis()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = sp::dev::simulatorSocketPath();
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 8) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A stand-in for vchassisd on the root's socket: notes the process and
// thread each open request names and refuses the device.
class OpenRecorder {
public:
    OpenRecorder() : fd_(listenAsChassis())
    {
        if (fd_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~OpenRecorder()
    {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    std::vector<std::pair<uint32_t, uint32_t>> callers()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return callers_;
    }

private:
    void serve()
    {
        namespace proto = sp::dev::proto;
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            uint32_t op = 0;
            std::string req;
            uint32_t pid = 0, tid = 0;
            if (proto::recvFrame(c, op, req) && op == proto::kOpen) {
                proto::Reader in(req);
                if (in.u32(pid) && in.u32(tid)) {
                    std::lock_guard<std::mutex> lk(mutex_);
                    callers_.emplace_back(pid, tid);
                }
            }
            proto::Writer w;
            w.i32(-ENODEV).u64(0);
            proto::sendFrame(c, proto::kReply, w.data());
            close(c);
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<uint32_t, uint32_t>> callers_;
};

uint32_t ownTid() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Opens once and ends the process: 0 when the open was refused as the
// stand-in refuses it.
int openOnceAndExit()
{
    const int fd = sp_dev_open("/dev/sbc_io", O_RDWR);
    _exit(fd < 0 && errno == ENODEV ? 0 : 1);
}

} // namespace

// Each request names the process and thread making it (the identifiers are
// kept, not asked of the kernel per request): another thread names itself,
// and the child of a fork names the child, also when the forking thread had
// made requests before.
TEST_F(DevLayerTest, Requests_NameTheirOwnProcessAndThreadAlsoAfterFork)
{
    OpenRecorder rec;
    ASSERT_TRUE(rec.ok()) << sp::dev::simulatorSocketPath();
    const uint32_t me = static_cast<uint32_t>(getpid());
    std::vector<std::pair<uint32_t, uint32_t>> want;

    EXPECT_EQ(sp_dev_open("/dev/sbc_io", O_RDWR), -1);
    EXPECT_EQ(errno, ENODEV);
    want.emplace_back(me, ownTid());
    EXPECT_EQ(sp_dev_open("/dev/sbc_io", O_RDWR), -1);   // the kept identifiers
    want.emplace_back(me, ownTid());

    uint32_t other = 0;
    std::thread([&] {
        other = ownTid();
        sp_dev_open("/dev/sbc_io", O_RDWR);
    }).join();
    EXPECT_NE(other, ownTid());
    want.emplace_back(me, other);

    // A child forked by the main thread, then one forked by a thread that
    // asked before forking; a child's one thread has the child's id.
    pid_t fromMain = fork();
    if (fromMain == 0)
        openOnceAndExit();
    ASSERT_GT(fromMain, 0);
    int status = 0;
    ASSERT_EQ(waitpid(fromMain, &status, 0), fromMain);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    want.emplace_back(static_cast<uint32_t>(fromMain), static_cast<uint32_t>(fromMain));

    pid_t fromThread = -1;
    std::thread([&] {
        sp_dev_open("/dev/sbc_io", O_RDWR);
        fromThread = fork();
        if (fromThread == 0)
            openOnceAndExit();
    }).join();
    ASSERT_GT(fromThread, 0);
    ASSERT_EQ(waitpid(fromThread, &status, 0), fromThread);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto got = rec.callers();
    ASSERT_EQ(got.size(), want.size() + 2);
    EXPECT_EQ(got[want.size()].first, me);   // the forking thread, before its fork
    EXPECT_EQ(got[want.size() + 1], std::make_pair(static_cast<uint32_t>(fromThread), static_cast<uint32_t>(fromThread)));
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "request " << i;
}

namespace {

// A stand-in for vchassisd that opens any device, answers the first request
// list in full and drops every connection that sends another.
class FirstListOnly {
public:
    FirstListOnly() : fd_(listenAsChassis())
    {
        if (fd_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~FirstListOnly()
    {
        shutdown(fd_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> lk(mutex_);
            for (int c : conns_)
                shutdown(c, SHUT_RDWR);
        }
        if (thread_.joinable())
            thread_.join();
        for (int c : conns_)
            close(c);
        close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    void serve()
    {
        namespace proto = sp::dev::proto;
        for (;;) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            {
                std::lock_guard<std::mutex> lk(mutex_);
                conns_.push_back(c);
            }
            uint32_t op = 0;
            std::string req;
            while (proto::recvFrame(c, op, req)) {
                proto::Writer w;
                if (op == proto::kOpen) {
                    w.i32(0).u64(1);   // the open file lives as long as its connection
                    proto::sendFrame(c, proto::kReply, w.data());
                    break;
                }
                proto::Reader in(req);
                uint64_t token = 0;
                uint32_t pid = 0, tid = 0, count = 0;
                if (op != proto::kIoctlList || answered_ || !in.u64(token) || !in.u32(pid) || !in.u32(tid) ||
                    !in.u32(count)) {
                    shutdown(c, SHUT_RDWR);
                    break;
                }
                answered_ = true;
                w.u32(count);
                for (uint32_t i = 0; i < count; ++i)
                    w.i32(0).u32(0);
                proto::sendFrame(c, proto::kReply, w.data());
            }
        }
    }

    int fd_ = -1;
    bool answered_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> conns_;
};

} // namespace

// A list longer than one exchange whose later exchange gets no answer: the
// requests answered count as made, the first of the unanswered ones fails
// as a lone request would (EIO), and none after it counts as made.
TEST_F(DevLayerTest, RequestList_ALaterExchangeWithoutAnswerFailsItsFirstRequest)
{
    namespace proto = sp::dev::proto;
    FirstListOnly chassis;
    ASSERT_TRUE(chassis.ok()) << sp::dev::simulatorSocketPath();
    const int fd = sp_dev_open("/dev/sbc_io", O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);
    constexpr size_t kReads = 600;
    std::vector<uint32_t> words(kReads, 0);
    std::vector<mbc_reg_rw> reads(kReads);
    std::vector<void*> args(kReads);
    std::vector<int> results(kReads, 7);
    for (size_t i = 0; i < kReads; ++i) {
        reads[i] = {0, static_cast<uint32_t>(4 * i), 4, &words[i]};
        args[i] = &reads[i];
    }
    EXPECT_EQ(sp_dev_ioctl_list(fd, MBC_IOCTL_SP_BOARD_R, args.data(), kReads, results.data()),
              static_cast<int>(proto::kMaxListed + 1));
    for (size_t i = 0; i < proto::kMaxListed; ++i)
        ASSERT_EQ(results[i], 0) << i;
    EXPECT_EQ(results[proto::kMaxListed], -EIO);
    EXPECT_EQ(results[proto::kMaxListed + 1], 7) << "a request behind the failed one has no result";
    sp_dev_close(fd);
}
