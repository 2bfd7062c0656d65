// The SNMP service settings from arbitrary text: a parse either fails with
// a reason or gives a community and destinations that hold their rules.
#include "snmp/SnmpConf.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    sp::snmp::ServiceConf conf;
    std::string error;
    if (!sp::snmp::parseServiceConf(text, conf, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (conf.community.size() > 255 || (conf.service && conf.community.empty()))
        std::abort();
    for (unsigned char c : conf.community)
        if (c <= 0x20 || c >= 0x7F)
            std::abort();
    for (const auto& d : conf.destinations) {
        unsigned char buf[16];
        if (d.port == 0 || (inet_pton(AF_INET, d.host.c_str(), buf) != 1 && inet_pton(AF_INET6, d.host.c_str(), buf) != 1))
            std::abort();
    }
    return 0;
}
