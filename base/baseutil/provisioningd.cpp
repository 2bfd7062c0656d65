// Stand-in of the provisioning process: it has nothing to provision on the
// simulated chassis, so once started it reports ready to the platform
// start-up ("Provisioning_Ready") and then lives until it is told to stop
// (SIGTERM or SIGINT), as the process it stands in for does.
//
//   provisioningd [--once]     --once: report ready and exit at once

#include "baseutil/procready.h"
#include "platform/Help.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "Usage: provisioningd [--once]\n"
    "Stand-in of the provisioning process: reports ready to the platform start-up, then waits\n"
    "for SIGTERM or SIGINT. --once: report ready and exit at once.\n";

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            once = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the notice, so a stop sent right after it is taken.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    zqlib_send_process_ready(READY_MSG_PROVISIONING);
    std::printf("provisioningd: ready\n");
    std::fflush(stdout);
    if (once)
        return 0;
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
