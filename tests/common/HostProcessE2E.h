#pragma once
// The IPMI host process on a root of its own: the default chassis data (the
// source tree's and the build's), the BoB and SBC plug-ins and the libraries
// the host process's list names linked in from this build, vchassisd running
// on the scaled clock; IPMIMain started and stopped by the caller, its
// control socket driven as ipmimain-ctl does. `HostProcess` serves benchmarks
// as well (no GoogleTest in it); `HostProcessE2E` is the test fixture.
//
// A program using it defines, with the targets' files:
//   HOSTE2E_VCHASSISD, HOSTE2E_IPMIMAIN,
//   HOSTE2E_LIBDIR (the folder of the host process's libraries),
//   HOSTE2E_BOB_PLUGIN, HOSTE2E_SBC_PLUGIN.

#include "devlayer/DevLayer.h"
#include "ipmistack/IpmiMainCtlClient.h"
#include "platform/init/tests/PlatInitTestIpc.h"

#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace sp::test::e2e {

class HostProcess {
public:
    explicit HostProcess(const sp::test::TempRoot& root) : hostRoot_(root) {}

    // Fills the root and starts vchassisd; "" when it runs, else what failed.
    std::string startChassis()
    {
        namespace fs = std::filesystem;
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
        const fs::path src = fs::path(sp::test::sourceDir()) / "data";
        fs::copy(src, hostRoot_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const fs::path built = fs::path(sp::test::binaryDir()) / "data";
        if (fs::exists(built))
            fs::copy(built, hostRoot_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* d : {"/sp/lib", "/tmp/.boot", "/run", "/logs", "/usr/local/lib", "/var/log"})
            fs::create_directories(hostRoot_.path(d));
        for (const std::string p : {HOSTE2E_BOB_PLUGIN, HOSTE2E_SBC_PLUGIN})
            fs::create_symlink(p, hostRoot_.path("/sp/lib/" + fs::path(p).filename().string()));
        // The libraries the host process's list names, from this build.
        std::ifstream list(hostRoot_.path("/sp/etc/ipmimain/libraries.conf"));
        std::string line;
        while (std::getline(list, line)) {
            line = line.substr(0, line.find('#'));
            line.erase(std::remove_if(line.begin(), line.end(), ::isspace), line.end());
            if (line.empty())
                continue;
            const fs::path lib = fs::path(HOSTE2E_LIBDIR) / fs::path(line).filename();
            if (fs::exists(lib))
                fs::create_symlink(lib, hostRoot_.path(line));
        }
        setenv("SP_TIME_SCALE", "1000", 1);
        if (run({HOSTE2E_VCHASSISD, "--daemon"}, "/tmp/vchassisd.out") != 0)
            return "vchassisd did not start: " + hostRoot_.readFile("/tmp/vchassisd.out");
        std::ifstream pid(hostRoot_.path("/run/vchassisd.pid"));
        pid >> daemon_;
        return daemon_ > 0 ? "" : "vchassisd wrote no pid";
    }

    // Stops the host process and vchassisd, removes what a start leaves.
    void stopChassis()
    {
        stopHost();
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            for (int i = 0; i < 10000 && kill(daemon_, 0) == 0; ++i)
                usleep(1000);
        }
        daemon_ = -1;
        platinit_test::removeStartupIpc();
        unsetenv("SP_TIME_SCALE");
        sp::test::removeTreeStores();
    }

    // Runs a program (through the target's emulator in a cross build) with
    // its output in the root's file `out`; its exit code, 100 when killed.
    int run(const std::vector<std::string>& args, const std::string& out)
    {
        const std::string file = hostRoot_.path(out);
        const pid_t pid = sp::test::startProgram(args, {file}, {file}, childLeakCheck_);
        if (pid < 0)
            return 127;
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
    }

    // A model command of the simulated chassis (what vchassis sends to
    // vchassisd), asked from this process: tests ask many times, and a
    // program started for each costs far more than the command. vchassis's
    // exit code (0 done, 1 refused, 2 no chassis or a bad answer); `text`
    // what vchassis prints.
    static int model(const std::vector<std::string>& args, std::string& text)
    {
        return sp::dev::modelCommand(args, text);
    }
    // What vchassis shows for a model command, whatever its exit code.
    static std::string shown(const std::vector<std::string>& args)
    {
        std::string text;
        model(args, text);
        return text;
    }
    // The same, its text in the root's file `out` (as run() of vchassis).
    int vchassis(const std::vector<std::string>& args, const std::string& out)
    {
        std::string text;
        const int code = model(args, text);
        hostRoot_.writeFile(out, text);
        return code;
    }

    // Starts the host process and waits (bounded) until it serves its
    // control socket, which it does once the start-up hooks have run; what
    // it printed until then.
    std::string startHost()
    {
        int out[2];
        // Both ends stay open in the child as well: its later output never
        // meets a pipe without a reader once this process stops reading.
        if (pipe(out) != 0)
            return "";
        sp::test::ProgramOutput toPipe;
        toPipe.fd = out[1];
        host_ = sp::test::startProgram({HOSTE2E_IPMIMAIN}, toPipe, {hostRoot_.path("/tmp/IPMIMain.err")}, false);
        close(out[1]);
        std::string got;
        pollfd p{out[0], POLLIN, 0};
        while (got.find("IPMIMain: ready\n") == std::string::npos && poll(&p, 1, 300000) > 0) {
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

    // User and system CPU seconds a running process has used so far, its
    // ended threads included: from its CPU-time clock (nanoseconds), else
    // from /proc/<pid>/stat (clock ticks, 10 ms).
    static double cpuSeconds(pid_t pid)
    {
        clockid_t clock;
        struct timespec ts {};
        if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
            return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14)
                utime = std::stoul(f);
            if (i == 15)
                stime = std::stoul(f);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // What the host process answers on its control socket (what
    // ipmimain-ctl prints, asked without starting it: tests ask hundreds
    // of times); a request that does not reach it gives the reason.
    std::string ctl(const std::vector<std::string>& args)
    {
        std::string answer, error;
        if (!ipmistack::ctlRequest(args, answer, error))
            return "ipmimain-ctl: " + error + "\n";
        return answer;
    }

    // The programs run() starts report leaks (off for programs that are
    // not this build's service processor code).
    bool childLeakCheck_ = true;
    pid_t daemon_ = -1;
    pid_t host_ = -1;

private:
    const sp::test::TempRoot& hostRoot_;
};

} // namespace sp::test::e2e

#ifndef HOSTE2E_NO_GTEST
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

namespace sp::test::e2e {

class HostProcessE2E : public sp::test::RootedTest, public HostProcess {
protected:
    HostProcessE2E() : HostProcess(root_) {}
    void SetUp() override { ASSERT_EQ(startChassis(), ""); }
    void TearDown() override { stopChassis(); }
};

} // namespace sp::test::e2e
#endif
