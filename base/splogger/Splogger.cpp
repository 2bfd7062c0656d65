// The two log-saving entries of the error log library, as far as the
// process utilities need them: each call appends one text line describing
// what it was given to SPLOGGER_RECORD_FILE under the root, so a person or
// a test sees which replacements and errors were registered.

#include "splogger/SplogTypes.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string hexBytes(const uint8_t* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Printable text of a fixed field (up to its first NUL).
std::string text(const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    std::string s;
    for (size_t i = 0; i < n && c[i]; ++i)
        s += (c[i] >= 0x20 && c[i] < 0x7f) ? c[i] : '?';
    return s;
}

int appendLine(const std::string& line)
{
    std::string path = sp::platform::rootPath(SPLOGGER_RECORD_FILE);
    sp::platform::makeDirs(path.substr(0, path.rfind('/')));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0)
        return -1;
    std::string out = std::to_string(static_cast<long long>(time(nullptr))) + " " + line + "\n";
    ssize_t w = ::write(fd, out.data(), out.size()); // one write: lines of concurrent callers never mix
    ::close(fd);
    return w == static_cast<ssize_t>(out.size()) ? 0 : -1;
}

} // namespace

extern "C" {

int zqpdklib_log_save_link_log(splog_type type, unit_replace_serial_t* data, splog_linkup_info* link,
                               uint8_t BMCInst)
{
    try {
        if (!data || !link)
            return -255;
        char head[96];
        snprintf(head, sizeof head, "link_log type=0x%08x bmcinst=%u ", type, BMCInst);
        return appendLine(std::string(head) + "serial_bmc=" + text(data->serial_bmc, 16) + " serial_aoc=" +
                          text(data->serial_aoc, 16) + " raw=" + hexBytes(data->serial_bmc, 32)) == 0
                   ? 0
                   : -254;
    } catch (...) {
        return -253;
    }
}

int zqpdklib_log_save_sel_error_log(splog_info* info, splog_linkup_info* link)
{
    try {
        if (!info || !link)
            return -255;
        char head[64];
        snprintf(head, sizeof head, "sel_error_log bmcinst=%u ", info->BMCInst);
        return appendLine(std::string(head) + "ras=" + text(info->ras_code, 16) + " part1=" +
                          hexBytes(info->part1_pos, 6) + " part2=" + hexBytes(info->part2_pos, 6) +
                          " log_id=" + std::to_string(link->log_id)) == 0
                   ? 0
                   : -254;
    } catch (...) {
        return -253;
    }
}

} // extern "C"
