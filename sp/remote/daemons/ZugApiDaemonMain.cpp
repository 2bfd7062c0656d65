// ZUG_APIDaemon [2|3]: executes the gateway's scheduler and communication
// events handed over through the gateway queues.

#include <stdio.h>
#include <string.h>

#include "platform/Help.h"
#include "remote/daemons/ApiDaemon.h"

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: ZUG_APIDaemon [2|3]\n"
            "The gateway's API daemon on the root $SP_ROOT: takes the scheduler and communication\n"
            "events of the gateway queues and runs each in a child (mode 3, the default; 2 the\n"
            "same). ZUMRAMain starts it and its gateway watch restarts it; SIGTERM stops it.\n");
    }
    // Refused before anything starts: an argument other than the mode.
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && (strcmp(argv[1], "2") == 0 || strcmp(argv[1], "3") == 0))
            continue;
        fprintf(stderr, "ZUG_APIDaemon: unknown %s %s (see ZUG_APIDaemon --help)\n",
                argv[i][0] == '-' ? "option" : "argument", argv[i]);
        return 2;
    }
    return sp::remote::apid::runApiDaemonNamed(argc, argv);
}
