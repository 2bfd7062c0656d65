// The system's time zone for registration from the version 1 data of the
// compiled zone file /etc/localtime: the standard offset, and while summer
// time is in force its offset and period. Every count of the header is
// checked against the file's size before its data is read.

#include "remote/gateway/ZugSupport.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"

using namespace sp::remote::zug;

namespace {

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void offsetText(char* out, long seconds)
{
    const long a = seconds < 0 ? -seconds : seconds;
    snprintf(out, 6, "%c%02ld%02ld", seconds < 0 ? '-' : '+', (a / 3600) % 100, (a % 3600) / 60);
}

int failure(char* buffer, zu_timezone* record, const std::string& text)
{
    if (buffer) {
        memcpy(buffer, "+0000", 6);
        if (record)
            record->std_gmt_off = buffer;
    }
    glog('E', "SCHLIB", "Get_tzinfo", text.c_str());
    return -200;
}

} // namespace

extern "C" {

int Get_tzinfo(char* buffer, zu_timezone* record)
{
    if (!buffer || !record)
        return -200;
    memset(record, 0, sizeof *record);
    record->tz_level = 1;
    const char* path = "/etc/localtime";
    struct stat st {};
    if (::stat(sp::remote::zu::real(path).c_str(), &st) != 0)
        return failure(buffer, record, fmt("error stat() errno = %d", errno));
    std::string data;
    if (!sp::remote::zu::readWhole(path, data, sp::platform::kSettingsFileMax))
        return failure(buffer, record, fmt("error access_File() ret = %d", -200));
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const size_t size = data.size();
    if (size < 44 || memcmp(p, "TZif", 4) != 0)
        return failure(buffer, record, "format error(TZif is not found)");
    const uint64_t timecnt = be32(p + 32), typecnt = be32(p + 36);
    // Transition times, their type indices and the local time types must
    // lie within the file.
    const uint64_t need = 44 + timecnt * 5 + typecnt * 6;
    if (typecnt == 0 || need > size)
        return failure(buffer, record, fmt("format error(%s is damaged)", path));
    std::vector<int64_t> times(timecnt + 1);
    for (uint64_t i = 0; i < timecnt; ++i)
        times[i] = static_cast<int32_t>(be32(p + 44 + i * 4));
    times[timecnt] = 0x7FFFFFFF;
    const uint8_t* idx = p + 44 + timecnt * 4;
    const uint8_t* types = idx + timecnt;
    for (uint64_t i = 0; i < timecnt; ++i)
        if (idx[i] >= typecnt)
            return failure(buffer, record, fmt("format error(%s is damaged)", path));
    auto utoff = [&](uint64_t type) { return static_cast<long>(static_cast<int32_t>(be32(types + type * 6))); };
    auto isDst = [&](uint64_t type) { return types[type * 6 + 4] != 0; };

    const int64_t now = static_cast<int64_t>(time(nullptr));
    uint64_t k = 0;
    for (uint64_t i = 0; i <= timecnt; ++i) {
        if (times[i] > now || i == timecnt) {
            k = i == 0 ? 0 : i - 1;
            break;
        }
    }
    const uint64_t type = timecnt ? idx[k] : 0;
    long S, D = 0;
    int64_t start = 0, end = 0;
    if (timecnt && k + 1 < timecnt && isDst(type)) {
        D = utoff(type);
        S = utoff(idx[k + 1]);
        const long d = D > S ? D - S : S - D;
        start = times[k] + D - d;
        end = times[k + 1] + S + d;
    } else {
        S = utoff(type);
    }
    offsetText(buffer, S);
    record->std_gmt_off = buffer;
    if (D != 0) {
        offsetText(buffer + 6, D);
        record->dst_gmt_off = buffer + 6;
        struct tm a {}, b {};
        const time_t ta = static_cast<time_t>(start), tb = static_cast<time_t>(end);
        gmtime_r(&ta, &a);
        gmtime_r(&tb, &b);
        char period[64];
        snprintf(period, sizeof period, "%02d%02d/%02d%02d,%02d%02d/%02d%02d", a.tm_mon + 1, a.tm_mday, a.tm_hour,
                 a.tm_min, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min);
        memcpy(buffer + 12, period, 19);
        buffer[31] = '\0';
        record->dst_rule = buffer + 12;
        record->tz_level = 2;
    }
    return 0;
}

} // extern "C"
