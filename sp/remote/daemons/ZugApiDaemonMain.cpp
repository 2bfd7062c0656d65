// ZUG_APIDaemon [2|3]: executes the gateway's scheduler and communication
// events handed over through the gateway queues.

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
    return sp::remote::apid::runApiDaemonNamed(argc, argv);
}
