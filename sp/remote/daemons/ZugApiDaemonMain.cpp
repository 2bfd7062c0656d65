// ZUG_APIDaemon [2|3]: executes the gateway's scheduler and communication
// events handed over through the gateway queues.

#include "remote/daemons/ApiDaemon.h"

int main(int argc, char** argv)
{
    return sp::remote::apid::runApiDaemonNamed(argc, argv);
}
