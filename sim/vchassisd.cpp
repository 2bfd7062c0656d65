// vchassisd: the simulated chassis and its kernel as one process. Serves
// the device layer and vchassis on $SP_ROOT/run/vchassisd.sock until
// SIGTERM or SIGINT.
//
//   vchassisd [--daemon] [--log FILE]
//     --daemon   return once the socket is ready and keep running detached
//     --log FILE append driver trace records and kernel messages to FILE
//                (a system path under the root; default /var/log/vchassisd.log;
//                a path that leads out of the root is refused). A kernel
//                message is written at once, with the trace lines before it;
//                trace lines otherwise within 100 ms of the next one, and at
//                the end.
// Socket, pid file and log are owner-only (0600) whatever the umask.
// The driver's trace records also go to the system trace file (sptrace).
// Register reset values are read from /sp/etc/vchassis/registers.csv when
// present (see Chassis::loadResetValues).

#include "DaemonFiles.h"
#include "Server.h"
#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage(FILE* to)
{
    fprintf(to, "Usage: vchassisd [--daemon] [--log FILE]\n"
                "The simulated chassis on the root $SP_ROOT: serves its devices on $SP_ROOT/run/vchassisd.sock\n"
                "(work with it through vchassis). --daemon: into the background once it answers;\n"
                "--log FILE: its log (default /var/log/vchassisd.log under the root).\n");
}

bool daemonAnswers(const std::string& sock)
{
    int fd = sp::dev::proto::connectTo(sock);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool daemonize = false;
    std::string log = "/var/log/vchassisd.log";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "--daemon") {
            daemonize = true;
        } else if (a == "--log" && i + 1 < argc) {
            log = argv[++i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    // The simulated chassis lives under a root prefix, never in the
    // machine's own /run and /var.
    if (sp::platform::rootPrefix().empty()) {
        fprintf(stderr, "vchassisd: SP_ROOT is not set; the simulated chassis runs under a root prefix\n");
        return 2;
    }
    std::string runDir = sp::platform::rootPath("/run");
    std::string sock = sp::dev::simulatorSocketPath();
    std::string pidFile = sp::platform::rootPath("/run/vchassisd.pid");
    if (!sp::platform::makeDirs(runDir)) {
        fprintf(stderr, "vchassisd: cannot create %s: %s\n", runDir.c_str(), strerror(errno));
        return 1;
    }
    if (daemonAnswers(sock)) {
        fprintf(stderr, "vchassisd: already running on %s\n", sock.c_str());
        return 1;
    }

    int ready[2] = {-1, -1};
    if (daemonize) {
        if (pipe(ready) != 0) {
            perror("vchassisd: pipe");
            return 1;
        }
        pid_t pid = fork();
        if (pid < 0) {
            perror("vchassisd: fork");
            return 1;
        }
        if (pid > 0) {
            close(ready[1]);
            char c = 0;
            ssize_t n = read(ready[0], &c, 1);
            return n == 1 && c == 'R' ? 0 : 1;
        }
        close(ready[0]);
        setsid();
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            close(devnull);
        }
    }

    // Signals are taken by sigwait below, not by handlers.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!log.empty()) {
        std::string logPath, err;
        if (!sp::sim::logPathUnderRoot(log, logPath, err) || !sp::sim::prepareLogFile(logPath, err)) {
            fprintf(stderr, "vchassisd: %s\n", err.c_str());
            return 2;
        }
        sp::sim::kernel::setLogFile(logPath);
    }
    // The driver's trace records go to the detail ring of the trace (they would
    // wrap the history ring over in seconds): module 13, region = trace type
    // 0x13 or 0x18.
    sp::sim::kernel::setTraceSink([](uint16_t type, const uint8_t* rec) {
        uint16_t level = 0;
        uint32_t id = 0;
        memcpy(&level, rec + 2, 2);
        memcpy(&id, rec + 8, 4);
        sp_trace_write_detail(type, level, 13, id, rec, 64);
    });
    int rc = 0;
    {
        sp::sim::VChassis chassis;
        sp::sim::DeviceServer server(chassis, sock);
        std::string err;
        // Register reset values of this chassis, when the data provides them.
        std::string regs = sp::platform::rootPath("/sp/etc/vchassis/registers.csv");
        if (access(regs.c_str(), F_OK) == 0 && !chassis.model().loadResetValues(regs, err)) {
            fprintf(stderr, "vchassisd: %s (reset values not applied)\n", err.c_str());
            err.clear();
        }
        if (!server.start(err)) {
            fprintf(stderr, "vchassisd: %s\n", err.c_str());
            rc = 1;
        } else {
            if (!sp::sim::writePidFile(pidFile, getpid(), err)) {
                fprintf(stderr, "vchassisd: %s\n", err.c_str());
            }
            fprintf(stderr, "vchassisd: chassis ready on %s\n", sock.c_str());
            if (daemonize) {
                char c = 'R';
                (void)!write(ready[1], &c, 1);
                close(ready[1]);
            }
            int sig = 0;
            sigwait(&set, &sig);
            fprintf(stderr, "vchassisd: signal %d, stopping\n", sig);
            server.stop();
            unlink(pidFile.c_str());
        }
    }
    return rc;
}
