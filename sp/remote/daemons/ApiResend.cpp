// The daemon's own parts of the resend files: the error-log sync file (one
// line per undelivered event, trimmed behind a "LOG OVERFLOW" marker), the
// sync event list, the event time and the names of store entries.

#include "remote/daemons/ApiDaemon.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/RootPath.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

using zug::glog;
namespace fs = std::filesystem;

namespace {

const char* const kMarker = "LOG OVERFLOW\n";
constexpr size_t kMarkerLen = 13;

void rlog(const char* fn, const std::string& text) { glog('E', "SCHDMN", fn, text.c_str()); }

bool readWhole(const std::string& real, std::string& out)
{
    std::ifstream in(real, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// Replaces a file through its backup "<file>.bk": the old file comes back
// when anything fails.
int rewriteThroughBackup(const char* fn, const std::string& sysPath, const std::string& content)
{
    const std::string real = sp::platform::rootPath(sysPath);
    const std::string backup = real + ".bk";
    if (::rename(real.c_str(), backup.c_str()) != 0) {
        rlog(fn, zug::fmt("rename(%s) errno=%d", sysPath.c_str(), errno));
        return -200;
    }
    FILE* fp = ::fopen(real.c_str(), "w");
    if (!fp) {
        rlog(fn, zug::fmt("fopen(%s) errno=%d", sysPath.c_str(), errno));
        ::rename(backup.c_str(), real.c_str());
        return -200;
    }
    ::fchmod(fileno(fp), 0600);
    const bool ok = fwrite(content.data(), 1, content.size(), fp) == content.size();
    if (::fclose(fp) != 0 || !ok) {
        rlog(fn, zug::fmt("fwrite() errno=%d", errno));
        ::rename(backup.c_str(), real.c_str());
        return -200;
    }
    ::unlink(backup.c_str());
    return 0;
}

std::string localStamp(const char* format)
{
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char b[32];
    strftime(b, sizeof b, format, &tm);
    return b;
}

} // namespace

int create_ErrLogFile(const char* evtText, const InfraInfo& infra)
{
    const char* fn = "create_ErrLogFile";
    const std::string file = infra.ErrLogFile;
    const std::string real = sp::platform::rootPath(file);
    struct stat st {};
    long size = 0;
    if (::stat(real.c_str(), &st) == 0) {
        size = static_cast<long>(st.st_size);
    } else if (errno != ENOENT) {
        rlog(fn, zug::fmt("stat(%s) errno=%d", file.c_str(), errno));
        return -200;
    }
    const std::string text = evtText ? evtText : "";
    const std::string line = localStamp("%Y.%m.%d %H:%M:%S") + ",\"" + text + "\"\n";
    const long L = static_cast<long>(line.size());   // text + 23
    const long M = static_cast<long>(infra.errlog.ErrLogSize) * 1024;
    if (size + L <= M) {
        FILE* fp = ::fopen(real.c_str(), "a");
        if (!fp) {
            rlog(fn, zug::fmt("fopen(%s) errno=%d", file.c_str(), errno));
            return -200;
        }
        ::fchmod(fileno(fp), 0600);
        const bool ok = fputs(line.c_str(), fp) >= 0;
        if (::fclose(fp) != 0 || !ok) {
            rlog(fn, zug::fmt("fprintf() errno=%d", errno));
            return -200;
        }
        return 0;
    }
    std::string old;
    if (size > 0 && !readWhole(real, old)) {
        rlog(fn, zug::fmt("access_File(%s) error=%d", file.c_str(), -200));
        return -200;
    }
    size_t from = 0;
    long newSize = size + L + static_cast<long>(kMarkerLen);
    if (old.compare(0, kMarkerLen, kMarker) == 0) {
        from = kMarkerLen;
        newSize = size + L;
    }
    // Whole lines go from the front, at least one, until the new line fits.
    long dropped = 0;
    size_t pos = from;
    do {
        if (pos >= old.size())
            break;
        const size_t nl = old.find('\n', pos);
        if (nl == std::string::npos) {
            rlog(fn, zug::fmt("format error.(%s)", file.c_str()));
            return -200;
        }
        dropped += static_cast<long>(nl + 1 - pos);
        pos = nl + 1;
    } while (newSize - dropped > M);
    return rewriteThroughBackup(fn, file, std::string(kMarker) + old.substr(pos) + line);
}

int delete_InfradownFile(const char* entryDir, const char* errLogFile)
{
    const char* fn = "delete_InfradownFile";
    const std::string entry = entryDir ? entryDir : "";
    const size_t slash = entry.find_last_of('/');
    if (slash == std::string::npos) {
        rlog(fn, zug::fmt("directory(%s) error", entry.c_str()));
        return -200;
    }
    std::error_code ec;
    fs::remove_all(sp::platform::rootPath(entry), ec);
    if (ec) {
        rlog(fn, zug::fmt("remove(%s) error=%d", entry.c_str(), ec.value()));
        return -200;
    }
    const std::string real = sp::platform::rootPath(errLogFile ? errLogFile : "");
    struct stat st {};
    if (!errLogFile || ::stat(real.c_str(), &st) != 0)
        return 0;
    std::string text;
    if (!readWhole(real, text)) {
        rlog(fn, zug::fmt("access_File(%s) error=%d", errLogFile, -200));
        return -200;
    }
    const std::string key = entry.substr(slash + 1, 13);
    size_t at = text.find(key);
    if (key.empty() || at == std::string::npos)
        return 0;
    if (entry.find("_2", slash) != std::string::npos) {
        const size_t next = text.find(key, at + key.size());
        if (next != std::string::npos)
            at = next;
    }
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
        rlog(fn, zug::fmt("errlog(%s) format error", errLogFile));
        return -200;
    }
    if (begin == 0 && nl + 1 == text.size()) {
        ::unlink(real.c_str());
    } else if (rewriteThroughBackup(fn, errLogFile, text.substr(0, begin) + text.substr(nl + 1)) != 0) {
        return -200;
    }
    const int rc = delete_ErrLogFile(errLogFile);
    if (rc != 0) {
        rlog(fn, zug::fmt("delete_ErrLogFile() error=%d", rc));
        return -200;
    }
    return 0;
}

int delete_ErrLogFile(const char* errLogFile)
{
    const char* fn = "delete_ErrLogFile";
    const std::string real = sp::platform::rootPath(errLogFile ? errLogFile : "");
    struct stat st {};
    if (errLogFile && ::stat(real.c_str(), &st) == 0) {
        std::string text;
        try {
            if (!readWhole(real, text)) {
                rlog(fn, zug::fmt("access_File(%s) error=%d", errLogFile, -200));
                return -200;
            }
        } catch (const std::bad_alloc&) {
            rlog(fn, zug::fmt("calloc() errno=%d", ENOMEM));
            return -213;
        }
        // Records of events, sync records or the marker: the file stays.
        if (text.find("ZUS") != std::string::npos || text.find("START") != std::string::npos
            || text.find(kMarker) != std::string::npos)
            return 0;
        ::unlink(real.c_str());
    }
    uint32_t state[3];
    if (AccessInfraInfoFile(0, state) != 0)
        return -200;
    if (state[0] & 1) {
        state[0] &= ~1u;
        if (AccessInfraInfoFile(1, state) != 0)
            return -200;
    }
    return 0;
}

int chk_SyncEvent(const InfraInfo& infra, const char* code, int* flag)
{
    if (!code || strlen(code) < 8)
        return -203;
    const std::string list(infra.EventList, strnlen(infra.EventList, sizeof infra.EventList));
    const size_t at = list.find(std::string(code, 8));
    if (at == std::string::npos || at + 9 >= list.size())
        return -203;
    const char digit = list[at + 9];
    if (digit < '0' || digit > '9')
        return -203;
    if (flag)
        *flag = digit - '0';
    return 0;
}

int get_SyncEventCode(uint32_t dataId, const char* evtText, const InfraInfo& infra, int* flag)
{
    char code[16] = "";
    if (evtText && evtText[0]) {
        snprintf(code, sizeof code, "%.8s", evtText);
    } else if ((dataId >> 8) == 2) {
        const uint32_t row = dataId & 0xFF;
        if (row >= sizeof ZU_dataID_err / sizeof ZU_dataID_err[0])
            return -203;
        snprintf(code, sizeof code, "ZUS%04u%c", ZU_dataID_err[row].event_no % 10000,
                 "IWE?"[(ZU_dataID_err[row].flags >> 4) & 3]);
    } else {
        return -203;
    }
    int f = 0;
    if (chk_SyncEvent(infra, code, &f) != 0 || f == 0)
        return -203;
    if (flag)
        *flag = f;
    return 0;
}

int set_EventTime(time_t t, zu_extinfo2* ext, char* buf24)
{
    const time_t when = t ? t : time(nullptr);
    struct tm tm {};
    if (!localtime_r(&when, &tm) || strftime(buf24, 24, "%Y/%m/%d %H:%M:%S", &tm) == 0) {
        if (ext)
            ext->para[5] = nullptr;
        return -200;
    }
    if (ext)
        ext->para[5] = buf24;
    return 0;
}

int storeEntryName(const char* evtText, bool ownText, bool files, long stamp, std::string& out)
{
    const std::string head(evtText ? evtText : "", evtText ? strnlen(evtText, 13) : 0);
    // The name stays one entry of the store: no separator, no way up.
    if (head.empty() || head.find('/') != std::string::npos || head.find("..") != std::string::npos
        || head == ".") {
        rlog("create_PPWarrantyFile", zug::fmt("entry name(%s) error", head.c_str()));
        return -200;
    }
    const char* suffix = ownText ? "_2_S" : (files ? "_1_S" : "_1");
    out = head + suffix + "." + std::to_string(stamp);
    return 0;
}

int read_PPRetryEventMessage(const std::string& entry, int size, char* buf)
{
    const std::string real = sp::platform::rootPath(entry + "/EventMessage");
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0)
        return -201;
    std::ifstream in(real, std::ios::binary);
    if (!in || size <= 0)
        return -200;
    memset(buf, 0, static_cast<size_t>(size));
    in.read(buf, size - 1);
    return in.bad() ? -200 : 0;
}

} // namespace sp::remote::apid
