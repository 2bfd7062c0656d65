// The API daemon's request loop in a forked process of this program: a
// signal handled just before the loop's wait for a request begins (a child
// ending, the stop) still ends that wait.
//
// The moment is made exact by this program's own msgrcv, which the
// daemon's queue library reaches before the C library's: in the daemon
// process, the first wait for a request made while a child runs tells the
// test it is there and waits, with the daemon's signals held back, until
// one of them has been handled; only then does the wait proper begin.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "GatewayTestSupport.h"
#include "remote/daemons/ApiDaemon.h"
#include "testsupport/TestRoot.h"

using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

// Named: the test program is built as one unit with its neighbours.
namespace apidloop {

// Set in the forked daemon only.
pid_t g_holdIn = 0;
int g_heldFd = -1;

bool hasChild()
{
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
    pid_t pid = 0;
    return static_cast<bool>(in >> pid);
}

// Once, at a blocking receive of the daemon with a child running: say so,
// then wait with SIGCHLD and SIGTERM held back until one is handled.
void holdOnce()
{
    if (g_holdIn == 0 || getpid() != g_holdIn || !hasChild())
        return;
    g_holdIn = 0;
    sigset_t hold, old;
    sigemptyset(&hold);
    sigaddset(&hold, SIGCHLD);
    sigaddset(&hold, SIGTERM);
    sigprocmask(SIG_BLOCK, &hold, &old);
    const char held = 'H';
    (void)!write(g_heldFd, &held, 1);
    sigsuspend(&old);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace apidloop

extern "C" ssize_t msgrcv(int queue, void* msg, size_t size, long type, int flags)
{
    using Receive = ssize_t (*)(int, void*, size_t, long, int);
    static const Receive real = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "msgrcv"));
    if (!(flags & IPC_NOWAIT))
        apidloop::holdOnce();
    return real(queue, msg, size, type, flags);
}

namespace apidloop {

class ApiDaemonLoop : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // As the daemon's end-to-end tests: the daemon, its children and
        // their signals are not run under the target's user-mode emulator.
        if (sp::test::underEmulator())
            GTEST_SKIP() << "the daemon's processes are not run under a user-mode emulator of the target";
        installGatewayData(root_);
        setDeviceState(root_, 32);
        installTestPlugins(root_);
        fs::create_directories(root_.path("/var/opt/QZKPrlib/log"));
        // The connection notice's first plug-in section keeps its child busy.
        setTestPlugin(root_, "APILib_common.plg", "Front_CONNECT", "tp_Busy", 60);
        setDefValue(root_, kSchDef, "ChldProc", "ChldMax", "4");
        setDefValue(root_, kSchDef, "ChldProc", "TimeOut", "60");
        setDefValue(root_, kSchDef, "ChldProc", "WaitTime", "1");
        status_ = std::make_unique<Daemon>(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
        ASSERT_EQ(pipe2(held_, O_CLOEXEC), 0);
        daemon_ = fork();
        ASSERT_GE(daemon_, 0);
        if (daemon_ == 0) {
            close(held_[0]);
            g_heldFd = held_[1];
            g_holdIn = getpid();
            char name[] = "ZUG_APIDaemon";
            char* argv[] = {name, nullptr};
            _exit(sp::remote::apid::runApiDaemonNamed(1, argv));
        }
        close(held_[1]);
        held_[1] = -1;
        ASSERT_TRUE(waitDaemonReady());
    }
    void TearDown() override
    {
        // Stopped as it stops, its queues with it; killed (and its queues
        // removed here) only when it does not.
        if (daemon_ > 0 && !ended_ && (kill(daemon_, SIGTERM) != 0 || ended(10) < 0) && !ended_) {
            kill(daemon_, SIGKILL);
            waitpid(daemon_, nullptr, 0);
            for (int id : {1, 2})
                msgctl(msgget(get_ftokID(ZUG_KEYFILE, id), 0), IPC_RMID, nullptr);
        }
        if (held_[0] >= 0)
            close(held_[0]);
        hung_.reset();
        status_.reset();
    }
    // A connection notice whose child stays busy, and the daemon held just
    // before its next wait for a request.
    void busyChildAndDaemonHeld()
    {
        hung_ = std::make_unique<Requester>(connectNotice);
        pollfd p {held_[0], POLLIN, 0};
        char c;
        ASSERT_TRUE(poll(&p, 1, 10000) == 1 && read(held_[0], &c, 1) == 1) << "the daemon never came to its wait";
        std::ifstream in("/proc/" + std::to_string(daemon_) + "/task/" + std::to_string(daemon_) + "/children");
        ASSERT_TRUE(in >> child_);
    }
    // The daemon's exit status once it has ended within `seconds`, else -1.
    int ended(int seconds)
    {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, daemon_, 0));
        pollfd p {fd, POLLIN, 0};
        const bool gone = fd >= 0 && poll(&p, 1, seconds * 1000) == 1;
        if (fd >= 0)
            close(fd);
        int status = 0;
        if (!gone || waitpid(daemon_, &status, 0) != daemon_)
            return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static int connectNotice()
    {
        char agent[] = "agent";
        void* connect[3] = {agent, nullptr, nullptr};
        CommEvent ev(0x001, "");
        ev.rec[3] = connect;
        return ZUG_APICommunicate(kDevId, 0x40001, ev.rec);
    }
    std::unique_ptr<Daemon> status_;
    std::unique_ptr<Requester> hung_;
    pid_t child_ = 0;
    pid_t daemon_ = -1;
    bool ended_ = false;
    int held_[2] = {-1, -1};
};

} // namespace apidloop

using namespace apidloop;

// A child killed while the daemon is about to wait: its row goes and its
// waiting requester hears "chldkill" at once, with no other request to
// wake the daemon.
TEST_F(ApiDaemonLoop, ChildEndingJustBeforeTheWaitIsCleanedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(busyChildAndDaemonHeld());
    ASSERT_EQ(kill(child_, SIGKILL), 0);
    EXPECT_EQ(hung_->result(), 99);
    EXPECT_FALSE(root_.exists("/var/tmp/zcm_" + std::to_string(child_)));
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 39, nullptr), 0);
}

// SIGTERM while the daemon is about to wait: it stops (its children with
// it) without waiting for the next request or its child's end.
TEST_F(ApiDaemonLoop, StopJustBeforeTheWaitEndsTheDaemon)
{
    ASSERT_NO_FATAL_FAILURE(busyChildAndDaemonHeld());
    ASSERT_EQ(kill(daemon_, SIGTERM), 0);
    // tp_Busy keeps the child 15 s: the daemon ends well before.
    EXPECT_EQ(ended(8), 0);
    EXPECT_FALSE(logWith("ZUG_1807").empty());
    EXPECT_LT(msgget(get_ftokID(ZUG_KEYFILE, 1), 0), 0);
}
