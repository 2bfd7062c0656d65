// The program of one stand-in daemon, ZUG_PEER_ROLE; the daemons' code,
// ZugPeer.cpp, is compiled once for all of them.
#include "ZugPeer.h"

#include "platform/Help.h"

#include <cstdio>

#ifndef ZUG_PEER_ROLE
#error "ZUG_PEER_ROLE names the daemon"
#endif

int main(int argc, char** argv)
{
    const int rc = sp::platform::helpOrRefusal(
        argc, argv, ZUG_PEER_ROLE,
        "Usage: " ZUG_PEER_ROLE "\n"
        "Stand-in of the gateway daemon " ZUG_PEER_ROLE " on the root $SP_ROOT: answers the gateway's\n"
        "queue requests as the daemon does, records them under /var/opt/zumra/peers/ and runs until\n"
        "SIGTERM. It takes no arguments.\n");
    if (rc >= 0)
        return rc;
    if (argc > 1) {
        std::fprintf(stderr, "%s: unexpected argument %s (see %s --help)\n", ZUG_PEER_ROLE, argv[1], ZUG_PEER_ROLE);
        return 2;
    }
    return zugPeerMain(ZUG_PEER_ROLE);
}
