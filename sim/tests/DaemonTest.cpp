// vchassisd and vchassis as programs: processes reach the same simulated
// hardware through the device layer's socket, at the same time.

#include "DaemonFiles.h"
#include "TestChassis.h"
#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "i2c/I2c.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string program(const std::string& name) { return sp::test::binaryDir() + "/sim/" + name; }

// Runs a program, returns its exit code and its standard output.
int run(const std::vector<std::string>& argv, std::string* out = nullptr)
{
    return sp::test::runProgram(argv, out);
}

// A child process running body(); its exit code is body's result.
pid_t child(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    return pid;
}

int exitCode(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

mbc_dma_req ramReq(int ch, uint32_t addr, void* data, uint32_t len)
{
    mbc_dma_req r{};
    r.pid = static_cast<uint32_t>(getpid());
    r.tid = static_cast<uint32_t>(syscall(SYS_gettid));
    r.target.arg.fmt = MBC_BOARD_FMT;
    r.target.arg.target = 1u << ch;
    r.detail0 = 0x70000000;
    r.detail1 = addr;
    r.data = data;
    r.length = len;
    r.timeout = 3000;
    return r;
}

bool alive(pid_t pid)
{
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(st, line)) {
        return false;
    }
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class DaemonTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // Real time: the transfers of two processes at once must not reach
        // their time-outs (which run on the scaled clock) on a slow host.
        setenv("SP_TIME_SCALE", "1", 1);
        ASSERT_EQ(run({program("vchassisd"), "--daemon"}), 0);
        daemon_ = sp::sim::readPidFile(root_.path("/run/vchassisd.pid"));
        ASSERT_GT(daemon_, 0);
    }
    void TearDown() override
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            // The daemon is not our child (it detached): wait until it is gone
            // or a zombie nobody here can reap.
            for (int i = 0; i < 10000 && alive(daemon_); ++i) {
                usleep(1000);
            }
        }
        unsetenv("SP_TIME_SCALE");
    }
    pid_t daemon_ = 0;
};

} // namespace

TEST_F(DaemonTest, TwoProcesses_SeeTheSameHardware)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t writer = child([&] {
        close(go[0]);
        int fd = sp_dev_open(MBC_DEV_IO, O_RDWR);
        if (fd < 0) {
            return 1;
        }
        uint32_t v = 0xCAFEF00D;
        mbc_reg_rw r{0, MBC_CH_BASE(3) | 0x1000, 4, &v};
        if (sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_W, &r) != 0) {
            return 2;
        }
        std::vector<uint8_t> data(10000);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i * 13);
        }
        auto d = ramReq(5, 0x4000, data.data(), static_cast<uint32_t>(data.size()));
        if (sp_dev_ioctl(fd, MBC_IOCTL_DMA_WRITE, &d) != 0) {
            return 3;
        }
        char c = 'g';
        if (write(go[1], &c, 1) != 1) {
            return 4;
        }
        // Keep both busy at once: transfers on this process's own channel.
        for (int i = 0; i < 30; ++i) {
            auto x = ramReq(6, 0, data.data(), 4096);
            if (sp_dev_ioctl(fd, MBC_IOCTL_DMA_READ, &x) != 0) {
                return 5;
            }
        }
        sp_dev_close(fd);
        return 0;
    });
    close(go[1]);
    pid_t reader = child([&] {
        char c = 0;
        if (read(go[0], &c, 1) != 1) {
            return 1;
        }
        int fd = sp_dev_open(MBC_DEV_ENV, O_RDWR);
        if (fd < 0) {
            return 2;
        }
        uint32_t v = 0;
        mbc_reg_rw r{0, MBC_CH_BASE(3) | 0x1000, 4, &v};
        if (sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_R, &r) != 0 || v != 0xCAFEF00D) {
            return 3;
        }
        for (int i = 0; i < 30; ++i) {
            std::vector<uint8_t> got(10000);
            auto d = ramReq(5, 0x4000, got.data(), static_cast<uint32_t>(got.size()));
            if (sp_dev_ioctl(fd, MBC_IOCTL_DMA_READ, &d) != 0) {
                return 4;
            }
            for (size_t k = 0; k < got.size(); ++k) {
                if (got[k] != static_cast<uint8_t>(k * 13)) {
                    return 5;
                }
            }
        }
        sp_dev_close(fd);
        return 0;
    });
    close(go[0]);
    EXPECT_EQ(exitCode(writer), 0);
    EXPECT_EQ(exitCode(reader), 0);
    std::string out;
    ASSERT_EQ(run({program("vchassis"), "get", "node3", "0x1000"}, &out), 0);
    EXPECT_EQ(out, "0xcafef00d\n");
}

TEST_F(DaemonTest, PollThroughTheSocket_SeesAnInterruptRaisedByVchassis)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t waiter = child([&] {
        close(ready[0]);
        int fd = sp_dev_open(MBC_DEV_AS, O_RDWR);
        if (fd < 0) {
            return 1;
        }
        mbc_intr open{};
        open.fmt = MBC_BOARD_FMT;
        for (auto& w : open.u.quorva.node) w = MBC_INT_AS;
        if (sp_dev_ioctl(fd, MBC_IOCTL_ORSET_AS_MASK, &open) != 0) {
            return 2;
        }
        char c = 'r';
        if (write(ready[1], &c, 1) != 1) {
            return 3;
        }
        if (sp::sim::test::awaitPri(fd) != 1) {
            return 4;
        }
        pollfd p{fd, POLLPRI, 0};
        mbc_intr fact{};
        if (sp_dev_ioctl(fd, MBC_IOCTL_READ_FACT_AS, &fact) != 0 || fact.u.quorva.node[3] != 0x100) {
            return 5;
        }
        p.revents = 0;
        if (sp_dev_poll(&p, 1, 20) != 0) {   // reported once
            return 6;
        }
        sp_dev_close(fd);
        return 0;
    });
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::string out;
    ASSERT_EQ(run({program("vchassis"), "raise", "node3", "0x100"}, &out), 0);
    EXPECT_EQ(exitCode(waiter), 0);
}

TEST_F(DaemonTest, FaultInjectedByVchassis_ErrorRecordCrossesTheSocket)
{
    ASSERT_EQ(run({program("vchassis"), "fault", "node2", "abend", "0x4002"}), 0);
    pid_t p = child([] {
        int fd = sp_dev_open(MBC_DEV_IO, O_RDWR);
        uint8_t buf[8];
        auto d = ramReq(2, 0, buf, 8);
        errno = 0;
        if (sp_dev_ioctl(fd, MBC_IOCTL_DMA_READ, &d) != -1 || errno != EIO) {
            return 1;
        }
        mbc_error_info e{};
        e.channel = 2;
        if (sp_dev_ioctl(fd, MBC_IOCTL_READ_ERROR, &e) != 0) {
            return 2;
        }
        if (e.io_err_status != 0x4002 || e.dma_int_status != 0x20 || e.err_target[1].arg.target != (1u << 2) ||
            e.err_target[4].arg.target != (1u << 2) || e.err_target[0].arg.target != 0) {
            return 3;
        }
        // Leave a second failure unread: the daemon purges it when this
        // process's file closes at exit.
        if (run({program("vchassis"), "fault", "node2", "abend"}) != 0) {
            return 4;
        }
        if (sp_dev_ioctl(fd, MBC_IOCTL_DMA_READ, &d) != -1) {
            return 5;
        }
        return 0;
    });
    EXPECT_EQ(exitCode(p), 0);
    pid_t q = child([] {
        int fd = sp_dev_open(MBC_DEV_IO, O_RDWR);
        uint8_t buf[8];
        auto d = ramReq(2, 0, buf, 8);
        // The channel the dead process held is free again.
        return sp_dev_ioctl(fd, MBC_IOCTL_DMA_READ, &d) == 0 ? 0 : 1;
    });
    EXPECT_EQ(exitCode(q), 0);
}

TEST_F(DaemonTest, Vchassis_CommandLine)
{
    std::string out;
    EXPECT_EQ(run({program("vchassis"), "ramwrite", "cmuc1", "0x10", "1", "2", "0xff"}, &out), 0);
    EXPECT_EQ(run({program("vchassis"), "ram", "17", "0x10", "4"}, &out), 0);
    EXPECT_EQ(out, "0x00000010: 01 02 ff 00\n");
    EXPECT_EQ(run({program("vchassis"), "show", "fpga"}, &out), 0);
    EXPECT_NE(out.find("mask      0x80ffffff"), std::string::npos);
    EXPECT_EQ(run({program("vchassis"), "reg", "0x3100000", "2"}, &out), 0);
    EXPECT_EQ(out, "0x03100000: 02 01\n");
    // A change that prints nothing of its own confirms itself in one line.
    EXPECT_EQ(run({program("vchassis"), "set", "bobc", "0x400c4", "0x5"}, &out), 0);
    EXPECT_EQ(out, "done: set bobc 0x400c4 0x5\n");
    EXPECT_EQ(run({program("vchassis"), "read", "0x30400c4"}, &out), 0);
    EXPECT_EQ(out, "0x00000005\n");
    // Bad input is refused with a reason and changes nothing.
    for (std::vector<std::string> bad : {std::vector<std::string>{"set", "node16", "0", "1"},
                                         {"read", "0x4000000"}, {"ram", "3", "0xFFFFFFFF", "16"},
                                         {"fault", "3", "explode"}, {"bogus"}, {"ramwrite", "3", "0", "0x100"}}) {
        bad.insert(bad.begin(), program("vchassis"));
        EXPECT_EQ(run(bad, &out), 1) << bad[1];
    }
}

TEST(DaemonAbsent, VchassisSaysSo)
{
    sp::test::TempRoot root;
    std::string out;
    EXPECT_EQ(run({program("vchassis"), "show", "fpga"}, &out), 2);
    // The usage needs no chassis and lists the core model's commands and
    // those of the model's extensions.
    EXPECT_EQ(run({program("vchassis"), "help"}, &out), 0);
    EXPECT_NE(out.find("  wdt-expire "), std::string::npos) << out;
    EXPECT_NE(out.find("psu show"), std::string::npos) << out;
    // One topic: its commands alone.
    EXPECT_EQ(run({program("vchassis"), "help", "psu"}, &out), 0);
    EXPECT_EQ(out.rfind("vchassis psu:\n  psu show ", 0), 0u) << out;
    EXPECT_EQ(out.find("wdt-expire"), std::string::npos) << out;
    EXPECT_EQ(run({program("vchassis"), "help", "watch"}, &out), 0);
    EXPECT_EQ(out.rfind("vchassis watch:\n  watch as|env", 0), 0u) << out;
    EXPECT_EQ(run({program("vchassis"), "help", "nosuch"}, &out), 1);
}

TEST(DaemonFiles, LogPathOutsideTheRootIsRefused)
{
    sp::test::TempRoot root;
    ASSERT_EQ(mkdir(root.path("/var").c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(symlink("/tmp", root.path("/var/out").c_str()), 0);
    for (const char* bad : {"/../escape.log", "/var/../../escape.log", "/var/out/escape.log", "relative.log"}) {
        std::string out;
        EXPECT_EQ(run({program("vchassisd"), "--log", bad}, &out), 2) << bad;
    }
    // Nor are folders made through a link on the way before it is refused.
    char outside[] = "/tmp/sp-outside.XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    ASSERT_EQ(symlink(outside, root.path("/var/away").c_str()), 0);
    EXPECT_EQ(run({program("vchassisd"), "--log", "/var/away/new/deeper/escape.log"}), 2);
    struct stat st {};
    EXPECT_NE(stat((std::string(outside) + "/new").c_str(), &st), 0);
    rmdir((std::string(outside) + "/new/deeper").c_str());
    rmdir((std::string(outside) + "/new").c_str());
    rmdir(outside);
    // A link planted at the log path is not followed.
    root.writeFile("/tmp/victim", "keep");
    ASSERT_EQ(symlink(root.path("/tmp/victim").c_str(), root.path("/var/linked.log").c_str()), 0);
    EXPECT_EQ(run({program("vchassisd"), "--log", "/var/linked.log"}), 2);
    EXPECT_EQ(root.readFile("/tmp/victim"), "keep");
}

TEST(DaemonFiles, PidFileIsBelievedOnlyWhenItNamesThisUsersVchassisd)
{
    sp::test::TempRoot root;
    const std::string f = root.path("/run/vchassisd.pid");
    std::string err;
    // This test program is no vchassisd.
    ASSERT_TRUE(sp::sim::writePidFile(f, getpid(), err)) << err;
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sp::sim::readPidFile(f), -1);
    for (const char* text : {"", "abc\n", "1\n", "-5\n", "99999999999999999999\n"}) {
        root.writeFile("/run/vchassisd.pid", text);
        EXPECT_EQ(sp::sim::readPidFile(f), -1) << text;
    }
    // A FIFO in its place is not opened for a blocking read.
    unlink(f.c_str());
    ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
    EXPECT_EQ(sp::sim::readPidFile(f), -1);
    unlink(f.c_str());

    ASSERT_EQ(run({program("vchassisd"), "--daemon"}), 0);
    pid_t d = sp::sim::readPidFile(f);
    ASSERT_GT(d, 0);
    // A link to the real pid file is not followed.
    const std::string link = root.path("/run/link.pid");
    ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
    EXPECT_EQ(sp::sim::readPidFile(link), -1);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
        EXPECT_EQ(sp::sim::readPidFile(f), -1);
    }
    kill(d, SIGTERM);
    for (int i = 0; i < 10000 && kill(d, 0) == 0; ++i)
        usleep(1000);
}

// More device files open at once than the daemon keeps idle workers for:
// each is served while the others stay open, and so is a second round
// after all were closed (the workers of the first take the new ones).
TEST_F(DaemonTest, ManyFilesOpenAtOnceAreEachServed)
{
    pid_t p = child([] {
        for (int round = 0; round < 2; ++round) {
            std::vector<int> fds;
            for (int i = 0; i < 40; ++i) {
                const int fd = sp_dev_open(MBC_DEV_IO, O_RDWR);
                if (fd < 0) {
                    return 10 + round;
                }
                fds.push_back(fd);
            }
            for (size_t i = 0; i < fds.size(); ++i) {
                uint32_t v = 0x5A000000u + static_cast<uint32_t>(round * 100 + i);
                mbc_reg_rw w{0, MBC_CH_BASE(3) | 0x1000, 4, &v};
                if (sp_dev_ioctl(fds[i], MBC_IOCTL_SP_BOARD_W, &w) != 0) {
                    return 20 + round;
                }
                uint32_t got = 0;
                mbc_reg_rw r{0, MBC_CH_BASE(3) | 0x1000, 4, &got};
                if (sp_dev_ioctl(fds[fds.size() - 1 - i], MBC_IOCTL_SP_BOARD_R, &r) != 0 || got != v) {
                    return 30 + round;
                }
            }
            for (int fd : fds) {
                sp_dev_close(fd);
            }
        }
        return 0;
    });
    EXPECT_EQ(exitCode(p), 0);
}

namespace {

// Reads n bytes of the BIOU's FRU ROM (service processor bus 0, 0x50) from
// offset `at` through the bus library.
int readBiouRom(unsigned at, unsigned char* out, int n)
{
    unsigned char addr[2] = {static_cast<unsigned char>(at >> 8), static_cast<unsigned char>(at)};
    return i2c_writeread_on_bus(0, 0x50, addr, out, 2, n);
}

int openDescriptors()
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace

// A bus transfer is one exchange on the thread's kept connection: the same
// bytes as an open, I2C_RDWR and close of the bus device, no descriptor
// left per transfer, the open's and the device's errors as before; and the
// transfers go on after vchassisd was killed (its socket left behind) and
// started again, on the connection the thread then makes anew.
TEST_F(DaemonTest, BusTransfersShareTheThreadsConnectionAndOutliveADaemonRestart)
{
    const std::string daemon = program("vchassisd");
    const pid_t old = daemon_;
    pid_t p = child([&] {
        // The FRU image's common header, at 6144 (0x1800) in this ROM.
        unsigned char viaRequest[8] = {}, viaOpen[8] = {};
        if (readBiouRom(0x1800, viaRequest, 8) != 0) {
            return 1;
        }
        const int fd = sp_dev_open("/dev/i2c-0", O_RDWR);
        if (fd < 0) {
            return 2;
        }
        unsigned char addr[2] = {0x18, 0x00};
        i2c_msg msgs[2] = {{0x50, 0, 2, addr}, {0x50, I2C_M_RD, 8, viaOpen}};
        i2c_rdwr_ioctl_data rw{msgs, 2};
        const int rc = sp_dev_ioctl(fd, I2C_RDWR, &rw);
        sp_dev_close(fd);
        if (rc < 0 || memcmp(viaRequest, viaOpen, 8) != 0 || viaRequest[0] != 0x01) {
            return 3;   // the header starts with its format version, 1
        }
        // A write the ROM keeps, read back after its write cycle.
        const int before = openDescriptors();
        for (int i = 0; i < 20; ++i) {
            unsigned char wr[2 + 2] = {0x01, 0x00, static_cast<unsigned char>(i), static_cast<unsigned char>(~i)};
            if (i2c_master_write_on_bus(0, 0x50, wr, 4) != 0) {
                return 4;
            }
            sp::platform::clock::sleepMs(6);
            unsigned char back[2] = {};
            if (readBiouRom(0x100, back, 2) != 0 || back[0] != wr[2] || back[1] != wr[3]) {
                return 5;
            }
        }
        if (openDescriptors() != before) {
            return 6;
        }
        unsigned char cmd = 0, rd[2] = {};
        if (i2c_writeread_on_bus(9, 0x3C, &cmd, rd, 1, 2) != -ENXIO ||   // nothing answers there
            i2c_writeread_on_bus(16, 0x3C, &cmd, rd, 1, 2) != -ENOENT) {  // no such bus
            return 7;
        }
        // Killed: the socket stays behind and nobody answers on it (once
        // its last thread is gone: the process shows as a zombie before).
        kill(old, SIGKILL);
        const std::string socket = sp::dev::simulatorSocketPath();
        bool refused = false;
        for (int i = 0; i < 10000 && !refused; ++i) {
            const int fd = sp::dev::proto::connectTo(socket);
            refused = fd < 0 && errno == ECONNREFUSED;
            if (fd >= 0) {
                close(fd);
            }
            if (!refused) {
                usleep(1000);
            }
        }
        if (!refused) {
            return 8;
        }
        if (readBiouRom(0, rd, 2) != -ECONNREFUSED) {
            return 9;
        }
        if (run({daemon, "--daemon"}) != 0) {
            return 10;
        }
        unsigned char again[8] = {};
        if (readBiouRom(0x1800, again, 8) != 0 || memcmp(again, viaRequest, 8) != 0) {
            return 11;
        }
        return 0;
    });
    EXPECT_EQ(exitCode(p), 0) << "1-3: a read, 4-6: writes read back and descriptors, 7: errors, 8: the killed "
                                 "daemon's socket still answered after 10 s, 9-11: the restart";
    daemon_ = sp::sim::readPidFile(root_.path("/run/vchassisd.pid"));
    EXPECT_NE(daemon_, old);
}

// Model commands go on the calling thread's kept connection, as its device
// requests do: one connection for any number of commands, refused ones too.
TEST_F(DaemonTest, ModelCommandsShareTheThreadsConnection)
{
    pid_t p = child([] {
        const int before = openDescriptors();
        std::string text;
        if (sp::dev::modelCommand({"set", "bobc", "0x400c4", "0x7"}, text) != 0) {
            return 1;
        }
        for (int i = 0; i < 20; ++i) {
            if (sp::dev::modelCommand({"read", "0x30400c4"}, text) != 0 || text != "0x00000007\n") {
                return 2;
            }
        }
        if (sp::dev::modelCommand({"bogus"}, text) != 1 || text.empty()) {
            return 3;
        }
        if (sp::dev::modelCommand({"read", "0x30400c4"}, text) != 0 || text != "0x00000007\n") {
            return 4;
        }
        return openDescriptors() == before + 1 ? 0 : 5;
    });
    EXPECT_EQ(exitCode(p), 0) << "1, 2: commands, 3: a refused one, 4: the connection after it, 5: descriptors";
}

// A list of requests crosses the socket as one exchange: the requests are
// made in order, up to and including the first that fails, and the ones
// behind it are not made at all; a list longer than one frame holds goes
// on in the next.
TEST_F(DaemonTest, RequestList_StopsAtTheFirstFailureAndSpansFrames)
{
    const int fd = sp_dev_open(MBC_DEV_IO, O_RDWR);
    ASSERT_GE(fd, 0);
    uint32_t values[3] = {0x11111111, 0x22222222, 0x33333333};
    mbc_reg_rw w[3] = {{0, MBC_CH_BASE(4) | 0x1000, 4, &values[0]},
                       {0, MBC_CAB0_SIZE, 4, &values[1]}, // past the cabinet's window
                       {0, MBC_CH_BASE(4) | 0x1004, 4, &values[2]}};
    void* args[3] = {&w[0], &w[1], &w[2]};
    int results[3] = {7, 7, 7};
    EXPECT_EQ(sp_dev_ioctl_list(fd, MBC_IOCTL_SP_BOARD_W, args, 3, results), 2);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], -EINVAL);
    EXPECT_EQ(results[2], 7) << "a request behind the failed one has no result";
    std::string out;
    ASSERT_EQ(run({program("vchassis"), "get", "node4", "0x1000"}, &out), 0);
    EXPECT_EQ(out, "0x11111111\n");
    ASSERT_EQ(run({program("vchassis"), "get", "node4", "0x1004"}, &out), 0);
    EXPECT_NE(out, "0x33333333\n") << "the write behind the failure was made";

    // 600 reads (three frames) of SBC RAM words written one by one, each
    // back in its own buffer.
    constexpr size_t kReads = 600;
    std::vector<uint32_t> expect(kReads);
    for (size_t i = 0; i < kReads; ++i) {
        expect[i] = 0xA5000000u | static_cast<uint32_t>(i);
        mbc_reg_rw one{0, MBC_CH_BASE(4) | static_cast<uint32_t>(0x2000 + 4 * i), 4, &expect[i]};
        ASSERT_EQ(sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_W, &one), 0);
    }
    std::vector<uint32_t> got(kReads, 0);
    std::vector<mbc_reg_rw> reads(kReads);
    std::vector<void*> readArgs(kReads);
    std::vector<int> readResults(kReads, 7);
    for (size_t i = 0; i < kReads; ++i) {
        reads[i] = {0, MBC_CH_BASE(4) | static_cast<uint32_t>(0x2000 + 4 * i), 4, &got[i]};
        readArgs[i] = &reads[i];
    }
    EXPECT_EQ(sp_dev_ioctl_list(fd, MBC_IOCTL_SP_BOARD_R, readArgs.data(), kReads, readResults.data()),
              static_cast<int>(kReads));
    EXPECT_EQ(got, expect);
    EXPECT_EQ(static_cast<size_t>(std::count(readResults.begin(), readResults.end(), 0)), kReads);

    // Reads of 32 KiB each, 1.25 MiB in all: more than one list carries,
    // so they go in two.
    constexpr size_t kBig = 40;
    std::vector<std::vector<uint32_t>> blocks(kBig, std::vector<uint32_t>(MBC_REG_RW_MAX / 4, 0));
    std::vector<mbc_reg_rw> bigReads(kBig);
    std::vector<void*> bigArgs(kBig);
    std::vector<int> bigResults(kBig, 7);
    for (size_t i = 0; i < kBig; ++i) {
        bigReads[i] = {0, MBC_CH_BASE(4) | 0x2000, MBC_REG_RW_MAX, blocks[i].data()};
        bigArgs[i] = &bigReads[i];
    }
    EXPECT_EQ(sp_dev_ioctl_list(fd, MBC_IOCTL_SP_BOARD_R, bigArgs.data(), kBig, bigResults.data()),
              static_cast<int>(kBig));
    for (size_t i = 0; i < kBig; ++i) {
        EXPECT_EQ(bigResults[i], 0) << i;
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), blocks[i].begin())) << "block " << i;
    }
    sp_dev_close(fd);
}

// Hostile lists are refused before they take the memory, and the daemon
// serves on: requests of 4 MiB of output buffers each (past what a list may
// carry in all), and one request naming 64 buffers of 4 MiB (past what any
// request may have).
TEST_F(DaemonTest, RequestList_OverItsBoundIsRefused)
{
    namespace proto = sp::dev::proto;
    struct Case {
        uint32_t bufs, len;
    };
    for (const Case c : {Case{16, proto::kMaxPayload / 16}, Case{64, proto::kMaxPayload}}) {
        SCOPED_TRACE(c.bufs);
        const int conn = proto::connectTo(root_.path("/run/vchassisd.sock"));
        ASSERT_GE(conn, 0);
        proto::Writer w;
        w.u64(1).u32(static_cast<uint32_t>(getpid())).u32(static_cast<uint32_t>(getpid())).u32(proto::kMaxListed);
        for (uint32_t i = 0; i < proto::kMaxListed; ++i) {
            w.u32(MBC_IOCTL_SP_BOARD_R).u32(c.bufs).u64(0x1000);
            for (uint32_t b = 0; b < c.bufs; ++b)
                w.u64(0x2000).u32(c.len).u32(2);
        }
        ASSERT_TRUE(proto::sendFrame(conn, proto::kIoctlList, w.data()));
        uint32_t op = 0;
        std::string reply;
        ASSERT_TRUE(proto::recvFrame(conn, op, reply));
        proto::Reader r(reply);
        int32_t result = 0;
        ASSERT_TRUE(r.i32(result));
        EXPECT_EQ(result, -EINVAL);
        ::close(conn);
    }
    std::string out;
    EXPECT_EQ(run({program("vchassis"), "get", "node4", "0x1000"}, &out), 0) << out;
}
