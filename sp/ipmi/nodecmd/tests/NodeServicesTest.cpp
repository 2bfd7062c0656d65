// Console loopback, the pseudo non-volatile area round trip and random
// numbers.
#include "OemFixture.h"

#include "ipmi/nodecmd/SRAMData.h"

#include "platform/Clock.h"
#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace oem_test {
namespace {

class NodeServices : public OemFixture {
protected:
    // The console daemon's pipes of a node; `answer` < 0: nobody answers.
    void daemon(unsigned node, int answer)
    {
        std::filesystem::create_directories(root_.path("/var/pipe"));
        const std::string req = root_.path("/var/pipe/osconsoled" + std::to_string(node));
        const std::string res = root_.path("/var/pipe/osconsoledres" + std::to_string(node));
        mkfifo(req.c_str(), 0600);
        mkfifo(res.c_str(), 0600);
        reqFd_ = open(req.c_str(), O_RDWR | O_NONBLOCK);
        resFd_ = open(res.c_str(), O_RDWR | O_NONBLOCK);
        answer_ = answer;
        if (answer >= 0)
            thread_ = std::thread([this] {
                pollfd p{reqFd_, POLLIN, 0};
                if (poll(&p, 1, 20000) == 1 && read(reqFd_, &request_, 1) == 1) {
                    const uint8_t a = static_cast<uint8_t>(answer_);
                    EXPECT_EQ(write(resFd_, &a, 1), 1);
                }
            });
    }
    void TearDown() override
    {
        if (thread_.joinable())
            thread_.join();
        for (int fd : {reqFd_, resFd_})
            if (fd >= 0)
                close(fd);
        OemFixture::TearDown();
    }
    int reqFd_ = -1, resFd_ = -1, answer_ = -1;
    uint8_t request_ = 0;
    std::thread thread_;
};

TEST_F(NodeServices, LoopbackModesReachTheConsoleDaemon)
{
    struct Case {
        uint8_t mode;
        int answer;
        uint8_t request, cc;
    };
    for (const Case& c : {Case{0, 0, 2, 0}, Case{1, 5, 1, 0x81}, Case{1, 0, 1, 0}}) {
        daemon(2, c.answer);
        unsigned char cc = 0x55;
        SetTTYLoopbackMode(&cc, c.mode, 2);
        thread_.join();
        EXPECT_EQ(cc, c.cc);
        EXPECT_EQ(request_, c.request);
        close(reqFd_);
        close(resFd_);
        reqFd_ = resFd_ = -1;
    }
    unsigned char cc = 0x55;
    SetTTYLoopbackMode(&cc, 2, 2);
    EXPECT_EQ(cc, 0xCC);
    SetTTYLoopbackMode(&cc, 0, 16);
    EXPECT_EQ(cc, 0xCC);
    SetTTYLoopbackMode(&cc, 0, 7); // no pipes at all
    EXPECT_EQ(cc, 0xFF);
}

TEST_F(NodeServices, SilentConsoleDaemonDoesNotHoldTheReleaseUp)
{
    daemon(4, -1);
    unsigned char cc = 0x55;
    SetTTYLoopbackMode(&cc, 1, 4);
    EXPECT_EQ(cc, 0xFF);
    setState(0, 5, 0);
    EXPECT_EQ(ResetReleasePU(5, 0x80000000u), 0);
}

// The console daemon of the base software (node 4's CMU) as the loopback
// requests meet it: on, on again (0x81), off; its other node apart; a late
// answer left in the pipe not taken for the next one; its ready name on
// the start-up's queue. Stopped, the request fails after the bounded wait
// on the clock.
TEST_F(NodeServices, ConsoleDaemonAnswersAndIsWaitedForOnlyAFewSeconds)
{
    // The daemon is a program of the target started from a forked test
    // process, which the target's user-mode emulator does not run; the
    // target's kernel does.
    if (sp::test::underEmulator())
        GTEST_SKIP() << "a daemon started from a forked test does not run under this emulator";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const char* consoled = NODECMD_OSCONSOLED;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execl(consoled, consoled, "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string said;
    pollfd p{out[0], POLLIN, 0};
    while (said.find("ready") == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buf[128];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(said.find("osconsoled2: ready (nodes 4, 5)"), std::string::npos) << said;

    struct Case {
        uint8_t mode, node, cc;
    };
    for (const Case& c : {Case{1, 4, 0}, Case{1, 4, 0x81}, Case{1, 5, 0}, Case{0, 4, 0}, Case{1, 4, 0}}) {
        unsigned char cc = 0x55;
        SetTTYLoopbackMode(&cc, c.mode, c.node);
        EXPECT_EQ(cc, c.cc) << int(c.mode) << " node " << int(c.node);
    }
    // A late answer 5 waiting in node 5's answer pipe.
    const int res = open(root_.path("/var/pipe/osconsoledres5").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(res, 0);
    const uint8_t late = 5;
    ASSERT_EQ(write(res, &late, 1), 1);
    close(res);
    unsigned char cc = 0x55;
    SetTTYLoopbackMode(&cc, 0, 5);
    EXPECT_EQ(cc, 0);

    struct stat st;
    ASSERT_EQ(stat(root_.path("/var/pipe/osconsoled4").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const key_t key = ftok(root_.path("/var/Process_Ready_Wait_Q").c_str(), 1);
    const int q = msgget(key, 0);
    ASSERT_GE(q, 0);
    struct {
        long mtype;
        char mtext[1024];
    } m{};
    ASSERT_GT(msgrcv(q, &m, sizeof m.mtext - 1, 0, IPC_NOWAIT), 0);
    EXPECT_STREQ(m.mtext, "OSConsoled02_Ready");
    msgctl(q, IPC_RMID, nullptr);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(out[0]);

    // Gone, its pipes left: three seconds on the clock, then 0xFF.
    sp::platform::clock::clearRequestedWaits();
    SetTTYLoopbackMode(&cc, 1, 4);
    EXPECT_EQ(cc, 0xFF);
    const auto waits = sp::platform::clock::requestedWaitsUs();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back(), 3000000u);
}

// A pipe path that is not a pipe (a file or a link put there) is refused:
// the daemon does not start and sends no ready name.
TEST_F(NodeServices, ConsoleDaemonRefusesAPipePathThatIsNoPipe)
{
    std::filesystem::create_directories(root_.path("/var/pipe"));
    root_.writeFile("/var/pipe/osconsoledres6", "not a pipe");
    std::filesystem::create_symlink(root_.path("/etc-elsewhere"), root_.path("/var/pipe/osconsoled9"));
    for (const char* console : {"3", "4"}) {
        std::string out;
        EXPECT_EQ(sp::test::runProgram({NODECMD_OSCONSOLED, console}, &out), 1) << console;
        EXPECT_EQ(out.find("ready"), std::string::npos) << out;
    }
    EXPECT_EQ(root_.readFile("/var/pipe/osconsoledres6"), "not a pipe");
    EXPECT_FALSE(std::filesystem::exists(root_.path("/etc-elsewhere")));
    for (const char* bad : {"8", "-1", "x", ""}) {
        std::string out;
        EXPECT_EQ(sp::test::runProgram({NODECMD_OSCONSOLED, bad}, &out), 2) << bad;
    }
}

TEST_F(NodeServices, PseudoNonVolatileAreaSurvivesTheNextRelease)
{
    std::vector<uint8_t> area(0x30000);
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(i * 13 + 1);
    putRam(3, 0x840000, area);
    unsigned char cc = 0x55;
    // The installation has no folder for the saved areas: the first save
    // makes it (owner-only) instead of failing every time.
    ASSERT_FALSE(std::filesystem::exists(root_.path("/conf/sp/pnvdata")));
    SavePseudoNVArea(&cc, 3);
    ASSERT_EQ(cc, 0);
    struct stat dirSt;
    ASSERT_EQ(stat(root_.path("/conf/sp/pnvdata").c_str(), &dirSt), 0);
    EXPECT_EQ(dirSt.st_mode & 0777, 0700u);
    const std::string file = root_.path(nodecmd::pnvPath(3));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x30000);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    putRam(3, 0x840000, std::vector<uint8_t>(0x30000, 0));
    setState(0, 4, 0);
    ASSERT_EQ(ResetReleasePU(4, 0x40000000u), 0);
    EXPECT_EQ(ram(3, 0x840000, 0x30000), area);

    // A failed read leaves the saved area as it was.
    failRam(3, 1);
    SavePseudoNVArea(&cc, 3);
    EXPECT_EQ(cc, 0xFF);
    failRam(3, 0);
    EXPECT_EQ(static_cast<size_t>(std::filesystem::file_size(file)), area.size());
    SavePseudoNVArea(&cc, 16);
    EXPECT_EQ(cc, 0xCC);
}

TEST_F(NodeServices, RandomNumbersComeFromTheHardware)
{
    unsigned char cc = 0x55, a[4] = {}, b[4] = {};
    GetRandomNumber(&cc, a, 1);
    EXPECT_EQ(cc, 0);
    GetRandomNumber(&cc, b, 1);
    EXPECT_EQ(cc, 0);
    EXPECT_NE(memcmp(a, b, 4), 0);
}

} // namespace
} // namespace oem_test
