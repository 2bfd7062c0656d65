#pragma once
// Shared parts of the engine tests: the call record of the test plug-in,
// an API that records its channel locks, and a fixture that lays out a
// root with the path configuration, the engine configuration, the test
// plug-ins and the test tables.

#include "hapapibase/HAPAPI.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace hcetest {

struct Call {
    std::string hap;
    std::string mode; // "(null)" for a null mode
    unsigned int para0;
};

// Calls of the test plug-in's HAPs, in order (all threads).
std::vector<Call> calls();
void clearCalls();
std::vector<std::string> callModes(const std::string& hap);

// TST_BLOCK waits here until release(); waitBlocked() waits (bounded, in
// real milliseconds) until `n` HAPs are inside it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool open = false;
};
Gate& gate();
void resetGate();
bool waitBlocked(int n, uint64_t ms = 30000);
// A bound of `ms` real milliseconds in the system clock's units (tests run
// the clock scaled, so its milliseconds pass faster than real ones).
uint64_t realMs(uint64_t ms);
void releaseGate();

// An API whose channel locks only record what happened.
class RecordingAPI : public sp::hce::hapapi::HAPAPI {
public:
    int hapi_lock(sp::hce::hce::HCEInfo* info) override;
    int hapi_unlock(sp::hce::hce::HCEInfo* info) override;
    int getProductModuleID() override { return 130; }
};
// Makes every RecordingAPI's hapi_lock fail (-1) until cleared.
void setLockFailure(bool fail);
// "lock" / "unlock" in call order (all RecordingAPI objects).
std::vector<std::string> lockLog();
void clearLockLog();

// Trace records of the current root's trace file.
std::vector<sp::trace::Record> traces();
size_t countId(uint32_t id);
// The words of the first record with this id (empty when none).
std::vector<uint32_t> wordsOf(uint32_t id);
std::vector<std::string> textsOf(uint32_t id);

// Catches an HCEException and returns its code (0 when none was thrown).
template <class F>
uint32_t hceCode(F f, uint32_t* waitTime = nullptr)
{
    try {
        f();
    } catch (const sp::hce::hce::HCEException& e) {
        if (waitTime)
            *waitTime = e.waitTime;
        return e.getErrCode();
    }
    return 0;
}

// False where the platform (an emulator of the 32-bit target) cannot run
// a forked child or a second thread; tests that need them skip there.
bool threadsWork();
#define HCE_NEED_THREADS()                                                   \
    do {                                                                     \
        if (!hcetest::threadsWork())                                         \
            GTEST_SKIP() << "no second thread or child process on this platform"; \
    } while (0)

class HceTest : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the configuration (plug-in TST plus `extraPlugins`, every
    // test table, then `extraConf` lines) and loads the engine.
    void writeConf(const std::string& extraConf = "", const std::vector<std::string>& plugins = {"TST"},
                   const std::vector<std::string>& tables = allTables());
    void load(const std::string& extraConf = "", bool debugModules = true);
    static std::vector<std::string> allTables();
    // Installs a plug-in built by this project into the root's /usr/lib.
    void installPlugin(const std::string& module);

    sp::hce::hce::HCE* hce = nullptr;
};

} // namespace hcetest
