#include "snmp/SnmpConf.h"
#include "snmp/SnmpLib.h"

#include "platform/RootPath.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sp::snmp {

namespace {

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool parsePort(const std::string& s, uint16_t& port)
{
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long v = std::stoul(s);
    if (v == 0 || v > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(v);
    return true;
}

bool parseDestination(const std::string& value, Destination& d)
{
    std::string host = value;
    std::string port;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) {
            return false;
        }
        const std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return false;
            }
            port = rest.substr(1);
        }
        in6_addr a6;
        if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) {
            return false;
        }
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        in_addr a4;
        if (inet_pton(AF_INET, host.c_str(), &a4) != 1) {
            return false;
        }
    }
    d.host = host;
    d.port = 162;
    return value.back() != ':' && (port.empty() || parsePort(port, d.port));
}

} // namespace

bool parseServiceConf(const std::string& text, ServiceConf& conf, std::string& error)
{
    conf = ServiceConf();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(lineNo) + ": no '=' in \"" + line + "\"";
            return false;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "service") {
            if (value != "on" && value != "off") {
                error = "line " + std::to_string(lineNo) + ": service must be on or off";
                return false;
            }
            conf.service = value == "on";
        } else if (key == "community") {
            bool printable = !value.empty() && value.size() <= 255;
            for (unsigned char c : value) {
                printable = printable && c > 0x20 && c < 0x7F;
            }
            if (!printable) {
                error = "line " + std::to_string(lineNo) + ": community must be 1 to 255 printable characters";
                return false;
            }
            conf.community = value;
        } else if (key == "destination") {
            Destination d;
            if (value.empty() || !parseDestination(value, d)) {
                error = "line " + std::to_string(lineNo) + ": bad destination \"" + value + "\"";
                return false;
            }
            conf.destinations.push_back(d);
        } else {
            error = "line " + std::to_string(lineNo) + ": unknown key \"" + key + "\"";
            return false;
        }
    }
    if (conf.service && conf.community.empty()) {
        error = "service on without a community";
        return false;
    }
    return true;
}

bool readServiceConf(ServiceConf& conf, std::string& error)
{
    conf = ServiceConf();
    const std::string path = sp::platform::rootPath(SNMP_SERVICE_CONF);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return true;
    }
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = path + ": read failed";
        return false;
    }
    std::string why;
    if (!parseServiceConf(text.str(), conf, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

bool loadServiceConf(ServiceConf& conf)
{
    std::string error;
    if (!readServiceConf(conf, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace sp::snmp

extern "C" int zqlib_get_snmp_service_conf(int* service)
{
    if (service == nullptr) {
        return -1;
    }
    *service = 0;
    try {
        sp::snmp::ServiceConf conf;
        if (!sp::snmp::loadServiceConf(conf)) {
            return -1;
        }
        *service = conf.service ? 1 : 0;
        return 0;
    } catch (...) {
        return -1;
    }
}
