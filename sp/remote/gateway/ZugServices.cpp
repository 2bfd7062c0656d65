// Services of the status and web-interface support used by the gateway: the
// gateway log writer, the device state query, the change notice and the
// language switch of the definition files.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace sp::remote::zug {

std::string fmt(const char* format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

void glog(char level, const char* component, const char* function, const char* key,
          const std::vector<std::string>& params)
{
    const char* p[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < params.size() && i < 4; ++i)
        p[i] = params[i].c_str();
    ZUG_Log(level, component, function, key, p[0], p[1], p[2], p[3]);
}

bool tempDir(std::string& out)
{
    return directoryOr(2, "/var/tmp/", out) == 0;
}

} // namespace sp::remote::zug

namespace {

bool acceptedState(uint32_t s)
{
    switch (s) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 0x10000: case 0x20000: case 0x30000:
    case 0xFFFDFFFFu:
        return true;
    default:
        return false;
    }
}

// One exchange with a gateway daemon: `text` on its queue (ftok id) under
// its semaphore, one answer of at most 72 bytes back. 0 or -1.
int askDaemon(int id, const char* daemon, const std::string& text, std::string& answer, const char* function)
{
    int pid = GetProcID(daemon, nullptr);
    if (pid < 0) {
        glog('E', "SCHLIB", function, fmt("GetProcID(%s) ret=%d", daemon, pid).c_str());
        return -1;
    }
    MsgDefInfo def {};
    int rc = GetMsgDefInfo(&def);
    if (rc != 0) {
        glog('E', "SCHLIB", function, "ZUG_0150", {fmt("%d", rc)});
        return -1;
    }
    SemHold sem(id);
    if (!sem.held()) {
        glog('E', "SCHLIB", function, "ZUG_1102", {fmt("%d", sem.result())});
        return -1;
    }
    key_t key;
    int queue;
    if (GetDmnMsgKey(def.RetryCnt, def.RetryTerm, 0, &key, &queue, id) != 0)
        return -1;
    MsgDataParam p {queue, 1, static_cast<int32_t>(text.size() + 1), def.RetryCnt, def.RetryTerm, 0,
                    def.MaxBufSize};
    if ((rc = snd_MessageData(text.c_str(), &p)) != 0) {
        glog('E', "SCHLIB", function, fmt("snd_MessageData() ret=%d", rc).c_str());
        return -1;
    }
    char buf[73] = {0};
    MsgDataParam r {queue, 2, 72, def.RetryCnt, def.RetryTerm, IPC_NOWAIT, def.MaxBufSize};
    if ((rc = rcv_MessageData(&r, buf)) < 0) {
        glog('E', "SCHLIB", function, fmt("rcv_MessageData() ret=%d", rc).c_str());
        return -1;
    }
    buf[72] = '\0';
    answer = buf;
    return 0;
}

int stateFromAnswer(const std::string& answer, uint32_t* state, const char* function, bool anyState = false)
{
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(answer.c_str(), &end, 10);
    uint32_t s = static_cast<uint32_t>(v);
    if ((s & 0xFFFF) != 0 && s != 0xFFFDFFFFu)
        s %= 0x10000;
    if (end == answer.c_str() || errno != 0 || (!anyState && !acceptedState(s))) {
        glog('E', "SCHLIB", function, fmt("invalid state(%s)", answer.c_str()).c_str());
        return -1;
    }
    *state = s;
    return 0;
}

} // namespace

extern "C" {

int ChgCode(int c)
{
    const unsigned char b = static_cast<unsigned char>(c & 0xFF);
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return 48;
}

int ZUG_WriteLog(const ZugLogRecord* record, char** params)
{
    if (!record || !record->key)
        return -205;
    char dir[1024], name[1024], levelText[24];
    if (GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "Dir", sizeof dir, dir) != 0
        || GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "LogFileName", sizeof name, name) != 0
        || GetDefFileData(ZUG_LOGINFO_DEF, "LogParam", "LogLevel", sizeof levelText, levelText) != 0)
        return -1;
    const int logLevel = atoi(levelText);
    std::string text;
    char msg[1024];
    int rc = GetDefFileData(ZUG_MSG_DEF, "ZumraMsg", record->key, sizeof msg, msg);
    bool found = rc == 0;
    if (rc != 0 && rc != -203)
        return -1;
    if (found) {
        text = msg;
        if (!text.empty() && text.back() >= '0' && text.back() <= '2') {
            if (text.back() - '0' > logLevel)
                return 0;
            text.pop_back();
        }
        int n = 0;
        while (params && n < 4 && params[n])
            ++n;
        // Highest first, so that "$1" never takes the front of "$10".
        for (int i = n; i >= 1; --i) {
            const std::string ph = fmt("$%d", i);
            std::string out;
            size_t pos = 0, at;
            while ((at = text.find(ph, pos)) != std::string::npos) {
                out += text.substr(pos, at - pos) + params[i - 1];
                pos = at + ph.size();
            }
            text = out + text.substr(pos);
        }
    }
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    const int pid = record->pid ? record->pid : static_cast<int>(getpid());
    char comp[11] = {0}, func[66] = {0};
    memcpy(comp, record->component, sizeof record->component);
    memcpy(func, record->function, sizeof record->function);
    std::string line = fmt("%s [%d] %c %s %s ", stamp, pid, record->level ? record->level : '-', comp, func);
    line += found ? std::string(record->key) + ": " + text : std::string(record->key);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    std::string path = dir;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    SemHold sem(100);
    if (!sem.held())
        return -1;
    const std::string rp = real(path);
    const size_t slash = rp.rfind('/');
    sp::platform::makeDirs(rp.substr(0, slash), 0755);
    Fd fd(::open(rp.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return -1;
    if (::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return -1;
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

int ZUG_GetStatus(const char* devid, uint32_t* state)
{
    if (!state)
        return -1;
    if (!devid || strlen(devid) != 40) {
        *state = 1;
        return 0;
    }
    std::string answer;
    if (askDaemon(10, "ZUG_DevStatus", fmt("%s:%s", "GetStatus", devid), answer, "ZUG_GetStatus") != 0)
        return -1;
    return stateFromAnswer(answer, state, "ZUG_GetStatus");
}

int ZUG_GetStatusPart(const char* devid, const int32_t* partition, uint32_t* state)
{
    glog('I', "SCHLIB", "ZUG_GetStatusPart", "ZUG_1127");
    if (!devid || strlen(devid) != 40 || !partition || !state || *partition < -2 || *partition > 15)
        return -1;
    std::string answer;
    if (askDaemon(10, "ZUG_DevStatus", fmt("%s:%s:%d", "GetStatusPart", devid, *partition), answer,
                  "ZUG_GetStatusPart") != 0)
        return -1;
    if (stateFromAnswer(answer, state, "ZUG_GetStatusPart", true) != 0)
        return -1;
    glog('I', "SCHLIB", "ZUG_GetStatusPart", "ZUG_1130");
    return 0;
}

int ZUG_SetSchedule(const char* devid, const char* command)
{
    glog('I', "SCHLIB", "ZUG_SetSchedule", "ZUG_1115");
    if (!devid || strlen(devid) != 40 || !command) {
        glog('E', "SCHLIB", "ZUG_SetSchedule", "ZUG_1117");
        return -1;
    }
    if (GetProcID("ZUG_Scheduler", nullptr) < 0) {
        glog('E', "SCHLIB", "ZUG_SetSchedule", "ZUG_1116");
        return -1;
    }
    std::string answer;
    if (askDaemon(20, "ZUG_Scheduler", fmt("%s:%s", command, devid), answer, "ZUG_SetSchedule") != 0) {
        glog('E', "SCHLIB", "ZUG_SetSchedule", "ZUG_1118");
        return -1;
    }
    if (answer != "OK") {
        glog('E', "SCHLIB", "ZUG_SetSchedule", "ZUG_1119");
        return -1;
    }
    glog('I', "SCHLIB", "ZUG_SetSchedule", "ZUG_1120");
    return 0;
}

int call_ZumraOrder(const char* devid, const char* path, uint32_t id)
{
    if (!path)
        return -200;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0)
        return 0;
    int32_t order = 50;
    void* record[2] = {&order, const_cast<char*>(path)};
    if (call_APICommunicate(devid, id, record) != 0) {
        glog('W', "SCHLIB", "call_ZumraOrder", "ZUG_1126", {path});
        return -200;
    }
    return 0;
}

int Set_LangData(int lang)
{
    if (lang != 0 && lang != 1)
        return -205;
    const int current = CheckLang(ZUG_DEFLINK);
    if (current < 0)
        return -200;
    int lockFd = -1;
    int rc = ZU_LockFile("deffile.lock", &lockFd);
    if (rc != 0)
        return rc;
    const char* target[2] = {"deffile_JP", "deffile_ENG"};
    auto setLink = [&](int l) {
        const std::string link = real(ZUG_DEFLINK), tmp = link + ".new";
        ::unlink(tmp.c_str());
        if (::symlink(target[l], tmp.c_str()) != 0)
            return false;
        if (::rename(tmp.c_str(), link.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        return true;
    };
    const bool switched = current != lang;
    if (switched) {
        if (!setLink(lang)) {
            ZU_UnlockFile(&lockFd);
            return -200;
        }
        std::string data;
        if (directoryOr(1, "/opt/zumra/gui/file/", data) != 0) {
            setLink(current);
            ZU_UnlockFile(&lockFd);
            return -200;
        }
        const std::string cnt = data + "ZUG_Cnt.def";
        rc = SetDefFileData_Multi(cnt.c_str(), "DevEnv", "Lang", lang == 0 ? "JP" : "ENG");
        if (rc != 0) {
            setLink(current);
            ZU_UnlockFile(&lockFd);
            return rc;
        }
    }
    ZU_UnlockFile(&lockFd);
    if (!switched)
        return 11;
    char machine[64] = {0};
    std::string data;
    const char* devid = nullptr;
    if (directoryOr(1, "/opt/QZKPrlib/etc/", data) == 0
        && GetDefFileData((data + "ZUG_MachineID.def").c_str(), "DevEnv", "MachineID", sizeof machine, machine) == 0
        && strlen(machine) == 40)
        devid = machine;
    int32_t order = 40;
    void* record[2] = {&order, nullptr};
    call_APICommunicate(devid, 0x2001A, record);
    call_APICommunicate(devid, 0x2001B, record);
    return 10;
}

} // extern "C"
