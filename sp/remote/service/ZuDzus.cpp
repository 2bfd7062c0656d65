// The HTTP channel to the support centre: event posts, the firmware list
// and firmware downloads through the download component. This build does
// not carry the component: its six entries answer 99, which the library
// maps to -56 after doing its own part (records, mount directory, work
// files, communication log, status record and follow-up events).

#include "ZuComm.h"

#include "ZuInternal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

// The component's request records.
struct DzusLocal {
    const char* site;
    const char* apply;
    uint8_t* sequence;
    uint32_t sequence_size;
    const char* library;
    const char* mount;
    const char* work;
};

#pragma pack(push, 1)
struct DzusLogon {
    char server[128];
    uint8_t zero;
    int32_t port;
    uint8_t reserved[8];
    int32_t timer;
    int32_t retry;
    int32_t retry_time;
    uint8_t type;
};
#pragma pack(pop)
static_assert(sizeof(DzusLogon) == 154, "logon record");

struct DzusProxy {
    const char* url;
    const char* user;
    const char* password;
};

struct DzusName {
    const char* volume_of_device;
    const char* volume;
    const char* generation;
};

enum { kSequenceSize = 84 };

// Everything one request hands the component, and the texts it points to.
struct DzusRequest {
    DzusLocal local {};
    DzusLogon logon {};
    DzusProxy proxy {};
    bool hasProxy = false;
    std::string site, apply, library, mount, work, url;
    uint8_t sequence[kSequenceSize] = {};
};

int failAt(uint32_t location, uint32_t code, int result)
{
    ZU_ErrorLocation = location;
    ZU_ErrorCode = code;
    return result;
}

std::string httpDir()
{
    if (ZU_HttpInfo.http_dir && ZU_HttpInfo.http_dir[0])
        return ZU_HttpInfo.http_dir;
    std::string tmp;
    directoryOr(2, "/var/tmp/", tmp);
    return tmp;
}

// A new owner-only file in the HTTP directory: "<dir>/ZUx" + six random
// characters + suffix, made exclusively. Its system path, or empty.
std::string httpFile(const char* stem, const char* suffix)
{
    std::string dir = httpDir();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::string sysPattern = dir + "/" + stem + "XXXXXX" + suffix;
    std::string realPath = real(sysPattern);
    std::vector<char> buf(realPath.begin(), realPath.end());
    buf.push_back('\0');
    const int fd = ::mkstemps(buf.data(), static_cast<int>(strlen(suffix)));
    if (fd < 0)
        return {};
    ::fchmod(fd, 0600);
    ::close(fd);
    // Same tail as the pattern: the six characters mkstemps chose.
    const std::string made(buf.data());
    return sysPattern.substr(0, sysPattern.size() - strlen(suffix) - 6) +
           made.substr(made.size() - strlen(suffix) - 6);
}

void removeFile(const std::string& sysPath)
{
    if (!sysPath.empty())
        ::unlink(real(sysPath).c_str());
}

int makeHttpData(const char* devid, const zu_env_http* http, DzusRequest& r, int partition)
{
    uint32_t number = 0;
    int rc = ZU_AccessMachineInfo(7, devid, &number, partition);
    if (rc != 0) {
        debug_print("error:ZU_AccessMachineInfo %d\n", rc);
        return rc;
    }
    char text[32];
    r.site = devid ? devid : "";
    if (partition != -1) {
        snprintf(text, sizeof text, "%04d", partition);
        r.site += text;
    }
    snprintf(text, sizeof text, "/zusd%X", number);
    r.mount = std::string(ZU_DzusPathInfo[1] ? ZU_DzusPathInfo[1] : "/opt/QZKPrlib/etc") + text;
    struct stat st {};
    if (::stat(real(r.mount).c_str(), &st) != 0) {
        if (::mkdir(real(r.mount).c_str(), 0755) != 0 && errno != EEXIST) {
            failAt(0x400202, static_cast<uint32_t>(errno), 0);
            debug_print("error:mkdir(%d) E%06x\n", errno, ZU_ErrorLocation);
            return -27;
        }
        ::chmod(real(r.mount).c_str(), 0755);
    }
    r.apply = http && http->http_dir ? http->http_dir : "";
    r.library = ZU_DzusPathInfo[0] ? ZU_DzusPathInfo[0] : "";
    r.work = http && http->http_work_dir ? http->http_work_dir : "";
    r.local = {r.site.c_str(), r.apply.c_str(), nullptr, 0, r.library.c_str(), r.mount.c_str(), r.work.c_str()};
    if (http) {
        if (http->http_svr)
            memcpy(r.logon.server, http->http_svr, strnlen(http->http_svr, sizeof r.logon.server));
        r.logon.port = http->http_port;
        r.logon.timer = http->http_timeout;
        r.logon.retry = http->http_retry;
        r.logon.retry_time = http->http_retry_term;
        if (http->http_pxy && http->http_pxy[0]) {
            r.url = "http://" + std::string(http->http_pxy) + ":" + std::to_string(http->http_pxy_port);
            r.proxy = {r.url.c_str(), http->http_uid, http->http_passwd};
            r.hasProxy = true;
        }
    }
    r.logon.type = 1;
    return 0;
}

void makeSequence(DzusRequest& r, uint8_t kind, const char* timeText)
{
    memset(r.sequence, 0, sizeof r.sequence);
    r.sequence[1] = 2;
    memcpy(r.sequence + 8, r.site.c_str(), strnlen(r.site.c_str(), 55));
    if (timeText)
        memcpy(r.sequence + 64, timeText, strnlen(timeText, 19));
    r.sequence[83] = kind;
    r.local.sequence = r.sequence;
    r.local.sequence_size = kSequenceSize;
}

void logTransfer(zu_comm_log* log, int phase, zu_clock_stamp* clock, const std::string& path)
{
    if (log)
        ZU_SetLogInfo(phase, log, path.c_str(), clock);
}

bool loggedAsSent(int code) { return code == 0 || code == 1 || code == 6 || (code >= 257 && code <= 510 && code != 304); }

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t comma = line.find(',', at);
        out.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            return out;
        at = comma + 1;
    }
}

// The lines of a file the component wrote (line ends removed); false when
// it cannot be read.
bool readLines(const char* path, std::vector<std::string>& lines)
{
    std::string all;
    if (!path || !readWhole(path, all))
        return false;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string l = all.substr(at, end - at);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
        at = end + 1;
    }
    return true;
}

} // namespace

namespace sp::remote::zu {

// The firmware list: the lines naming the site and a volume that begins
// with `volume`, with a name and a version and a last field other than
// "NOTHING". Returns the number of matching lines (their names into
// `names` when given), or -28 when the file cannot be read.
int ZU_ReadDzusFile(const char* path, const char* site, const char* volume, std::vector<std::string>* names)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines))
        return -28;
    int count = 0;
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        if (f.size() < 5 || (site && f[0] != site) || (volume && f[1].rfind(volume, 0) != 0) || f[2].empty() ||
            f[3].empty() || f.back() == "NOTHING")
            continue;
        ++count;
        if (names)
            names->push_back(f[2]);
    }
    return count;
}

// The generation file: {volume, generation} of the lines for the site and
// volume. The number of generations, or -28.
int ZU_ReadDzusGenFile(const char* path, const char* site, const char* volume,
                       std::vector<std::pair<std::string, std::string>>* generations)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines)) {
        failAt(0x530102, static_cast<uint32_t>(errno), 0);
        return -28;
    }
    int count = 0;
    for (const std::string& l : lines) {
        const std::vector<std::string> f = fields(l);
        if (f.size() < 3 || (site && f[0] != site) || (volume && f[1] != volume))
            continue;
        ++count;
        if (generations)
            generations->emplace_back(f[1], f[2]);
    }
    return count;
}

} // namespace sp::remote::zu

extern "C" {

int VrDzus(void*, void*, void*, const char*) { return ZU_DZUS_ABSENT; }
int VrDwlDzus(void*, void*, void*, const char*) { return ZU_DZUS_ABSENT; }
int DwlDzus(void*, void*, void*, void*) { return ZU_DZUS_ABSENT; }
int GetDefineDzus(void*, const char*) { return ZU_DZUS_ABSENT; }
int SetGenDzus(void*, void*) { return ZU_DZUS_ABSENT; }
int HttpSendFile(uint32_t, uint32_t, uint32_t, uint32_t) { return ZU_DZUS_ABSENT; }

int ZU_DzusErrorCode(int code)
{
    if (code >= 257 && code <= 510 && code != 304)
        return -52;
    switch (code) {
    case 1: case 6: return -20;
    case 5: case 50: return -14;
    case 10: return -19;
    case 31: case 51: return -16;
    case 32: case 34: return -27;
    case 40: case 56: return -2;
    case 41: case 42: case 52: return -54;
    case 43: return -7;
    case 44: return -12;
    case 45: case 46: return -13;
    case 49: return -55;
    case 53: case 304: return -57;
    case 54: return -52;
    case 62: return -58;
    default: return -56;
    }
}

namespace {

int deleteGenerations(DzusRequest& r, const char* volume, int32_t* code)
{
    const std::string csv = httpFile("ZUD", ".CSV");
    if (csv.empty()) {
        failAt(0x520205, static_cast<uint32_t>(errno), 0);
        debug_print("error:mktemp(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -28;
    }
    const int c = GetDefineDzus(&r.local, csv.c_str());
    *code = c;
    int rc = 0;
    if (c != 0 && c != 6) {
        failAt(0x520311, static_cast<uint32_t>(c), 0);
        debug_print("error:GetDefineDzus(%d)-%.64s E%06x\n", c, r.site.c_str(), ZU_ErrorLocation);
        rc = ZU_DzusErrorCode(c);
    } else if (c == 0) {
        std::vector<std::pair<std::string, std::string>> gens;
        const int n = ZU_ReadDzusGenFile(csv.c_str(), r.site.c_str(), volume, &gens);
        if (n < 0)
            rc = n;
        for (size_t i = 0; rc == 0 && i < gens.size(); ++i) {
            const char* rec[3] = {gens[i].first.c_str(), gens[i].second.c_str(), ""};
            const int g = SetGenDzus(&r.local, rec);
            if (g != 0) {
                *code = g;
                failAt(0x520411, static_cast<uint32_t>(g), 0);
                debug_print("error:SetGenDzus(%d)-%.64s,%.64s,%.64s E%06x\n", g, r.site.c_str(), rec[0], rec[1],
                            ZU_ErrorLocation);
                rc = ZU_DzusErrorCode(g);
            }
        }
    }
    removeFile(csv);
    return rc;
}

int firmList(int mode, DzusRequest& r, int* size, void* list, int32_t* code, zu_comm_log* log)
{
    *code = 0;
    const std::string lst = httpFile("ZUD", ".LST");
    if (lst.empty()) {
        failAt(0x350205, static_cast<uint32_t>(errno), 0);
        debug_print("error:mktemp(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -28;
    }
    const std::string volume = r.site.substr(r.site.size() > 2 ? 2 : r.site.size(), 12);
    int rc = deleteGenerations(r, volume.c_str(), code);
    if (rc != 0) {
        debug_print("error:ZU_DeleteDzusGen %d\n", rc);
        removeFile(lst);
        return rc;
    }
    zu_clock_stamp clock {};
    logTransfer(log, 0, &clock, lst);
    int c = mode == 1 ? VrDwlDzus(&r.local, &r.logon, r.hasProxy ? &r.proxy : nullptr, lst.c_str())
                      : VrDzus(&r.local, &r.logon, r.hasProxy ? &r.proxy : nullptr, lst.c_str());
    logTransfer(log, 1, &clock, lst);
    if (log) {
        log->result = (c == 0 || c == 1 || c == 256) ? 0 : -1;
        ZU_CommLogPrint(log->settings ? log->settings : &ZU_EtcInfo, log);
    }
    *code = c == 256 ? 1 : c;
    if (c == 0) {
        const int n = ZU_ReadDzusFile(lst.c_str(), r.site.c_str(), volume.c_str(), nullptr);
        rc = n < 0 ? n : 0;
        if (size && rc == 0 && !list)
            *size = n;
    } else if (c == 1 || c == 256) {
        if (size)
            *size = 0;
        rc = -20;
    } else if (c == 257) {
        rc = -21;
    } else if (c == 258) {
        rc = -18;
    } else {
        failAt(mode == 1 ? 0x350411 : 0x350311, static_cast<uint32_t>(c), 0);
        debug_print("error:VrDzus(%d) E%06x\n", c, ZU_ErrorLocation);
        rc = ZU_DzusErrorCode(c);
    }
    removeFile(lst);
    return rc;
}

int firmWare(const char* devid, void* Data, DzusRequest& r, int32_t* code, zu_comm_log* log)
{
    void* const* d = static_cast<void* const*>(Data);
    const std::string volumeOfDevice = devid && strlen(devid) > 2 ? std::string(devid + 2, strnlen(devid + 2, 12)) : "";
    DzusName name {volumeOfDevice.c_str(), static_cast<const char*>(d[1]),
                   static_cast<const char*>(d[2])};
    debug_print("RsgName:%s, VlName:%s, gen:%s\n", name.volume_of_device, name.volume ? name.volume : "",
                name.generation ? name.generation : "");
    zu_clock_stamp clock {};
    logTransfer(log, 0, &clock, r.apply);
    const int c = DwlDzus(&r.local, &r.logon, r.hasProxy ? &r.proxy : nullptr, &name);
    logTransfer(log, 1, &clock, r.apply);
    if (log) {
        log->result = loggedAsSent(c) ? 0 : -1;
        ZU_CommLogPrint(log->settings ? log->settings : &ZU_EtcInfo, log);
    }
    *code = c;
    if (c == 0)
        return 0;
    failAt(0x360211, static_cast<uint32_t>(c), 0);
    debug_print("error:DwlDzus(%d) E%06x\n", c, ZU_ErrorLocation);
    return ZU_DzusErrorCode(c);
}

void setStatus(zu_extinfo2* ext, int32_t state, int32_t code)
{
    if (ext && ext->para[2]) {
        auto* pair = static_cast<int32_t*>(ext->para[2]);
        pair[0] = state;
        pair[1] = code;
    }
}

} // namespace

int ZU_CommEventHttp(uint32_t DataID, const zu_env_site2* Site, const zu_env_http* Http, const zu_env_sw* Sw,
                     int32_t Model, const zu_siteinfo* SiteInfo, const char* TimeText, zu_comm_log* LogRecord,
                     const zu_env_extend* Partition, zu_extinfo2* Ext2)
{
    (void)Sw, (void)Model;
    const std::string path = httpFile("ZUF", ".ZUS");
    if (path.empty()) {
        failAt(0x410205, static_cast<uint32_t>(errno), 0);
        debug_print("error:mktemp(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -28;
    }
    const char* devid = SiteInfo && SiteInfo->dev_id && SiteInfo->dev_id[0]
                            ? SiteInfo->dev_id
                            : (Site ? Site->machine_id : ZU_SiteInfo.machine_id);
    DzusRequest r;
    int rc = makeHttpData(devid, Http, r, Partition ? Partition->partition_no : -1);
    if (rc != 0) {
        debug_print("error:ZU_MakeHttpDzusData %d\n", rc);
        removeFile(path);
        return rc;
    }
    const zu_dataid_row* row = ZU_GetDataIDRow(DataID);
    const uint32_t k = row && row->http_code != ZU_DATAID_NOHTTP ? row->http_code : 0;
    makeSequence(r, static_cast<uint8_t>(k), TimeText);
    zu_clock_stamp clock {};
    logTransfer(LogRecord, 0, &clock, path);
    const int answer = VrDzus(&r.local, &r.logon, r.hasProxy ? &r.proxy : nullptr, path.c_str());
    logTransfer(LogRecord, 1, &clock, path);
    if (LogRecord) {
        LogRecord->result = loggedAsSent(answer) ? 0 : -1;
        ZU_CommLogPrint(LogRecord->settings ? LogRecord->settings : &ZU_EtcInfo, LogRecord);
    }
    debug_print("info:ret VrDzus(%d) in ZU_CommEventHttp\n", answer);
    failAt(0x410311, static_cast<uint32_t>(answer), 0);
    setStatus(Ext2, 2, answer);
    if (k >= 1 && k <= 5 && answer == static_cast<int>(384 + k)) {
        setStatus(Ext2, 0, answer);
        rc = 0;
    } else if ((answer >= 385 && answer <= 389) || answer == 257 || answer == 258 || answer == 0 || answer == 1 ||
               answer == 6) {
        rc = -52;
    } else {
        rc = ZU_DzusErrorCode(answer);
    }
    removeFile(path);
    return rc;
}

int ZU_CheckDownloadFirm(const char* DevID, const zu_env_http* Http, const zu_env_sw* Sw, int32_t Model, void* Data,
                         int32_t* State, zu_comm_log* LogRecord, const zu_env_extend* Partition)
{
    (void)Sw, (void)Model;
    int32_t code = 0;
    DzusRequest r;
    int rc = makeHttpData(DevID, Http, r, Partition ? Partition->partition_no : -1);
    if (rc != 0) {
        debug_print("error:ZU_MakeHttpDzusData %d\n", rc);
        return rc;
    }
    char last[24] = {};
    ZU_AccessMachineInfo(2, DevID, last, Partition ? Partition->partition_no : -1);
    makeSequence(r, 0, last);
    debug_print("CheckDownloadFirm - ZU_GetFirmListOrAll\n");
    int size = 0;
    rc = firmList(0, r, &size, nullptr, &code, LogRecord);
    if (State)
        *State = code;
    if (rc == -20)
        return 0;
    if (rc != 0)
        return rc;
    if (size > 0 && Data) {
        auto* out = static_cast<uint32_t*>(Data);
        out[0] = 1, out[1] = 4, out[2] = 0;
        return 1;
    }
    return 0;
}

int ZU_CommDzus(uint32_t DataID, const zu_env_site2* Site, const zu_env_http* Http, uint32_t Opt, int Size,
                void* Data, const zu_siteinfo* SiteInfo, zu_extinfo2* Ext2)
{
    setStatus(Ext2, 0, 0);
    int rc;
    if (Ext2 && (rc = ZU_SetEnvExtend(Ext2, &ZU_ExtendEnvInfo)) != 0) {
        debug_print("error:ZU_SetEnvExtend %d\n", rc);
        return rc;
    }
    debug_print("start: ZU_CommDzus 0x%04x\n", DataID);
    if (DataID != 769 && DataID != 770) {
        failAt(0x3402FF, 0, 0);
        debug_print("error:ZU_CommDzus - Invalid DataID\n");
        return -19;
    }
    void* const* d = static_cast<void* const*>(Data);
    if (DataID == 769 && (!d || !d[1]))
        return -19;
    const char* devid = SiteInfo && SiteInfo->dev_id && SiteInfo->dev_id[0]
                            ? SiteInfo->dev_id
                            : (Site ? Site->machine_id : ZU_SiteInfo.machine_id);
    const int partition = ZU_ExtendEnvInfo.partition_no;
    DzusRequest r;
    if ((rc = makeHttpData(devid, Http, r, partition)) != 0) {
        debug_print("error:ZU_MakeHttpDzusData %d\n", rc);
        return rc;
    }
    if (Opt & 0x20)
        r.logon.type = 2;
    zu_comm_log log {};
    log.kind = (static_cast<uint32_t>(ZU_OpeInfo.model) & 0xFFFF) | 0x20000;
    int32_t code = 0;
    if (DataID == 770) {
        const zu_dataid_row* row = ZU_GetDataIDRow(DataID);
        char last[24] = {};
        if ((rc = ZU_AccessMachineInfo(2, devid, last, partition)) != 0) {
            debug_print("error:ZU_AccessMachineInfo %d\n", rc);
            return rc;
        }
        makeSequence(r, static_cast<uint8_t>(row && row->http_code != ZU_DATAID_NOHTTP ? row->http_code : 0), last);
        log.name = "FIRMWARE-LIST";
        int size = Size;
        rc = firmList(0, r, &size, nullptr, &code, &log);
        if (rc == 0 || rc == -20) {
            rc = size;
        } else if (rc != -18 && rc != -21) {
            debug_print("error:ZU_GetFileList %d\n", rc);
            setStatus(Ext2, 2, code);
        }
    } else {
        rc = ZU_CommEvent(26, 0, nullptr, SiteInfo, nullptr, Ext2);
        if (rc != 0) {
            debug_print("error:ZU_CommEvent(ZU_STRCVFW) %d\n", rc);
            return rc;
        }
        log.name = "FIRMWARE-DWLD";
        rc = firmWare(devid, Data, r, &code, &log);
        if (rc != 0) {
            debug_print("error:ZU_GetFirmWare %d\n", rc);
            setStatus(Ext2, 2, code);
        }
    }
    if (code != 0) {
        const uint32_t location = ZU_ErrorLocation, error = ZU_ErrorCode;
        int erc;
        if (code == 1 || code == 6) {
            erc = ZU_CommEvent(27, 0, nullptr, SiteInfo, nullptr, Ext2);
        } else {
            setStatus(Ext2, 2, code);
            if (rc == -18)
                return -18;
            zu_errfile failed {code, nullptr};
            zu_extinfo2 local {};
            local.num = 6;
            erc = ZU_CommEvent(16, 0, &failed, SiteInfo, nullptr, &local);
        }
        ZU_ErrorLocation = location;
        ZU_ErrorCode = error;
        if (erc != 0) {
            debug_print("error:ZU_CommEvent\n");
            return erc;
        }
    }
    return rc;
}

} // extern "C"
