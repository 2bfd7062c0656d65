// A node's boot on the simulated chassis, end to end: the IPMI host process
// (the node command library loaded) releases node 4 from reset and writes its
// boot data into the node's SBC RAM; the node's host firmware, attached to the
// chassis, reads its boot script and hardware description from there, asks
// for its boot node status and the time, reports its status and sends an
// error log, which the host process registers with its log folder and SEL
// record.

#include "platform/init/tests/PlatInitTestIpc.h"

#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kNode = 4;
constexpr int kInst = kNode + 1;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class NodeBoot : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
        const fs::path src = fs::path(sp::test::sourceDir()) / "data";
        fs::copy(src, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const fs::path built = fs::path(sp::test::binaryDir()) / "data";
        if (fs::exists(built))
            fs::copy(built, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* d : {"/sp/lib", "/tmp/.boot", "/run", "/logs", "/usr/local/lib", "/var/log"})
            fs::create_directories(root_.path(d));
        for (const std::string p : {NODEBOOT_BOB_PLUGIN, NODEBOOT_SBC_PLUGIN})
            fs::create_symlink(p, root_.path("/sp/lib/" + fs::path(p).filename().string()));
        std::ifstream list(root_.path("/sp/etc/ipmimain/libraries.conf"));
        std::string line;
        while (std::getline(list, line)) {
            line = line.substr(0, line.find('#'));
            line.erase(std::remove_if(line.begin(), line.end(), ::isspace), line.end());
            if (line.empty())
                continue;
            const fs::path lib = fs::path(NODEBOOT_LIBDIR) / fs::path(line).filename();
            if (fs::exists(lib))
                fs::create_symlink(lib, root_.path(line));
        }
        setenv("SP_TIME_SCALE", "1000", 1);
        ASSERT_EQ(run({NODEBOOT_VCHASSISD, "--daemon"}, "/tmp/vchassisd.out"), 0) << root_.readFile("/tmp/vchassisd.out");
        std::ifstream pid(root_.path("/run/vchassisd.pid"));
        pid >> daemon_;
        ASSERT_GT(daemon_, 0);
    }
    void TearDown() override
    {
        stopHost();
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            for (int i = 0; i < 10000 && kill(daemon_, 0) == 0; ++i)
                usleep(1000);
        }
        platinit_test::removeStartupIpc();
        unsetenv("SP_TIME_SCALE");
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
    }

    int run(const std::vector<std::string>& args, const std::string& out)
    {
        std::vector<std::string> a = sp::test::programCommand(args[0]);
        a.insert(a.end(), args.begin() + 1, args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(root_.path(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(o, 2);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::vector<char*> argv;
            for (auto& s : a)
                argv.push_back(const_cast<char*>(s.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
    }

    // Starts the host process and waits (bounded) until it serves its
    // control socket.
    std::string startHost()
    {
        int out[2];
        if (pipe(out) != 0)
            return "";
        const auto cmd = sp::test::programCommand(NODEBOOT_IPMIMAIN);
        host_ = fork();
        if (host_ == 0) {
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            dup2(out[1], 1);
            const int e = open(root_.path("/tmp/IPMIMain.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(e, 2);
            std::vector<char*> argv;
            for (const auto& a : cmd)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string got;
        pollfd p{out[0], POLLIN, 0};
        while (!has(got, "IPMIMain: ready\n") && poll(&p, 1, 300000) > 0) {
            char buf[512];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        return got;
    }
    void stopHost()
    {
        if (host_ > 0) {
            kill(host_, SIGTERM);
            int st = 0;
            waitpid(host_, &st, 0);
        }
        host_ = -1;
    }

    std::string ctl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {NODEBOOT_IPMIMAIN_CTL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        sp::test::runProgram(argv, &out);
        return out;
    }

    // Bytes of the node's SBC RAM as vchassis dumps them.
    std::string sbcRam(const std::string& address, int length)
    {
        run({NODEBOOT_VCHASSIS, "ram", "node" + std::to_string(kNode), address, std::to_string(length)},
            "/tmp/vchassis.out");
        return root_.readFile("/tmp/vchassis.out");
    }

    pid_t daemon_ = -1;
    pid_t host_ = -1;
};

// "boot-device disk" as vchassis dumps it: the node's default boot script.
const char* const kScript = "62 6f 6f 74 2d 64 65 76 69\n0x00014410: 63 65 20 64 69 73 6b 0a 00";

TEST_F(NodeBoot, ReleaseWritesTheBootDataOfAPoweredNodeOnly)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");

    // Still off (its status sensor's power-off offset set, as the chassis
    // starts): refused, nothing written.
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=4294967295\n");
    EXPECT_TRUE(has(sbcRam("0x14400", 16), "00 00 00 00 00 00 00 00")) << root_.readFile("/tmp/vchassis.out");

    // On (the offset cleared, as the node's power-on leaves it): released
    // with the node's script, NUL-terminated, in the secure area.
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    EXPECT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
    // A release factor that is neither power-on nor node reset is refused.
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x1"}), "rc=4294967295\n");
}

// The node's side: the host firmware attached to the chassis boots from the
// boot data (the disk script), its disk boot fails, and its status report
// and its error log reach the host process, which registers the error: its
// SEL record (the node firmware's sensor type 0xC2) on the node's instance.
TEST_F(NodeBoot, ReleasedNodeBootsFromItsBootDataAndItsRequestsReachTheHostProcess)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    ASSERT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
    const size_t selBefore = platinit_test::selRecords(kInst).size() + platinit_test::selRecords(17).size();

    // The node's firmware boots from it; its disk boot fails.
    const int code = run({NODEBOOT_HOSTFW_NODE, "--chassis", std::to_string(kNode)},
                         "/tmp/hostfw-node.out");
    const std::string out = root_.readFile("/tmp/hostfw-node.out");
    EXPECT_NE(code, 127) << out;
    // Its secure firmware copied the script where the host libraries read it.
    EXPECT_TRUE(has(sbcRam("0x874000", 32), "64 69 73 6b 0a 00")) << root_.readFile("/tmp/vchassis.out");
    EXPECT_TRUE(has(out, "Boot Manager: Start Disk Boot process.")) << out;
    const std::string requests = out.substr(std::min(out.size(), out.find("-- requests")));
    EXPECT_TRUE(has(requests, "node status")) << out;
    EXPECT_TRUE(has(requests, "error log CFW_UEFI_0006")) << out;
    EXPECT_FALSE(has(out, "Cmd:0x30 Completion Code:0xcc")) << out;
    // The status reports left their records on the node sensor.
    EXPECT_GT(platinit_test::selRecords(kInst).size() + platinit_test::selRecords(17).size(), selBefore);
    bool registered = false;
    for (const SELEventRecord_T& r : platinit_test::selRecords(kInst))
        registered = registered || r.SensorType == 0xC2;
    EXPECT_TRUE(registered) << "no SEL record of the node firmware's error";
}

} // namespace
