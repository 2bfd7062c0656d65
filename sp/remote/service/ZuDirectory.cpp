// Service directories and switches of the scheduler definition file, working
// directories under TempDir, and the time-zone functions.

#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

namespace {

const char* const kSchDefPath = "/opt/zumra/zumra_def/deffile/def/ZUG_Scheduler.def";

// POSIX TZ text at the end of a version 2+ zone file ("CET-1CEST,M3.5.0,...").
std::string zoneFooter(const std::string& realPath)
{
    FILE* f = fopen(realPath.c_str(), "rb");
    if (!f)
        return {};
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (1u << 20))
        data.append(buf, n);
    fclose(f);
    if (data.size() < 5 || data.compare(0, 4, "TZif") != 0 || data.back() != '\n')
        return {};
    size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos)
        return {};
    return data.substr(start + 1, data.size() - start - 2);
}

} // namespace

namespace sp::remote::zu {

void applySystemZone()
{
    static std::mutex m;
    static bool applied = false;
    static std::string appliedPrefix;
    std::lock_guard<std::mutex> lock(m);
    const std::string prefix = sp::platform::rootPrefix();
    if (applied && prefix == appliedPrefix)
        return;
    // The zone of the system, in force for the whole process: under a root
    // the root's own /etc/localtime.
    if (prefix.empty())
        unsetenv("TZ");
    else
        setenv("TZ", (":" + real("/etc/localtime")).c_str(), 1);
    tzset();
    applied = true;
    appliedPrefix = prefix;
}

} // namespace sp::remote::zu

extern "C" {

zu_schdef G_schdef = {{{0}}, {0, 0, 0, 0, 0, 0, 60, 1, 0}, 0};

int ZU_ReadSchDefFile(void)
{
    static const char* const keys[13] = {"DataDir", "TempDir", "LogDir", "GuiPath", "NetProtocol",
                                         "CntFileSize", "CustLangFlag", "WritePerm", "ChkSumFlag",
                                         "PluralMidFlag", "SchDmnTO", "ErrLogSync", "CntFileSize_PP"};
    zu_def_key table[13];
    for (int i = 0; i < 13; ++i)
        table[i] = {keys[i], nullptr};
    char* buffer = nullptr;
    int rc = ZU_ReadDefaultFile("Component", kSchDefPath, 0, table, 13, &buffer);
    if (rc != 0) {
        debug_print("error:ZU_ReadSchDefFile() ZU_ReadDefaultFile ret = %d\n", rc);
        return rc;
    }
    zu_schdef next = G_schdef;
    for (int i = 0; i < 4; ++i) {
        next.dir[i][0] = '\0';
        // An empty value ("DataDir=") sets no folder, as a missing key.
        if (!table[i].value || table[i].value[0] == '\0')
            continue;
        std::string d = table[i].value;
        if (d.back() != '/')
            d += '/';
        if (d.size() > 255) {
            debug_print("error:ZU_GetSchDef() Directory size over %dbyte\n", static_cast<int>(strlen(table[i].value)));
            free(buffer);
            return -1;
        }
        memcpy(next.dir[i], d.c_str(), d.size() + 1);
    }
    static const uint32_t defaults[9] = {0, 4096, 0, 0, 0, 1, 0, 0, 64};
    for (int i = 0; i < 9; ++i) {
        const char* v = table[4 + i].value;
        if (v)
            next.value[i] = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (i != 6 && i != 7)   // SchDmnTO, ErrLogSync keep their value
            next.value[i] = defaults[i];
    }
    free(buffer);
    next.loaded = 1;
    G_schdef = next;
    return 0;
}

int ZU_GetDirectory(int kind, int capacity, char* buffer)
{
    if (!buffer || kind < 1 || kind > 4) {
        debug_print("error:ZU_GetDirectory() ParameterError\n");
        return -19;
    }
    if (!G_schdef.loaded) {
        int rc = ZU_ReadSchDefFile();
        if (rc != 0) {
            debug_print("error:ZU_GetDirectory() ZU_ReadSchDefFile() = %d\n", rc);
            return rc;
        }
    }
    const char* d = G_schdef.dir[kind - 1];
    size_t len = strlen(d);
    if (len == 0)
        return 5;
    if (capacity < 0 || len >= static_cast<size_t>(capacity)) {
        debug_print("error:ZU_GetDirectory() buf size error\n");
        return -19;
    }
    memcpy(buffer, d, len + 1);
    return 0;
}

int ZU_GetSchDefData(int kind, uint32_t* value)
{
    if (!value) {
        debug_print("error:ZU_GetSchDefData() value is NULL\n");
        return -19;
    }
    if (!G_schdef.loaded) {
        int rc = ZU_ReadSchDefFile();
        if (rc != 0) {
            debug_print("error:ZU_GetSchDefData() ZU_ReadSchDefFile() = %d\n", rc);
            return rc;
        }
    }
    if (kind < 1 || kind > 9) {
        debug_print("error:ZU_GetSchDefData() value is NULL\n");
        return -19;
    }
    uint32_t v = G_schdef.value[kind - 1];
    *value = (kind == 2 || kind == 9) ? v * 1024 : v;
    return 0;
}

int ZU_MakeTempDirectory(int capacity, char* buffer, const char* pattern, ...)
{
    debug_print("start:ZU_MakeTempDirectory(%d,%x)\n", capacity, static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)));
    if (!buffer || !pattern || capacity <= 0)
        return -19;
    std::string tmp;
    int rc = directoryOr(2, "/var/tmp/", tmp);
    if (rc != 0)
        return rc;
    char name[1024];
    va_list ap;
    va_start(ap, pattern);
    int n = vsnprintf(name, sizeof name, pattern, ap);
    va_end(ap);
    std::string path = tmp + (n > 0 ? name : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof name || path.size() >= static_cast<size_t>(capacity)) {
        debug_print("error:ZU_MakeTempDirectory() bufSize(%d)\n", capacity);
        return -19;
    }
    const std::string rp = real(path);
    if (::mkdir(rp.c_str(), 0700) != 0 && errno != EEXIST) {
        debug_print("error:ZU_MakeTempDirectory() mkdir(%s) errno=%d\n", path.c_str(), errno);
        return -1;
    }
    // TempDir is shared with every user: reuse only a real directory of this
    // user that nobody else may enter.
    struct stat st {};
    if (::lstat(rp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 0777) != 0700) {
        debug_print("error:ZU_MakeTempDirectory() mkdir(%s) errno=%d\n", path.c_str(), EEXIST);
        return -1;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

int ZU_DeleteTempDirectory(int mode, const char* path)
{
    return ZU_DeleteDirectory(mode, path);
}

int ZU_DeleteDirectory(int mode, const char* path)
{
    debug_print("start:ZU_DeleteDirectory(%d, %s)\n", mode, path ? path : "(null)");
    if (!path)
        return -19;
    const std::string rp = real(path);
    struct stat st {};
    if (::lstat(rp.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        debug_print("error:path=%s is not directory.\n", path);
        return -19;
    }
    if (mode == 1) {
        int rc = ZU_CheckDirectoryEmpty(path);
        if (rc == 7)
            return 0;
        if (rc != 6)
            return rc;
    }
    // Removed by the library itself: no shell sees the path.
    std::error_code ec;
    std::filesystem::remove_all(rp, ec);
    if (ec) {
        debug_print("error:cmd=remove_all(%s) errno=%d\n", path, ec.value());
        return -1;
    }
    return 0;
}

int ZU_CheckDirectoryEmpty(const char* path)
{
    debug_print("start:ZU_CheckDirectoryEmpty(%s)\n", path ? path : "(null)");
    DIR* d = path ? opendir(real(path).c_str()) : nullptr;
    if (!d) {
        debug_print("error:ZU_CheckDirectoryEmpty() scandir(%s) errno=%d\n", path ? path : "(null)", errno);
        return -1;
    }
    int count = 0;
    while (readdir(d))
        ++count;
    closedir(d);
    return count == 2 ? 6 : 7;
}

int ZU_GetTimeZone(zu_timezone* record)
{
    if (!record)
        return 0;
    applySystemZone();
    record->tz_level = 3;
    if (record->zone_info) {
        std::string zone = zoneFooter(real("/etc/localtime"));
        if (zone.empty()) {
            struct stat st {};
            if (::stat(real("/etc/localtime").c_str(), &st) == 0) {
                // A zone file without its TZ text: name and standard offset.
                long west = timezone;
                char tmp[64];
                if (west % 3600 == 0)
                    snprintf(tmp, sizeof tmp, "%s%ld", tzname[0], west / 3600);
                else
                    snprintf(tmp, sizeof tmp, "%s%ld:%02ld", tzname[0], west / 3600, labs(west % 3600) / 60);
                zone = tmp;
            } else {
                zone = "GMT";
            }
        }
        snprintf(record->zone_info, 256, "%s", zone.c_str());
    }
    record->std_gmt_off = nullptr;
    record->dst_gmt_off = nullptr;
    record->dst_rule = nullptr;
    return 0;
}

int ZU_CheckTzInfo(const zu_timezone* record)
{
    int rc = -19;
    if (record) {
        switch (record->tz_level) {
        case 0: rc = 0; break;
        case 1: rc = record->std_gmt_off ? 0 : -19; break;
        case 2: rc = (record->std_gmt_off && record->dst_gmt_off && record->dst_rule) ? 0 : -19; break;
        case 3: rc = record->zone_info ? 0 : -19; break;
        default: break;
        }
    }
    debug_print("ret  :ZU_CheckTzInfo %d\n", rc);
    return rc;
}

int ZU_GetGMTOffset(char* buffer)
{
    if (!buffer)
        return 0;
    applySystemZone();
    time_t now = time(nullptr);
    struct tm tm {};
    long west = 0;
    if (localtime_r(&now, &tm))
        west = -tm.tm_gmtoff;
    long minutes = labs(west) / 60;
    snprintf(buffer, 6, "%c%02ld%02ld", west <= 0 ? '+' : '-', (minutes / 60) % 100, minutes % 60);
    return 0;
}

int ZU_GetLocalTime(zu_localtime* record, time_t t)
{
    if (!record)
        return -1;
    memset(record, 0, sizeof *record);
    applySystemZone();
    struct tm tm {};
    if (!localtime_r(&t, &tm)) {
        memset(record, 0, sizeof *record);
        ZU_ErrorLocation = 0x0802FF;
        debug_print("error:ZU_GetLocalTime() localtime_r() E%06x\n", ZU_ErrorLocation);
        return -1;
    }
    record->offset = static_cast<int32_t>(timezone);
    record->tm_sec = tm.tm_sec;
    record->tm_min = tm.tm_min;
    record->tm_hour = tm.tm_hour;
    record->tm_mday = tm.tm_mday;
    record->tm_mon = tm.tm_mon;
    record->tm_year = tm.tm_year;
    record->tm_wday = tm.tm_wday;
    record->tm_yday = tm.tm_yday;
    record->tm_isdst = tm.tm_isdst;
    return 0;
}

} // extern "C"
