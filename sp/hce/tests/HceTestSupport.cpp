/*
 * Gives the engine tests a private root directory and records what the engine does in it. The
 * exported hooks are called by the test plug-in and store each HAP call, or hold a HAP at a gate
 * until a test opens it. RecordingAPI logs channel locks instead of taking any, and the trace
 * helpers read the engine's own records back from the root. These records are process-wide and
 * guarded by mutexes, because HAPs may run on a second thread. The fixture therefore resets them
 * before each test, lays out plug-ins and tables, and leaves it to the test to write a
 * configuration and load the engine.
 */
#include "HceTestSupport.h"

#include "platform/Clock.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using sp::hce::hce::HCEInfo;

namespace {
std::mutex g_callMutex;
std::vector<hcetest::Call> g_calls;
std::mutex g_lockMutex;
std::vector<std::string> g_lockLog;
hcetest::Gate g_gate;
} // namespace

namespace hcetest {
uint64_t realMs(uint64_t ms);
}

extern "C" {
// Hooks of the test plug-in, bound through the program's exported symbols.
__attribute__((visibility("default"))) void tst_record_hook(const char* hap, const char* mode,
                                                            const unsigned int* para, unsigned int*, HCEInfo*)
{
    std::lock_guard<std::mutex> g(g_callMutex);
    // Null pointers are replaced by markers, so a test can tell a null mode "(null)" from an empty
    // one. A missing parameter array reads as 0xffffffff.
    g_calls.push_back({hap ? hap : "", mode ? mode : "(null)", para ? para[0] : 0xffffffffu});
}

__attribute__((visibility("default"))) void tst_block_hook(HCEInfo*)
{
    std::unique_lock<std::mutex> l(g_gate.m);
    ++g_gate.inside;
    // waitBlocked() waits on the same condition variable, so it has to be woken when `inside` goes
    // up, not only when the gate opens.
    g_gate.cv.notify_all();
    // Bounded: a broken test must not hang the program.
    sp::platform::clock::waitFor(g_gate.cv, l, hcetest::realMs(60000), [] { return g_gate.open; });
    // Reached when the gate opens and also when the bound runs out, so the count is right again in
    // both cases.
    --g_gate.inside;
}
}

namespace hcetest {

uint64_t realMs(uint64_t ms)
{
    // With a time scale of 1000, a bound of 30000 real milliseconds becomes 30000000 clock
    // milliseconds. Without this, it would run out after about 30 real ones.
    return static_cast<uint64_t>(static_cast<double>(ms) * sp::platform::clock::timeScale());
}

bool threadsWork()
{
    // -1 means not probed yet. The result is kept, so the process forks at most one probe.
    static int works = -1;
    if (works < 0) {
        // The probe runs in a child: a platform that cannot start a thread
        // kills the child, not this program.
        pid_t pid = fork();
        if (pid == 0) {
            std::thread t([] {});
            t.join();
            // _exit() ends the child without running the exit handlers or flushing the buffers it
            // shares with the parent by the fork. The code 7 is reached only after the thread was
            // joined, so a killed child or another exit code counts as no.
            _exit(7);
        }
        int st = 0;
        works = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 7;
    }
    return works == 1;
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> g(g_callMutex);
    // Returns a copy made under the lock, so callers can go through it while HAPs on other threads
    // add calls.
    return g_calls;
}

void clearCalls()
{
    std::lock_guard<std::mutex> g(g_callMutex);
    g_calls.clear();
}

std::vector<std::string> callModes(const std::string& hap)
{
    std::vector<std::string> out;
    for (const Call& c : calls())
        if (c.hap == hap)
            out.push_back(c.mode);
    return out;
}

Gate& gate()
{
    return g_gate;
}

void resetGate()
{
    std::lock_guard<std::mutex> g(g_gate.m);
    // Only the flag is reset. `inside` belongs to the hook, which takes back its own count when a
    // HAP leaves.
    g_gate.open = false;
}

bool waitBlocked(int n, uint64_t ms)
{
    std::unique_lock<std::mutex> l(g_gate.m);
    return sp::platform::clock::waitFor(g_gate.cv, l, realMs(ms), [n] { return g_gate.inside >= n; });
}

void releaseGate()
{
    std::lock_guard<std::mutex> g(g_gate.m);
    // Set under the mutex, so a HAP between its check and its sleep cannot miss the change. The
    // gate then stays open, and later HAPs pass without waiting until resetGate().
    g_gate.open = true;
    g_gate.cv.notify_all();
}

namespace {
bool g_lockFailure = false;
}

void setLockFailure(bool fail)
{
    std::lock_guard<std::mutex> g(g_lockMutex);
    g_lockFailure = fail;
}

int RecordingAPI::hapi_lock(HCEInfo*)
{
    std::lock_guard<std::mutex> g(g_lockMutex);
    // Logged before the result is chosen, so a lock that is made to fail is in the log too.
    g_lockLog.push_back("lock");
    return g_lockFailure ? -1 : 0;
}

int RecordingAPI::hapi_unlock(HCEInfo*)
{
    std::lock_guard<std::mutex> g(g_lockMutex);
    g_lockLog.push_back("unlock");
    return 0;
}

std::vector<std::string> lockLog()
{
    std::lock_guard<std::mutex> g(g_lockMutex);
    return g_lockLog;
}

void clearLockLog()
{
    std::lock_guard<std::mutex> g(g_lockMutex);
    g_lockLog.clear();
}

std::vector<sp::trace::Record> traces()
{
    return sp::trace::readAllRecords();
}

size_t countId(uint32_t id)
{
    size_t n = 0;
    for (const auto& r : traces())
        if (r.id == id && r.module == 7)
            ++n;
    return n;
}

std::vector<uint32_t> wordsOf(uint32_t id)
{
    for (const auto& r : traces())
        if (r.id == id && r.module == 7)
            return r.words();
    return {};
}

std::vector<std::string> textsOf(uint32_t id)
{
    std::vector<std::string> out;
    for (const auto& r : traces())
        if (r.id == id && r.module == 7)
            out.push_back(r.text());
    return out;
}

std::vector<std::string> HceTest::allTables()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sp::test::sourceDir() + "/sp/hce/tests/tables"))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorting keeps the numbering of the table entries in
    // the configuration the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

void HceTest::installPlugin(const std::string& module)
{
    std::string built = std::string(HCE_TEST_PLUGIN_DIR) + "/libzq_hap_" + module + ".so";
    std::string dest = root_.path("/usr/lib/libzq_hap_" + module + ".so");
    fs::create_directories(fs::path(dest).parent_path());
    // create_symlink() fails when the name exists, and a test may install the same plug-in again.
    // remove() takes away the link, not the plug-in behind it, and does not mind a missing file.
    fs::remove(dest);
    fs::create_symlink(built, dest);
}

void HceTest::SetUp()
{
    setenv("SP_TIME_SCALE", "1000", 1);
    // The clock has to take over the new scale before anything waits. At 1000, a WAIT of 1500 ms
    // takes about 1.5 real ms.
    sp::platform::clock::reloadScale();
    clearCalls();
    clearLockLog();
    resetGate();
    hce = sp::hce::hce::HCE::getInstance();
    // The engine is one object for the whole program, so a stop left by an earlier test would
    // still hold here.
    hce->start();
    for (const char* m : {"TST", "DBGX", "BAD"})
        installPlugin(m);
    for (const std::string& t : allTables()) {
        std::ifstream in(sp::test::sourceDir() + "/sp/hce/tests/tables/" + t);
        std::stringstream ss;
        ss << in.rdbuf();
        root_.writeFile("/sp/etc/tables/" + t, ss.str());
    }
    root_.writeFile("/sp/etc/sppath.conf", "# paths\npath.hce.conf = /sp/etc/hce.conf\n");
    hce->setHAPAPI(new RecordingAPI);
}

void HceTest::TearDown()
{
    // A HAP still held at the gate can leave now, even when its test ended early.
    releaseGate();
    hce->start();
}

void HceTest::writeConf(const std::string& extraConf, const std::vector<std::string>& plugins,
                        const std::vector<std::string>& tables)
{
    std::ostringstream c;
    c << "hapmodule.number=" << plugins.size() << "\n";
    for (size_t i = 0; i < plugins.size(); ++i)
        c << "hapmodule.file." << i << "=usr/lib/libzq_hap_" << plugins[i] << ".so\n";
    c << "haptable.number=" << tables.size() << "\n";
    for (size_t i = 0; i < tables.size(); ++i)
        c << "haptable.file." << i << "=sp/etc/tables/" << tables[i] << "\n";
    // Written last, so a key that a test passes comes after the ones generated here. Entries are
    // numbered from 0, and their paths have no leading slash.
    c << extraConf;
    root_.writeFile("/sp/etc/hce.conf", c.str());
}

void HceTest::load(const std::string& extraConf, bool debugModules)
{
    writeConf(extraConf);
    hce->load(debugModules);
}

} // namespace hcetest
