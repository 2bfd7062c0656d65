// The program of one stand-in daemon, ZUG_PEER_ROLE; the daemons' code,
// ZugPeer.cpp, is compiled once for all of them.
#include "ZugPeer.h"

#ifndef ZUG_PEER_ROLE
#error "ZUG_PEER_ROLE names the daemon"
#endif

int main() { return zugPeerMain(ZUG_PEER_ROLE); }
