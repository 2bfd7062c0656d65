// The parts of the job frame and of the power history that need no
// chassis: target decoding, the job kinds of the power-on disable test,
// the power RAS code table and the POL log specs, the history archive.

#include "platform/jobrun/JobRun.h"
#include "platform/jobrun/JobRunInternal.h"
#include "platform/Clock.h"
#include "ipmistack/IpmiStack.h"
#include "sptrace/sptrace.h"
#include "platform/powerlog/PowerLog.h"

#include "testsupport/TempRoot.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {

// Every test runs under a temporary root (the trace records land there).
class JobRunFrame : public sp::test::RootedTest {};

TEST_F(JobRunFrame, UnitIsTheLowestBitOfTheControlsClass)
{
    struct Case {
        uint64_t target;
        uint32_t control, flags;
        int rc, unit;
    } const cases[] = {
        {1ull << 18 | 1ull << 20, 0x8200, 0, 0, 2},     // routers 2 and 4: router 2
        {1ull << 18 | 1ull << 20, 0x8200, 1, 0, 255},   // all routers
        {0, 0x86, 1, 0, 255},                           // all, whatever the mask
        {0, 0x86, 0, -1, -1},                           // no router bit
        {1ull << 4, 0x87, 0, 0, 4},                     // node 4
        {1ull << 4, 0x87, 1, 0, 4},                     // nodes ignore the all flag
        {0, 0xC7, 1, -1, -1},
        {1ull << 35, 0x83, 0, 0, 3},                    // CMU 3
        {1ull << 4 | 1ull << 35, 0xC3, 0, 0, 3},        // node bits are not CMU bits
        {1ull << 57, 0x81, 0, 0, 17},                   // last PSU
        {1ull << 58, 0x81, 0, -1, -1},                  // past the PSUs
        {1ull << 59, 0x82, 0, 0, 0},                    // the BOBC
        {1ull << 59, 0x88, 0, -1, -1},                  // no class
        {1ull << 0, 0x1234, 0, -1, -1},
    };
    for (const Case& c : cases) {
        uint8_t unit = 0xEE;
        const int rc = getUnitNoFromTarget(static_cast<uint32_t>(c.target), static_cast<uint32_t>(c.target >> 32),
                                           c.control, c.flags, &unit);
        EXPECT_EQ(rc, c.rc) << std::hex << c.control << " " << c.target;
        if (c.rc == 0) {
            EXPECT_EQ(unit, c.unit) << std::hex << c.control << " " << c.target;
        }
    }
}

// With its queue gone the interconnect task does not spin: each failed
// receive waits a second on the system clock, and only the first one is
// traced.
TEST_F(JobRunFrame, InterconnectTaskWaitsAfterAFailedReceiveAndTracesItOnce)
{
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    sp::platform::clock::clearRequestedWaits();
    // The queue's file cannot be given its length (a file size limit, as a
    // full disk would refuse it): every receive fails. The trace ring is
    // made first, whole, so its records still go in. (Something else under
    // the queue's name would just be removed and the queue made again.)
    sp_trace_write(13, SP_TRACE_LEVEL_INFO, 37, 0x2010000, nullptr, 0);
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto pkt = std::make_unique<MsgPkt_T>();
    bool traced = false;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(jobrun::receiveRiloJob(pkt.get(), traced)) << i;
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(traced);
    EXPECT_EQ(sp::platform::clock::requestedWaitsUs(), (std::vector<uint64_t>{1000000, 1000000, 1000000}));
    size_t records = 0;
    for (const auto& r : sp::trace::readAllRecords())
        records += r.id == 0x2010003 ? 1 : 0;
    EXPECT_EQ(records, 1u);
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

TEST_F(JobRunFrame, PowerOnDisableTestRefusesOtherJobKinds)
{
    for (uint32_t kind : {0x82u, 0x88u, 0xC7u, 0u})
        EXPECT_EQ(checkPowerOnDisableFlag(kind, 3), -1) << std::hex << kind;
}

// The fixed table of external ports needs no chassis: routers 0, 1, 8, 9
// have port 2 outside, routers 6, 7, 14, 15 port 1; ports 3 to 8 always,
// 0 and 9 never.
TEST_F(JobRunFrame, FixedExternalPortsByRouter)
{
    for (int r = 0; r < 16; ++r) {
        const bool first = r == 0 || r == 1 || r == 8 || r == 9, outer = r == 6 || r == 7 || r == 14 || r == 15;
        const int expect[10] = {0, outer, first, 1, 1, 1, 1, 1, 1, 0};
        for (int p = 0; p < 10; ++p)
            EXPECT_EQ(isRiloPortExternal(r, p), expect[p]) << r << " " << p;
    }
    for (auto rp : {std::pair<int, int>{16, 0}, {-1, 0}, {0, 10}, {0, -1}})
        EXPECT_EQ(isRiloPortExternal(rp.first, rp.second), -1) << rp.first << " " << rp.second;
}

// Requests refused on their parameters alone, before any unit is looked
// at: link-up and partition requests name one router (255 would address a
// router instance that does not exist), every request needs its block.
TEST_F(JobRunFrame, RequestParametersRefusedBeforeAnyUnitIsTouched)
{
    const rilo_linkup_request_t up{1};
    const rilo_partition_request_t part{0, 1};
    struct Case {
        const char* what;
        int rc;
    } const cases[] = {
        {"link-up, all routers", JobExec_RiloLinkupRequest(255, &up)},
        {"link-up, router 16", JobExec_RiloLinkupRequest(16, &up)},
        {"link-up, no request", JobExec_RiloLinkupRequest(3, nullptr)},
        {"partition, all routers", JobExec_RiloPartitionSetRequest(255, &part)},
        {"partition, no request", JobExec_RiloPartitionSetRequest(3, nullptr)},
        {"link-down, no request", JobExec_RiloLinkdownRequest(255, nullptr)},
        {"link-down, router 16", JobExec_RiloLinkdownRequest(16, nullptr)},
        {"link check, router 16", JobExec_RiloLinkCheck(16)},
        {"chassis on, both selections", JobExec_PowerOnPSU(255, 5, 0)},
        {"chassis on, neither selection", JobExec_PowerOnPSU(255, 2, 0)},
        {"chassis on, one PSU", JobExec_PowerOnPSU(3, 1, 0)},
        {"PSU add, PSU 18", JobExec_PowerOnPSU(18, 4, 0)},
        {"chassis off, no selection", JobExec_PowerOffPSU(255, 0)},
        {"CMU off, bad force word", JobExec_PowerOffCMUCommon(2, 4)},
        {"router off, bad force word", JobExec_PowerOffRNRInNode(255, 0x100)},
        {"link-down, bad force word", JobExec_LinkdownRNRInNode(4, 0x10)},
        {"optical stop, CMU 8", JobExec_StopAOC(8, 0)},
        {"CMU table, mode 2", JobExec_ExecHAPTblCMU(1, 2)},
        {"router link table, router 16", JobExec_ExecHAPTblRNRLink(16, 1)},
        {"remote link, port 10", JobExec_ExecHAPTblRemoteRNRLink(3, 1, 10)},
        {"port wait mask, no mask", checkWaitEnablePort(3, nullptr)},
        {"port status, router 16", updateRiloPortStatus(16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, -1) << c.what;
    // A remote link-down (mode 0) has nothing to do.
    EXPECT_EQ(JobExec_ExecHAPTblRemoteRNRLink(3, 0, 9), 0);
}

TEST_F(JobRunFrame, ErrorTableRowsAndTheirLayout)
{
    const char* const codes[] = {"NO_USE", "BFW_ON_DISABLE2", "BFW_ON_DISABLE3", "BOB_POW0204", "BFW_ON_DISABLE4",
                                 "BFW_ON_STOP_H0"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(errorTable[i].ras_code, codes[i]);
        for (uint8_t b : errorTable[i].part1_pos)
            EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(sizeof errorTable, 6u * 28u);
}

TEST_F(JobRunFrame, PolLogSpecsAndTheirFallback)
{
    struct Case {
        int type;
        uint8_t pos, spec;
    } const cases[] = {
        {258, 0, 5}, {258, 3, 6}, {258, 7, 7}, {258, 10, 5}, {258, 17, 7}, {258, 21, 6}, {258, 24, 7},
        {310, 30, 9}, {310, 31, 10}, {310, 32, 10},
        {258, 9, 6},   // not in the table: the CMU's fallback
        {310, 29, 9},  // the GIOU's fallback
        {301, 0, 9},   // another type: the GIOU's fallback
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_pol_logspec(c.type, c.pos), c.spec) << c.type << " " << int(c.pos);
}

TEST_F(JobRunFrame, RasCodesOutsideTheTableWriteNothing)
{
    // A code that only begins with a row's code is not that row: the
    // comparison covers the row's terminating zero.
    for (const char* code : {"BOB_PSU0109-1", "BOB_PSW0110-0", "BOB_POL0113-1", "BOB_PSU0100", "", "BOB_PSW0401"}) {
        splog_info info;
        std::memset(&info, 0, sizeof info);
        std::memcpy(info.ras_code, code, std::min(std::strlen(code), sizeof info.ras_code - 1));
        splog_linkup_info link;
        std::memset(&link, 0, sizeof link);
        EXPECT_EQ(zqpdklib_pwr_log_save_link_log(&info, &link), -1) << code;
        EXPECT_EQ(link.link_type, 0u) << code;
    }
    EXPECT_EQ(zqpdklib_pwr_log_save_link_log(nullptr, nullptr), -1);
}

TEST_F(JobRunFrame, RasCodeTraceTexts)
{
    EXPECT_EQ(get_ras_code_trc("PSU", 3, "BOB_PSU0129"), "PSU#3 BOB_PSU0129");
    EXPECT_EQ(get_ras_code_trc("CMU", 1, "POL", 12, "BOB_POL0113"), "CMU#1/POL#12 BOB_POL0113");
}

class HistoryArchive : public sp::test::RootedTest {
protected:
    // Entry name -> contents of a gzip'ed tar archive.
    std::map<std::string, std::string> entries(const std::string& data)
    {
        std::map<std::string, std::string> out;
        archive* a = archive_read_new();
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
        if (archive_read_open_memory(a, data.data(), data.size()) == ARCHIVE_OK) {
            archive_entry* e = nullptr;
            while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
                std::string body(static_cast<size_t>(archive_entry_size(e)), '\0');
                archive_read_data(a, body.data(), body.size());
                out[archive_entry_pathname(e)] = body;
            }
        }
        archive_read_free(a);
        return out;
    }
};

TEST_F(HistoryArchive, ExistingRingLogsByTheirNamesFromNodeOn)
{
    root_.writeFile("/logs/Node4/cmu_electrical", std::string(3000, 'e'));
    root_.writeFile("/logs/Node5/cmu_environment", "env");
    const std::string a = powerlog::historyArchive({"/logs/Node4/cmu_electrical", "/logs/Node4/cmu_environment",
                                                    "/logs/Node5/cmu_electrical", "/logs/Node5/cmu_environment"});
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(static_cast<unsigned char>(a[0]), 0x1f);   // gzip
    const auto got = entries(a);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at("Node4/cmu_electrical"), std::string(3000, 'e'));
    EXPECT_EQ(got.at("Node5/cmu_environment"), "env");
}

TEST_F(HistoryArchive, NoFileNoArchiveAndLinksAreNotFollowed)
{
    EXPECT_TRUE(powerlog::historyArchive({"/logs/Node16/psu_electrical", "/logs/Node16/psu_environment"}).empty());
    root_.writeFile("/secret", "not a log");
    std::filesystem::create_directories(root_.path("/logs/Node16"));
    std::filesystem::create_symlink(root_.path("/secret"), root_.path("/logs/Node16/psu_electrical"));
    EXPECT_TRUE(powerlog::historyArchive({"/logs/Node16/psu_electrical"}).empty());
}

} // namespace
