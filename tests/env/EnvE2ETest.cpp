// Working on the simulated chassis as a person does: two scripts/spenv
// shells at once, programs started without a root, vchassis and the tools
// when no chassis runs.

#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "testsupport/TempRoot.h"
#include "../common/Wait.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sp::test::TempRoot;
namespace fs = std::filesystem;

const char* const kMachineTrace = "/var/log/sptrace/sptrace.bin";
constexpr uint64_t kShellWaitMs = 180000;   // a shell's start, the by-hand example and the probe

// A started program: its standard input, and standard output and error
// together in one pipe (so the order of their lines is kept).
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::string text;
    bool ended = false;   // the output reached its end

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (in >= 0) {
            ::close(in);
        }
        if (out >= 0) {
            ::close(out);
        }
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Reads until `what` appears in the output, the output ends or the
    // deadline (system milliseconds) passes.
    bool readUntil(const std::string& what, uint64_t deadline)
    {
        while (text.find(what) == std::string::npos) {
            uint64_t now = sp::platform::clock::nowMs();
            if (now >= deadline) {
                return false;
            }
            pollfd p{out, POLLIN, 0};
            int n = ::poll(&p, 1, sp_clock_poll_timeout(static_cast<int>(deadline - now)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            char buf[4096];
            ssize_t r = ::read(out, buf, sizeof buf);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                ended = true;
                return text.find(what) != std::string::npos;
            }
            text.append(buf, static_cast<size_t>(r));
        }
        return true;
    }

    // Reads to the end of the output and returns the exit code (-1 when the
    // program did not end by itself).
    int finish(uint64_t deadline)
    {
        readUntil(std::string(1, '\0'), deadline);
        int st = 0;
        pid_t p = pid;
        pid = -1;
        if (!ended) {
            ::kill(p, SIGTERM);
        }
        while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {
        }
        return ended && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// Starts argv in `cwd` with exactly the environment `env` (or the test's
// own when null).
void start(Child& c, const std::vector<std::string>& argv, const std::string& cwd,
           const std::vector<std::string>* env)
{
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    std::vector<char*> a;
    for (const auto& s : argv) {
        a.push_back(const_cast<char*>(s.c_str()));
    }
    a.push_back(nullptr);
    std::vector<char*> e;
    if (env != nullptr) {
        for (const auto& s : *env) {
            e.push_back(const_cast<char*>(s.c_str()));
        }
        e.push_back(nullptr);
    }
    c.pid = ::fork();
    ASSERT_GE(c.pid, 0);
    if (c.pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            ::close(fd);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        if (env != nullptr) {
            ::execve(a[0], a.data(), e.data());
        } else {
            ::execvp(a[0], a.data());
        }
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    c.in = in[1];
    c.out = out[0];
}

// Runs a program to its end; its exit code, and its output in *out.
int run(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>* env,
        std::string* out)
{
    Child c;
    start(c, argv, cwd, env);
    int rc = c.finish(sp::platform::clock::nowMs() + 60000);
    *out = c.text;
    return rc;
}

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(d);
    }
    return names;
}

// What can be seen of a file without reading it: missing, or size and time.
std::string fileState(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "missing";
    }
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

std::string base(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// ---------------------------------------------------------------------------

TEST(SpEnv, TwoShellsAtOnceEachKeepTheirOwnTreeAndSemaphores)
{
    const std::string spenv = sp::test::sourceDir() + "/scripts/spenv";
    // The README's by-hand example (the supply image before and after a
    // pull), then the probe writes the same property in both shells.
    const std::string script =
        "set -e\n"
        "hapinvoke /BOBC#0 BOB_R_BOBC_PSUC -m READ -P 0x1C00,0,0,0xF -D 0 0xBC 2>&1 | grep 'DATA\\[0036'\n"
        "vchassis psu 4 pull\n"
        "hapinvoke /BOBC#0 BOB_R_BOBC_PSUC -m READ -P 0x1C00,0,0,0xF -D 0 0xBC 2>&1 | grep 'DATA\\[0036'\n"
        "exec \"$0\" \"$1\"\n";
    const char* values[2] = {"0x0a0a0a0a", "0x0b0b0b0b"};
    Child shells[2];
    for (int i = 0; i < 2; ++i) {
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);   // the tools keep their tree to the end
        start(shells[i],
              {"/bin/bash", spenv, "--quiet", "--build", sp::test::binaryDir(), "--", "/bin/bash", "-c", script,
               ENV_TREE_PROBE, values[i]},
              "", nullptr);
    }
    const uint64_t deadline = sp::platform::clock::nowMs() + kShellWaitMs;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(shells[i].readUntil("written", deadline)) << shells[i].text;
        if (shells[i].text.find("namespaces are refused") != std::string::npos) {
            GTEST_SKIP() << "namespaces are refused here: spenv shells share IPC";
        }
    }
    // Both have written and both hold the channel 25 semaphore: now each
    // reads back.
    for (auto& s : shells) {
        ASSERT_EQ(::write(s.in, "go\n", 3), 3);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(shells[i].finish(deadline), 0) << shells[i].text;
        const std::string& t = shells[i].text;
        // The supply of slot 4 leaves PresentSts (word 39) of this shell's chassis.
        EXPECT_NE(t.find("DATA[0036-0039]: 00000000 00000000 00000000 00777777"), std::string::npos) << t;
        EXPECT_NE(t.find("DATA[0036-0039]: 00000000 00000000 00000000 00777577"), std::string::npos) << t;
        EXPECT_NE(t.find(std::string("read ") + values[i]), std::string::npos) << t;
    }
}

TEST(SpEnv, LeavingRemovesAFreshRootAndKeepsAGivenOne)
{
    TempRoot scratch;
    const std::string spenv = sp::test::sourceDir() + "/scripts/spenv";
    std::string out;
    ASSERT_EQ(run({"/bin/bash", spenv, "--quiet", "--build", sp::test::binaryDir(), "--", "/bin/sh", "-c",
                   "echo root=$SP_ROOT; test -S $SP_ROOT/run/vchassisd.sock"},
                  "", nullptr, &out),
              0)
        << out;
    size_t at = out.find("root=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string fresh = out.substr(at + 5, out.find('\n', at) - at - 5);
    EXPECT_EQ(fileState(fresh), "missing") << fresh;

    const std::string given = scratch.dir() + "/mine";
    ASSERT_EQ(run({"/bin/bash", spenv, "--quiet", "--root", given, "--build", sp::test::binaryDir(), "--", "true"},
                  "", nullptr, &out),
              0)
        << out;
    EXPECT_NE(fileState(given + "/sp/etc/sysobj.prop"), "missing");
    EXPECT_EQ(fileState(given + "/run/vchassisd.sock"), "missing") << "vchassisd was not stopped";
    // What the installed root holds at places of its own, for the programs
    // that run it there: the support-centre mail command (the build's own),
    // the scheduler's commands, the pages; and the time zone.
    for (const char* placed : {"/opt/QZKPrlib/bin/zusmscmd", "/opt/QZKPrlib/bin/zuschto2",
                               "/opt/zumra/scheduler/command/evtlog_pidsrch", "/opt/zumra/gui/cgi_bin/ZUG_Main.cgi"})
        EXPECT_EQ(::access((given + placed).c_str(), X_OK), 0) << placed;
    EXPECT_EQ(fs::canonical(given + "/opt/QZKPrlib/bin/zusmscmd"),
              fs::canonical(sp::test::binaryDir() + "/sp/remote/service/zusmscmd"));
    struct stat tz {};
    EXPECT_TRUE(::stat((given + "/etc/localtime").c_str(), &tz) == 0 && S_ISREG(tz.st_mode) && tz.st_size > 0);
    // A failing command's exit code comes out of the shell.
    EXPECT_EQ(run({"/bin/bash", spenv, "--quiet", "--root", given, "--build", sp::test::binaryDir(), "--", "/bin/sh",
                   "-c", "exit 7"},
                  "", nullptr, &out),
              7)
        << out;
}

// The customer's files of the chassis data (names, address, mail, phone)
// are owner-only in a spenv root as soon as they are there: the command run
// in the shell finds them so before anything has written them, and one
// that an older root holds open to others is closed at the next start.
TEST(SpEnv, CustomerFilesAreOwnerOnlyFromTheFirstCopy)
{
    TempRoot scratch;
    const std::string spenv = sp::test::sourceDir() + "/scripts/spenv";
    const std::string given = scratch.dir() + "/mine";
    const char* files[] = {"/var/tmp/zu_bkcus.def", "/opt/QZKPrlib/etc/ZUG_Customer.def"};
    std::string out;
    ASSERT_EQ(run({"/bin/bash", spenv, "--quiet", "--root", given, "--build", sp::test::binaryDir(), "--", "/bin/sh",
                   "-c", "stat -c '%a %n' $SP_ROOT/var/tmp/zu_bkcus.def $SP_ROOT/opt/QZKPrlib/etc/ZUG_Customer.def"},
                  "", nullptr, &out),
              0)
        << out;
    for (const char* f : files) {
        EXPECT_NE(out.find("600 " + given + f), std::string::npos) << f << "\n" << out;
        std::string shipped, copied;
        ASSERT_EQ(sp::platform::readRegularFile(sp::test::sourceDir() + "/data" + f, shipped, 1 << 20), 0) << f;
        ASSERT_EQ(sp::platform::readRegularFile(given + f, copied, 1 << 20), 0) << f;
        EXPECT_EQ(copied, shipped) << f << ": the copy holds the shipped data";
    }
    ASSERT_EQ(::chmod((given + files[0]).c_str(), 0644), 0);
    ASSERT_EQ(run({"/bin/bash", spenv, "--quiet", "--root", given, "--build", sp::test::binaryDir(), "--", "true"},
                  "", nullptr, &out),
              0)
        << out;
    struct stat st {};
    ASSERT_EQ(::stat((given + files[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}


// ipmitool -I dummy works in a spenv shell as it is: the chassis socket of
// IPMIMain is exported. A build folder without a chassis gets the hint to
// build the preset that makes that folder.
TEST(SpEnv, ExportsTheIpmiSocketAndHintsThePresetOfAMissingBuild)
{
    TempRoot scratch;
    const std::string spenv = sp::test::sourceDir() + "/scripts/spenv";
    std::string out;
    ASSERT_EQ(run({"/bin/bash", spenv, "--quiet", "--build", sp::test::binaryDir(), "--", "/bin/sh", "-c",
                   "test \"$IPMI_DUMMY_SOCK\" = \"$SP_ROOT/tmp/.ipmi_dummy\" && echo socket-ok"},
                  "", nullptr, &out),
              0)
        << out;
    EXPECT_NE(out.find("socket-ok"), std::string::npos) << out;

    struct Case {
        std::string build;
        const char* hint;
    } cases[] = {
        {scratch.dir() + "/build/debug", "cmake --preset debug && cmake --build --preset debug"},
        {scratch.dir() + "/build/armhf", "cmake --preset armhf && cmake --build --preset armhf"},
        {scratch.dir() + "/elsewhere", "cmake --preset release && cmake --build --preset release"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run({"/bin/bash", spenv, "--quiet", "--build", c.build, "--", "true"}, "", nullptr, &err), 1)
            << c.build;
        EXPECT_NE(err.find(c.hint), std::string::npos) << c.build << "\n" << err;
    }
}

// IPMIMain started in a fresh scripts/spenv shell as the README shows it,
// then left idle: once it is ready, its polling tasks (the power log's
// threshold, energy and environment-log rounds, on the scaled clock of the
// shell, SP_TIME_SCALE=1000) write no ERROR trace record. Three real
// seconds are 3000 s of the product's clock (more than the 60 s asked
// for): five environment-log rounds into the node folders the log service
// made in /logs, whose head files are there afterwards. Its start-up on a
// bare root (no other process of the service processor runs) traces what
// its steps find, but no failure over and over: no record id more than
// twice, so the ring keeps its history. The dump's line counting older
// records is left out of both lists: the sensor scan and polling rounds of
// 3000 s write their information records (the driver's I/O among them), and
// on a loaded machine the start-up's own waits last longer on the scaled
// clock, so whether the ring has wrapped says nothing about errors.
TEST(SpEnv, IdleIpmiMainOnAFreshRootWritesNoErrorRecord)
{
    const std::string spenv = sp::test::sourceDir() + "/scripts/spenv";
    const std::string script =
        "IPMIMain > \"$SP_ROOT/run/IPMIMain.out\" 2>&1 &\n"
        "for i in $(seq 1200); do grep -q 'IPMIMain: ready' \"$SP_ROOT/run/IPMIMain.out\" && break; sleep 0.1; done\n"
        "grep -q 'IPMIMain: ready' \"$SP_ROOT/run/IPMIMain.out\" || { echo 'not ready:'; cat \"$SP_ROOT/run/IPMIMain.out\"; exit 3; }\n"
        "errors() { sptrace-dump -l ERROR 2>&1 | grep -v '^([0-9]* older records overwritten)$'; }\n"
        "ipmimain-ctl call JobExec_PowerOnNode 4 0\n"
        "errors > \"$SP_ROOT/tmp/ready.txt\"\n"
        "sleep 3\n"
        "echo '<refusal>'; sptrace-dump -r 127 -m 144 -l ERROR | grep -c \"RNR isn't powered on(nodeno=4\"; echo '</refusal>'\n"
        "echo '<history>'; sptrace-dump \"$SP_ROOT/var/log/sptrace/sptrace.bin\" | head -n 1 | cut -c1-40; echo '</history>'\n"
        "echo '<start>'; cat \"$SP_ROOT/tmp/ready.txt\"; echo '</start>'\n"
        "echo '<idle>'; errors | grep -vxF -f \"$SP_ROOT/tmp/ready.txt\"; echo '</idle>'\n"
        "ls -l \"$SP_ROOT/logs/Node0/cmu_electrical\" \"$SP_ROOT/logs/Node16/psu_electrical\"\n"
        "ipmimain-ctl stop\n";
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    Child shell;
    start(shell, {"/bin/bash", spenv, "--quiet", "--build", sp::test::binaryDir(), "--", "/bin/bash", "-c", script}, "",
          nullptr);
    EXPECT_EQ(shell.finish(sp::platform::clock::nowMs() + kShellWaitMs), 0) << shell.text;
    const std::string& t = shell.text;
    const auto section = [&t](const std::string& name) {
        const size_t from = t.find("<" + name + ">\n"), to = t.find("</" + name + ">");
        return from == std::string::npos || to == std::string::npos ? std::string("MISSING")
                                                                     : t.substr(from + name.size() + 3, to - from - name.size() - 3);
    };
    const std::string idle = section("idle"), startUp = section("start");
    EXPECT_EQ(idle, "") << "ERROR records of an idle IPMIMain:\n" << idle << "\n" << t;
    // A node power-on refused at the start (its router is not powered): its
    // reason is still in the trace after 3000 s of idle on the product's
    // clock, and the history ring has not wrapped at all (the driver's and
    // the detailed-debug records go to the detail ring).
    EXPECT_EQ(section("refusal"), "1\n") << t;
    EXPECT_NE(section("history").rfind("(", 0), 0u) << "the history ring wrapped:\n" << t;
    EXPECT_NE(section("history"), "\n") << t;
    std::map<std::string, int> ids;
    std::istringstream lines(startUp);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" id=");
        if (at != std::string::npos)
            ++ids[line.substr(at + 4, 10)];
    }
    for (const auto& [id, n] : ids)
        EXPECT_LE(n, 2) << "ERROR record " << id << " over and over at the start-up:\n" << startUp;
    EXPECT_EQ(t.find("No such file"), std::string::npos) << "the node folders' head files\n" << t;
}

// spenv stops a vchassisd by its pid file only when the file is this user's
// and names this user's vchassisd: a planted or stale file kills nothing.
TEST(SpEnv, PidFileIsBelievedOnlyWhenItNamesThisUsersVchassisd)
{
    TempRoot scratch;
    auto spawn = [](const char* argv0) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sleep", argv0, "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    const pid_t chassis = spawn("/some/where/vchassisd");   // named as the daemon is
    const pid_t other = spawn("sleep");
    ASSERT_GT(chassis, 0);
    ASSERT_GT(other, 0);
    // The helper reads a process's command line: wait until both children
    // have started their program (until then they show this test's).
    const auto started = [](pid_t pid, const std::string& argv0) {
        return sp::test::e2e::waitFor("process " + std::to_string(pid) + " to run " + argv0, [&] {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
            std::string first;
            std::getline(in, first, '\0');
            return first == argv0;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(5));
    };
    ASSERT_TRUE(started(chassis, "/some/where/vchassisd"));
    ASSERT_TRUE(started(other, "sleep"));
    const std::string file = scratch.dir() + "/vchassisd.pid";
    const std::string link = scratch.dir() + "/link.pid";
    scratch.writeFile("/target.pid", std::to_string(chassis) + "\n");
    ASSERT_EQ(symlink((scratch.dir() + "/target.pid").c_str(), link.c_str()), 0);
    struct Case {
        std::string content;
        std::string path;
        std::string printed;   // "" = not believed
    } cases[] = {
        {std::to_string(chassis) + "\n", file, std::to_string(chassis)},
        {std::to_string(other) + "\n", file, ""},
        {"1\n", file, ""},
        {"12x\n", file, ""},
        {"", file, ""},
        {"", link, ""},
    };
    const std::string helper = sp::test::sourceDir() + "/scripts/vchassisd-pid.sh";
    for (const Case& c : cases) {
        if (c.path == file)
            scratch.writeFile("/vchassisd.pid", c.content);
        std::string out;
        const int rc = run({"/bin/bash", "-c", ". \"$0\"; chassis_pid \"$1\"", helper, c.path}, "", nullptr, &out);
        EXPECT_EQ(rc == 0 ? out : "", c.printed.empty() ? "" : c.printed + "\n") << c.content << c.path;
        EXPECT_EQ(rc == 0, !c.printed.empty()) << c.content << c.path << out;
    }
    for (pid_t p : {chassis, other}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
}

// Programs of the simulator build started without a root (or with "/")
// stop with one line saying why, and leave the machine as it was: nothing
// in their working folder or home, the machine's trace file untouched.
TEST(NoRoot, ProgramsStopWithOneLineAndWriteNothing)
{
    TempRoot scratchRoot;
    const std::string scratch = scratchRoot.dir() + "/home";
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    struct Case {
        std::vector<std::string> argv;
    } cases[] = {
        {{ENV_HAPINVOKE, "/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "READ"}},
        {{ENV_HAPTABLEINVOKE, "/NODE#0", "NODE_ON"}},
        {{ENV_SPTRACE_DEMO}},
        {{ENV_VCHASSIS, "show", "fpga"}},
    };
    const std::string traceBefore = fileState(kMachineTrace);
    for (const char* root : {"", "SP_ROOT=/"}) {
        for (const auto& c : cases) {
            std::vector<std::string> env = {"HOME=" + scratch, "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
            if (*root != '\0') {
                env.push_back(root);
            }
            std::string out;
            EXPECT_EQ(run(c.argv, scratch, &env, &out), 1) << c.argv[0] << " " << root << "\n" << out;
            EXPECT_EQ(out, base(c.argv[0]) + (*root ? ": SP_ROOT=/ is the machine's own root" : ": SP_ROOT is not set") +
                               "; a simulator build never touches the machine's own paths "
                               "(work inside scripts/spenv, or set SP_ROOT to a root folder)\n")
                << root;
            EXPECT_TRUE(folderEntries(scratch).empty()) << c.argv[0];
        }
    }
    EXPECT_EQ(fileState(kMachineTrace), traceBefore);
}

TEST(NoChassis, VchassisHelpNeedsNoChassisAndNoRoot)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    for (const char* help : {"--help", "help"}) {
        std::string out;
        EXPECT_EQ(run({ENV_VCHASSIS, help}, "", &env, &out), 0) << out;
        for (const char* line : {"Usage: vchassis", "  reg <address> [size]", "  watch as|env [timeout-ms]",
                                 "  show fpga", "  raise <ch> <bits>", "  psu show", "start it with: vchassisd --daemon"}) {
            EXPECT_NE(out.find(line), std::string::npos) << help << ": " << line << "\n" << out;
        }
    }
}

// With a root but no chassis: the program's own report first, then where
// the device layer looked and how to start the chassis.
TEST(NoChassis, ReportSaysWhereItLookedAndHowToStartIt)
{
    TempRoot root;
    const std::string hint = ": no simulated chassis answers on " + root.dir() +
                             "/run/vchassisd.sock; start it with: SP_ROOT=" + root.dir() +
                             " vchassisd --daemon (or work inside scripts/spenv)\n";
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string out;
    EXPECT_EQ(run({ENV_HAPINVOKE, "/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "READ"}, "", nullptr, &out), 1);
    EXPECT_EQ(out, "global_sbcfd error!! io=-1 env=-1 as=-1\nhapinvoke" + hint);
    EXPECT_EQ(run({ENV_VCHASSIS, "psu", "show"}, "", nullptr, &out), 2);
    EXPECT_EQ(out, "vchassis" + hint);
    EXPECT_EQ(run({ENV_VCHASSIS, "reg", "0x3100000"}, "", nullptr, &out), 2);
    EXPECT_EQ(out, "vchassis" + hint);
}

} // namespace
