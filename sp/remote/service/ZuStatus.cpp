// Status blocks of the settings file; see ZuStatus.h.

#include "ZuStatus.h"

#include "ZuInternal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace sp::remote::zu {

ssize_t readFull(int fd, uint8_t* p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

int32_t partialMode(const char* partSet, const char* partialType, const char* mailPartial, int32_t encryptType)
{
    int32_t mode = partialType ? static_cast<int32_t>(strtol(partialType, nullptr, 10) + 1) : 2;
    if (partSet && strtol(partSet, nullptr, 10) == 0)
        mode = 0;
    if (!partSet && !partialType)
        mode = !mailPartial ? 2 : (strtol(mailPartial, nullptr, 10) == 0 ? 0 : 1);
    if (mode == 1 && encryptType == 1)
        mode = 2;
    return mode;
}

} // namespace sp::remote::zu

namespace {

using Values = std::map<std::string, std::string>;

const char* const kMonitorKeys[] = {"LogMonLvl", "LogThresholdErr", "LogThresholdWarn",
                                    "DiskMonLvl", "DiskThresholdErr", "DiskThresholdWarn"};

// The settings file in the given directory, DataDir, or the default.
int settingsFile(const char* directory, std::string& path, uint32_t location, const char* line)
{
    int rc = settingsFilePath(directory, "zidurar.dft", path);
    if (rc != 0) {
        ZU_ErrorLocation = location;
        debug_print(line, rc, ZU_ErrorLocation);
    }
    return rc;
}

// Reads keys of a category under the settings-file lock. 0, 5 (no such
// category), or a failure (logged with the given line).
int readKeys(const char* category, const std::string& path, const std::vector<std::string>& keys, Values& out,
             const char* lockLine, const char* readLine)
{
    int lock = -1;
    int rc = ZU_LockFile(path.c_str(), &lock);
    if (rc != 0) {
        debug_print(lockLine, rc);
        return rc;
    }
    std::vector<zu_def_key> table;
    for (const auto& k : keys)
        table.push_back({k.c_str(), nullptr});
    char* buffer = nullptr;
    rc = ZU_ReadDefaultFile(category, path.c_str(), 0, table.data(), static_cast<int>(table.size()), &buffer);
    ZU_UnlockFile(&lock);
    if (rc == 0) {
        for (const auto& t : table) {
            if (t.value)
                out[t.key] = t.value;
        }
    }
    free(buffer);
    if (rc != 0 && rc != 5)
        debug_print(readLine, rc, path.c_str());
    return rc;
}

bool has(const Values& v, const char* key)
{
    return v.count(key) != 0;
}

int32_t number(const Values& v, const char* key, int32_t dflt)
{
    auto it = v.find(key);
    return it == v.end() ? dflt : static_cast<int32_t>(strtol(it->second.c_str(), nullptr, 10));
}

bool inRange(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

// Copies a path value into a caller's buffer of ZU_STATUS_PATH_MAX bytes;
// false (nothing copied past the buffer) when it does not fit.
bool copyPath(char* out, const Values& v, const char* key)
{
    auto it = v.find(key);
    const std::string value = it == v.end() ? std::string() : it->second;
    if (value.size() >= ZU_STATUS_PATH_MAX) {
        out[0] = '\0';
        debug_print("error:%s longer than %d characters\n", key, ZU_STATUS_PATH_MAX - 1);
        return false;
    }
    memcpy(out, value.c_str(), value.size() + 1);
    return true;
}

int writePairs(const char* category, const std::string& path, const std::vector<std::pair<std::string, std::string>>& kv)
{
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    const std::string backup = dir + "zidurar.bak";
    int lock = -1;
    int rc = ZU_LockFile(path.c_str(), &lock);
    if (rc != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return rc;
    }
    struct Unlock {
        int* fd;
        ~Unlock() { ZU_UnlockFile(fd); }
    } unlock{&lock};
    ::unlink(real(backup).c_str());
    ZU_RenameFile(0, path.c_str(), backup.c_str());
    uint32_t old = 0;
    rc = ZU_GetChecksumFromTextFile(path.c_str(), &old);
    if (rc != 0 && rc != 5)
        return rc;
    if (rc == 0 && (rc = ZU_DeleteChecksum(path.c_str(), 256)) != 0)
        return rc;
    std::vector<zu_def_key> pairs;
    for (const auto& p : kv)
        pairs.push_back({p.first.c_str(), const_cast<char*>(p.second.c_str())});
    rc = ZU_WriteDefaultFile2(category, path.c_str(), 0, pairs.data(), static_cast<int>(pairs.size()));
    if (rc != 0) {
        debug_print("error:ZU_WriteDefaultFile %d\n", rc);
        return rc;
    }
    return ZU_WriteChecksum(path.c_str(), 256, 0);
}

std::string text(int32_t v)
{
    return std::to_string(v);
}

} // namespace

extern "C" {

int ZU_CheckFirmScheSub(const zu_firmsche* r)
{
    uint32_t location = 0;
    int32_t code = 0;
    if (!inRange(r->hours, 0, 23)) {
        location = 0x5C02FF;
        code = r->hours;
    } else if (!inRange(r->minutes, 0, 59)) {
        location = 0x5C03FF;
        code = r->minutes;
    } else if (r->interval != 1 && r->interval != 2) {
        location = 0x5C04FF;
        code = r->interval;
    } else if (r->interval == 1 ? !inRange(r->day, 0, 6) : !inRange(r->day, 1, 31)) {
        location = 0x5C05FF;
        code = r->day;
    } else {
        return 0;
    }
    ZU_ErrorLocation = location;
    ZU_ErrorCode = static_cast<uint32_t>(code);
    debug_print("warning(%08X):parameter in firmschedule %d\n", location, code);
    return -19;
}

int ZU_CheckFirmSche(const zu_firmsche* r)
{
    ZU_ErrorLocation = 0x5C01FF;
    ZU_ErrorCode = 0;
    if (!r)
        return -19;
    if (r->mode == -1 || r->mode == 0)
        return 0;
    if (r->mode == 1) {
        if (r->hours == -1) {
            ZU_ErrorLocation = 0x5C02FF;
            ZU_ErrorCode = static_cast<uint32_t>(r->hours);
        } else if (ZU_CheckFirmScheSub(r) == 0) {
            return 0;
        }
    } else {
        ZU_ErrorLocation = 0x5C06FF;
        ZU_ErrorCode = static_cast<uint32_t>(r->mode);
    }
    debug_print("error(%08X):parameter error in firmschedule %d\n", ZU_ErrorLocation, static_cast<int>(ZU_ErrorCode));
    return -19;
}

int ZU_CheckErrloginfo(zu_errloginfo* r)
{
    int rc = 0;
    auto fix = [&rc](int32_t& v, int32_t lo, int32_t hi, int32_t dflt) {
        if (!inRange(v, lo, hi)) {
            v = dflt;
            rc = -19;
        }
    };
    fix(r->ErrLogSize, 1, 2048, 1024);
    fix(r->ErrLogMode, 0, 1, 0);
    fix(r->InfraChkInt, 1, 168, 24);
    return rc;
}

int ZU_CheckPPwarranty(zu_ppwarranty* r)
{
    int rc = 0;
    auto fix = [&rc](int32_t& v, int32_t lo, int32_t hi, int32_t dflt) {
        if (!inRange(v, lo, hi)) {
            v = dflt;
            rc = -19;
        }
    };
    if (r->PPWSaveDirMax != 0)
        fix(r->PPWSaveDirMax, 2048, 40960, 10240);
    fix(r->PPWShortIntvl, 1, 60, 5);
    fix(r->PPWShortPeriod, 10, 720, 120);
    fix(r->PPWLongIntvl, 1, 120, 15);
    fix(r->PPWLongPeriod, 30, 4320, 1440);
    fix(r->PPWLongAmpWidth, 1, 60, 28);
    return rc;
}

int ZU_GetStatusZuslib(const char* category, int mode, void* record, const char* directory)
{
    debug_print("start:ZU_GetStatusZuslib %08X,%d,%08X,%08X\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(category)), mode,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(record)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(directory)));
    ZU_ErrorLocation = 0;
    if (!record) {
        ZU_ErrorLocation = 0x5A01FF;
        debug_print("error:2nd parameter(Data) %08X\n", 0u);
        return -19;
    }
    std::string path;
    int rc = settingsFile(directory, path, 0x5A0302, "error:ZU_GetDirectory = %d E%08X\n");
    if (rc != 0)
        return rc;
    const char* lockA = "error:Failure to lock dftfile.\n";
    const char* lockB = "error:ZU_LockFile %d. Failure to lock dftfile.\n";
    const char* readA = "error:ZU_ReadDefaultFile %d - %.64s\n";
    const char* readB = "error:ZU_ReadDefaultFile %d - %.128s\n";
    Values v;
    switch (mode) {
    case ZU_MODE_FIRMSCHEDULE: {
        struct stat st {};
        if (::stat(real(path).c_str(), &st) != 0) {
            debug_print("error:ZU_GetStatusZuslib() DEF File Not Found.\n");
            return -27;
        }
        auto* r = static_cast<zu_firmsche*>(record);
        *r = zu_firmsche{};
        rc = readKeys(category, path,
                      {"FirmSchedule", "FirmScheHours", "FirmScheMinutes", "FirmScheInterval", "FirmScheDay"}, v,
                      lockA, readA);
        if (rc != 0 && rc != 5)
            return rc;
        r->mode = number(v, "FirmSchedule", -1);
        r->hours = number(v, "FirmScheHours", -1);
        r->minutes = number(v, "FirmScheMinutes", 0);
        r->interval = number(v, "FirmScheInterval", 0);
        r->day = number(v, "FirmScheDay", 0);
        return 0;
    }
    case ZU_MODE_APINFO: {
        rc = readKeys("Common", path, {"APInfo"}, v, lockA, readA);
        if (rc != 0)
            return rc;
        auto* out = static_cast<char*>(record);
        memset(out, 0, ZU_MAX_AGENTLV);
        auto it = v.find("APInfo");
        if (it != v.end())
            strncpy(out, it->second.c_str(), ZU_MAX_AGENTLV - 1);
        return 0;
    }
    case ZU_MODE_EXTAGENT: {
        auto* r = static_cast<zu_extagentinfo*>(record);
        if (r->num < 1 || r->num > 6) {
            debug_print("error:Invalid pextagent->num = %d\n", r->num);
            return -19;
        }
        if (!r->table) {
            debug_print("error:Invalid pextagent->table = NULL\n");
            return -19;
        }
        std::vector<std::string> keys;
        for (int i = 0; i < r->num; ++i)
            keys.push_back(r->table[i].key ? r->table[i].key : "");
        rc = readKeys("Common", path, keys, v, lockA, readA);
        if (rc != 0)
            return rc;
        for (int i = 0; i < r->num; ++i) {
            zu_extitem& e = r->table[i];
            if (!e.value || e.item_attr <= 0)
                continue;
            memset(e.value, 0, static_cast<size_t>(e.item_attr));
            auto it = e.key ? v.find(e.key) : v.end();
            if (it != v.end())
                strncpy(e.value, it->second.c_str(), static_cast<size_t>(e.item_attr) - 1);
        }
        return 0;
    }
    case ZU_MODE_ERRLOGINFO: {
        auto* r = static_cast<zu_errloginfo*>(record);
        if (!r->filename) {
            debug_print("error:zu_errloginfo.filename is NULL.\n");
            return -19;
        }
        rc = readKeys("Common", path, {"ErrLogFile", "ErrLogSize", "ErrLogMode", "InfraChkInt"}, v, lockB, readB);
        if (rc != 0 && rc != 5)
            return rc;
        if (!copyPath(r->filename, v, "ErrLogFile"))
            return -19;
        r->ErrLogSize = number(v, "ErrLogSize", 1024);
        r->ErrLogMode = number(v, "ErrLogMode", 0);
        r->InfraChkInt = number(v, "InfraChkInt", 24);
        int re = ZU_CheckErrloginfo(r);
        if (re != 0)
            debug_print("warning:ZU_CheckErrloginfo re = %d\n", re);
        return 0;
    }
    case ZU_MODE_MAILFORMAT: {
        rc = readKeys("Common", path, {"PartSet", "PartialType", "EventDivision", "MailPartial", "EncryptType"}, v,
                      lockB, readB);
        if (rc != 0)
            return rc;
        auto* r = static_cast<zu_mailformat*>(record);
        auto value = [&v](const char* k) { return has(v, k) ? v.at(k).c_str() : nullptr; };
        r->crypttype = number(v, "EncryptType", 1);
        r->EventDivision = number(v, "EventDivision", 512);
        r->parttype = partialMode(value("PartSet"), value("PartialType"), value("MailPartial"), r->crypttype);
        return 0;
    }
    case ZU_MODE_PPWARRANTY: {
        auto* r = static_cast<zu_ppwarranty*>(record);
        if (!r->savedir) {
            debug_print("error:zu_ppwarranty.savedir is NULL.\n");
            return -19;
        }
        rc = readKeys("Common", path,
                      {"PPWSaveDir", "PPWSaveDirMax", "PPWShortIntvl", "PPWShortPeriod", "PPWLongIntvl",
                       "PPWLongPeriod", "PPWLongAmpWidth"},
                      v, lockB, readB);
        if (rc != 0 && rc != 5)
            return rc;
        if (!copyPath(r->savedir, v, "PPWSaveDir"))
            return -19;
        r->PPWSaveDirMax = number(v, "PPWSaveDirMax", 10240);
        r->PPWShortIntvl = number(v, "PPWShortIntvl", 5);
        r->PPWShortPeriod = number(v, "PPWShortPeriod", 120);
        r->PPWLongIntvl = number(v, "PPWLongIntvl", 15);
        r->PPWLongPeriod = number(v, "PPWLongPeriod", 1440);
        r->PPWLongAmpWidth = number(v, "PPWLongAmpWidth", 28);
        int re = ZU_CheckPPwarranty(r);
        if (re != 0)
            debug_print("warning:ZU_CheckPPwarranty re = %d\n", re);
        return 0;
    }
    case ZU_MODE_SSLINFO: {
        rc = readKeys("Common", path, {"SMTPoverSSLMode"}, v, lockB, readB);
        if (rc != 0 && rc != 5)
            return rc;
        const int32_t m = number(v, "SMTPoverSSLMode", 0);
        *static_cast<int32_t*>(record) = inRange(m, 0, 2) ? m : 0;
        return 0;
    }
    case ZU_MODE_IPV6INFO: {
        rc = readKeys("Common", path, {"IPPriority", "IPConnectTarget", "IPv4mapped"}, v, lockB, readB);
        if (rc != 0 && rc != 5)
            return rc;
        auto* r = static_cast<zu_ipinfo*>(record);
        const int32_t pri = number(v, "IPPriority", 1), target = number(v, "IPConnectTarget", 1),
                      mapped = number(v, "IPv4mapped", 0);
        r->IPPriority = inRange(pri, 0, 2) ? pri : 1;
        r->IPConnectTarget = inRange(target, 0, 1) ? target : 1;
        r->IPv4mapped = inRange(mapped, 0, 1) ? mapped : 0;
        return 0;
    }
    default:
        return -19;
    }
}

int ZU_SetStatusZuslib(const char* category, int mode, const void* record, const char* directory)
{
    debug_print("start:ZU_SetStatusZuslib %08X,%d,%08X,%08X\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(category)), mode,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(record)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(directory)));
    ZU_ErrorLocation = 0;
    std::string path;
    int rc = settingsFile(directory, path, 0x5B0402, "error:ZU_GetDirectory = %d %08X\n");
    if (rc != 0)
        return rc;
    std::vector<std::pair<std::string, std::string>> kv;
    const char* writeCategory = "Common";
    switch (mode) {
    case ZU_MODE_FIRMSCHEDULE: {
        writeCategory = category;
        const auto* r = static_cast<const zu_firmsche*>(record);
        if (!r) {
            for (const char* k : {"FirmSchedule", "FirmScheHours", "FirmScheMinutes", "FirmScheInterval", "FirmScheDay"})
                kv.push_back({k, ""});
            break;
        }
        if (ZU_CheckFirmSche(r) != 0) {
            debug_print("error:ZU_SetStatusZuslib() parameter(Data)\n");
            return -19;
        }
        if (r->mode == -1) {
            debug_print("error:ZU_SetStatusZuslib() FirmSche->mode=%d\n", r->mode);
            return -19;
        }
        kv.push_back({"FirmSchedule", text(r->mode)});
        if (r->mode == 1) {
            kv.push_back({"FirmScheHours", text(r->hours)});
            kv.push_back({"FirmScheMinutes", text(r->minutes)});
            kv.push_back({"FirmScheInterval", text(r->interval)});
            kv.push_back({"FirmScheDay", text(r->day)});
        }
        break;
    }
    case ZU_MODE_APINFO: {
        const auto* t = static_cast<const char*>(record);
        if (!t) {
            debug_print("error:ZU_SetStatusZuslib() parameter(Data)\n");
            return -19;
        }
        if (strlen(t) >= ZU_MAX_AGENTLV) {
            debug_print("error:ZU_SetStatusZuslib() Data >= ZU_MAX_AGENTLV\n");
            return -19;
        }
        kv.push_back({"APInfo", t});
        break;
    }
    case ZU_MODE_EXTAGENT: {
        const auto* r = static_cast<const zu_extagentinfo*>(record);
        if (!r) {
            debug_print("error:ZU_SetStatusZuslib() parameter(Data)\n");
            return -19;
        }
        if (r->num < 1 || r->num > 6 || !r->table) {
            debug_print("error:ZU_SetStatusZuslib() extagent num error\n");
            return -19;
        }
        for (int i = 0; i < r->num; ++i) {
            const zu_extitem& e = r->table[i];
            bool known = false;
            for (const char* k : kMonitorKeys)
                known = known || (e.key && strcmp(e.key, k) == 0);
            if (!known)
                return -19;
            kv.push_back({e.key, e.value ? e.value : ""});
        }
        break;
    }
    case ZU_MODE_ERRLOGINFO: {
        const auto* r = static_cast<const zu_errloginfo*>(record);
        if (!r) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_ERRLOGINFO) Data is NULL\n");
            return -19;
        }
        zu_errloginfo copy = *r;
        int re = ZU_CheckErrloginfo(&copy);
        if (re != 0) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_ERRLOGINFO) PrmError ret = %d\n", re);
            return -19;
        }
        const char* name = r->filename ? r->filename : "";
        if (strnlen(name, ZU_STATUS_PATH_MAX) >= ZU_STATUS_PATH_MAX)
            return -19;
        kv = {{"ErrLogFile", name}, {"ErrLogSize", text(r->ErrLogSize)}, {"ErrLogMode", text(r->ErrLogMode)},
              {"InfraChkInt", text(r->InfraChkInt)}};
        break;
    }
    case ZU_MODE_MAILFORMAT: {
        const auto* r = static_cast<const zu_mailformat*>(record);
        if (!r) {
            debug_print("error:ZU_SetStatusZuslib() parameter(Data==NULL)\n");
            return -19;
        }
        const char* partSet;
        const char* partialType;
        switch (r->parttype) {
        case 0: partSet = "0"; partialType = "1"; break;
        case 1: partSet = "1"; partialType = "0"; break;
        case 2: partSet = "1"; partialType = "1"; break;
        default:
            ZU_ErrorLocation = 0x5B05FF;
            debug_print("error:pmailform->parttype=%d  E%08X\n", r->parttype, ZU_ErrorLocation);
            return -19;
        }
        if (r->crypttype != 0 && r->crypttype != 1) {
            ZU_ErrorLocation = 0x5B06FF;
            debug_print("error:pmailform->crypttype=%d  E%08X\n", r->crypttype, ZU_ErrorLocation);
            return -19;
        }
        if (r->parttype == 1 && r->crypttype == 1) {
            ZU_ErrorLocation = 0x5B07FF;
            debug_print("error:PartType(%d) CryptType(%d) E%08X\n", r->parttype, r->crypttype, ZU_ErrorLocation);
            return -19;
        }
        const int32_t division = r->EventDivision < 64 ? 64 : r->EventDivision > 512 ? 512 : r->EventDivision;
        kv = {{"PartSet", partSet}, {"PartialType", partialType}, {"EventDivision", text(division)},
              {"EncryptType", text(r->crypttype)}};
        break;
    }
    case ZU_MODE_PPWARRANTY: {
        const auto* r = static_cast<const zu_ppwarranty*>(record);
        if (!r) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_PPWARRANTY) Data is NULL\n");
            return -19;
        }
        zu_ppwarranty copy = *r;
        int re = ZU_CheckPPwarranty(&copy);
        if (re != 0) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_PPWARRANTY) PrmError ret = %d\n", re);
            return -19;
        }
        const char* dir = r->savedir ? r->savedir : "";
        if (strnlen(dir, ZU_STATUS_PATH_MAX) >= ZU_STATUS_PATH_MAX)
            return -19;
        kv = {{"PPWSaveDir", dir},
              {"PPWSaveDirMax", text(r->PPWSaveDirMax)},
              {"PPWShortIntvl", text(r->PPWShortIntvl)},
              {"PPWShortPeriod", text(r->PPWShortPeriod)},
              {"PPWLongIntvl", text(r->PPWLongIntvl)},
              {"PPWLongPeriod", text(r->PPWLongPeriod)},
              {"PPWLongAmpWidth", text(r->PPWLongAmpWidth)}};
        break;
    }
    case ZU_MODE_SSLINFO: {
        const auto* w = static_cast<const int32_t*>(record);
        if (!w) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_SSLINFO) Data is NULL\n");
            return -19;
        }
        if (!inRange(*w, 0, 2)) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_SSLINFO) Data(%d) is Invalid\n", *w);
            return -19;
        }
        kv = {{"SMTPoverSSLMode", text(*w)}};
        break;
    }
    case ZU_MODE_IPV6INFO: {
        const auto* r = static_cast<const zu_ipinfo*>(record);
        if (!r) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_IPV6INFO) Data is NULL\n");
            return -19;
        }
        if (!inRange(r->IPPriority, 0, 2) || !inRange(r->IPConnectTarget, 0, 1) || !inRange(r->IPv4mapped, 0, 1)) {
            debug_print("error:ZU_SetStatusZuslib(ZU_MODE_IPV6INFO) PrmError(%d,%d,%d)\n", r->IPPriority,
                        r->IPConnectTarget, r->IPv4mapped);
            return -19;
        }
        kv = {{"IPPriority", text(r->IPPriority)},
              {"IPConnectTarget", text(r->IPConnectTarget)},
              {"IPv4mapped", text(r->IPv4mapped)}};
        break;
    }
    default:
        ZU_ErrorLocation = 0x5B03FF;
        debug_print("error:1nd parameter(Mode) %08X\n", ZU_ErrorLocation);
        return -19;
    }
    return writePairs(writeCategory, path, kv);
}

} // extern "C"
