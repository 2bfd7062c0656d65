#include "ErrRegTestSupport.h"

#include "log/errreg/ErrEscalation.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "jobqueue/JobQueue.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogApi.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"
#include "snmp/SnmpConf.h"
#include "snmp/tests/TrapManager.h"
#include "platform/RefusedCounts.h"
#include "sptrace/sptrace.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using errreg_test::Fixture;
using sp::sysobj::Component;

// Catalogue entries of the escalation cases: error code 0x21 0x01 <fault>.
struct Entry {
    const char* ras;
    uint16_t fault;
    uint8_t code1, fru1;
    uint16_t bob, node, port1, port2, fru;
    uint8_t fruLed, bobLed, trouble, report;
};
const Entry kEntries[] = {
    // ras            fault code1 fru1  bob    node   port1  port2  fru    leds     trouble report
    {"ESC_NODE_PAIR", 1, 23, 16, 0, 0x0010, 0, 0, 0, 0, 0, 0, 0},
    {"ESC_PORT", 2, 144, 144, 0, 0, 0x0010, 0x0020, 0, 0, 0, 0, 0},
    {"ESC_CHASSIS", 3, 2, 2, 0x0200, 0, 0, 0, 0x0080, 0, 0, 0, 0},
    {"ESC_CMU", 4, 23, 16, 0, 0x0100, 0, 0, 0x0100, 0, 0, 0, 0},
    {"BOB_POL0114-1", 5, 144, 144, 0, 0, 0, 0, 0x0080, 0, 0, 0, 0},
    {"BOB_POW0139", 6, 144, 144, 0, 0, 0, 0, 0x0040, 0, 0, 0, 0},
    {"ESC_REPORT", 7, 144, 144, 0x0008, 0x0008, 0, 0, 0, 0, 0, 1, 1},
    {"ESC_CHASSIS_NO", 8, 2, 2, 0x0100, 0, 0, 0, 0x0080, 0, 0, 0, 0},
    {"BOB_POW0143", 9, 144, 144, 0, 0, 0, 0, 0x0080, 0, 0, 0, 0},
};

constexpr uint8_t kNodeStatus = 10, kChassisStatus = 33;

class Escalation : public Fixture {
protected:
    // Node status, the twenty port sensors and the CMU sensor 3 of every
    // node; chassis status 33 and the maintenance sensor 4 of the chassis.
    std::string extraSensors(int inst) const override
    {
        std::string s;
        auto line = [&s](int n, const char* name) {
            char b[128];
            snprintf(b, sizeof b, "0x%02X 0 0x08 0x6F 0x00 0 %-16s 0 0 0 0 0 0x0000\n", n, name);
            s += b;
        };
        if (inst == 17) {
            line(kChassisStatus, "Chassis_Status");
            line(4, "System_Mainte");
            return s;
        }
        line(kNodeStatus, "Node_Status");
        line(3, "CMU_FRU");
        for (int p = 15; p <= 34; ++p)
            line(p, p < 25 ? "Port_A" : "Port_B");
        return s;
    }
    void SetUp() override
    {
        Fixture::SetUp();
        if (HasFatalFailure())
            return;
        if (!shippedData())
            addEntries();
        if (HasFatalFailure())
            return;
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
        ASSERT_GE(global_sbcfd_env, 0);
        for (int ch = 0; ch < 25; ++ch)
            vc_->model().controller(ch).plainWrite(0x400C4, 4, 0xFFFFFFFF);
        setDebugWord5(0);
    }
    // The catalogue rows of the escalation cases (kEntries) and the CMU's
    // FRU sensor.
    void addEntries()
    {
        std::vector<std::vector<uint8_t>> recs;
        for (const Entry& e : kEntries) {
            sp::test::LogRec r = catalogEntry(e.ras, 0x21, 0x01, e.fault, e.code1, e.fru1);
            r.data.bob_esc = e.bob, r.data.node_esc = e.node;
            r.data.port1_esc = e.port1, r.data.port2_esc = e.port2;
            r.data.fru_esc = e.fru;
            r.data.fru_led = e.fruLed, r.data.bob_led = e.bobLed;
            r.data.trouble_flag = e.trouble, r.data.report_flag = e.report;
            recs.push_back(r.bytes());
        }
        addCatalogEntries(recs);
        std::string sns = root_.readFile(SPLOG_MSGSNS_FILE);
        sns += sp::test::joinRecords({sp::test::snsRecord(UPID_CMU, 193, 0, 1, 3, {}, 0, 0)});
        root_.writeFile(SPLOG_MSGSNS_FILE, sns);
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    }
    void TearDown() override
    {
        sp_dev_close(global_sbcfd_env);
        global_sbcfd_env = -1;
        vc_.reset();
        Fixture::TearDown();
    }
    static void setDebugWord5(uint32_t v)
    {
        uint32_t words[64] = {};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, 0, words, sizeof words);
        words[5] = v;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, 0, words, sizeof words);
    }
    static const Entry& entry(const char* ras)
    {
        for (const Entry& e : kEntries)
            if (strcmp(e.ras, ras) == 0)
                return e;
        throw std::runtime_error(ras);
    }
    static splog_error_log record(const Entry& e, int inst, uint8_t sensor = 0, uint8_t pos0 = 0)
    {
        splog_error_log r;
        memset(&r, 0, sizeof r);
        r.error_info.code.detect_module = 0x21;
        r.error_info.code.module_id = 0x01;
        r.error_info.code.fault_code = e.fault;
        r.BMCInst = static_cast<uint8_t>(inst);
        r.sensor_num = sensor;
        r.error_info.position.position1[0] = pos0;
        r.log_id = 0x1234;
        return r;
    }
    static int escalate(const char* ras, int inst, uint8_t sensor = 0, uint8_t pos0 = 0)
    {
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        std::vector<char> text(ras, ras + strlen(ras) + 1);
        ErrEscalation esc(record(entry(ras), inst, sensor, pos0), &link, text.data());
        return esc.setEscalation();
    }
    static int mark(int type, int no)
    {
        current_common_info_t info{};
        Component::getRoot()->getComponent(type, no)->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.emergency_outage;
    }
    // Power states of the 17 instances as text ('1' on, '0' off).
    static std::string power()
    {
        std::string s;
        for (int i = 1; i <= 17; ++i)
            s += g_BMCInfo[i].PowerState ? '1' : '0';
        return s;
    }
    uint32_t mask(int ch) { return vc_->model().controller(ch).plainRead(0x400C4, 4); }
    static std::string jobs()
    {
        std::vector<char> out(8192);
        Job_List(out.data(), out.size());
        return out.data();
    }

    sp::test::ScopedDefaultTree tree_{root_};
    std::unique_ptr<sp::sim::VChassis> vc_;
};

TEST_F(Escalation, SensorRanking)
{
    splog_linkup_info link{};
    char ras[] = "ESC_PORT";
    ErrEscalation esc(record(entry(ras), 3), &link, ras);
    struct Case {
        uint8_t sensor;
        int inst;
        uint16_t before;  // state bits
        int state;
        int set;
        uint16_t after;
    } cases[] = {
        {17, 3, 1u << 4, 3, 1, 1u << 3},         // 3 outranks 4
        {17, 3, 1u << 4, 2, 1, 1u << 2},
        {17, 3, 1u << 3, 4, 0, 1u << 3},         // 4 does not outrank 3
        {17, 3, 1u << 2, 4, 0, 1u << 2},
        {17, 3, 1u << 1, 5, 1, 1u << 5},
        {17, 3, 1u << 6, 5, 0, 1u << 6},
        {17, 3, 1u << 5, 5, 0, 1u << 5},
        {17, 3, 0, 8, 0, 0},                     // no state: left alone
        {17, 3, 1u << 0, 8, 0, 1u << 0},         // state 0: left alone
        {kNodeStatus, 3, 0, 4, 1, 1u << 4},      // node status always counts
        {kNodeStatus, 3, 1u << 0, 1, 1, 1u << 1},
        {kChassisStatus, 17, 0, 2, 1, 1u << 2},  // so does the chassis status
        {17, 3, (1u << 4) | (1u << 7), 6, 1, 1u << 6},  // lowest set bit is the state
        {17, 3, 1u << 1, 10, 1, 1u << 1},        // states above 9 are never set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensor) + " before " + std::to_string(c.before) + " new " +
                     std::to_string(c.state));
        setState(c.sensor, c.inst, c.before);
        EXPECT_EQ(esc.UpdateSensor(c.sensor, c.state, c.inst), c.set);
        EXPECT_EQ(state(c.sensor, c.inst), c.after);
    }
    // An absent sensor is not set.
    EXPECT_EQ(esc.UpdateSensor(0x70, 3, 3), 0);
}

TEST_F(Escalation, PortsAndDoubleNodes)
{
    splog_linkup_info link{};
    char ras[] = "ESC_PORT";
    ErrEscalation esc(record(entry(ras), 3), &link, ras);
    struct PortCase {
        int sensor, port;
    } ports[] = {{15, 0}, {24, 9}, {25, 0}, {27, 2}, {34, 9}, {14, -1}, {35, -1}, {48, -1}, {61, -1}};
    for (const auto& p : ports)
        EXPECT_EQ(esc.getPortNo(p.sensor, 3), p.port) << p.sensor;
    for (int k = 0; k < 256; ++k) {
        const bool dbl = k == 16 || k == 17 || (k >= 23 && k <= 28) || k == 32 || k == 77;
        EXPECT_EQ(esc.checkUpdateDoubleNodeStatue(static_cast<unsigned char>(k)), dbl ? 1 : 0) << k;
    }

    // A port error on sensor 27: state 5 on sensor 17, state 6 on sensor 27,
    // each only when its current state is set and lower.
    setState(17, 5, 1u << 1);
    setState(27, 5, 1u << 1);
    setState(18, 5, 1u << 1);
    EXPECT_EQ(escalate("ESC_PORT", 5, 27), 0);
    EXPECT_EQ(state(17, 5), 1u << 5);
    EXPECT_EQ(state(27, 5), 1u << 6);
    EXPECT_EQ(state(18, 5), 1u << 1);
    setState(17, 6, 0);
    setState(27, 6, 1u << 7);
    EXPECT_EQ(escalate("ESC_PORT", 6, 27), 0);
    EXPECT_EQ(state(17, 6), 0u);
    EXPECT_EQ(state(27, 6), 1u << 7);

    // A node-status error whose suspected part is shared by both nodes of
    // the CMU raises the node status of both.
    for (int i : {5, 6, 7})
        setState(kNodeStatus, i, 0);
    EXPECT_EQ(escalate("ESC_NODE_PAIR", 5), 0);
    EXPECT_EQ(state(kNodeStatus, 5), 1u << 4);
    EXPECT_EQ(state(kNodeStatus, 6), 1u << 4);
    EXPECT_EQ(state(kNodeStatus, 7), 0u);
    setState(kNodeStatus, 5, 0);
    setState(kNodeStatus, 6, 0);
    EXPECT_EQ(escalate("ESC_NODE_PAIR", 6), 0);
    EXPECT_EQ(state(kNodeStatus, 5), 1u << 4);
    // At the chassis instance there is no node status.
    EXPECT_EQ(escalate("ESC_PORT", 17, 0), 0);
}

TEST_F(Escalation, PowerDecisions)
{
    struct Case {
        const char* ras;
        int inst;
        const char* power;     // instances 1..17 after
        int markType, markNo;  // the unit marked (0: none)
        std::vector<int> closed;
        const char* job;       // text of the new job in the job list, or null for no job
    } cases[] = {
        // The chassis power-off runs every CMU's power-off steps, then the
        // PSUs' chassis power-off, which holds every CMU controller.
        {"ESC_CHASSIS", 4, "11111111111111110", COMPO_BOBC, 0, {0, 7, 16, 23, 24}, " 0xc1 0x000001ff00000000 "},
        {"ESC_CHASSIS_NO", 4, "11111111111111111", 0, 0, {}, nullptr},
        {"ESC_CMU", 4, "11111111111111111", COMPO_CMUC, 1, {2, 3, 17}, " 0xc3 0x00000002000c000c "},
        // A node's power-off call runs the node's power-off job.
        {"BOB_POL0114-1", 9, "11111111011111111", COMPO_NODE, 8, {8}, " 0xc7 0x0000000000000100 "},
        {"BOB_POW0143", 17, "11111111111111110", 0, 0, {}, " 0xc1 0x000001ff00000000 "},
        {"BOB_POW0139", 9, "11111111111111111", 0, 0, {}, nullptr},  // FRU bits 0x40: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ras);
        // No handler runs the jobs here: the case before's are ended.
        std::istringstream left(jobs());
        for (std::string line; std::getline(left, line);)
            Job_EndNotice(static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10)), JOB_END_OK);
        for (int i = 1; i <= 17; ++i)
            g_BMCInfo[i].PowerState = 1;
        ASSERT_EQ(zqpdklib_clearEmergencyOutage(COMPO_BOBC, 0), 0);
        for (int ch = 0; ch < 25; ++ch)
            vc_->model().controller(ch).plainWrite(0x400C4, 4, 0xFFFFFFFF);
        const std::string jobsBefore = jobs();
        EXPECT_EQ(escalate(c.ras, c.inst), 0);
        EXPECT_EQ(power(), c.power);
        if (c.markType != 0) {
            EXPECT_EQ(mark(c.markType, c.markNo), 1);
        }
        int marked = 0;
        for (int n = 0; n < 16; ++n)
            marked += mark(COMPO_NODE, n);
        const bool all = c.markType == COMPO_BOBC;
        for (int ch = 0; ch < 25; ++ch) {
            const bool closed = all || std::find(c.closed.begin(), c.closed.end(), ch) != c.closed.end();
            EXPECT_EQ(mask(ch), closed ? 0u : 0xFFFFFFFFu) << "channel " << ch;
        }
        EXPECT_EQ(marked, all ? 16 : c.markType == COMPO_CMUC ? 2 : c.markType == COMPO_NODE ? 1 : 0);
        if (c.job) {
            EXPECT_NE(jobs(), jobsBefore);
            EXPECT_EQ(jobsBefore.find(c.job), std::string::npos) << jobsBefore;
            EXPECT_NE(jobs().find(c.job), std::string::npos) << jobs();
        } else {
            EXPECT_EQ(jobs(), jobsBefore);
        }
    }
}

TEST_F(Escalation, DebugWordAndReportFlag)
{
    // Report flag set: the notice carries the record after 16 zero bytes.
    MsgPkt_T pkt;
    while (GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0) {
    }
    struct Case {
        uint32_t word5;
        const char* ras;
        bool raised, notice;
    } cases[] = {
        {0, "ESC_REPORT", true, true},
        {0x04, "ESC_REPORT", false, true},
        {0x20, "ESC_REPORT", true, false},
        {0x34, "ESC_REPORT", false, false},
        {0x10, "ESC_REPORT", true, true},
        {0, "ESC_PORT", false, false},  // report flag 0, nothing to raise
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.word5) + " " + c.ras);
        setDebugWord5(c.word5);
        setState(kNodeStatus, 3, 0);
        setState(kChassisStatus, 17, 0);
        EXPECT_EQ(escalate(c.ras, 3), 0);
        EXPECT_EQ(state(kNodeStatus, 3), c.raised ? 1u << 3 : 0u);
        EXPECT_EQ(state(kChassisStatus, 17), c.raised ? 1u << 3 : 0u);
        memset(&pkt, 0, sizeof pkt);
        const int got = GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0);
        EXPECT_EQ(got == 0, c.notice);
        if (got == 0) {
            EXPECT_EQ(pkt.Size, kZumraNoticeSize);
            EXPECT_EQ(pkt.Param, 0u);
            const splog_error_log want = record(entry(c.ras), 3);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(pkt.Data), 16), std::string(16, '\0'));
            EXPECT_EQ(memcmp(pkt.Data + 16, &want, sizeof want), 0);
        }
    }
}

TEST_F(Escalation, RegistrationEscalates)
{
    MsgPkt_T pkt;
    while (GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0) {
    }
    setState(kNodeStatus, 2, 0);
    ASSERT_EQ(regist("ESC_REPORT", 2), 0);
    EXPECT_EQ(state(kNodeStatus, 2), 1u << 3);
    ASSERT_EQ(GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0), 0);
    ASSERT_EQ(pkt.Size, kZumraNoticeSize);
    splog_error_log sent;
    memcpy(&sent, pkt.Data + 16, sizeof sent);
    EXPECT_EQ(sent.BMCInst, 2);
    EXPECT_EQ(sent.error_info.code.fault_code, entry("ESC_REPORT").fault);
    splog_error_log stored;
    ASSERT_TRUE(readBack(2, sent.log_id, stored));
    EXPECT_EQ(memcmp(&stored, &sent, sizeof sent), 0);
}

// Nobody takes the notices: the queue's ring fills with parts-change
// notices (packets as the power-log task posts them: id 1 and a unit
// position), then errors are registered. Every registration succeeds with
// its record stored and its notice kept; once the reader runs it gets every
// notice of both kinds, each once, in the order posted, and nothing is left
// behind in the queue's spool.
TEST_F(Escalation, FullNoticeQueueKeepsEveryNoticeOfEachKind)
{
    MsgPkt_T pkt;
    while (GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0) {
    }
    const auto failTraces = [] {
        size_t n = 0;
        for (const auto& r : sp::trace::readAllRecords())
            n += r.id == 0x80040001 ? 1 : 0;
        return n;
    };
    const size_t failedBefore = failTraces();
    constexpr uint32_t kPartsChanges = 20;  // more than the ring holds
    constexpr uint32_t kPartsChangeSize = 1040;
    for (uint32_t i = 0; i < kPartsChanges; ++i) {
        memset(&pkt, 0, sizeof pkt);
        pkt.Size = kPartsChangeSize;
        const uint32_t id = 1;
        memcpy(pkt.Data, &id, 4);
        pkt.Data[16] = static_cast<uint8_t>(0x10 + i);  // the unit position's name id
        ASSERT_EQ(PostMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0), 0) << "parts change " << i;
    }
    constexpr int kRegistrations = 24;
    std::vector<uint16_t> ids;
    for (int i = 0; i < kRegistrations; ++i) {
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        ASSERT_EQ(regist("ESC_REPORT", 2, &link), 0) << "registration " << i;
        ids.push_back(link.log_id);
        splog_error_log stored;
        EXPECT_TRUE(readBack(2, link.log_id, stored)) << "registration " << i;
    }
    EXPECT_EQ(failTraces(), failedBefore);
    std::vector<uint8_t> parts;
    std::vector<uint16_t> notices;
    while (GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0) {
        if (pkt.Size == kPartsChangeSize) {
            EXPECT_TRUE(notices.empty()) << "a parts change behind a later error notice";
            parts.push_back(pkt.Data[16]);
            continue;
        }
        ASSERT_EQ(pkt.Size, sizeof(splog_error_log) + 16);
        splog_error_log sent;
        memcpy(&sent, pkt.Data + 16, sizeof sent);
        notices.push_back(sent.log_id);
    }
    ASSERT_EQ(parts.size(), kPartsChanges);
    for (uint32_t i = 0; i < kPartsChanges; ++i)
        EXPECT_EQ(parts[i], 0x10 + i);
    EXPECT_EQ(notices, ids);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_.path(std::string(ERRESC_ZUMRA_QUEUE) + ".spool"), ec))
        ADD_FAILURE() << "left in the spool: " << e.path();
}

// The notice queue's ring full and its spool's disk full: the error's
// notice is refused, the registration says so (the escalation's result),
// and the refusal is counted under its kind beside the trace record, where
// it stays after the trace ring has wrapped.
TEST_F(Escalation, RefusedErrorNoticeIsCountedBesideItsTrace)
{
    MsgPkt_T pkt;
    while (GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0) {
    }
    sp::test::SmallFileSystem spool(root_.path(std::string(ERRESC_ZUMRA_QUEUE) + ".spool"), "64k");
    if (!spool.ok())
        GTEST_SKIP() << spool.why();
    memset(&pkt, 0, sizeof pkt);
    pkt.Size = 4;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(PostMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0), 0) << "into the ring";
    ASSERT_TRUE(spool.fill());
    const std::string table = std::string(ERRESC_ZUMRA_QUEUE) + ".refused";
    for (int i = 1; i <= 2; ++i) {
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        EXPECT_NE(regist("ESC_REPORT", 2, &link), 0);
        splog_error_log stored;
        EXPECT_TRUE(readBack(2, link.log_id, stored)) << "the error itself is filed";
        std::vector<sp::platform::RefusedCounts::Count> counts;
        ASSERT_TRUE(sp::platform::RefusedCounts::read(table, counts));
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].kind, kRefusedErrorNotice);
        EXPECT_EQ(counts[0].count, static_cast<uint64_t>(i));
    }
    size_t traced = 0;
    for (const auto& r : sp::trace::readAllRecords())
        traced += r.id == 0x80040001 ? 1 : 0;
    EXPECT_GE(traced, 2u);
}

// The trap text: identifier, severity, the units with their serial
// numbers, the suspected part, the message and the eight latch codes.
TEST_F(Escalation, TrapText)
{
    setup_system_id_info_t id{};
    memcpy(id.zumraID, "AB", 2);
    Component::getRoot()->setProperty(PROP_SETUP_ID_INFO, &id, sizeof id);
    struct Case {
        uint8_t code2;
        uint32_t latch[8];
    } cases[] = {
        {0, {1, 0xABCDEF01, 0, 0xFFFFFFFF, 0x10, 0x200, 0x3000, 0x40000}},
        {UPID_NODE, {0, 0, 0, 0, 0, 0, 0, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code2));
        splog_error_log rec = record(entry("ESC_REPORT"), 3);
        rec.error_info.parts.code1 = UPID_NODE;
        rec.error_info.parts.code2 = c.code2;
        rec.error_info.fru_info.fru1 = UPID_NODE;
        rec.error_info.fru_info.fru2 = c.code2;
        memcpy(rec.latch_code, c.latch, sizeof c.latch);
        char fru[64] = {}, part[128] = {}, msg[256] = {};
        ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &rec, fru), 0);
        ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec, part), 0);
        ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_MESSAGE, &rec, msg), 0);
        const std::string fru1(fru, strnlen(fru, 32)), fru2(fru + 32, strnlen(fru + 32, 32));
        ASSERT_FALSE(fru1.empty());
        char latch[80];
        snprintf(latch, sizeof latch, "%08X %08X %08X %08X %08X %08X %08X %08X", c.latch[0], c.latch[1], c.latch[2],
                 c.latch[3], c.latch[4], c.latch[5], c.latch[6], c.latch[7]);
        std::string want = "UNITID=AB,Alarm:" + fru1 + "(-):";
        if (c.code2 != 0)
            want += fru2 + "(-)";
        want += ":" + std::string(part, strnlen(part, 64)) + ":" + std::string(msg) + ":" + latch;
        char ras[] = "ESC_REPORT";
        ErrEscalation esc(rec, nullptr, ras);
        std::string text;
        ASSERT_EQ(esc.makeTrapMessage(text), 0);
        EXPECT_EQ(text, want);
        if (c.code2 == 0) {
            EXPECT_NE(text.find("(-)::"), std::string::npos) << text;  // one unit: two ':' in a row
        }
    }
    // The latch text: eight upper-case digits each.
    splog_error_log rec = record(entry("ESC_REPORT"), 3);
    uint32_t one[8] = {1, 0xabcdef01, 0, 0, 0, 0, 0, 0};
    memcpy(rec.latch_code, one, sizeof one);
    char ras[] = "ESC_REPORT";
    ErrEscalation esc(rec, nullptr, ras);
    std::string text;
    ASSERT_EQ(esc.makeTrapMessage(text), 0);
    EXPECT_NE(text.find(":00000001 ABCDEF01 00000000 00000000 00000000 00000000 00000000 00000000"),
              std::string::npos);
}

TEST_F(Escalation, TrapSeverityAndMaintenance)
{
    // An unknown severity fails the message; a known one names it.
    struct Sev {
        uint8_t severity;
        const char* word;
    } sevs[] = {{0x20, "Notice"}, {0x40, "Warning"}, {0x80, "Alarm"}, {0x10, nullptr}, {0, nullptr}};
    const std::string base = root_.readFile(SPLOG_MSGLOG_FILE);
    for (const auto& c : sevs) {
        SCOPED_TRACE(int(c.severity));
        std::string cat = base;
        sp::test::LogRec r;
        r.ras = "ESC_SEVERITY";
        r.dm = 0x21, r.mid = 0x02, r.fault = 1;
        r.sel = {0x08, 0x6F, 0x01, 0x00};
        r.data.code1 = r.data.fru1 = UPID_NODE;
        r.data.severity = c.severity;
        const auto bytes = r.bytes();
        cat.resize(cat.size() - SPLOG_MSGLOG_RECORD);
        root_.writeFile(SPLOG_MSGLOG_FILE, cat + std::string(bytes.begin(), bytes.end()) +
                                               std::string(SPLOG_MSGLOG_RECORD, '\0'));
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
        splog_error_log rec = record(entry("ESC_REPORT"), 3);
        rec.error_info.code.module_id = 0x02;
        rec.error_info.code.fault_code = 1;
        rec.error_info.parts.code1 = UPID_NODE;
        rec.error_info.fru_info.fru1 = UPID_NODE;
        char ras[] = "ESC_SEVERITY";
        ErrEscalation esc(rec, nullptr, ras);
        std::string text;
        if (c.word) {
            ASSERT_EQ(esc.makeTrapMessage(text), 0);
            // The remote support identifier of the default setup data.
            EXPECT_EQ(text.rfind(std::string("UNITID=ABSERIES000001FACT00000001IASERIAL000001,") + c.word + ":", 0), 0u) << text;
        } else {
            EXPECT_EQ(esc.makeTrapMessage(text), -1);
        }
    }
    // The maintenance test reads the chassis sensor's state byte.
    struct Mainte {
        uint16_t bits;
        int want;
    } maint[] = {{0x0001, 0}, {0x0003, 1}, {0x0008, 1}, {0, 1}};
    for (const auto& m : maint) {
        setState(4, 17, m.bits);
        EXPECT_EQ(check_mainte(4), m.want) << m.bits;
    }
    EXPECT_EQ(check_mainte(static_cast<char>(0x77)), -1);
}

// The trap goes to the configured managers with the text of the message;
// the rules that hold it back, and a failing send that ends the escalation
// before the notice.
TEST_F(Escalation, TrapToTheManagers)
{
    MsgPkt_T pkt;
    while (GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0) {
    }
    snmp_test::Manager manager;
    const std::string on = "service=on\ncommunity=public\ndestination=127.0.0.1:" + std::to_string(manager.port()) + "\n";
    struct Case {
        const char* name;
        std::string conf; // "" : no settings file
        uint32_t word5;
        const char* ras;
        uint16_t mainte; // state of chassis sensor 4
        int result;
        bool trap, notice;
    } cases[] = {
        {"sent", on, 0, "ESC_REPORT", 0x0001, 0, true, true},
        {"switched off", on, kEscNoTrap, "ESC_REPORT", 0x0001, 0, false, true},
        {"not requested", on, 0, "ESC_PORT", 0x0001, 0, false, false},
        {"not configured", "", 0, "ESC_REPORT", 0x0001, 0, false, true},
        {"service off", "service=off\n", 0, "ESC_REPORT", 0x0001, 0, false, true},
        {"system maintenance", on, 0, "ESC_REPORT", 0x0004, 0, false, true},
        {"damaged settings", "service=perhaps\n", 0, "ESC_REPORT", 0x0001, -1, false, false},
        {"send fails", "service=on\ncommunity=public\n", 0, "ESC_REPORT", 0x0001, -1, false, false},
    };
    const std::string path = root_.path(SNMP_SERVICE_CONF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        if (!c.conf.empty()) {
            root_.writeFile(SNMP_SERVICE_CONF, c.conf);
        }
        setDebugWord5(c.word5);
        setState(4, 17, c.mainte);
        testing::internal::CaptureStderr();
        EXPECT_EQ(escalate(c.ras, 3), c.result);
        testing::internal::GetCapturedStderr();
        snmp_test::Bytes got;
        const bool trap = manager.receive(got, c.trap ? 5000 : 50);
        EXPECT_EQ(trap, c.trap);
        if (trap) {
            splog_error_log rec = record(entry(c.ras), 3);
            char ras[] = "ESC_REPORT";
            ErrEscalation esc(rec, nullptr, ras);
            std::string want;
            ASSERT_EQ(esc.makeTrapMessage(want), 0);
            EXPECT_EQ(snmp_test::trapText(snmp_test::decode(got)), want);
        }
        EXPECT_EQ(GetMsg(&pkt, ERRESC_ZUMRA_QUEUE, 0, 0) == 0, c.notice);
    }
}


// The same escalation on the chassis data as shipped: the catalogue's
// records and the sensor tables of data/.
class ShippedEscalation : public Escalation {
protected:
    bool shippedData() const override { return true; }
    static errCode codeOf(const char* ras)
    {
        errCode ec{};
        EXPECT_EQ(ErrCodeConvTable::getInstance().convRASCodeToErrCode(ras, &ec), 0) << ras;
        return ec;
    }
    static void powerOn()
    {
        for (int i = 1; i <= 17; ++i)
            g_BMCInfo[i].PowerState = 1;
        ASSERT_EQ(zqpdklib_clearEmergencyOutage(COMPO_BOBC, 0), 0);
    }
};

// Every code of the power rule reaches the rule's RAS-code test with the
// shipped record: the node or the CMU is powered off.
TEST_F(ShippedEscalation, PowerRuleCodesPowerOffTheirUnit)
{
    struct Case {
        const char* ras;
        int inst;
        const char* power; // instances 1..17 after
        int markType, markNo;
    };
    const char* const nodeFive = "11110111111111111";
    const Case cases[] = {
        {"BOB_POW0143", 5, nodeFive, COMPO_NODE, 4},   {"BOB_COL0023", 5, nodeFive, COMPO_NODE, 4},
        {"BOB_POL0114-0", 5, nodeFive, COMPO_NODE, 4}, {"BOB_POL0114-1", 5, nodeFive, COMPO_NODE, 4},
        {"BOB_POL0118-0", 5, nodeFive, COMPO_NODE, 4}, {"BOB_POL0118-1", 5, nodeFive, COMPO_NODE, 4},
        {"BOB_PSW0402-0", 5, nodeFive, COMPO_NODE, 4}, {"BOB_PSW0402-1", 5, nodeFive, COMPO_NODE, 4},
        // A CMU is powered off by the node-control job of its first node.
        {"BOB_POW0139", 4, "11111111111111111", COMPO_CMUC, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ras);
        powerOn();
        const std::string jobsBefore = jobs();
        splog_error_log r;
        memset(&r, 0, sizeof r);
        const errCode ec = codeOf(c.ras);
        r.error_info.code.detect_module = ec.detect_module;
        r.error_info.code.module_id = ec.module_id;
        r.error_info.code.fault_code = ec.fault_code;
        r.BMCInst = static_cast<uint8_t>(c.inst);
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        std::vector<char> text(c.ras, c.ras + strlen(c.ras) + 1);
        ErrEscalation esc(r, &link, text.data());
        EXPECT_EQ(esc.setEscalation(), 0);
        EXPECT_EQ(power(), c.power);
        EXPECT_EQ(mark(c.markType, c.markNo), 1);
        if (c.markType == COMPO_CMUC) {
            EXPECT_NE(jobs(), jobsBefore);
        }
    }
}

// Registered on the shipped data, an error keeps its own error code and
// lands on its unit's sensor, or on the fallback sensor where its unit has
// none at that instance.
TEST_F(ShippedEscalation, RegisteredErrorsKeepTheirCodeAndSensor)
{
    struct Case {
        const char* ras;
        int inst;
        uint8_t sensor;
    };
    const Case cases[] = {
        {"BOB_COL0024", 17, 0x23},    // the chassis board's FRUE sensor
        {"HAP_SBCRAM_B_0", 17, 0x48}, // the chassis board controller's FRUE sensor
        {"HAP_FANC80_0", 17, 0x5b},   // the first fan controller's
        {"BOB_POW0143", 5, 0x0e},     // the node's FRUE sensor
        {"IOC_O_MSGC_GPE", 11, 0x0e},
        {"BOB_POL0118-1", 5, 0x90},   // no GIOU sensor on node 4: fallback
        {"HAP_SBCRAM_N_0", 5, 0x90},  // no node controller RAM sensor: fallback
        {"BFW_INITCMU_00", 17, 0x23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ras);
        powerOn();
        const int sel = selCount(c.inst);
        EXPECT_EQ(regist(c.ras, c.inst), 0);
        ASSERT_EQ(selCount(c.inst), sel + 1);
        const SELEventRecord_T last = lastSel(c.inst);
        EXPECT_EQ(last.SensorNum, c.sensor);
        splog_error_log rec;
        ASSERT_TRUE(readBack(c.inst, last.ID, rec));
        const errCode want = codeOf(c.ras);
        EXPECT_EQ(rec.error_info.code.detect_module, want.detect_module);
        EXPECT_EQ(rec.error_info.code.module_id, want.module_id);
        EXPECT_EQ(rec.error_info.code.fault_code, want.fault_code);
        EXPECT_EQ(rec.sensor_num, c.sensor);
        if (c.sensor == 0x90) {
            EXPECT_EQ(last.SensorType, 0xCE);
        }
    }
}

} // namespace
