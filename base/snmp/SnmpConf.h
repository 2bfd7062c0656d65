#pragma once
// The SNMP service settings of the chassis: whether the service is on, the
// community of v2c traps and the managers the traps go to. One text file
// of "key=value" lines; blank lines and lines starting with '#' are
// ignored; "destination" may be given several times.
//
//   service=on                 on | off
//   community=public           1 to 255 printable characters
//   destination=192.0.2.7      IPv4 or [IPv6] literal, ":port" optional (162)

#include <cstdint>
#include <string>
#include <vector>

#define SNMP_SERVICE_CONF "/sp/etc/snmp_service.conf"

namespace sp::snmp {

struct Destination {
    std::string host; // numeric address, without brackets
    uint16_t port = 162;
};

struct ServiceConf {
    bool service = false;
    std::string community;
    std::vector<Destination> destinations;
};

// Parses the file's text. False with `error` naming the line and what is
// wrong; `conf` is then unspecified.
bool parseServiceConf(const std::string& text, ServiceConf& conf, std::string& error);

// Reads and parses the settings under the root. A missing file gives the
// service off (true); a file that cannot be read or parsed gives false with
// `error` naming its path.
bool readServiceConf(ServiceConf& conf, std::string& error);

// readServiceConf with the reason of a failure on standard error.
bool loadServiceConf(ServiceConf& conf);

} // namespace sp::snmp
