#pragma once
// End-to-end fixture around the IPMI host process: a temporary root with the
// default chassis data (the source tree's and the build's), the BoB and SBC
// plug-ins and the libraries the host process's list names linked in from
// this build, vchassisd running on the scaled clock; IPMIMain started and
// stopped by the test, its control socket driven with ipmimain-ctl.
//
// A test program using it defines, with the targets' files:
//   HOSTE2E_VCHASSISD, HOSTE2E_IPMIMAIN, HOSTE2E_IPMIMAIN_CTL,
//   HOSTE2E_LIBDIR (the folder of the host process's libraries),
//   HOSTE2E_BOB_PLUGIN, HOSTE2E_SBC_PLUGIN.

#include "platform/init/tests/PlatInitTestIpc.h"

#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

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

#include <gtest/gtest.h>

namespace sp::test::e2e {

class HostProcessE2E : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        sp::test::removeTreeStores();
        sp::test::removeTreeIpc();
        const fs::path src = fs::path(sp::test::sourceDir()) / "data";
        fs::copy(src, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const fs::path built = fs::path(sp::test::binaryDir()) / "data";
        if (fs::exists(built))
            fs::copy(built, root_.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* d : {"/sp/lib", "/tmp/.boot", "/run", "/logs", "/usr/local/lib", "/var/log"})
            fs::create_directories(root_.path(d));
        for (const std::string p : {HOSTE2E_BOB_PLUGIN, HOSTE2E_SBC_PLUGIN})
            fs::create_symlink(p, root_.path("/sp/lib/" + fs::path(p).filename().string()));
        // The libraries the host process's list names, from this build.
        std::ifstream list(root_.path("/sp/etc/ipmimain/libraries.conf"));
        std::string line;
        while (std::getline(list, line)) {
            line = line.substr(0, line.find('#'));
            line.erase(std::remove_if(line.begin(), line.end(), ::isspace), line.end());
            if (line.empty())
                continue;
            const fs::path lib = fs::path(HOSTE2E_LIBDIR) / fs::path(line).filename();
            if (fs::exists(lib))
                fs::create_symlink(lib, root_.path(line));
        }
        setenv("SP_TIME_SCALE", "1000", 1);
        ASSERT_EQ(run({HOSTE2E_VCHASSISD, "--daemon"}, "/tmp/vchassisd.out"), 0)
            << root_.readFile("/tmp/vchassisd.out");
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

    // Runs a program (through the target's emulator in a cross build) with
    // its output in the root's file `out`; its exit code, 100 when killed.
    int run(const std::vector<std::string>& args, const std::string& out)
    {
        std::vector<std::string> a = sp::test::programCommand(args[0]);
        a.insert(a.end(), args.begin() + 1, args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(root_.path(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(o, 2);
            if (!childLeakCheck_)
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
    // control socket, which it does once the start-up hooks have run; what
    // it printed until then.
    std::string startHost()
    {
        int out[2];
        if (pipe(out) != 0)
            return "";
        const auto cmd = sp::test::programCommand(HOSTE2E_IPMIMAIN);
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

    // What ipmimain-ctl answers.
    std::string ctl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {HOSTE2E_IPMIMAIN_CTL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        sp::test::runProgram(argv, &out);
        return out;
    }

    // The programs run() starts report leaks (off for programs that are
    // not this build's service processor code).
    bool childLeakCheck_ = true;
    pid_t daemon_ = -1;
    pid_t host_ = -1;
};

} // namespace sp::test::e2e
