#include "DbusYardstick.h"
#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sp::bench {

namespace {

// Starts argv with its standard output (or, with outFd >= 0, that
// descriptor number) on a pipe; returns the pid, -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, int& readEnd, int childFd = 1)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], childFd);
        if (p[1] != childFd)
            close(p[1]);
        close(p[0]);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && childFd != 2)
            dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return -1;
    }
    readEnd = p[0];
    return pid;
}

// One line from fd within `ms` (real time); "" on time-out or end.
std::string readLine(int fd, int ms)
{
    std::string line;
    char c;
    while (true) {
        struct pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, ms) <= 0)
            return {};
        if (read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

double measureOnce(std::string& why)
{
    char tmpl[] = "/tmp/dbus-yardstick.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        why = "no temporary folder";
        return -1;
    }
    const std::string dir = tmpl;
    const std::string address = "unix:path=" + dir + "/bus";
    int daemonOut = -1;
    pid_t daemon = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
                          "--print-address=1"},
                         daemonOut);
    double result = -1;
    pid_t server = -1;
    int serverOut = -1;
    if (daemon < 0 || readLine(daemonOut, 5000).empty()) {
        why = "no D-Bus daemon could be started (dbus-daemon missing or refused)";
    } else if ((server = spawn({DBUS_ANCHOR_PATH, "serve", address}, serverOut)) < 0 ||
               readLine(serverOut, 5000) != "ready") {
        why = "the D-Bus anchor could not serve on the private bus";
    } else {
        int measureOut = -1;
        pid_t m = spawn({DBUS_ANCHOR_PATH, "measure", address, "20000"}, measureOut);
        std::string line = m > 0 ? readLine(measureOut, 60000) : "";
        if (m > 0) {
            waitpid(m, nullptr, 0);
            close(measureOut);
        }
        result = line.empty() ? -1 : std::strtod(line.c_str(), nullptr);
        if (result <= 0)
            why = "the D-Bus round trip could not be measured";
    }
    stop(server);
    stop(daemon);
    if (serverOut >= 0)
        close(serverOut);
    if (daemonOut >= 0)
        close(daemonOut);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}

} // namespace

const std::string& benchRoot(const char* name)
{
    struct Root {
        std::string dir;
        explicit Root(const char* n)
        {
            std::string tmpl = std::string("/tmp/") + n + ".XXXXXX";
            std::vector<char> buf(tmpl.begin(), tmpl.end());
            buf.push_back('\0');
            if (mkdtemp(buf.data()) != nullptr)
                dir = buf.data();
            setenv("SP_ROOT", dir.c_str(), 1);
        }
        ~Root()
        {
            std::error_code ec;
            if (!dir.empty())
                std::filesystem::remove_all(dir, ec);
        }
    };
    static Root root(name);
    return root.dir;
}

double dbusRoundTripNs(std::string* why)
{
    static std::string reason;
    static const double ns = [] {
        double v = measureOnce(reason);
        if (v > 0)
            std::fprintf(stderr, "D-Bus Properties.Get round trip (private daemon): %.0f ns\n", v);
        else
            std::fprintf(stderr, "D-Bus comparison skipped: %s\n", reason.c_str());
        return v;
    }();
    if (why)
        *why = reason;
    return ns;
}

void reportAgainstDbus(benchmark::State& state, double nsPerOp)
{
    std::string why;
    const double dbus = dbusRoundTripNs(&why);
    if (dbus <= 0) {
        state.SetLabel("D-Bus comparison skipped: " + why);
        return;
    }
    state.counters["dbus_ns"] = dbus;
    if (nsPerOp > 0)
        state.counters["x_dbus"] = dbus / nsPerOp;
}

} // namespace sp::bench
