// Plug-in runs: a section of a plug-in definition file names a library and
// a function; the function runs in a forked child, which loads the library
// itself (a crash or hang of the plug-in, also in its constructors, cannot
// take the caller down) and writes the function's result into a result
// file that the caller reads back into its argument block.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;
namespace pclock = sp::platform::clock;

namespace {

const char* const kFn = "ZUG_ExecPlagin";

enum class Exec {
    GetInfo, GetIDList, Order, ZumraOrder, GetDestination, GetDualInfo, SendGuiSession, SendGuiSessionExt,
    GetConfig, GetAgentLV, OffSession, ForceSession, GetHReport, CnvNetIF, CommonModule, GetCustFileName
};

struct SectionRow {
    const char* section;
    Exec exec;
    int kind;
};

const SectionRow kSections[] = {
    {"[GetHInfo]", Exec::GetInfo, 1}, {"[GetID]", Exec::GetIDList, 1},
    {"[SendOrder_NOTIFY]", Exec::Order, 1}, {"[SendOrder_RCVFW]", Exec::Order, 1},
    {"[SendOrder_MAINTE]", Exec::Order, 1}, {"[SendOrder_OPERATE]", Exec::Order, 1},
    {"[SendOrder_STOP]", Exec::Order, 1}, {"[SendOrder_MSTOP]", Exec::Order, 1},
    {"[SendOrder_INIT]", Exec::Order, 1}, {"[SendOrder_Lang]", Exec::Order, 1},
    {"[SendOrder_HREPORT]", Exec::Order, 1}, {"[ZUMRAOrder]", Exec::ZumraOrder, 1},
    {"[GetDestination]", Exec::GetDestination, 1}, {"[GetDualInfo]", Exec::GetDualInfo, 1},
    {"[SendGuiSession]", Exec::SendGuiSession, 1}, {"[SendGuiSessionExt]", Exec::SendGuiSessionExt, 1},
    {"[GetHConfig]", Exec::GetConfig, 1}, {"[GetHSetup]", Exec::GetConfig, 1},
    {"[GetAgentLV]", Exec::GetAgentLV, 1}, {"[SendOffSession]", Exec::OffSession, 1},
    {"[SendForceSession]", Exec::ForceSession, 1}, {"[GetHReport]", Exec::GetHReport, 1},
    {"[CnvNetIF]", Exec::CnvNetIF, 1}, {"[GetSInfo]", Exec::GetInfo, 2},
    {"[SendSOrder_NOTIFY]", Exec::Order, 2}, {"[SendSOrder_MAINTE]", Exec::Order, 2},
    {"[SendSOrder_OPERATE]", Exec::Order, 2}, {"[SendSOrder_STOP]", Exec::Order, 2},
    {"[SendSOrder_MSTOP]", Exec::Order, 2}, {"[SendSOrder_INIT]", Exec::Order, 2},
    {"[SendSOrder_Lang]", Exec::Order, 2}, {"[GetSConfig]", Exec::GetConfig, 2},
    {"[GetSSetup]", Exec::GetConfig, 2}, {"[Front_REGIST]", Exec::CommonModule, 3},
    {"[Back_REGIST]", Exec::CommonModule, 3}, {"[Front_CONNECT]", Exec::CommonModule, 3},
    {"[Back_CONNECT]", Exec::CommonModule, 3}, {"[Front_FW]", Exec::CommonModule, 3},
    {"[Back_FW]", Exec::CommonModule, 3}, {"[Front_CENTER]", Exec::CommonModule, 3},
    {"[Back_CENTER]", Exec::CommonModule, 3}, {"[Front_MAINTE]", Exec::CommonModule, 3},
    {"[Back_MAINTE]", Exec::CommonModule, 3}, {"[Front_RCVAG]", Exec::CommonModule, 3},
    {"[Back_RCVAG]", Exec::CommonModule, 3}, {"[Front_APPAG]", Exec::CommonModule, 3},
    {"[Back_APPAG]", Exec::CommonModule, 3}, {"[Front_INFO]", Exec::CommonModule, 3},
    {"[Back_INFO]", Exec::CommonModule, 3}, {"[Schedule_PlugIn]", Exec::CommonModule, 3},
    {"[SendEventResult]", Exec::CommonModule, 3}, {"[SendPOrder]", Exec::Order, 3},
    {"[GetCustFileName]", Exec::GetCustFileName, 3}};

const SectionRow* sectionRow(const char* section)
{
    for (const SectionRow& r : kSections)
        if (section && strcmp(r.section, section) == 0)
            return &r;
    return nullptr;
}

void* A(void* block, int i) { return block ? static_cast<void**>(block)[i - 1] : nullptr; }
int IntAt(void* p) { return p ? *static_cast<int*>(p) : 0; }

// Executor buffer sizes: the readers copy no more than these back.
constexpr size_t kInfoBuf = 128, kConfigBuf = 128, kNetIfBuf = 24, kAgentLvFile = 256, kAgentLvText = 240,
                 kCustFile = 192;

std::string runExecutor(Exec e, void* fn, void* a, int& rc)
{
    typedef int (*F1)(void*);
    typedef int (*F2)(void*, void*);
    typedef int (*F3)(void*, void*, void*);
    typedef int (*FI2)(void*, int);
    typedef int (*FI3)(void*, int, void*);
    typedef int (*FI5)(void*, int, void*, void*, void*);
    typedef int (*FIV)(int, void*);
    typedef int (*FIVV)(int, void*, void*);
    std::string out;
    switch (e) {
    case Exec::GetInfo: {
        char x[kInfoBuf] = {0}, y[kInfoBuf] = {0};
        rc = reinterpret_cast<F3>(fn)(A(a, 1), x, y);
        x[kInfoBuf - 1] = y[kInfoBuf - 1] = '\0';
        out = fmt("%d\n", rc);
        if (rc == 0)
            out += std::string(x) + "\n" + y + "\n";
        out += '\0';
        break;
    }
    case Exec::GetConfig: {
        char x[kConfigBuf] = {0};
        rc = reinterpret_cast<F2>(fn)(A(a, 1), x);
        x[kConfigBuf - 1] = '\0';
        out = fmt("%d\n", rc);
        if (rc == 0)
            out += std::string(x) + "\n";
        out += '\0';
        break;
    }
    case Exec::Order:
    case Exec::ZumraOrder:
        rc = reinterpret_cast<FI3>(fn)(A(a, 1), IntAt(A(a, 2)), A(a, 3));
        out = fmt("%d\n", rc);
        break;
    case Exec::CommonModule:
    case Exec::GetDestination:
        rc = reinterpret_cast<F1>(fn)(A(a, 1));
        out = fmt("%d\n", rc);
        break;
    case Exec::GetIDList: {
        char* list = nullptr;
        rc = reinterpret_cast<F1>(fn)(&list);
        out = fmt("%d\n", rc);
        if (rc > 0 && list)
            out.append(list, static_cast<size_t>(rc) * 40);
        free(list);
        out += '\0';
        break;
    }
    case Exec::GetDualInfo: {
        int32_t* v = static_cast<int32_t*>(A(a, 2));
        rc = reinterpret_cast<FIV>(fn)(IntAt(A(a, 1)), v);
        out = rc == 0 && v ? fmt("%d\n%d\n%d\n", rc, v[0], v[1]) : fmt("%d\n0\n0\n", rc);
        break;
    }
    case Exec::SendGuiSession:
        rc = reinterpret_cast<FI5>(fn)(A(a, 1), IntAt(A(a, 2)), A(a, 3), A(a, 4), A(a, 5));
        out = fmt("%d\n", rc);
        break;
    case Exec::SendGuiSessionExt:
        rc = reinterpret_cast<FI3>(fn)(A(a, 1), IntAt(A(a, 2)), A(a, 3));
        out = fmt("%d\n", rc);
        break;
    case Exec::OffSession:
    case Exec::ForceSession:
        rc = reinterpret_cast<FI2>(fn)(A(a, 1), IntAt(A(a, 2)));
        out = fmt("%d\n", rc);
        break;
    case Exec::GetAgentLV: {
        char* t = static_cast<char*>(A(a, 1));
        rc = reinterpret_cast<F1>(fn)(t);
        out = fmt("%d\n", rc);
        if (rc == 0 && t)
            out += std::string(t, strnlen(t, kAgentLvText - 1));
        if (out.size() > kAgentLvFile - 1)
            out.resize(kAgentLvFile - 1);
        break;
    }
    case Exec::GetHReport: {
        char* list = nullptr;
        rc = reinterpret_cast<F3>(fn)(A(a, 1), A(a, 2), &list);
        out = fmt("%d\n", rc);
        if (rc >= 1 && list) {
            const char* p = list;
            for (int i = 0; i < rc; ++i) {
                out += std::string(p) + "\n";
                p += strlen(p) + 1;
            }
        }
        free(list);
        break;
    }
    case Exec::CnvNetIF: {
        char x[kNetIfBuf] = {0};
        rc = reinterpret_cast<FIVV>(fn)(IntAt(A(a, 1)), A(a, 2), x);
        x[kNetIfBuf - 1] = '\0';
        out = fmt("%d\n", rc);
        if (rc == 0)
            out += std::string(x) + "\n";
        out += "\n";
        break;
    }
    case Exec::GetCustFileName: {
        char* t = static_cast<char*>(A(a, 1));
        rc = reinterpret_cast<F1>(fn)(t);
        out = fmt("%d\n", rc);
        if (rc == 0 && t)
            out += std::string(t, strnlen(t, kCustFile - 1)) + "\n";
        if (out.size() > kCustFile - 1)
            out.resize(kCustFile - 1);
        break;
    }
    }
    return out;
}

void writeResult(const std::string& file, const std::string& data)
{
    if (file.empty())
        return;
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w <= 0 && errno != EINTR)
            break;
        if (w > 0)
            off += static_cast<size_t>(w);
    }
    ::close(fd);
}

// In the child: load, call (LoopCnt times, or until the gateway daemon
// stops), write the result file. Returns the last result.
// A loop's child tells its caller through `loadFd` whether the library and
// function were found ('0') or not ('1') before it enters the loop.
int execPlaginModule(void* args, const char* section, const std::string& resultFile, const PlaginInfo* info,
                     int loadFd)
{
    signal(SIGTERM, SIG_DFL);
    auto loaded = [&loadFd](bool ok) {
        if (loadFd < 0)
            return;
        const char c = ok ? '0' : '1';
        while (::write(loadFd, &c, 1) < 0 && errno == EINTR) {
        }
        ::close(loadFd);
        loadFd = -1;
    };
    const SectionRow* row = sectionRow(section);
    if (!row || (row->kind != 3 && info->LoopCnt != 1)) {
        writeResult(resultFile, fmt("%d\n", -200));
        loaded(false);
        return -200;
    }
    void* lib = dlopen(real(info->LibFile).c_str(), RTLD_LAZY);
    void* fn = lib ? dlsym(lib, info->API) : nullptr;
    if (!fn) {
        const char* err = dlerror();
        glog('E', "SCHLIB", kFn, err ? err : "dlopen() failed");
        writeResult(resultFile, fmt("%d\n", -200));
        loaded(false);
        return -200;
    }
    loaded(true);
    const std::string self = fmt("%d", static_cast<int>(getpid()));
    int rc = 0;
    for (int calls = 0;;) {
        if (info->LoopCnt != 1 && GetProcID("ZUG_Daemon", self.c_str()) < 0) {
            glog('I', "SCHLIB", kFn, "ZUG_1213");
            return 0;
        }
        const std::string out = runExecutor(row->exec, fn, args, rc);
        ++calls;
        if (info->LoopCnt == 1)
            writeResult(resultFile, out);
        else
            glog('I', "SCHLIB", kFn, "ZUG_1210",
                 {fmt("%d", rc), info->LoopCnt ? fmt("%d/%d", calls, info->LoopCnt) : fmt("%d", calls)});
        if (info->LoopCnt != 0 && calls >= info->LoopCnt)
            break;
        pclock::sleepMs(static_cast<uint64_t>(info->LoopTerm > 0 ? info->LoopTerm : 0) * 1000);
    }
    return rc;
}

// First blank-delimited word of line n (1-based) of text, at most cap-1 bytes.
void lineWord(const std::string& text, int n, char* to, size_t cap)
{
    if (!to || cap == 0)
        return;
    size_t pos = 0;
    for (int i = 1; i < n && pos != std::string::npos; ++i) {
        pos = text.find('\n', pos);
        if (pos != std::string::npos)
            ++pos;
    }
    std::string w;
    if (pos != std::string::npos && pos < text.size()) {
        size_t e = text.find_first_of(" \t\r\n", pos);
        w = text.substr(pos, (e == std::string::npos ? text.size() : e) - pos);
        w = w.substr(0, strnlen(w.c_str(), w.size()));
    }
    const size_t n2 = std::min(w.size(), cap - 1);
    memcpy(to, w.data(), n2);
    to[n2] = '\0';
}

// The caller's side of a loop's start: 0 once the child has loaded the
// plug-in; -200 when it could not (or ended before saying so; it is
// reaped); -216 when it said nothing within WaitTime seconds (it is ended).
int loopLoaded(pid_t pid, int fd, int waitSeconds)
{
    struct pollfd p {fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, waitSeconds > 0 ? sp_clock_peer_poll_timeout(waitSeconds * 1000) : -1);
    while (r < 0 && errno == EINTR);
    char c = 0;
    ssize_t n = 0;
    if (r > 0) {
        do
            n = ::read(fd, &c, 1);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (r > 0 && n == 1 && c == '0')
        return 0;
    if (r == 0) {
        glog('E', "SCHLIB", kFn, fmt("plug-in child(%d) not loaded in time", static_cast<int>(pid)).c_str());
        kill_childProc(pid, 5);
        return -216;
    }
    check_ChldProc(pid, 5);
    return -200;
}

int execChldProc(const char* section, void* args, const PlaginInfo* info)
{
    // Checked before the child goes: a loop is answered at once.
    const SectionRow* row = sectionRow(section);
    if (!row || (row->kind != 3 && info->LoopCnt != 1))
        return -200;
    char dir[1024];
    int rc = ZU_MakeTempDirectory(sizeof dir, dir, "zcm_%d/", static_cast<int>(getpid()));
    if (rc != 0)
        return -200;
    std::string resultFile;
    if (info->LoopCnt == 1) {
        std::string pattern = real(std::string(dir) + "plagin.XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) {
            ZU_DeleteTempDirectory(1, dir);
            return -200;
        }
        ::close(fd);
        resultFile = name.data();
    }
    // A loop's caller does not wait for the calls, but for the child's word
    // that the library and function were loaded.
    int loadPipe[2] = {-1, -1};
    if (info->LoopCnt != 1 && ::pipe2(loadPipe, O_CLOEXEC) != 0) {
        glog('E', "SCHLIB", kFn, fmt("pipe() errno=%d", errno).c_str());
        return -200;
    }
    pid_t pid = fork();
    if (pid < 0) {
        if (!resultFile.empty())
            ::unlink(resultFile.c_str());
        if (loadPipe[0] >= 0) {
            ::close(loadPipe[0]);
            ::close(loadPipe[1]);
        }
        ZU_DeleteTempDirectory(1, dir);
        return -200;
    }
    if (pid == 0) {
        ::close(1);
        ::close(2);
        if (loadPipe[0] >= 0)
            ::close(loadPipe[0]);
        execPlaginModule(args, section, resultFile, info, loadPipe[1]);
        _exit(0);
    }
    if (info->LoopCnt != 1) {
        ::close(loadPipe[1]);
        return loopLoaded(pid, loadPipe[0], info->WaitTime);
    }
    rc = check_ChldProc(pid, info->WaitTime);
    if (rc == -216)
        kill_childProc(pid, 5);
    else if (rc == 0)
        rc = get_ackData(resultFile.substr(sp::platform::rootPrefix().size()).c_str(), section, args);
    ::unlink(resultFile.c_str());
    int d = ZU_DeleteTempDirectory(1, dir);
    if (d != 0) {
        glog('E', "SCHLIB", kFn, fmt("ZU_DeleteTempDirectory(%s) ret=%d", dir, d).c_str());
        return -200;
    }
    return rc;
}

} // namespace

extern "C" {

int memgets(const char* src, char* dst, int max)
{
    if (!src || !dst || max < 0)
        return -204;
    int n = 0;
    while (src[n] && src[n] != '\n') {
        if (n >= max)
            return -204;
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    return n;
}

int getdef_value(char* text, uint32_t size, const char* section, PlaginInfo* out)
{
    if (!text || !section || !out || size == 0)
        return -205;
    memset(out, 0, sizeof *out);
    const std::string all(text, strnlen(text, size));
    size_t pos = all.find(section);
    if (pos == std::string::npos)
        return -205;
    size_t nl = all.find('\n', pos);
    if ((nl == std::string::npos ? all.size() : nl) - pos > 1024)
        return -200;
    if (nl == std::string::npos)
        return -204;
    pos = nl + 1;
    static const char* const keys[6] = {"LibFile", "API", "WaitTime", "LoopCnt", "LoopTerm", "ExecFlag"};
    bool seen[6] = {false, false, false, false, false, false};
    int taken = 0;
    while (taken < 6) {
        if (pos >= all.size())
            return -204;
        char line[1025];
        int len = memgets(all.c_str() + pos, line, 1024);
        if (len < 0)
            return -204;
        pos += static_cast<size_t>(len) + 1;
        std::string l = line;
        size_t b = l.find_first_not_of(" \t");
        if (b == std::string::npos || l[b] == '\'')
            continue;
        l = l.substr(b);
        if (l.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const size_t eq = l.find('=');
        std::string key = l.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        int k = -1;
        for (int i = 0; i < 6 && k < 0; ++i) {
            const size_t kl = strlen(keys[i]);
            if (key.size() >= kl && key.compare(key.size() - kl, kl, keys[i]) == 0)
                k = i;
        }
        if (k < 0 || seen[k])
            return -200;
        seen[k] = true;
        ++taken;
        std::string v;
        if (eq != std::string::npos) {
            const size_t eq2 = l.find('=', eq + 1);
            v = l.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1);
            size_t vb = v.find_first_not_of(" \t\r");
            size_t ve = v.find_last_not_of(" \t\r");
            v = vb == std::string::npos ? std::string() : v.substr(vb, ve - vb + 1);
        }
        switch (k) {
        case 0:
        case 1: {
            char* to = k == 0 ? out->LibFile : out->API;
            if (v.size() > 511)
                return -204;
            memcpy(to, v.c_str(), v.size() + 1);
            break;
        }
        case 2: out->WaitTime = atoi(v.c_str()); break;
        case 3: out->LoopCnt = atoi(v.c_str()); break;
        case 4: out->LoopTerm = atoi(v.c_str()); break;
        default: out->ExecFlag = atoi(v.c_str()); break;
        }
    }
    return 0;
}

int get_PlaginInfo(const char* file, const char* section, PlaginInfo* out)
{
    if (!file || !section || !out)
        return -205;
    struct stat st {};
    if (::stat(real(file).c_str(), &st) != 0)
        return -201;
    if (st.st_size == 0)
        return -205;
    std::string data;
    if (!readWhole(file, data))
        return -200;
    if (data.empty())
        return -205;
    return getdef_value(data.data(), static_cast<uint32_t>(data.size()), section, out);
}

// The plug-in child does its work (a library's calls, another program) in
// real time whatever the simulator's scale: its waits are a real-time peer's.
int check_ChldProc(pid_t pid, int waitSeconds)
{
    const uint64_t deadline = pclock::peerNowMs() + static_cast<uint64_t>(waitSeconds > 0 ? waitSeconds : 0) * 1000;
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return 0;
        if (r < 0) {
            if (errno == ECHILD)
                return 0;
            if (errno != EINTR)
                return -200;
        }
        if (waitSeconds > 0 && pclock::peerNowMs() >= deadline)
            return -216;
        pclock::sleepPeerUs(1000);
    }
}

int kill_childProc(pid_t pid, int)
{
    auto gone = [pid](int seconds) {
        const uint64_t end = pclock::peerNowMs() + static_cast<uint64_t>(seconds) * 1000;
        for (;;) {
            int status;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD))
                return true;
            if (pclock::peerNowMs() >= end)
                return false;
            pclock::sleepPeerUs(10000);
        }
    };
    if (kill(pid, SIGTERM) != 0 && errno == ESRCH)
        return 0;
    if (gone(5))
        return 0;
    if (kill(pid, SIGKILL) != 0 && errno == ESRCH)
        return 0;
    return gone(5) ? 0 : -200;
}

int get_ackData(const char* resultFile, const char* section, void* args)
{
    std::string data;
    if (!resultFile || !readWhole(resultFile, data) || data.empty())
        return -200;
    size_t e = data.find_first_of(" \t\r\n");
    std::string word = data.substr(0, e == std::string::npos ? data.size() : e);
    word = word.substr(0, strnlen(word.c_str(), word.size()));
    char* end = nullptr;
    errno = 0;
    long v = strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || v >= 2147483647L || v <= -2147483647L - 1 || errno != 0)
        return -200;
    const int rc = static_cast<int>(v);
    const SectionRow* row = sectionRow(section);
    const size_t nl = data.find('\n');
    const std::string rest = nl == std::string::npos ? std::string() : data.substr(nl + 1);
    if (!row || !args)
        return rc;
    switch (row->exec) {
    case Exec::GetIDList:
        if (rc > 0) {
            const size_t n = static_cast<size_t>(rc) * 40;
            if (rest.size() < n)
                return -200;
            char* list = static_cast<char*>(malloc(n));
            if (!list)
                return -213;
            memcpy(list, rest.data(), n);
            if (char** to = static_cast<char**>(A(args, 1)))
                *to = list;
            else
                free(list);
        }
        break;
    case Exec::GetInfo:
        if (rc == 0) {
            lineWord(data, 2, static_cast<char*>(A(args, 2)), kInfoBuf);
            lineWord(data, 3, static_cast<char*>(A(args, 3)), kInfoBuf);
        }
        break;
    case Exec::GetConfig:
        if (rc == 0)
            lineWord(data, 2, static_cast<char*>(A(args, 2)), kConfigBuf);
        break;
    case Exec::GetDualInfo:
        if (int32_t* out = static_cast<int32_t*>(A(args, 2))) {
            out[0] = 0;
            out[1] = rc == 0 ? atoi(rest.substr(rest.find('\n') + 1).c_str()) : 2;
        }
        break;
    case Exec::GetAgentLV:
        if (rc == 0 && A(args, 1)) {
            char* to = static_cast<char*>(A(args, 1));
            const size_t n = std::min(strnlen(rest.c_str(), rest.size()), kAgentLvText - 1);
            memcpy(to, rest.data(), n);
            to[n] = '\0';
        }
        break;
    case Exec::GetHReport:
        if (rc > 0) {
            char* buf = static_cast<char*>(calloc(data.size() + 1, 1));
            if (!buf)
                return -213;
            memcpy(buf, rest.data(), rest.size());
            for (size_t i = 0; i < rest.size(); ++i)
                if (buf[i] == '\n')
                    buf[i] = '\0';
            if (char** to = static_cast<char**>(A(args, 3)))
                *to = buf;
            else
                free(buf);
        }
        break;
    case Exec::CnvNetIF:
        if (rc == 0)
            lineWord(data, 2, static_cast<char*>(A(args, 3)), kNetIfBuf);
        break;
    case Exec::GetCustFileName:
        if (rc == 0)
            lineWord(data, 2, static_cast<char*>(A(args, 1)), kCustFile);
        break;
    default:
        break;
    }
    return rc;
}

int ZUG_ExecPlagin(const char* plgFile, const char* section, void* argumentBlock)
{
    PlaginInfo info {};
    int rc = get_PlaginInfo(plgFile, section, &info);
    if (rc != 0) {
        glog('E', "SCHLIB", kFn, "ZUG_1211", {fmt("RSLT:%d", rc)});
        return rc;
    }
    if (!info.LibFile[0] || !info.API[0])
        return info.ExecFlag ? -200 : 0;
    glog('I', "SCHLIB", kFn, "ZUG_1208", {info.LibFile, info.API});
    int r = execChldProc(section, argumentBlock, &info);
    if (r < 0)
        glog('E', "SCHLIB", kFn, "ZUG_1212", {info.LibFile, info.API, fmt("%d", r)});
    else if (info.LoopCnt == 1)
        glog('I', "SCHLIB", kFn, "ZUG_1209", {info.LibFile, info.API, fmt("%d", r)});
    return r;
}

} // extern "C"
