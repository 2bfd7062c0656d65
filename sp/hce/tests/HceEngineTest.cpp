// The engine: single HAPs, nested HAPs, refusals, the live set against
// load, and the engine-wide exclusion.

#include "HceTestSupport.h"

#include "hce/HAPController.h"
#include "hce/HCEConfig.h"
#include "parts/LibSemaphore.h"
#include "platform/Clock.h"

#include <sys/sem.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace sp::hce::hce;
using hcetest::HceTest;
using hcetest::hceCode;

namespace {
std::vector<sp::sysobj::Component*> twoUnits()
{
    // Units are only passed through here; null handles keep the tests
    // independent of a component tree.
    return std::vector<sp::sysobj::Component*>(2, nullptr);
}
} // namespace

TEST_F(HceTest, ExecHAP_RefusedWithoutPluginsAndWithoutAPI)
{
    writeConf("", {}, {});
    hce->load(true);
    HCEInfo info;
    auto units = twoUnits();
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_OK", "READ", nullptr, nullptr); }), EXP_E_NOLOAD);
    EXPECT_EQ(hce->liveCount(), 0u);
    EXPECT_EQ(hcetest::textsOf(0x4003000), std::vector<std::string>{"TST_OK"});
    EXPECT_EQ(hcetest::textsOf(0x4003001), std::vector<std::string>{"READ"});
    EXPECT_EQ(hcetest::countId(0x4003002), 2u);

    load();
    hce->setHAPAPI(nullptr);
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr); }), EXP_E_NOHAPAPI);
    EXPECT_EQ(hce->liveCount(), 0u);
    EXPECT_GE(hcetest::countId(0x4006002), 1u);
    EXPECT_TRUE(hcetest::calls().empty());
}

TEST_F(HceTest, ExecTable_RefusedWithoutAPI)
{
    load();
    hce->setHAPAPI(nullptr);
    HCEInfo info;
    auto units = twoUnits();
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, units, "T_ALL"); }), EXP_E_NOHAPAPI);
    EXPECT_TRUE(hcetest::calls().empty());
    EXPECT_TRUE(info.isTblCtlInfoEmpty());
    EXPECT_EQ(hce->liveCount(), 0u);
}

TEST_F(HceTest, ExecHAP_PassesWordsUnitsAndTakesChannelLocksOnce)
{
    load();
    HCEInfo info;
    auto units = twoUnits();
    unsigned int para[1] = {7};
    unsigned int data[8] = {};
    hce->execHAP(&info, units, "TST_OK", "READ", para, data);
    EXPECT_EQ(data[0], 0x600du);
    EXPECT_EQ(data[1], 7u);
    EXPECT_EQ(data[2], 2u);
    EXPECT_EQ(data[3], 1u << 8); // auto return 1, API return value 0 at entry
    EXPECT_EQ(info.error.getErrCode(), 0u);
    EXPECT_EQ(hcetest::lockLog(), (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_TRUE(info.isHAPCtlInfoEmpty());
    EXPECT_EQ(hce->liveCount(), 0u);
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"READ"});
    EXPECT_EQ(hcetest::textsOf(0x4003005), std::vector<std::string>{"TST_OK"});
}

TEST_F(HceTest, ExecHAP_FailedChannelLockStillRunsTheHAPAndUnlocks)
{
    load();
    HCEInfo info;
    auto units = twoUnits();
    unsigned int data[8] = {};
    hcetest::setLockFailure(true);
    hce->execHAP(&info, units, "TST_OK", "READ", nullptr, data);
    hcetest::setLockFailure(false);
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"READ"});
    EXPECT_EQ(data[0], 0x600du);
    EXPECT_EQ(info.error.getErrCode(), 0u);
    EXPECT_EQ(hcetest::lockLog(), (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_TRUE(info.isHAPCtlInfoEmpty());
    EXPECT_EQ(hce->liveCount(), 0u);
}

TEST_F(HceTest, ExecHAP_EmptyModeReachesTheHAPAsNull)
{
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    unsigned int data[8] = {};
    hce->execHAP(&info, units, "TST_OK", "", nullptr, data);
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"(null)"});
    EXPECT_EQ(data[1], 0xffffffffu); // no input words
    EXPECT_EQ(hcetest::countId(0x4003001), 0u);
}

TEST_F(HceTest, ExecHAP_FailureRecordsHAPErrorAndThrows7000a)
{
    load();
    HCEInfo info;
    auto units = twoUnits();
    unsigned int data[8] = {};
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_FAIL", "", nullptr, data); }), EXP_E_HAP_EXEC);
    EXPECT_EQ(info.error.getErrCode(), 0x4020006u);
    EXPECT_EQ(info.error.getHAPErrorCode(), 0x4020006u);
    EXPECT_EQ(info.error.getErrHAPName(), "TST_FAIL");
    EXPECT_EQ(info.error.getHAPErrorDetailSize(), 124u);
    HAP_ERR_T e;
    info.error.getHAPError(&e);
    EXPECT_EQ(e.detail[0], 0x11u);
    EXPECT_EQ(e.detail[1], 0x22u);
    EXPECT_EQ(e.detail[2], 0x33u);
    std::vector<sp::sysobj::Component*> errUnits;
    info.error.getErrUnitList(errUnits);
    EXPECT_EQ(errUnits.size(), 2u);
    // Locks are given back although the HAP failed.
    EXPECT_EQ(hcetest::lockLog(), (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_EQ(hce->liveCount(), 0u);
    EXPECT_TRUE(info.isHAPCtlInfoEmpty());
    // Failure traces: code and detail length, then 124 bytes as four
    // eight-word records, the last one marked.
    EXPECT_EQ(hcetest::textsOf(0x1003001), std::vector<std::string>{"TST_FAIL"});
    auto w = hcetest::wordsOf(0x1003004);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], 0x4020006u);
    EXPECT_EQ(w[1], 124u);
    EXPECT_EQ(hcetest::countId(0x1003005), 3u);
    EXPECT_EQ(hcetest::countId(0x1003006), 1u);
    auto first = hcetest::wordsOf(0x1003005);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], 0x11u);
    EXPECT_EQ(first[2], 0x33u);
}

TEST_F(HceTest, ExecHAP_FailureTracesByCodeKind)
{
    load();
    {
        HCEInfo info;
        std::vector<sp::sysobj::Component*> units;
        EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_FAIL_NOREC", "", nullptr, nullptr); }),
                  EXP_E_HAP_EXEC);
        EXPECT_EQ(info.error.getErrCode(), 0u);
        EXPECT_EQ(hcetest::countId(0x1003002), 1u);
        EXPECT_EQ(hcetest::countId(0x1003003), 1u);
    }
    {
        HCEInfo info;
        std::vector<sp::sysobj::Component*> units;
        EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_API_FAIL", "", nullptr, nullptr); }),
                  EXP_E_HAP_EXEC);
        EXPECT_EQ(info.error.getErrCode(), 0x4040000u);
        auto w = hcetest::wordsOf(0x1003007);
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[0], 0x4040000u);
        EXPECT_EQ(w[1], 64u);
        EXPECT_EQ(hcetest::countId(0x1003008), 2u);
    }
}

TEST_F(HceTest, ExecHAP_UndefinedNamesAreRecordedAndThrown)
{
    load();
    struct Case {
        const char* name;
        uint32_t trace;
    } cases[] = {
        {"TST_NOSUCH", 0x1001007}, // module loaded, no such entry
        {"NOMOD_X", 0x1001006},    // module not loaded
        {"NOPREFIX", 0x1001006},   // no '_': the whole name is the module
        {"_X", 0x1001005},         // empty module name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HCEInfo info;
        std::vector<sp::sysobj::Component*> units;
        size_t before = hcetest::countId(c.trace);
        EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, c.name, "", nullptr, nullptr); }), EXP_E_HAP_EXEC);
        EXPECT_EQ(info.error.getErrCode(), HCE_ERR_HAPNAME);
        EXPECT_EQ(info.error.getErrHAPName(), c.name);
        EXPECT_EQ(hcetest::countId(c.trace), before + 1);
    }
    // A failed lookup is not remembered: the loader is asked again.
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    size_t before = hcetest::countId(2);
    hceCode([&] { hce->execHAP(&info, units, "TST_NOSUCH", "", nullptr, nullptr); });
    hceCode([&] { hce->execHAP(&info, units, "TST_NOSUCH", "", nullptr, nullptr); });
    EXPECT_EQ(hcetest::countId(2), before + 2);
    // A found entry is cached: the second call is a cache hit (id 0).
    size_t hits = hcetest::countId(0);
    hce->execHAP(&info, units, "TST_NOOP", "", nullptr, nullptr);
    hce->execHAP(&info, units, "TST_NOOP", "", nullptr, nullptr);
    EXPECT_EQ(hcetest::countId(0), hits + 1);
}

TEST_F(HceTest, ExecHAP_ThrowingHAPReleasesLocksAndPassesTheException)
{
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    EXPECT_THROW(hce->execHAP(&info, units, "TST_THROW", "", nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(hcetest::lockLog(), (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_TRUE(info.isHAPCtlInfoEmpty());
    EXPECT_EQ(hce->liveCount(), 0u);
    EXPECT_EQ(hcetest::countId(0x100100c), 1u);
    EXPECT_EQ(hcetest::countId(0x4003004), 1u);
    // The context is usable again.
    hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr);
}

TEST_F(HceTest, NestedHAP_ResultsByCase)
{
    load();
    struct Case {
        unsigned int which;
        int result;
        uint32_t errCode;
        uint32_t engineCode; // what execHAP of TST_NEST throws
    } cases[] = {
        {0, 0, 0, 0},                                // TST_OK
        {1, -1, 0x4020006, EXP_E_HAP_EXEC},          // TST_FAIL: its record stands
        {2, -1, HCE_ERR_HAPNAME, EXP_E_HAP_EXEC},    // no such HAP
        {3, -1, HCE_ERR_PROG, EXP_E_HAP_EXEC},       // nested HAP threw
        {4, -1, 0, EXP_E_HAP_EXEC},                  // failed without a record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        hcetest::clearLockLog();
        HCEInfo info;
        std::vector<sp::sysobj::Component*> units(1, nullptr);
        unsigned int para[1] = {c.which};
        unsigned int data[8] = {};
        EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_NEST", "", para, data); }), c.engineCode);
        EXPECT_EQ(static_cast<int>(data[4]), c.result);
        EXPECT_EQ(static_cast<int>(data[5]), c.result); // caller's API return value
        EXPECT_EQ(data[6], 0u);                          // caller's own auto-return flag is back
        EXPECT_EQ(info.error.getErrCode(), c.errCode);
        // The nested HAP takes no channel lock of its own.
        EXPECT_EQ(hcetest::lockLog(), (std::vector<std::string>{"lock", "unlock"}));
        EXPECT_TRUE(info.isHAPCtlInfoEmpty());
        if (c.which == 0) {
            EXPECT_EQ(data[0], 0x600du);
            EXPECT_EQ(data[3], 1u << 8); // the nested HAP starts with 1 and 0
        }
        if (c.which == 1) {
            EXPECT_EQ(info.error.getHAPErrorCode(), 0x4020006u);
        }
    }
    EXPECT_GE(hcetest::countId(0x1001001), 1u);
    EXPECT_GE(hcetest::countId(0x100100d), 1u);
}

TEST_F(HceTest, NestedHAP_FailureEndsTheCallerThroughAutoReturn)
{
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    unsigned int data[8] = {};
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_NEST_AUTO", "", nullptr, data); }), EXP_E_HAP_EXEC);
    EXPECT_NE(data[7], 0xbadu);
    EXPECT_EQ(info.error.getHAPErrorCode(), 0x4020006u);
    EXPECT_EQ(info.error.getErrHAPName(), "TST_NEST_AUTO");
}

TEST_F(HceTest, NestedHAP_OutsideAHAPIsRefused)
{
    load();
    HCEInfo info;
    info.setAPI(hce->getHAPAPI());
    std::vector<sp::sysobj::Component*> units;
    EXPECT_EQ(hce->getHAPAPI()->hapi_exec_hap(&info, units, "TST_OK", nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(hcetest::calls().empty());
    EXPECT_TRUE(hcetest::lockLog().empty());
}

TEST_F(HceTest, NestingLimitCountsCallsOfOneName)
{
    struct Case {
        const char* conf;
        unsigned int depth;
        uint32_t code;
        unsigned int reached;
    } cases[] = {
        {"", 11, 0, 11},              // limit 10: eleven in progress are fine
        {"", 12, EXP_E_HAP_EXEC, 11}, // the twelfth is refused
        {"hapmodule.nest.exec.limit=0\n", 1, 0, 1},
        {"hapmodule.nest.exec.limit=0\n", 2, EXP_E_HAP_EXEC, 1},
        {"hapmodule.nest.exec.limit=abc\n", 2, EXP_E_HAP_EXEC, 1}, // reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        load(c.conf);
        HCEInfo info;
        std::vector<sp::sysobj::Component*> units;
        unsigned int para[1] = {c.depth};
        unsigned int data[2] = {};
        size_t refusals = hcetest::countId(0x1001008);
        EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_RECURSE", "", para, data); }), c.code);
        EXPECT_EQ(data[1], c.reached);
        EXPECT_EQ(hcetest::countId(0x1001008), refusals + (c.code ? 1 : 0));
        EXPECT_TRUE(info.isHAPCtlInfoEmpty());
    }
}

TEST_F(HceTest, SetHAPErrMakesTheReturnValueNegativeOnlyForACode)
{
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    unsigned int data[4] = {};
    hce->execHAP(&info, units, "TST_SETERR", "READ", nullptr, data);
    EXPECT_EQ(data[0], 0u);                        // zero code: value unchanged
    EXPECT_EQ(static_cast<int>(data[1]), -1);      // non-zero code: negative
    EXPECT_EQ(data[2], 0x1020001u);
    EXPECT_EQ(data[3], 1u);                        // checkMode(mode, "READ")
    EXPECT_EQ(info.error.getErrCode(), 0x1020001u); // recorded, though the HAP returned 0
}

TEST_F(HceTest, ErrorsDisabledOnTheContextReturnNormally)
{
    load();
    HCEInfo info;
    info.errDisables = true;
    std::vector<sp::sysobj::Component*> units;
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_FAIL", "", nullptr, nullptr); }), 0u);
    EXPECT_EQ(info.error.getErrHAPName(), "TST_FAIL");
    EXPECT_EQ(info.error.getErrCode(), 0x4020006u);
}

TEST_F(HceTest, StopModeRefusesNewExecutions)
{
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    hce->stop();
    EXPECT_TRUE(hce->isStop());
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, units, "T_ALL"); }), EXP_REQ_CANCEL);
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr); }), EXP_REQ_CANCEL);
    EXPECT_EQ(hce->liveCount(), 0u);
    hce->start();
    hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr);
    EXPECT_TRUE(hcetest::lockLog().size() == 2);
}

TEST_F(HceTest, NullContextIsRefused)
{
    load();
    std::vector<sp::sysobj::Component*> units;
    EXPECT_EQ(hceCode([&] { hce->execHAP(nullptr, units, "TST_OK", "", nullptr, nullptr); }), EXP_E_HCEINFO);
    EXPECT_EQ(hceCode([&] { hce->execTable(nullptr, units, "T_ALL"); }), EXP_E_HCEINFO);
    EXPECT_EQ(hceCode([&] { hce->execTable(nullptr); }), EXP_E_HCEINFO);
    EXPECT_GE(hcetest::countId(0x4005000), 1u);
}

TEST_F(HceTest, SameContextTwiceAtOnceIsRefused)
{
    HCE_NEED_THREADS();
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    std::thread first([&] { hce->execHAP(&info, units, "TST_BLOCK", "", nullptr, nullptr); });
    ASSERT_TRUE(hcetest::waitBlocked(1));
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr); }), EXP_E_HCEINFO);
    std::string before = info.getTableName();
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, units, "T_ALL"); }), EXP_E_HCEINFO);
    EXPECT_EQ(info.getTableName(), before);
    EXPECT_GE(hcetest::countId(0x4007001), 1u);
    hcetest::releaseGate();
    first.join();
    hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr);
    EXPECT_EQ(hcetest::callModes("TST_OK").size(), 1u);
}

TEST_F(HceTest, LoadWaitsForRunningExecutionsAndKeepsNewOnesOut)
{
    HCE_NEED_THREADS();
    load();
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(s);
    };
    HCEInfo running, late;
    std::vector<sp::sysobj::Component*> units;
    std::thread exec1([&] {
        hce->execHAP(&running, units, "TST_BLOCK", "", nullptr, nullptr);
        note("blocked HAP done");
    });
    ASSERT_TRUE(hcetest::waitBlocked(1));

    std::atomic<bool> loadDone{false};
    std::thread loader([&] {
        hce->load(true);
        note("load done");
        loadDone = true;
    });
    // Wait (bounded) until the load holds the gate and waits for us.
    uint64_t deadline = sp::platform::clock::nowMs() + hcetest::realMs(30000);
    while (!hce->isLoading() && sp::platform::clock::nowMs() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(hce->isLoading());

    std::atomic<bool> lateStarted{false};
    std::thread exec2([&] {
        lateStarted = true;
        hce->execHAP(&late, units, "TST_OK", "LATE", nullptr, nullptr);
        note("late HAP done");
    });
    // The load cannot finish while the HAP runs, and the late execution
    // cannot register while the load runs.
    while (!lateStarted)
        std::this_thread::yield();
    EXPECT_FALSE(loadDone.load());
    EXPECT_TRUE(hcetest::callModes("TST_OK").empty());
    EXPECT_EQ(hce->liveCount(), 1u);

    hcetest::releaseGate();
    exec1.join();
    loader.join();
    exec2.join();
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(hce->liveCount(), 0u);
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"LATE"});
    // What the engine orders is what its trace shows: the blocked HAP ended
    // (0x4003005, written while it is still live) before the load finished
    // (0x4001004, written under the load gate), and the late execution
    // registered (0x4003000, after it took the gate) only after that. When
    // the threads get to note their ends afterwards is up to the scheduler.
    long blockedEnd = -1, loadEnd = -1, lateStart = -1;
    long i = 0;
    for (const auto& r : hcetest::traces()) {
        if (r.module == 7) {
            if (r.id == 0x4003005 && r.text() == "TST_BLOCK")
                blockedEnd = i;
            else if (r.id == 0x4001004)
                loadEnd = i;  // the last load: the one of this test
            else if (r.id == 0x4003000 && r.text() == "TST_OK" && lateStart < 0)
                lateStart = i;
        }
        ++i;
    }
    ASSERT_GE(blockedEnd, 0);
    ASSERT_GE(lateStart, 0);
    EXPECT_LT(blockedEnd, loadEnd);
    EXPECT_LT(loadEnd, lateStart);
}

TEST_F(HceTest, SetHAPAPIWaitsForRunningExecutions)
{
    HCE_NEED_THREADS();
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    std::atomic<bool> apiDone{false};
    std::thread exec1([&] { hce->execHAP(&info, units, "TST_BLOCK", "", nullptr, nullptr); });
    ASSERT_TRUE(hcetest::waitBlocked(1));
    std::thread setter([&] {
        hce->setHAPAPI(new hcetest::RecordingAPI);
        // The blocked HAP had ended: its end record (written while the
        // execution is still live) is there. When its thread gets to note
        // the end itself is up to the scheduler.
        const std::vector<std::string> ends = hcetest::textsOf(0x4003005);
        EXPECT_NE(std::find(ends.begin(), ends.end(), "TST_BLOCK"), ends.end());
        apiDone = true;
    });
    uint64_t deadline = sp::platform::clock::nowMs() + hcetest::realMs(30000);
    while (!hce->isLoading() && sp::platform::clock::nowMs() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(apiDone.load());
    hcetest::releaseGate();
    exec1.join();
    setter.join();
    EXPECT_TRUE(apiDone.load());
}

TEST_F(HceTest, ExclusionIsTakenOnceAroundTheOutermostHAP)
{
    hce->startUp();
    sp::dev::parts::LibSemaphore probe(HCE_EXCLUSION_SEM_KEY);
    ASSERT_EQ(probe.get(), 0);
    load("hapmodule.exec.exclusion.control=on\n");
    EXPECT_TRUE(hce->getHAPController()->getExclusion());
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    unsigned int para[1] = {0};
    unsigned int data[8] = {};
    size_t taken = hcetest::countId(0x8000000), given = hcetest::countId(0x8001000);
    hce->execHAP(&info, units, "TST_NEST", "", para, data);
    EXPECT_EQ(hcetest::countId(0x8000000), taken + 1);
    EXPECT_EQ(hcetest::countId(0x8001000), given + 1);
    EXPECT_EQ(probe.getValue(), 1);

    // Without the set every outermost HAP is refused before it runs.
    ASSERT_EQ(probe.remove(), 0);
    load("hapmodule.exec.exclusion.control=yes\n");
    EXPECT_GE(hcetest::countId(0x1000009), 1u);
    hcetest::clearCalls();
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr); }), EXP_E_EXCL_LOCK);
    EXPECT_TRUE(hcetest::calls().empty());
    EXPECT_GE(hcetest::countId(0x1001009), 1u);
    EXPECT_TRUE(info.isHAPCtlInfoEmpty());

    // "off" leaves it off.
    load("hapmodule.exec.exclusion.control=off\n");
    EXPECT_FALSE(hce->getHAPController()->getExclusion());
    hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr);
}

TEST_F(HceTest, ExclusionWaitsForAnotherHolder)
{
    HCE_NEED_THREADS();
    hce->startUp();
    load("hapmodule.exec.exclusion.control=on\n");
    sp::dev::parts::LibSemaphore other(HCE_EXCLUSION_SEM_KEY);
    ASSERT_EQ(other.get(), 0);
    // Another holder (as another process's outermost HAP would be).
    ASSERT_EQ(other.lock(), 0);
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    std::atomic<bool> done{false};
    std::thread t([&] {
        hce->execHAP(&info, units, "TST_OK", "", nullptr, nullptr);
        done = true;
    });
    // Wait (bounded) until the HAP's thread waits on the semaphore: the
    // count of waiters rises to 1.
    uint64_t deadline = sp::platform::clock::nowMs() + hcetest::realMs(30000);
    while (semctl(other.getId(), 0, GETNCNT) < 1 && sp::platform::clock::nowMs() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(semctl(other.getId(), 0, GETNCNT), 1);
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(hcetest::calls().empty());
    ASSERT_EQ(other.unlock(), 0);
    t.join();
    EXPECT_EQ(hcetest::callModes("TST_OK").size(), 1u);
    other.remove();
}

TEST(HCELock, FailedReleaseInTheDestructorIsTracedNotThrown)
{
    sp::test::TempRoot root;
    sp::dev::parts::LibSemaphore sem(0x5a7e0100);
    ASSERT_EQ(sem.create(), 0);
    {
        HCELock lock(&sem, true, true);
        EXPECT_TRUE(lock.isLocked());
        sp::dev::parts::LibSemaphore killer(0x5a7e0100);
        ASSERT_EQ(killer.get(), 0);
        ASSERT_EQ(killer.remove(), 0);
        // Leaving the scope must not throw (nor end the process).
    }
    EXPECT_EQ(hcetest::countId(0x8001001), 1u);

    // An explicit release reports the failure as 0x7000d.
    sp::dev::parts::LibSemaphore sem2(0x5a7e0101);
    ASSERT_EQ(sem2.create(), 0);
    HCELock lock2(&sem2, true, true);
    sp::dev::parts::LibSemaphore killer2(0x5a7e0101);
    ASSERT_EQ(killer2.get(), 0);
    ASSERT_EQ(killer2.remove(), 0);
    EXPECT_EQ(hceCode([&] { lock2.release(); }), EXP_E_EXCL_UNLOCK);
    EXPECT_FALSE(lock2.isLocked());

    // Not outermost, or exclusion off: nothing is taken.
    HCELock none(&sem2, true, false);
    EXPECT_FALSE(none.isLocked());
    HCELock none2(nullptr, true, true);
    EXPECT_FALSE(none2.isLocked());
}
