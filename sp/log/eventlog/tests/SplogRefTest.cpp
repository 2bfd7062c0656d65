#include "LogTestSupport.h"
#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogTrace.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRing = 0x04010000; // psu_environment: ring of 144 records of 64 bytes, stand-alone

class LogRef : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(splog_semaphore_create(SPLOG_SEMKEY_NODE, &sem_, 1), 0);
        sp::test::installFreshHeads(root_);
    }
    void TearDown() override { splog_semaphore_remove(sem_); }

    // The ring's head file with record i holding the number i.
    void ring(uint32_t next, uint32_t oldest, uint32_t state)
    {
        std::vector<uint8_t> b(9248, 0);
        splog_head h{9248, 64, 144, 0, next, oldest, state, 0};
        memcpy(b.data(), &h, sizeof h);
        for (uint32_t i = 0; i < 144; ++i)
            memcpy(b.data() + 32 + 64 * i, &i, 4);
        root_.writeFile("/logs/Node0/psu_environment", std::string(b.begin(), b.end()));
    }
    int save(uint32_t type, uint32_t logId, int32_t sec)
    {
        splog_file f;
        EXPECT_EQ(splog_file_get_file_info(type, 1, &f), 0);
        char folder[64];
        snprintf(folder, sizeof folder, "/logs/Node0/ID%04x", logId);
        sp::platform::makeDirs(root_.path(folder), 0700);
        splog_error_log rec{};
        rec.log_id = static_cast<uint16_t>(logId);
        rec.time.time.tv_sec = sec;
        std::vector<uint8_t> data(f.record_size, 0);
        memcpy(data.data(), &rec, std::min<size_t>(sizeof rec, data.size()));
        splog_linkup_info l{};
        l.time.time.tv_sec = sec;
        l.log_id = logId;
        l.BMCInst = 1;
        return splog_save_fsbx_log(&f, data.data(), &l);
    }
    int sem_ = -1;
};

TEST_F(LogRef, PartRefReadsByPositionAcrossTheWrap)
{
    struct Case {
        uint32_t next, oldest, state, first, count;
        int rc;
        std::vector<uint32_t> slots;
    };
    const Case cases[] = {
        {140, 140, 3, 10, 5, 0, {6, 7, 8, 9, 10}},           // position past the end: taken modulo the size
        {130, 130, 3, 10, 5, 0, {140, 141, 142, 143, 0}},    // read runs over the end of a wrapped log
        {20, 0, 1, 3, 4, 0, {3, 4, 5, 6}},                   // not wrapped
        {20, 0, 1, 18, 5, 0, {18, 19}},                      // stops at the next slot
        {20, 0, 1, 20, 5, 0, {}},                            // first entry at the next slot: nothing
        {0, 0, 0, 0, 5, 0, {}},                              // unused log
        {20, 0, 1, 144, 1, SPLOG_ERR_BAD_ARG, {}},           // first beyond the log
        {20, 0, 1, 0, 145, SPLOG_ERR_BAD_ARG, {}},           // more than the log holds
    };
    for (const auto& c : cases) {
        ring(c.next, c.oldest, c.state);
        std::vector<uint8_t> buf(64 * 145, 0xEE);
        uint32_t n = 99;
        EXPECT_EQ(zqlib_log_part_ref(kRing, 1, c.first, c.count, buf.data(), &n), c.rc) << c.first;
        if (c.rc != 0)
            continue;
        ASSERT_EQ(n, c.slots.size()) << c.first << "/" << c.oldest;
        for (size_t i = 0; i < c.slots.size(); ++i) {
            uint32_t v;
            memcpy(&v, buf.data() + 64 * i, 4);
            EXPECT_EQ(v, c.slots[i]) << "entry " << i;
        }
    }
    uint32_t n;
    uint8_t b[64];
    EXPECT_EQ(zqlib_log_part_ref(kRing, 1, 0, 1, nullptr, &n), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqlib_log_part_ref(kRing, 1, 0, 1, b, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_NE(zqlib_log_part_ref(0x7FFF0000, 1, 0, 1, b, &n), 0); // no such type
}

TEST_F(LogRef, LinkAndTimeSearches)
{
    ASSERT_EQ(save(SPLOG_TYPE_ERROR, 0x11, 1000), 0);
    ASSERT_EQ(save(SPLOG_TYPE_ERROR, 0x22, 2000), 0);
    ASSERT_EQ(save(SPLOG_TYPE_ERROR, 0x33, 3000), 0);
    std::vector<uint8_t> buf(128 * 8, 0);
    uint32_t n = 0;
    splog_linkup_info l{};
    l.time.time.tv_sec = 2000;
    l.log_id = 0x10022; // the low 16 bits name the entry
    l.BMCInst = 1;
    ASSERT_EQ(zqlib_log_link_search_ref(SPLOG_TYPE_ERROR, &l, 4, 1, buf.data(), nullptr, &n), 0);
    ASSERT_EQ(n, 1u);
    uint16_t id;
    memcpy(&id, buf.data() + offsetof(splog_error_log, log_id), 2);
    EXPECT_EQ(id, 0x22u);

    // Argument checks; an empty range returns at once; a stand-alone log is refused.
    splog_search_info empty{5, 5}, fresh{SPLOG_SEARCH_NEW, SPLOG_SEARCH_NEW}, bad{300, 0};
    struct Case {
        uint32_t type;
        int inst, dir;
        uint32_t count;
        splog_search_info* range;
        int rc;
        uint32_t found;
    };
    const Case cases[] = {
        {SPLOG_TYPE_ERROR, 1, 1, 4, &empty, 0, 0},          {SPLOG_TYPE_ERROR, 1, 2, 4, &fresh, 0, 1},
        {SPLOG_TYPE_ERROR, 1, 1, 4, &bad, SPLOG_ERR_BAD_ARG, 0}, {SPLOG_TYPE_ERROR, 1, 3, 4, nullptr, SPLOG_ERR_BAD_ARG, 0},
        {SPLOG_TYPE_ERROR, 0, 1, 4, nullptr, SPLOG_ERR_BAD_ARG, 0}, {SPLOG_TYPE_ERROR, 18, 1, 4, nullptr, SPLOG_ERR_BAD_ARG, 0},
        {SPLOG_TYPE_ERROR, 1, 1, 0, nullptr, SPLOG_ERR_BAD_ARG, 0}, {kRing, 1, 1, 4, nullptr, SPLOG_ERR_BAD_ARG, 0},
        {SPLOG_TYPE_ERROR, 1, 1, 257, nullptr, SPLOG_ERR_BAD_ARG, 0},
    };
    for (const auto& c : cases) {
        l.BMCInst = c.inst;
        n = 99;
        splog_search_info r = c.range ? *c.range : splog_search_info{};
        EXPECT_EQ(zqlib_log_link_search_ref(c.type, &l, c.count, c.dir, buf.data(), c.range ? &r : nullptr, &n), c.rc)
            << c.inst << "/" << c.dir << "/" << c.count;
        if (c.rc == 0) {
            EXPECT_EQ(n, c.found);
        }
    }
    l.BMCInst = 1;
    l.time.time.tv_usec = -1;
    EXPECT_EQ(zqlib_log_link_search_ref(SPLOG_TYPE_ERROR, &l, 1, 1, buf.data(), nullptr, &n), SPLOG_ERR_BAD_ARG);

    // Time range: both ends included; a range that ends before it starts is refused.
    struct timeval from{1000, 0}, to{2000, 0};
    ASSERT_EQ(zqlib_log_specified_time_ref(SPLOG_TYPE_ERROR, 1, from, to, 8, 1, buf.data(), nullptr, &n), 0);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(zqlib_log_specified_time_ref(SPLOG_TYPE_ERROR, 1, to, to, 8, 2, buf.data(), nullptr, &n), 0);
    EXPECT_EQ(n, 1u);
    struct timeval early{1999, 999999};
    EXPECT_EQ(zqlib_log_specified_time_ref(SPLOG_TYPE_ERROR, 1, to, early, 8, 1, buf.data(), nullptr, &n),
              SPLOG_ERR_BAD_ARG);
    // An unused log gives 0 entries.
    ASSERT_EQ(zqlib_log_specified_time_ref(0x00070000, 1, from, to, 8, 1, buf.data(), nullptr, &n), 0);
    EXPECT_EQ(n, 0u);
}

class NoLogs : public sp::test::RootedTest {};

TEST_F(NoLogs, SensorClasses_ChassisAndNodeTables)
{
    struct Case {
        int sensor, inst, cls;
    };
    const Case cases[] = {{71, 17, 0}, {73, 17, 7}, {88, 17, 8}, {89, 17, 6}, {110, 17, 6}, {177, 17, 6},
                          {178, 17, 0}, {196, 17, 6}, {200, 17, 8}, {70, 17, 8}, {10, 1, 8},   {12, 1, 1},
                          {14, 3, 2},  {15, 3, 3},  {34, 3, 4},  {35, 3, 5},  {71, 3, 1},   {146, 3, 2},
                          {153, 3, 8}, {100, 3, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(zqlib_log_get_sensor_classificate(c.sensor, c.inst), c.cls) << c.sensor << "@" << c.inst;
}

class ClearList : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile(SPLOG_MSGLOG_FILE, "");
        root_.writeFile(SPLOG_MSGNPR_FILE, "");
        root_.writeFile(SPLOG_MSGSNS_FILE,
                        sp::test::joinRecords({sp::test::snsRecord(UPID_CMU, 0xC2, 0, 1, 12, {}, 1, 2),
                                               sp::test::snsRecord(UPID_NODE, 0xC2, 0, 1, 14, {}, 3, 1),
                                               sp::test::snsRecord(UPID_BMC, 0xC2, 0, 0, 73, {}, 33, 0)}));
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    }
};

TEST_F(ClearList, TargetsPerSensorClass)
{
    using L = splog_clear_sensor_list;
    struct Case {
        int inst, sensor;
        L want[4];
    };
    const Case cases[] = {
        // class 1 CMU sensor on instance 4: parent on the odd instance 3, both nodes of the pair
        {4, 12, {{1, 3, 1, 12}, {1, 3, 10, 74}, {1, 4, 10, 74}, {0, 0, 0, 0}}},
        {3, 12, {{1, 3, 1, 12}, {1, 3, 10, 74}, {1, 4, 10, 74}, {0, 0, 0, 0}}},
        // class 2 on instance 3: only the even-node entry; parent sensor 3 keeps the instance
        {3, 14, {{1, 3, 3, 14}, {1, 3, 10, 74}, {0, 3, 10, 74}, {0, 0, 0, 0}}},
        {4, 14, {{1, 4, 3, 14}, {0, 4, 10, 74}, {1, 4, 10, 74}, {0, 0, 0, 0}}},
        // class 7 on the chassis: the BoB entry
        {17, 73, {{1, 17, 33, 73}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 17, 33, 72}}},
        // class 3 (port FRUE): nothing at all, not even the parent
        {3, 15, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        L list[4];
        memset(list, 0, sizeof list);
        ASSERT_EQ(zqlib_log_get_clear_sensor_list(c.inst, c.sensor, list), 0);
        for (int t = 0; t < 4; ++t) {
            SCOPED_TRACE(std::to_string(c.sensor) + "@" + std::to_string(c.inst) + " target " + std::to_string(t));
            EXPECT_EQ(list[t].valid, c.want[t].valid);
            if (c.want[t].valid || c.want[t].BMCInst) {
                EXPECT_EQ(list[t].BMCInst, c.want[t].BMCInst);
                EXPECT_EQ(list[t].fru_sensor, c.want[t].fru_sensor);
                EXPECT_EQ(list[t].frue_sensor, c.want[t].frue_sensor);
            }
        }
    }
    L list[4];
    EXPECT_EQ(zqlib_log_get_clear_sensor_list(0, 12, list), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqlib_log_get_clear_sensor_list(18, 12, list), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(zqlib_log_get_clear_sensor_list(3, 12, nullptr), SPLOG_ERR_BAD_ARG);
}

TEST_F(ClearList, SelInfoAfterAFailedConversionLeavesTheOutputs)
{
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE}, type = 0xEE;
    const uint8_t pos[6] = {};
    EXPECT_EQ(zqlib_log_get_sel_info(out, &type, pos, "NO_SUCH_CODE", 3), SPLOG_ERR_NOT_FOUND);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1], 0xEE);
    EXPECT_EQ(type, 0xEE);
    EXPECT_EQ(zqlib_log_get_sel_info(nullptr, &type, pos, "X", 3), SPLOG_ERR_BAD_ARG);
    errCode c;
    EXPECT_EQ(zqlib_log_conv_ras_code_to_fault_code("NO_SUCH_CODE", &c), SPLOG_ERR_NOT_FOUND);
    EXPECT_EQ(zqlib_log_conv_ras_code_to_fault_code(nullptr, &c), SPLOG_ERR_BAD_ARG);
}

TEST_F(NoLogs, SetPosition_BytesPerUnitKind)
{
    struct Case {
        unsigned char kind;
        int inst;
        std::vector<int> want; // -1: left as it was (0xAA)
    };
    const int K = 0xAA;
    const Case cases[] = {
        {UPID_CPU, 6, {2, 1, K, K, K, K}},      {UPID_NODE, 6, {5, K, K, K, K, K}},
        {UPID_GIOU, 11, {1, K, K, K, K, K}},    {UPID_GIOU, 12, {0, K, K, K, K, K}},
        {UPID_CMU, 9, {4, K, K, K, K, K}},      {UPID_C_FROM, 9, {4, 20, K, K, K, K}},
        {UPID_C_SBCC, 10, {4, 0, K, K, K, K}},  {UPID_A_LP, 10, {4, K, 1, K, K, K}},
        {UPID_G_ADC, 11, {1, 30, K, K, K, K}},  {UPID_BIOU, 3, {0, K, K, K, K, K}},
        {UPID_BMC, 3, {0, 80, K, K, K, K}},     {UPID_GBE, 4, {1, 10, K, K, K, K}},
        {UPID_SBC_N, 8, {0, 7, K, K, K, K}},    {UPID_SBC_C, 8, {0, 3, K, K, K, K}},
        {UPID_PSUC, 17, {0, 0, K, K, K, K}},    {UPID_IDIAG, 17, {0, 80, 80, K, K, K}},
        {UPID_B_GPIO_N, 1, {0, 40, K, K, K, K}}, {UPID_P_FROM, 1, {K, 90, K, K, K, K}},
        {UPID_SYSFMEM, 1, {0, 70, K, K, K, K}}, {UPID_PSU, 1, {K, K, K, K, K, K}},
        {UPID_CPU, 20, {10, 0, K, K, K, K}},    {UPID_CPUFW, 20, {20, K, K, K, K, K}},
    };
    for (const auto& c : cases) {
        unsigned char pos[6];
        memset(pos, K, sizeof pos);
        ASSERT_EQ(zqlib_set_position(c.kind, c.inst, pos), 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pos[i], c.want[i]) << "kind " << int(c.kind) << " inst " << c.inst << " byte " << i;
    }
    EXPECT_EQ(zqlib_set_position(UPID_CPU, 1, nullptr), -1);
}

// The far ends of router ports and optical modules follow the router's
// logical port map (the router's current information in the tree).
class FarEnd : public sp::test::RootedTest {
protected:
    sp::test::ScopedDefaultTree tree_{root_};
    // Logical port l of the router of BMCInst is physical port map[l].
    void portMap(int BMCInst, const std::vector<uint8_t>& map)
    {
        uint8_t info[512] = {};
        memcpy(info, map.data(), map.size());
        auto* r = sp::sysobj::Component::getRoot()->getComponent(COMPO_ROUTER, BMCInst - 1);
        ASSERT_NE(r, nullptr);
        r->setProperty(PROP_CURRENT_INFO, info, sizeof info);
    }
};

TEST_F(FarEnd, RouterPortsAndOpticalModules)
{
    // Logical ports 0..9 on physical 0..9, except logical 2 on physical 9 and 9 on 2.
    const std::vector<uint8_t> identity = {0, 1, 9, 3, 4, 5, 6, 7, 8, 2};
    struct Case {
        int inst, pport;
        int rc, cmu, side, pport2;
    };
    const Case trp[] = {
        {3, 0, 0, 5, 0, 0},  // cmu 1, logical 0: 4 away
        {3, 1, 0, 2, 0, 1},  // logical 1: next CMU
        {7, 1, 0, 0, 0, 1},  // cmu 3, logical 1: wraps within its group of four
        {3, 9, 0, 0, 0, 8},  // physical 9 is logical 2: previous CMU (cmu 1 -> 0); 9 faces 8
        {1, 9, 0, 3, 0, 8},  // cmu 0 through logical 2: cmu + 3
        {10, 8, 0, 4, 1, 9}, // logical 8: same CMU; physical 8 faces 9
        {4, 2, 0, 1, 0, 2},  // physical 2 is logical 9: the partner node of the CMU
        {12, 0, 0, 1, 1, 0}, // cmu 5 through logical 0: 4 back
        {3, 12, -1, 1, 0, 12}, // no such port: near side, port unchanged
    };
    for (int inst : {1, 3, 4, 7, 10, 12})
        portMap(inst, identity);
    for (const auto& c : trp) {
        unsigned char pos[6] = {0xAA, 0xAA, static_cast<unsigned char>(c.pport), 0, 0, 0};
        EXPECT_EQ(zqlib_set_position(UPID_TRP, c.inst, pos), c.rc) << c.inst << "/" << c.pport;
        EXPECT_EQ(pos[0], c.cmu) << c.inst << "/" << c.pport;
        EXPECT_EQ(pos[1], c.side) << c.inst << "/" << c.pport;
        EXPECT_EQ(pos[2], c.pport2) << c.inst << "/" << c.pport;
    }
    // AOC 0, 1, 2 sit on physical ports 7, 5, 1.
    portMap(3, {7, 1, 9, 3, 4, 5, 6, 0, 8, 2}); // logical 0 on physical 7
    struct Aoc {
        int aoc, rc, cmu;
    };
    const Aoc aocs[] = {{0, 0, 5}, {1, 0, 1}, {2, 0, 2}, {3, -1, 1}};
    for (const auto& c : aocs) {
        unsigned char pos[6] = {0xAA, static_cast<unsigned char>(c.aoc), 0xAA, 0, 0, 0};
        EXPECT_EQ(zqlib_set_position(UPID_A_RP, 3, pos), c.rc) << c.aoc;
        EXPECT_EQ(pos[0], c.cmu) << c.aoc;
        EXPECT_EQ(pos[1], c.aoc) << "the AOC number stays";
        EXPECT_EQ(pos[2], 0) << "this side";
    }
}

} // namespace

namespace {

// The trace objects of the log store and of the registration library
// outlive the exit handlers: a thread that still traces while the process
// exits meets whole objects (the process ends with its own status).
TEST(SplogTraceLifetime, ThreadsStillTracingWhileTheProcessExits)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "a forked child starting threads does not run under this emulator";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not run threads started after a fork";
#endif
    sp::test::TempRoot root;
    for (int round = 0; round < 5; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            static std::atomic<int> calls {0};
            std::thread([] {
                for (;;) {
                    sp::splog::SplogTrace::getSplogTrace().debug(0x40f0001, 1, 2, 3, 4);
                    sp::splogipmi::SplogTrace::getSplogTrace().debug(0x40f0002, 1, 2, 3, 4);
                    calls.fetch_add(1);
                }
            }).detach();
            while (calls.load() < 100)
                sched_yield();
            exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ", status " << status;
    }
}

} // namespace
