// Gateway log writers: the binary gateway log (16-byte record heads with an
// optional parameter text, read back through the message file) and the text
// event log that keeps the last 20 lines of each machine.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/RootPath.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugLogFormat.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;
namespace fs = std::filesystem;

namespace sp::remote::zug::logfmt {

const char* const kComponents[7] = {"SCHLIB", "SCHDMN", "ZUSGUI", "APIDMN", "APICHILD", "CHKDMN", "CMD"};

int levelIndex(char level)
{
    switch (level) {
    case 'E': return 0;
    case 'W': return 1;
    case 'I': return 2;
    default: return 15;
    }
}

int componentIndex(const char* name)
{
    for (int i = 0; name && i < 7; ++i)
        if (strcmp(name, kComponents[i]) == 0)
            return i;
    return 15;
}

uint8_t toBcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
int fromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

std::vector<uint8_t> encodeHead(const Time& t, bool hasText, char level, const char* component, int32_t pid,
                                uint16_t module, uint16_t message)
{
    std::vector<uint8_t> h(kRecordHeadSize, 0);
    const int parts[6] = {t.year % 100, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i)
        h[kOffTime + static_cast<size_t>(i)] = toBcd(parts[i]);
    h[kOffHasText] = hasText ? 1 : 0;
    h[kOffKind] = static_cast<uint8_t>(levelIndex(level) << 4 | componentIndex(component));
    const uint32_t p = static_cast<uint32_t>(pid);
    for (int i = 0; i < 4; ++i)
        h[kOffPid + static_cast<size_t>(i)] = static_cast<uint8_t>(p >> (24 - 8 * i));
    h[kOffModule] = static_cast<uint8_t>(module >> 8);
    h[kOffModule + 1] = static_cast<uint8_t>(module);
    h[kOffMessage] = static_cast<uint8_t>(message >> 8);
    h[kOffMessage + 1] = static_cast<uint8_t>(message);
    return h;
}

std::vector<uint8_t> encodeFileHead(int formatVersion, const char* magic)
{
    std::vector<uint8_t> h(kFileHeadSize, 0);
    h[0] = static_cast<uint8_t>(formatVersion);
    for (size_t i = 0; magic && i < 4 && magic[i]; ++i)
        h[1 + i] = static_cast<uint8_t>(magic[i]);
    return h;
}

namespace {

bool isBcd(uint8_t b)
{
    return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}

bool validHead(const uint8_t* h)
{
    for (size_t i = 0; i < 6; ++i)
        if (!isBcd(h[kOffTime + i]))
            return false;
    const int month = fromBcd(h[1]), day = fromBcd(h[2]);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && fromBcd(h[3]) <= 23 && fromBcd(h[4]) <= 59 &&
           fromBcd(h[5]) <= 60 && h[kOffHasText] <= 1;
}

} // namespace

bool decode(const std::string& image, int& formatVersion, std::string& magic, std::vector<Record>& records)
{
    records.clear();
    if (image.size() < kFileHeadSize)
        return image.empty();
    const auto* b = reinterpret_cast<const uint8_t*>(image.data());
    formatVersion = b[0];
    magic.assign(image.data() + 1, strnlen(image.data() + 1, 4));
    size_t pos = kFileHeadSize;
    while (pos < image.size()) {
        if (image.size() - pos < kRecordHeadSize)
            return false;
        const uint8_t* h = b + pos;
        // A head whose time is not six packed-BCD bytes of a date and time,
        // or whose text flag is neither 0 nor 1, is not a record: the image
        // is damaged there (or is no gateway log at all).
        if (!validHead(h))
            return false;
        Record r;
        r.time = {2000 + fromBcd(h[0]), fromBcd(h[1]), fromBcd(h[2]), fromBcd(h[3]), fromBcd(h[4]), fromBcd(h[5])};
        static const char levels[3] = {'E', 'W', 'I'};
        const int li = h[kOffKind] >> 4, ci = h[kOffKind] & 0x0F;
        r.level = li < 3 ? levels[li] : '?';
        r.component = ci < 7 ? kComponents[ci] : "?";
        r.pid = static_cast<int32_t>(uint32_t(h[8]) << 24 | uint32_t(h[9]) << 16 | uint32_t(h[10]) << 8 | h[11]);
        r.module = static_cast<uint16_t>(h[12] << 8 | h[13]);
        r.message = static_cast<uint16_t>(h[14] << 8 | h[15]);
        r.hasText = h[kOffHasText] == 1;
        pos += kRecordHeadSize;
        if (r.hasText) {
            const size_t nul = image.find('\0', pos);
            if (nul == std::string::npos)
                return false;
            r.text = image.substr(pos, nul - pos);
            pos = nul + 1;
        }
        records.push_back(std::move(r));
    }
    return true;
}

} // namespace sp::remote::zug::logfmt

namespace {

namespace lf = sp::remote::zug::logfmt;

const char* const kModuleDef = ZUG_DEFDIR "ZUG_Module.def";
const char* const kLogVersion = ZUG_DEFDIR "ZUG_LogVersion.txt";
constexpr int kEvtLinesPerMachine = 20;
constexpr size_t kEvtLineMax = 2047;

std::string removeCr(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '\r')
            out += c;
    return out;
}

// A file name of the log settings: not empty, no folder part.
bool plainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

// The message text of a key: 0 found, -203 not in the file, -1 unreadable.
int messageText(const char* key, std::string& text)
{
    char msg[1024];
    const int rc = GetDefFileData(ZUG_MSG_DEF, "ZumraMsg", key, sizeof msg, msg);
    if (rc == -203)
        return -203;
    if (rc != 0)
        return -1;
    text = msg;
    return 0;
}

// The level digit at the end of a message text; no digit counts as 0.
int messageLevel(const std::string& text)
{
    const char last = text.empty() ? '0' : text.back();
    return last >= '0' && last <= '9' ? last - '0' : 0;
}

uint16_t moduleNumber(const char* function)
{
    char v[24];
    if (!function || !*function || GetDefFileData(kModuleDef, "ModuleID", function, sizeof v, v) != 0)
        return 0;
    return static_cast<uint16_t>(atoi(v));
}

uint32_t schDef(int kind)
{
    uint32_t v = 0;
    return ZU_GetSchDefData(kind, &v) == 0 ? v : 0;
}

// Writes all of `data` at the end of the file at a system path (made 0600).
bool appendAll(const std::string& sysPath, const void* data, size_t size)
{
    Fd fd(::open(real(sysPath).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    return writeAll(fd.get(), data, size);
}

// The rotation check before each record. 0 or -1.
int rotate(const std::string& path, long long limit, const std::string& backupDir)
{
    const std::string rp = real(path);
    struct stat st {};
    if (::stat(rp.c_str(), &st) != 0)
        return ZUG_WriteLogHeader(path.c_str()) == 0 ? 0 : -1;
    if (st.st_size >= limit) {
        // gw.log -> gw1.log: one older generation, replaced by the rename.
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return -1;
        const std::string older = path.substr(0, dot) + "1" + path.substr(dot);
        if (::rename(rp.c_str(), real(older).c_str()) != 0)
            return -1;
        if (ZUG_WriteLogHeader(path.c_str()) != 0)
            return -1;
        // The backup directory of the gateway's log collection goes with
        // the older generation.
        std::error_code ec;
        const std::string backup = real(backupDir);
        if (fs::is_directory(fs::symlink_status(backup, ec))) {
            fs::remove_all(backup, ec);
            if (ec)
                return -1;
        }
    } else if (st.st_size == 0) {
        if (ZUG_WriteLogHeader(path.c_str()) != 0)
            return -1;
    }
    // The owner of the service files (a process without the right to
    // change it keeps its own).
    ZU_ChgFileOwner(path.c_str(), nullptr);
    return 0;
}

// Step 9 of a record of level E in the dual set-up: the gateway log and the
// service library's log are handed to the gateway. 0 or -1.
int syncErrorLogs(const std::string& gwPath)
{
    call_ZumraOrder(nullptr, gwPath.c_str(), 0x2001E);
    char dir[1024] = {0};
    std::string logDir;
    const int rc = ZU_GetDirectory(3, sizeof dir, dir);
    if (rc == 5)
        logDir = "/var/opt/QZKPrlib/log";
    else if (rc == 0)
        logDir = dir;
    else
        return 0;
    const std::string zuslog = joinPath(logDir, "zuslog.dft");
    struct stat st {};
    if (::stat(real(zuslog).c_str(), &st) != 0)
        return 0;
    Fd fd(::open(real(zuslog).c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || lockf(fd.get(), F_LOCK, 0) != 0)
        return -1;
    call_ZumraOrder(nullptr, zuslog.c_str(), 0x2001E);
    return 0;
}

std::string userName()
{
    struct passwd pw {}, *res = nullptr;
    char buf[1024];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) != 0 || !res)
        return "NoUser";
    return pw.pw_name;
}

// "(p1,p2,...)", with flag 1 the key of each non-zero number after ": ".
std::string replaceText(char** params, int flag)
{
    std::string out = "(";
    for (int i = 0; params[i]; ++i) {
        if (i)
            out += ",";
        out += params[i];
        const int number = atoi(params[i]);
        char key[64] = {0};
        if (flag == 1 && number != 0 && GetMsgKeyData(number, key) == 0 && key[0])
            out += std::string(": ") + key;
    }
    return out + ")";
}

// Does a line belong to the writing machine? With no identifier, the lines
// that carry none form the group.
bool sameMachine(const std::string& line, const std::string& mid)
{
    return mid.empty() ? line.find("(MID: ") == std::string::npos : line.find(mid) != std::string::npos;
}

} // namespace

extern "C" {

int ZUG_WriteLogHeader(const char* path)
{
    if (!path)
        return -200;
    char version[24], magic[64];
    if (GetDefFileData(kLogVersion, "Version", "format_version", sizeof version, version) != 0
        || GetDefFileData(kLogVersion, "Version", "magic", sizeof magic, magic) != 0)
        return -200;
    const std::vector<uint8_t> head = lf::encodeFileHead(atoi(version), magic);
    // Owner-only whatever WritePerm says: the log's records are the
    // gateway's own account of what it did.
    Fd fd(::open(real(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return -200;
    if (::write(fd.get(), head.data(), head.size()) != static_cast<ssize_t>(head.size()))
        return -200;
    return 0;
}

int ZUG_WriteLog(const ZugLogRecord* record, char** params)
{
    if (!record || !record->key)
        return -205;
    zu_def_key keys[4] = {{"Dir", nullptr}, {"LogFileName", nullptr}, {"LogSize", nullptr}, {"LogLevel", nullptr}};
    char* block = nullptr;
    const int rrc = ZU_ReadDefaultFile("LogParam", ZUG_LOGINFO_DEF, 0, keys, 4, &block);
    const bool complete = rrc == 0 && keys[0].value && keys[1].value && keys[2].value && keys[3].value;
    const std::string dir = complete ? keys[0].value : "", name = complete ? keys[1].value : "";
    // KiB; a value past what a file can hold means no limit (never an
    // overflow of the product).
    const long long kib = complete ? atoll(keys[2].value) : 0;
    const long long limit = kib > LLONG_MAX / 1024 ? LLONG_MAX : kib < LLONG_MIN / 1024 ? LLONG_MIN : kib * 1024;
    const int logLevel = complete ? atoi(keys[3].value) : 0;
    free(block);
    // The settings name a file in Dir; a name with a folder in it would put
    // the log elsewhere.
    if (!complete || !plainFileName(name))
        return -1;
    char dual[24];
    const int dualType = GetDefFileData(ZUG_SCHEDULER_DEF, "Component", "DualType", sizeof dual, dual) == 0
        ? atoi(dual)
        : 1;

    std::string msg;
    const int mrc = messageText(record->key, msg);
    if (mrc == -1)
        return -1;
    const bool found = mrc == 0;
    if (found) {
        const char last = msg.empty() ? 0 : msg.back();
        if (last >= '0' && last <= '2' && last - '0' > logLevel)
            return 0;
    }

    zu_localtime lt {};
    if (ZU_GetLocalTime(&lt, time(nullptr)) != 0)
        return -1;
    std::string text;
    bool hasText = false;
    if (!found) {
        text = removeCr(record->key);
        hasText = true;
    } else if (params && params[0]) {
        for (int i = 0; params[i]; ++i)
            text += (i ? "," : "") + removeCr(params[i]);
        hasText = true;
    }
    if (text.size() > lf::kTextMax)
        text.resize(lf::kTextMax);
    char comp[11] = {0}, func[66] = {0};
    memcpy(comp, record->component, sizeof record->component);
    memcpy(func, record->function, sizeof record->function);
    const int32_t pid = record->pid ? record->pid : static_cast<int32_t>(getpid());
    const uint16_t message = found ? static_cast<uint16_t>(atoi(record->key + (strlen(record->key) >= 4 ? 4 : 0))) : 0;
    std::vector<uint8_t> bytes = lf::encodeHead({lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                                                  lt.tm_min, lt.tm_sec},
                                                 hasText, record->level, comp, pid, moduleNumber(func), message);
    if (hasText)
        bytes.insert(bytes.end(), text.c_str(), text.c_str() + text.size() + 1);

    const std::string path = joinPath(dir, name);
    SemHold sem(100);
    if (!sem.held())
        return -1;
    if (rotate(path, limit, fmt("%s/%s", dir.c_str(), "backup_log")) != 0)
        return -1;
    if (!appendAll(path, bytes.data(), bytes.size()))
        return -1;
    if (record->level == 'E' && dualType == 1 && schDef(8) == 1 && syncErrorLogs(path) != 0)
        return -1;
    return sem.release() == 0 ? 0 : -1;
}

int CreateReplaceStr(char** params, char* out, int flag)
{
    if (!params || !out)
        return -200;
    const std::string s = replaceText(params, flag);
    // The output holds one event line's worth (2048 bytes).
    const size_t n = std::min(s.size(), kEvtLineMax);
    memcpy(out, s.data(), n);
    out[n] = '\0';
    return 0;
}

int ZUG_WriteEvtLog(const char* machine, const ZugLogRecord* record, char** params)
{
    if (!record || !record->key)
        return -205;
    char dir[1024], name[1024];
    if (GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "Dir", sizeof dir, dir) != 0
        || GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "EvtLogFileName", sizeof name, name) != 0
        || !plainFileName(name))
        return -1;
    std::string msg;
    const int mrc = messageText(record->key, msg);
    if (mrc == -1)
        return -1;
    // Only level-0 messages and free texts reach the event log.
    if (mrc == 0 && messageLevel(msg) >= 1 && messageLevel(msg) <= 2)
        return 0;

    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    const char* addr = getenv("REMOTE_ADDR");
    char comp[11] = {0}, func[66] = {0};
    memcpy(comp, record->component, sizeof record->component);
    memcpy(func, record->function, sizeof record->function);
    const int pid = record->pid ? record->pid : static_cast<int>(getpid());
    std::string line = fmt("%04d/%02d/%02d %02d:%02d:%02d\t%s\t[%d]\t%s\t%c\t%s\t%s\t", tm.tm_year + 1900,
                           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, addr ? addr : "-", pid,
                           userName().c_str(), record->level ? record->level : '-', comp, func);
    line += record->key;
    if (params)
        line += replaceText(params, 0);
    const std::string mid = machine ? machine : "";
    if (!mid.empty())
        line += "(MID: " + mid + ")";
    // One line per event: a line end inside a field would split it.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (line.size() > kEvtLineMax)
        line.resize(kEvtLineMax);

    const std::string path = joinPath(dir, name), work = fmt("%s.wk", path.c_str());
    SemHold sem(101);
    if (!sem.held())
        return -1;
    ::unlink(real(work).c_str());
    // The machine's lines (the newest 20 with the new one), then the other
    // machines' lines in their order; selected here with a fixed-string
    // match, never through a shell, and put in place by one rename.
    std::vector<std::string> lines;
    bool lastLf = true;
    const bool exists = ::access(real(path).c_str(), F_OK) == 0;
    if (exists && !readLines(path, lines, lastLf))
        return -1;
    std::vector<std::string> own, others;
    for (const std::string& l : lines)
        (sameMachine(l, mid) ? own : others).push_back(l);
    own.push_back(line);
    while (own.size() > kEvtLinesPerMachine)
        own.erase(own.begin());
    std::string data;
    for (const std::string& l : own)
        data += l + "\n";
    for (const std::string& l : others)
        data += l + "\n";
    if (!appendAll(work, data.data(), data.size()) || ::rename(real(work).c_str(), real(path).c_str()) != 0) {
        ::unlink(real(work).c_str());
        return -1;
    }
    return sem.release() == 0 ? 0 : -1;
}

int ZUG_Log(char level, const char* component, const char* function, const char* key, const char* p1,
            const char* p2, const char* p3, const char* p4)
{
    ZugLogRecord r {};
    r.key = key;
    r.level = level;
    snprintf(r.component, sizeof r.component, "%s", component ? component : "");
    snprintf(r.function, sizeof r.function, "%s", function ? function : "");
    char* p[5] = {const_cast<char*>(p1), const_cast<char*>(p2), const_cast<char*>(p3), const_cast<char*>(p4),
                  nullptr};
    return ZUG_WriteLog(&r, p1 ? p : nullptr);
}

} // extern "C"
