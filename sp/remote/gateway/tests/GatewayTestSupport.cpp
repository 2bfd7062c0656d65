#include "GatewayTestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "remote/gateway/ZugLogFormat.h"
#include "remote/service/ZuService.h"

namespace fs = std::filesystem;

namespace sp::remote::zug::test {

std::vector<LogLine> gatewayLog()
{
    std::vector<LogLine> out;
    std::string image;
    {
        std::ifstream in(sp::platform::rootPath(kGatewayLog), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        image = s.str();
    }
    int version = 0;
    std::string magic;
    std::vector<logfmt::Record> records;
    logfmt::decode(image, version, magic, records);
    for (const logfmt::Record& r : records) {
        LogLine l;
        l.pid = r.pid;
        l.level = r.level;
        l.component = r.component;
        l.module = r.module;
        // A message is named by its number; a free text stands as the key.
        if (r.message != 0) {
            char key[16];
            snprintf(key, sizeof key, "ZUG_%04u", r.message);
            l.key = key;
            l.text = r.text;
        } else {
            l.key = r.text;
        }
        out.push_back(l);
    }
    return out;
}

std::vector<LogLine> logWith(const std::string& key)
{
    std::vector<LogLine> out;
    for (const LogLine& l : gatewayLog())
        if (l.key == key)
            out.push_back(l);
    return out;
}

void installGatewayData(const sp::test::TempRoot& root)
{
    fs::remove_all(root.path("/opt"));
    fs::copy(sp::test::sourceDir() + "/data/opt", root.path("/opt"),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const char* lang : {"JP", "ENG"}) {
        const std::string f = std::string("/opt/zumra/zumra_def/deffile_") + lang + "/def/ZUG_Scheduler.def";
        std::string text = root.readFile(f);
        auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
            size_t at = text.find("[" + section + "]");
            at = text.find("\n" + key + "=", at);
            const size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, key + "=" + value);
        };
        // The installed interval of 10 ms: a shorter one only makes every
        // waiting requester and child poll its queue more often.
        set("MsgCmn", "RetryCnt", "300");
        set("MsgCmn", "RetryTerm", "10000");
        set("MsgCmn", "RetryCnt_KillChld", "500");
        set("MsgCmn", "RetryTerm_KillChld", "10000");
        set("ReqQue", "RetryCnt", "300");
        set("ReqQue", "RetryTerm", "10000");
        set("AckQue", "RetryCnt", "800");
        set("AckQue", "RetryTerm", "10000");
        set("ChldProc", "WaitTime", "1");
        root.writeFile(f, text);
    }
    fs::create_directories(root.path("/var/tmp"));
    fs::create_directories(root.path("/var/opt/zumra/log"));
    G_schdef.loaded = 0;
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
}

void setDefValue(const sp::test::TempRoot& root, const std::string& file, const std::string& section,
                 const std::string& key, const std::string& value)
{
    ASSERT_EQ(SetDefFileData(file.c_str(), section.c_str(), key.c_str(), value.c_str()), 0) << file;
    (void)root;
}

void addSettings(const sp::test::TempRoot& root, const std::string& file, const std::string& section,
                 const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string text = root.readFile(file);
    const std::string header = "[" + section + "]\n";
    const size_t at = text.find(header);
    ASSERT_NE(at, std::string::npos) << file << " " << section;
    // A key the section already holds takes the new value in its place;
    // the others open the section.
    const size_t body = at + header.size();
    std::string lines;
    for (const auto& [key, value] : values) {
        size_t end = text.find("\n[", body);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = key + "=" + value + "\n";
        size_t k = text.find("\n" + key + "=", body - 1);
        if (k != std::string::npos && k + 1 < end) {
            const size_t eol = text.find('\n', k + 1);
            text.replace(k + 1, (eol == std::string::npos ? text.size() : eol + 1) - (k + 1), line);
        } else {
            lines += line;
        }
    }
    text.insert(body, lines);
    root.writeFile(file, text);
    ASSERT_EQ(ZU_WriteChecksum(file.c_str(), 256, 0), 0) << file;
}

TmpfsMount::TmpfsMount(const std::string& realDir, const std::string& options) : dir_(realDir)
{
    // The launcher's namespace shows as its own tmpfs on /dev/shm; outside
    // it a mount would outlive a crashed test on the machine.
    std::ifstream info("/proc/self/mountinfo");
    bool isolated = false;
    for (std::string line; std::getline(info, line);)
        isolated = isolated || (line.find(" /dev/shm ") != std::string::npos &&
                                line.find(" sp-test-shm ") != std::string::npos);
    fs::create_directories(realDir);
    mounted_ = isolated && ::mount("sp-test-fs", realDir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (mounted_)
        ::umount2(dir_.c_str(), MNT_DETACH);
}

void installTestPlugins(const sp::test::TempRoot& root)
{
    fs::create_directories(root.path(kPluginDir));
    for (const char* lib : {ZUG_TEST_PLUGIN, ZUG_CRASH_PLUGIN})
        fs::copy_file(lib, root.path(kPluginDir) + fs::path(lib).filename().string(),
                      fs::copy_options::overwrite_existing);
}

void setTestPlugin(const sp::test::TempRoot& root, const std::string& file, const std::string& section,
                   const std::string& api, int waitTime)
{
    const std::string f = std::string(kDefDir) + file;
    setDefValue(root, f, section, "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
    setDefValue(root, f, section, "API", api);
    setDefValue(root, f, section, "WaitTime", std::to_string(waitTime));
}

std::string peerProgram(const std::string& name) { return sp::test::binaryDir() + "/base/zugpeers/" + name; }
std::string daemonProgram() { return sp::test::binaryDir() + "/sp/remote/daemons/ZUG_APIDaemon"; }
std::string standinProgram() { return sp::test::binaryDir() + "/tests/remote/ZUG_APIDaemonStandin"; }

Daemon::Daemon(const std::string& program, const std::string& name, const std::vector<std::string>& args)
{
    std::vector<std::string> cmd = sp::test::programCommand(program);
    cmd.insert(cmd.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        std::vector<char*> argv;
        for (std::string& s : cmd)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Up when it shows under its name.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && GetProcID(name.c_str(), nullptr) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Daemon::~Daemon() { stop(); }

bool Daemon::running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

int Daemon::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (r == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitDaemonReady(int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ZUG_APICommunicate(kDevId, 39, nullptr) >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void setDeviceState(const sp::test::TempRoot& root, uint32_t state)
{
    root.writeFile("/var/opt/zumra/peers/devstatus.state", std::to_string(state) + "\n");
}

int inChild(const std::function<int()>& fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int failedChildren(int n, const std::function<int(int)>& fn)
{
    std::vector<pid_t> kids;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(i));
        kids.push_back(pid);
    }
    int failed = 0;
    for (pid_t pid : kids) {
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

CommEvent::CommEvent(uint32_t id, const std::string& t) : dataId(id), text(t)
{
    init_extinfo2(&ext, extText, sizeof extText, pair);
    rec[0] = &dataId;
    rec[1] = &second;
    rec[2] = &count;
    rec[3] = text.data();
    rec[5] = evt;
    rec[6] = &ext;
    rec[7] = &extSize;
    rec[8] = err;
}

} // namespace sp::remote::zug::test
