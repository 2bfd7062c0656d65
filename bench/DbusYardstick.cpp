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

// The private bus and the anchor's server, started on first use and kept
// for the whole program, so that each figure gets its own measurement.
class Bus {
public:
    Bus()
    {
        char tmpl[] = "/tmp/dbus-yardstick.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            why_ = "no temporary folder";
            return;
        }
        dir_ = tmpl;
        address_ = "unix:path=" + dir_ + "/bus";
        daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_,
                         "--print-address=1"},
                        daemonOut_);
        if (daemon_ < 0 || readLine(daemonOut_, 5000).empty())
            why_ = "no D-Bus daemon could be started (dbus-daemon missing or refused)";
        else if ((server_ = spawn({DBUS_ANCHOR_PATH, "serve", address_}, serverOut_)) < 0 ||
                 readLine(serverOut_, 5000) != "ready")
            why_ = "the D-Bus anchor could not serve on the private bus";
        else
            ready_ = true;
    }
    ~Bus()
    {
        stop(server_);
        stop(daemon_);
        if (serverOut_ >= 0)
            close(serverOut_);
        if (daemonOut_ >= 0)
            close(daemonOut_);
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The mean of `n` round trips now, or -1 (with why).
    double measure(long n, std::string& why)
    {
        if (!ready_) {
            why = why_;
            return -1;
        }
        int out = -1;
        pid_t m = spawn({DBUS_ANCHOR_PATH, "measure", address_, std::to_string(n)}, out);
        std::string line = m > 0 ? readLine(out, 60000) : "";
        if (m > 0) {
            waitpid(m, nullptr, 0);
            close(out);
        }
        double v = line.empty() ? -1 : std::strtod(line.c_str(), nullptr);
        if (v <= 0)
            why = "the D-Bus round trip could not be measured";
        return v;
    }

private:
    std::string dir_, address_, why_;
    pid_t daemon_ = -1, server_ = -1;
    int daemonOut_ = -1, serverOut_ = -1;
    bool ready_ = false;
};

Bus& bus()
{
    static Bus b;
    return b;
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
    std::string reason;
    const double ns = bus().measure(5000, reason);
    if (why)
        *why = reason;
    return ns;
}

void reportAgainstDbus(benchmark::State& state, double nsPerOp)
{
    // Measured now, right after the loop it divides: the round trip moves
    // with the machine's load by tens of microseconds between programs.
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
