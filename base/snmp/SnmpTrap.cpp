#include "snmp/SnmpBer.h"
#include "snmp/SnmpConf.h"
#include "snmp/SnmpLib.h"

#include "platform/Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// One UDP datagram to one manager. True when the whole message was sent.
bool sendTo(const sp::snmp::Destination& d, const sp::snmp::Bytes& msg)
{
    sockaddr_storage addr;
    memset(&addr, 0, sizeof addr);
    socklen_t len = 0;
    int family = AF_INET;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, d.host.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(d.port);
        len = sizeof *a4;
    } else if (inet_pton(AF_INET6, d.host.c_str(), &a6->sin6_addr) == 1) {
        family = AF_INET6;
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(d.port);
        len = sizeof *a6;
    } else {
        return false;
    }
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const ssize_t n = sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&addr), len);
    close(fd);
    return n == static_cast<ssize_t>(msg.size());
}

std::atomic<int32_t> nextRequestId{1};

} // namespace

extern "C" int zqlib_send_snmp_trap(int kind, const char* text)
{
    if (kind != 0 || text == nullptr) {
        return -1;
    }
    try {
        sp::snmp::ServiceConf conf;
        if (!sp::snmp::loadServiceConf(conf) || !conf.service || conf.destinations.empty()) {
            return -1;
        }
        // sysUpTime in hundredths of a second of the system's clock; wraps
        // as TimeTicks do.
        const auto ticks = static_cast<uint32_t>(sp::platform::clock::nowMs() / 10);
        const int32_t id = nextRequestId.fetch_add(1) & 0x7FFFFFFF;
        const sp::snmp::Bytes msg =
            sp::snmp::buildV2cTrap(conf.community, id, ticks, sp::snmp::kErrorTrapOid,
                                   {{sp::snmp::kErrorTextOid, sp::snmp::berOctetString(text)}});
        bool all = true;
        for (const sp::snmp::Destination& d : conf.destinations) {
            all = sendTo(d, msg) && all;
        }
        return all ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
