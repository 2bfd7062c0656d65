// Gateway calls (serialised, after a ready poll), the start, stop and
// initialise commands of zugdaemon, the gateway watch, and the file and
// command utilities of the process.

#include "remote/daemons/Zumra.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "platform/RunProgram.h"
#include "remote/gateway/ZugGateway.h"
#include "zumrapeers/ZqlibStandins.h"

namespace zumra {

namespace {
std::mutex g_callMutex;
// Held by a restart of the watch and by the shutdown's stop, so that a
// restart never follows the shutdown's stop command.
std::mutex g_restartMutex;
std::mutex g_watchMutex;
std::condition_variable g_watchCond;
bool g_watchWoken = false;
bool g_startEnded = false;

uint64_t seconds(int64_t s) { return s > 0 ? static_cast<uint64_t>(s) * 1000 : 0; }
} // namespace

int GatewayCall(uint32_t id, void* record)
{
    std::string env = EnvFileManager::getInstance()->getProperty("ZumraID");
    char devid[41] = {};
    strncpy(devid, env.c_str(), 40);
    ConfManager* conf = ConfManager::getInstance();
    const int64_t attempts = conf->getInt("ZCMRebootCnt_S") + 1;
    const int64_t wait = conf->getInt("ZCMWaitTime");
    std::lock_guard<std::mutex> g(g_callMutex);
    if (id != 0x30021) {
        for (int64_t a = 1;; ++a) {
            const int r = ZUG_APICommunicate(nullptr, 0x30021, nullptr);
            if (r == 1)
                break;
            if (r != 2) {
                trace(kLvError, 0x0801, 0x04, static_cast<uint32_t>(r), id);
                return -200;
            }
            trace(kLvInfo, 0x0801, 0x03, static_cast<uint32_t>(a), id);
            sp::platform::clock::sleepMs(seconds(wait));
            if (a >= attempts)
                return 2;
        }
    }
    const int rc = ZUG_APICommunicate(devid[0] ? devid : nullptr, id, record);
    if (rc != 0 && rc != 1)
        trace(kLvError, 0x0801, 0x05, static_cast<uint32_t>(rc), id);
    return rc;
}

int zugdaemon(const char* command)
{
    int status = 0;
    const int rc = runCommand({kZugdaemon, command}, &status);
    if (rc != 0) {
        utrace(kLvError, 0x0404, 0x04, static_cast<uint32_t>(rc));
        return 0;
    }
    if (status != 0) {
        utrace(kLvError, 0x0404, 0x03, static_cast<uint32_t>(status));
        return 0;
    }
    return 1;
}

int gatewayStart()
{
    trace(kLvInfo, 0x030A, 0x01);
    if (!zugdaemon("start")) {
        trace(kLvError, 0x030A, 0x03);
        return 0;
    }
    ConfManager* conf = ConfManager::getInstance();
    const int64_t wait = conf->getInt("ZCMWaitTime");
    sp::platform::clock::sleepMs(seconds(wait));
    const int64_t polls = conf->getInt("ZCMRebootCnt_S") + 1;
    for (int64_t p = 1; p <= polls; ++p) {
        const int r = GatewayCall(0x30021, nullptr);
        if (r == 1) {
            trace(kLvInfo, 0x030A, 0x02, static_cast<uint32_t>(p));
            return 1;
        }
        if (r != 2) {
            trace(kLvError, 0x030A, 0x06, static_cast<uint32_t>(r));
            return 0;
        }
        trace(kLvInfo, 0x030A, 0x05, static_cast<uint32_t>(p));
        sp::platform::clock::sleepMs(seconds(wait));
    }
    return 0;
}

int gatewayStop()
{
    std::lock_guard<std::mutex> g(g_restartMutex);
    return zugdaemon("stop");
}

void startEnded()
{
    std::lock_guard<std::mutex> g(g_watchMutex);
    g_startEnded = true;
    g_watchCond.notify_all();
}

void wakeWatch()
{
    std::lock_guard<std::mutex> g(g_watchMutex);
    g_watchWoken = true;
    g_watchCond.notify_all();
}

int readGatewayState(uint32_t words[17])
{
    uint32_t state = 0;
    void* rec[2] = {nullptr, &state};
    if (GatewayCall(0x30009, rec) != 0)
        return -1;
    words[0] = state;
    for (int32_t i = 0; i < 16; ++i) {
        int32_t slot = i;
        uint32_t value = 0;
        void* r[3] = {nullptr, &slot, &value};
        if (GatewayCall(0x3001D, r) != 0) {
            trace(kLvError, 0x0302, 0x04, static_cast<uint32_t>(i));
            value = 0;
        }
        words[1 + i] = value;
    }
    return 0;
}

int watchCheck()
{
    ConfManager* conf = ConfManager::getInstance();
    const int64_t attempts = conf->getInt("ZCMRebootCnt_M") + 1;
    const int64_t wait = conf->getInt("ZCMWaitTime");
    int answer = 0;
    bool alive = false;
    int64_t a = 1;
    for (; a <= attempts; ++a) {
        answer = GatewayCall(0x30021, nullptr);
        if (answer == 1) {
            alive = true;
            break;
        }
        {
            std::lock_guard<std::mutex> g(g_restartMutex);
            if (g_stop.load())
                return answer;
            if (!zugdaemon("stop"))
                trace(kLvError, 0x0D05, 0x03, static_cast<uint32_t>(a));
            sp::platform::clock::sleepMs(3000);
            if (!zugdaemon("start"))
                trace(kLvError, 0x0D05, 0x04, static_cast<uint32_t>(a));
        }
        sp::platform::clock::sleepMs(seconds(wait));
        if (g_stop.load())
            return answer;
    }
    trace(kLvInfo, 0x0D04, 0x03, static_cast<uint32_t>(answer), static_cast<uint32_t>(a),
          static_cast<uint32_t>(attempts));
    if (alive) {
        uint32_t words[17];
        if (readGatewayState(words) == 0)
            ZUMRAState::getInstance()->set(words);
    }
    return answer;
}

void* watchThread(void*)
{
    trace(kLvInfo, 0x0D01, 0x01);
    const uint64_t interval = seconds(ConfManager::getInstance()->getInt("ZCMInterval") * 60);
    {
        // A check during the start would restart the daemons the start is
        // still polling (its polls may take longer than one interval).
        std::unique_lock<std::mutex> lock(g_watchMutex);
        g_watchCond.wait(lock, [] { return g_startEnded || g_stop.load() != 0; });
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_watchMutex);
            if (g_stop.load())
                break;
            g_watchWoken = false;
            sp::platform::clock::waitFor(g_watchCond, lock, interval,
                                         [] { return g_watchWoken || g_stop.load() != 0; });
            if (g_stop.load())
                break;
        }
        watchCheck();
    }
    trace(kLvInfo, 0x0D01, 0x03);
    return nullptr;
}

// ---- utilities ---------------------------------------------------------------------------

bool fileExists(const std::string& sysPath)
{
    struct stat st;
    return ::stat(sp::platform::rootPath(sysPath).c_str(), &st) == 0;
}

int copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(sp::platform::rootPath(from), std::ios::binary);
    if (!in) {
        utrace(kLvError, 0x0401, 0x03, static_cast<uint32_t>(errno));
        return fileExists(from) ? -8 : -4;
    }
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad())
        return -8;
    FILE* out = ::fopen(sp::platform::rootPath(to).c_str(), "wb");
    if (!out)
        return -8;
    const std::string d = data.str();
    const bool ok = fwrite(d.data(), 1, d.size(), out) == d.size();
    return (::fclose(out) == 0 && ok) ? 0 : -8;
}

int runCommand(const std::vector<std::string>& argv, int* status)
{
    // By its argument vector, output discarded: no shell sees the words.
    int rc = 0;
    if (sp::platform::runProgramStatus(argv, true, rc) != 0) {
        utrace(kLvError, 0x0402, 0x03);
        return -7;
    }
    if (WIFEXITED(rc)) {
        *status = WEXITSTATUS(rc);
        return 0;
    }
    if (WIFSIGNALED(rc)) {
        *status = WTERMSIG(rc);
        return -10;
    }
    return -1;
}

bool makeSelArchive(const std::string& archive)
{
    for (int inst = 1; inst <= 17; ++inst) {
        const std::string sel = "/conf/BMC" + std::to_string(inst) + "/SEL.dat";
        int status = 0;
        const int rc = runCommand({"/usr/bin/zip", sp::platform::rootPath(archive), sp::platform::rootPath(sel)}, &status);
        if (rc != 0 || status != 0)
            utrace(kLvDebug, 0x0403, 0x03, static_cast<uint32_t>(inst), static_cast<uint32_t>(rc),
                   static_cast<uint32_t>(status));
    }
    struct stat st;
    if (::stat(sp::platform::rootPath(archive).c_str(), &st) != 0)
        return false;
    if (st.st_size == 0)
        utrace(kLvInfo, 0x0403, 0x04);
    return true;
}

int findProcess(const char* program, pid_t other)
{
    DIR* d = ::opendir("/proc");
    if (!d)
        return -1;
    auto base = [](const char* arg) -> const char* {
        const char* s = strrchr(arg, '/');
        return s ? s + 1 : nullptr;
    };
    int found = -5;
    while (struct dirent* e = ::readdir(d)) {
        bool digits = e->d_name[0] != '\0';
        for (const char* p = e->d_name; *p; ++p)
            digits = digits && *p >= '0' && *p <= '9';
        if (!digits || atoi(e->d_name) == other)
            continue;
        const std::string path = std::string("/proc/") + e->d_name + "/cmdline";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[1025];
        const ssize_t n = ::read(fd, buf, 1024);
        ::close(fd);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        const char* first = buf;
        const size_t l = strlen(first);
        const char* second = static_cast<size_t>(n) > l + 1 ? buf + l + 1 : "";
        for (const char* arg : {first, second}) {
            const char* b = base(arg);
            if (b && strcmp(b, program) == 0) {
                found = atoi(e->d_name);
                break;
            }
        }
        if (found > 0)
            break;
    }
    ::closedir(d);
    return found;
}

} // namespace zumra
