// osconsoled <console>: the console daemon of the base software for one
// CMU's two nodes (console c serves nodes 2c and 2c + 1). It keeps each
// node's serial console loopback switch and answers the node command
// library's one-byte exchanges on the node's pipes:
//   request "/var/pipe/osconsoled<node>", answer "/var/pipe/osconsoledres<node>"
//   request 1: loopback on; 2: loopback off. Answer 0 when done, 5 when
//   loopback on is asked while it is already on, 0xFF for any other byte.
// Once its pipes are open it reports "OSConsoled0<c>_Ready" to the platform
// start-up's process-ready queue. SIGTERM or SIGINT end it (exit 0); its
// pipes stay, as a stopped daemon leaves them.

#include "platform/Help.h"
#include "platform/RootPath.h"
#include "baseutil/procready.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int kConsoles = 8;
constexpr int kNodesPerConsole = 2;
constexpr unsigned char kLoopbackOn = 1;
constexpr unsigned char kLoopbackOff = 2;
constexpr unsigned char kAlreadyOn = 5;
constexpr unsigned char kUnknown = 0xFF;

volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

struct NodePipes {
    int node = -1;
    int request = -1;
    int answer = -1;
    bool loopback = false;
};

// The pipe, made owner-only when missing; a path that is there but is not
// a pipe is refused. Opened read-write so that it never sees an end of
// file while no node command is connected.
int openPipe(const std::string& system)
{
    const std::string path = sp::platform::rootPath(system);
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
        fprintf(stderr, "osconsoled: %s: %s\n", path.c_str(), strerror(errno));
        return -1;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != geteuid()) {
        fprintf(stderr, "osconsoled: %s: not a pipe of this user\n", path.c_str());
        if (fd >= 0)
            close(fd);
        return -1;
    }
    fchmod(fd, 0600);
    return fd;
}

unsigned char answer(NodePipes& p, unsigned char request)
{
    switch (request) {
    case kLoopbackOn:
        if (p.loopback)
            return kAlreadyOn;
        p.loopback = true;
        return 0;
    case kLoopbackOff:
        p.loopback = false;
        return 0;
    default:
        return kUnknown;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        printf("Usage: osconsoled <console 0-%d>\n"
               "The console daemon of one CMU (its two nodes' consoles) on the root $SP_ROOT: serves\n"
               "the node consoles and reports ready to the platform start-up; stop it with SIGTERM.\n",
               kConsoles - 1);
        return 0;
    }
    char* end = nullptr;
    const long console = argc == 2 ? strtol(argv[1], &end, 10) : -1;
    if (argc != 2 || !end || end == argv[1] || *end != '\0' || console < 0 || console >= kConsoles) {
        fprintf(stderr, "usage: osconsoled <console 0-%d>\n", kConsoles - 1);
        return 2;
    }
    if (sp::platform::simulatorBuild() && sp::platform::rootPrefix().empty()) {
        fprintf(stderr, "%s\n", sp::platform::missingRootMessage().c_str());
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal; // no SA_RESTART: the wait returns on the signal
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!sp::platform::makeDirs(sp::platform::rootPath("/var/pipe"), 0700)) {
        fprintf(stderr, "osconsoled: /var/pipe: %s\n", strerror(errno));
        return 1;
    }
    NodePipes pipes[kNodesPerConsole];
    for (int i = 0; i < kNodesPerConsole; ++i) {
        NodePipes& p = pipes[i];
        p.node = static_cast<int>(console) * kNodesPerConsole + i;
        p.request = openPipe("/var/pipe/osconsoled" + std::to_string(p.node));
        p.answer = openPipe("/var/pipe/osconsoledres" + std::to_string(p.node));
        if (p.request < 0 || p.answer < 0)
            return 1;
    }
    zqlib_send_process_ready(READY_MSG_OSCONSOLED0 + static_cast<int>(console));
    printf("osconsoled%ld: ready (nodes %d, %d)\n", console, pipes[0].node, pipes[1].node);
    fflush(stdout);

    // The stop signals are taken only inside the wait: one that came
    // between the check and the wait would leave the wait to no end.
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    while (!g_stop) {
        pollfd fds[kNodesPerConsole];
        for (int i = 0; i < kNodesPerConsole; ++i)
            fds[i] = pollfd{pipes[i].request, POLLIN, 0};
        const int n = ppoll(fds, kNodesPerConsole, nullptr, &waiting);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            perror("osconsoled: poll");
            return 1;
        }
        for (int i = 0; i < kNodesPerConsole; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            unsigned char request = 0;
            while (read(pipes[i].request, &request, 1) == 1) {
                const unsigned char a = answer(pipes[i], request);
                if (write(pipes[i].answer, &a, 1) != 1)
                    fprintf(stderr, "osconsoled: node %d: answer not written\n", pipes[i].node);
                printf("node %d request %u answer %u loopback %s\n", pipes[i].node, request, a,
                       pipes[i].loopback ? "on" : "off");
                fflush(stdout);
            }
        }
    }
    printf("osconsoled%ld: stopped\n", console);
    return 0;
}
