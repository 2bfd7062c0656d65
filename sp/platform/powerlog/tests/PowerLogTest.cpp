// The power-log entries on an in-process chassis: threshold crossings of
// polled sensors, the environment interrupts' handlers and the periodic
// environment functions, with the errors they register read back from the
// log store.

#include "platform/powerlog/PowerLog.h"
#include "platform/supervise/zqpdklib_psu.h"

#include "../../supervise/tests/SuperviseFixture.h"

#include "ipmi/nodecmd/NodeRecords.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "model/Chassis.h"
#include "model/devices/Devices.h"
#include "platform/Clock.h"
#include "platform/RefusedCounts.h"
#include "platform/RootPath.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace supervise_test;

// One registered error as read back from its folder.
struct Err {
    int inst;
    std::string ras;
    uint8_t pos1[6];
    uint8_t pos2[6];
};

// Every code the power log registers (for naming a read-back error code).
const char* const kCodes[] = {
    "BOB_POL0118-1", "BOB_POL0118-0", "BFW_EVNT_TEMP6", "BFW_EVNT_TEMP7", "BFW_EVNT_TEMP8",  "BFW_EVNT_TEMP9",
    "BOB_PSU0301",   "BOB_COL0016",   "BOB_COL0010",    "BOB_COL0015",    "BOB_COL0008",     "BOB_COL0007",
    "BOB_COL0013",   "BOB_COL0004",   "BOB_COL0017",    "BOB_COL0012",    "BOB_POL0303",     "BOB_POL0117",
    "BFW_EVNT_FAN0", "BFW_EVNT_FAN1", "BFW_EVNT_FAN2",  "BFW_EVNT_FAN3",  "BOB_POW0146",     "BOB_POW0123",
    "BOB_POW0124",   "BOB_POW0125",   "BOB_COL0005",    "BOB_PSU0127",    "BOB_POW0128-0",   "BOB_POW0128-1",
    "BOB_PSU0302",   "BOB_PSU0129",   "BOB_PSU0130",    "BOB_PSU0135",    "BOB_PSU0105-2",   "BFW_EV_ACFAIL_R",
    "BOB_POL0140-0", "BOB_POL0140-1", "BOB_POW0139",    "BOB_PSW0141",    "BOB_POW0143",     "SBC_B_UNCTL",
    "BFW_CFG_FAN_1", "BFW_CFG_FAN_4", "BFW_CFG_PSU_1",  "BFW_CFG_PSU_4",  "BFW_CFG_PSU_7",   "BFW_CFG_PSU_8",
    "BFW_CFG_FAN_H0", "BFW_CFG_FAN_H1", "BFW_CFG_FAN_H2",
};

class PowerLog : public Supervise {
public:
    // The shipped sensor table of the instance, except the sensors the
    // registration and supervision fixtures already define.
    std::string extraSensors(int inst) const override
    {
        std::string t = Supervise::extraSensors(inst);
        std::set<unsigned> taken;
        for (const std::string& line : split(t))
            taken.insert(number(line));
        for (unsigned s : inst == 17 ? std::vector<unsigned>{0x02, 0x50, 0x51, 0x10}
                                     : std::vector<unsigned>{0x90, 0x40, 0x41, 0x42, 0x43})
            taken.insert(s);
        char name[64];
        snprintf(name, sizeof name, "/data/sp/etc/ipmistack/sensors_inst%02d.txt", inst);
        std::ifstream in(sp::test::sourceDir() + name);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#' || taken.count(number(line)))
                continue;
            t += line + "\n";
        }
        return t;
    }
    static std::vector<std::string> split(const std::string& t)
    {
        std::vector<std::string> out;
        size_t a = 0;
        for (size_t b; (b = t.find('\n', a)) != std::string::npos; a = b + 1)
            out.push_back(t.substr(a, b - a));
        return out;
    }
    static unsigned number(const std::string& line) { return static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 0)); }
    void SetUp() override
    {
        Supervise::SetUp();
        if (HasFatalFailure())
            return;
        // The catalogs of data/ (the power log's codes) in place of the
        // registration tests' own.
        sp::test::installDataCatalogs(root_);
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
        // The PSU FRU status register is written through the engine of a
        // process other than the host process.
        ASSERT_EQ(zqlib_notipmi_hce_init(), 0);
        global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
        ASSERT_GE(global_sbcfd_env, 0);
        sp::platform::makeDirs(root_.path("/tmp"), 0700);
        seen_ = folders();
    }
    void TearDown() override
    {
        sp_dev_close(global_sbcfd_env);
        global_sbcfd_env = -1;
        Supervise::TearDown();
    }

    // Error folders of every instance.
    std::set<std::string> folders() const
    {
        std::set<std::string> out;
        for (int inst = 1; inst <= 17; ++inst) {
            const std::string dir = root_.path("/logs/Node" + std::to_string(inst - 1));
            DIR* d = opendir(dir.c_str());
            if (!d)
                continue;
            while (dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "ID", 2) == 0)
                    out.insert(dir + "/" + e->d_name);
            closedir(d);
        }
        return out;
    }
    static std::string rasOf(const splog_error_log& rec)
    {
        for (const char* c : kCodes) {
            errCode code{};
            if (ErrCodeConvTable::getInstance().convRASCodeToErrCode(c, &code) == 0 &&
                code.detect_module == rec.error_info.code.detect_module &&
                code.module_id == rec.error_info.code.module_id && code.fault_code == rec.error_info.code.fault_code)
                return c;
        }
        return "?";
    }
    // Errors registered since the last call, in registration order within
    // an instance (folder ids grow), instances in turn.
    std::vector<Err> newErrors()
    {
        std::vector<Err> out;
        const std::set<std::string> now = folders();
        for (const std::string& f : now) {
            if (seen_.count(f))
                continue;
            splog_error_log rec{};
            std::ifstream in(f + "/error", std::ios::binary);
            if (!in.read(reinterpret_cast<char*>(&rec), sizeof rec))
                continue;
            Err e{rec.BMCInst, rasOf(rec), {}, {}};
            std::memcpy(e.pos1, rec.error_info.position.position1, 6);
            std::memcpy(e.pos2, rec.error_info.position.position2, 6);
            out.push_back(e);
        }
        seen_ = now;
        return out;
    }
    std::vector<std::string> newCodes()
    {
        std::vector<std::string> out;
        for (const Err& e : newErrors())
            out.push_back(e.ras + "@" + std::to_string(e.inst));
        return out;
    }
    static env_log_payload_t poll(uint8_t sensor, uint8_t level, int inst)
    {
        env_log_payload_t p{};
        p.header.env_log_instance = static_cast<uint8_t>(inst);
        p.header.env_log_reason = kEnvReasonPolling;
        p.u.polling.env_poll_sensor_no = sensor;
        p.u.polling.env_poll_sensor_offset = level;
        return p;
    }
    static env_log_payload_t intr(uint32_t resource, uint32_t reg, uint32_t detail, uint32_t status = 0)
    {
        env_log_payload_t p{};
        p.header.env_log_instance = 17;
        p.header.env_log_reason = kEnvReasonInterrupt;
        p.u.interrupt.env_intr_resource = resource;
        p.u.interrupt.env_intr_reg = reg;
        p.u.interrupt.env_intr_detail_reg = detail;
        p.u.interrupt.env_intr_status = status;
        return p;
    }
    static uint8_t waterState()
    {
        setup_system_info_t setup{};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
        return setup.waterState;
    }
    static void setWaterState(uint8_t v)
    {
        setup_system_info_t setup{};
        Component::getRoot()->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
        setup.waterState = v;
        Component::getRoot()->setProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    }
    void valve(uint8_t level) { sp::sim::devices::devicesOf(*vc_).gpio().setInput(8, level); }
    bool exists(const char* path) const { return access(root_.path(path).c_str(), F_OK) == 0; }
    // Waits (bounded) until a valve watch started by a handler has ended.
    bool watchEnded() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (exists("/tmp/valve_monitor_executing")) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    struct Ring {
        uint32_t next = 0;
        std::vector<uint8_t> last;
    };
    // The newest record of a ring log of an instance.
    Ring ring(const std::string& name, int inst) const
    {
        Ring r;
        std::ifstream in(root_.path("/logs/Node" + std::to_string(inst - 1) + "/" + name), std::ios::binary);
        uint32_t head[8] = {};
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            return r;
        r.next = head[4];
        if (r.next == 0)
            return r;
        r.last.resize(head[1]);
        in.seekg(32 + (r.next - 1) * head[1]); // after the 32-byte head
        in.read(reinterpret_cast<char*>(r.last.data()), head[1]);
        return r;
    }
    static unsigned word(const std::vector<uint8_t>& b, size_t off) { return b[off] | b[off + 1] << 8; }

    std::set<std::string> seen_;
};

using Codes = std::vector<std::string>;

// ---- polled sensors ----

// A parts-change notice that the remote support queue refuses (its ring
// full, its spool's disk full) is traced and counted under its kind, so the
// loss is known after the trace ring has wrapped.
TEST_F(PowerLog, RefusedPartsChangeNoticeIsCounted)
{
    static MsgPkt_T pkt;
    while (GetMsg(&pkt, "/var/ZumraTaskQ", WAIT_NONE, 0) == 0) {
    }
    sp::test::SmallFileSystem spool(root_.path("/var/ZumraTaskQ.spool"), "64k");
    if (!spool.ok())
        GTEST_SKIP() << spool.why();
    std::memset(&pkt, 0, sizeof pkt);
    pkt.Size = 4;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(PostMsg(&pkt, "/var/ZumraTaskQ", 0), 0) << "into the ring";
    ASSERT_TRUE(spool.fill());
    char path[] = "/FANU#0";
    for (int i = 0; i < 3; ++i)
        pwr_zumra_change_parts_notice(path);
    std::vector<sp::platform::RefusedCounts::Count> counts;
    ASSERT_TRUE(sp::platform::RefusedCounts::read("/var/ZumraTaskQ.refused", counts));
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].kind, kRefusedPartsChangeNotice);
    EXPECT_EQ(counts[0].count, 3u);
    int queued = 0;
    while (GetMsg(&pkt, "/var/ZumraTaskQ", WAIT_NONE, 0) == 0)
        ++queued;
    EXPECT_EQ(queued, 16) << "no refused notice came through";
}

TEST_F(PowerLog, PollingTablesBySensorLevelAndInstance)
{
    struct Case {
        uint8_t sensor, level;
        int inst;
        const char* ras; // null: nothing registered
        uint8_t pos0, pos1;
    } const cases[] = {
        {0x75, 4, 11, "BOB_POL0118-1", 1, 30},   // GIOU 1 on any instance but 3
        {0x75, 4, 3, "BOB_POL0118-1", 0, 30},    // GIOU 0 on instance 3
        {0x76, 3, 3, "BOB_POL0118-0", 0, 31},
        {0x75, 2, 3, nullptr, 0, 0},             // not in the GIOU POL list
        {0xe1, 2, 17, "BOB_COL0008", 0, 0},      // inlet: no unit
        {0xa7, 4, 17, "BOB_COL0016", 0, 0},
        {0x8a, 1, 6, "BOB_COL0004", 2, 1},       // CPU: CMU 2, its second CPU
        {0x8a, 4, 5, "BOB_COL0013", 2, 0},
        {0x8f, 4, 5, "BOB_COL0017", 2, 0},
        {0x8c, 1, 7, "BOB_POL0117", 3, 10},      // CMU POL 10
        {0xab, 2, 17, "BFW_EVNT_FAN0", 0, 0},    // PSU fan
        {0xe7, 2, 17, "BOB_POW0146", 1, 0},      // fan unit 1, fan 0
        {0x10, 1, 17, nullptr, 0, 0},            // in no table
        {0xff, 1, 17, nullptr, 0, 0},            // the end mark is not a sensor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensor) + "/" + std::to_string(c.level) + "@" + std::to_string(c.inst));
        env_log_payload_t p = poll(c.sensor, c.level, c.inst);
        EXPECT_EQ(zqpdklib_Polling(&p), 0);
        const std::vector<Err> got = newErrors();
        if (!c.ras) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].ras, c.ras);
        EXPECT_EQ(got[0].inst, c.inst);
        EXPECT_EQ(got[0].pos1[0], c.pos0);
        EXPECT_EQ(got[0].pos1[1], c.pos1);
    }
}

TEST_F(PowerLog, PsuTemperatureSetsTheFruStatusAndItsDirection)
{
    // PSU slot 1's inlet (0x9c) and outlet (0xa2) sensors at level 1: the
    // PSU fail error each time and the PSU's FRU status field set to 2.
    for (uint8_t sensor : {0x9c, 0xa2}) {
        fruStatus(zqlib_cvt_psu_no(1), 1);
        env_log_payload_t p = poll(sensor, 1, 17);
        zqpdklib_Polling(&p);
        EXPECT_EQ(newCodes(), Codes{"BOB_PSU0301@17"}) << int(sensor);
        const int psu = zqlib_cvt_psu_no(1);
        const uint8_t off = static_cast<uint8_t>(0x20 * ((psu / 3) % 3) + 0x0C);
        uint32_t sw = 0;
        for (int i = 0; i < 4; ++i)
            sw = sw << 8 | power_->readReg(static_cast<uint8_t>(off + i));
        EXPECT_EQ((sw >> (4 * (psu % 3 + 4 * (psu / 9)))) & 0xF, 2u) << int(sensor);
    }
}

TEST_F(PowerLog, FanFruEStateSkipsTheFanError)
{
    setState(0xd3, 17, 0x0200); // fan 2's FRU-E sensor: bit 9
    env_log_payload_t p = poll(0xe7, 4, 17);
    zqpdklib_Polling(&p);
    EXPECT_TRUE(newCodes().empty());
    setState(0xd3, 17, 0x0001);
    zqpdklib_Polling(&p);
    // The fan error, then whatever the redundancy check finds.
    const Codes got = newCodes();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "BFW_EVNT_FAN2@17");
}

// ---- the BOBC ----

TEST_F(PowerLog, WaterLeakRunsOneHandlerAndOneValveWatch)
{
    setWaterState(0);
    valve(0);
    struct Case {
        uint32_t detail;
        const char* ras;
        uint8_t state;
    } const cases[] = {
        {0xc0000000u, "BOB_POW0123@17", 3},
        {0x80000000u, "BOB_POW0125@17", 1},
        {0x40000000u, "BOB_POW0124@17", 2},
    };
    for (const Case& c : cases) {
        setWaterState(0);
        env_log_payload_t p = intr(1u << 24, 0x8000, c.detail);
        zqpdklib_Interrupt(&p);
        ASSERT_TRUE(watchEnded());
        EXPECT_EQ(newCodes(), Codes{c.ras}) << "closed valve: no time-out error";
        EXPECT_EQ(waterState(), c.state);
    }
    EXPECT_EQ(state(0x4e, 17) & (1u << 9), 1u << 9);
    EXPECT_EQ(state(0x26, 17) & (1u << 7), 1u << 7);
}

TEST_F(PowerLog, ASecondLeakWhileAWatchRunsStartsNoSecondWatch)
{
    // A watch already running (its marker, made by this process, 0600):
    // the leak is registered, no watch started, the marker left alone.
    const std::string marker = root_.path("/tmp/valve_monitor_executing");
    const int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    env_log_payload_t p = intr(1u << 24, 0x8000, 0x80000000u);
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(newCodes(), Codes{"BOB_POW0125@17"});
    EXPECT_TRUE(exists("/tmp/valve_monitor_executing"));
    // A marker another user could have written (group-writable) is not a
    // running watch: it is replaced and a watch runs.
    chmod(marker.c_str(), 0666);
    valve(0);
    zqpdklib_Interrupt(&p);
    ASSERT_TRUE(watchEnded());
    struct stat st{};
    EXPECT_NE(stat(marker.c_str(), &st), 0) << "the watch removed its marker";
    EXPECT_EQ(newCodes(), Codes{"BOB_POW0125@17"});
}

TEST_F(PowerLog, StuckValveGivesTheTimeOutErrorAfterTenPolls)
{
    valve(1);
    const std::string marker = root_.path("/tmp/valve_monitor_executing");
    close(open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    sp::platform::clock::clearRequestedWaits();
    zqpdklib_Interrupt_bobc_valve_monitor_thread(nullptr);
    const std::vector<uint64_t> waits = sp::platform::clock::requestedWaitsUs();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000000u), 10);
    EXPECT_EQ(newCodes(), Codes{"BOB_COL0005@17"});
    EXPECT_FALSE(exists("/tmp/valve_monitor_executing"));

    // With the cancel flag (trusted: ours, 0600) the time-out is not
    // registered; a flag others could write is not honoured.
    const std::string cancel = root_.path("/tmp/valve_monitor_cancel");
    close(open(cancel.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    zqpdklib_Interrupt_bobc_valve_monitor_thread(nullptr);
    EXPECT_TRUE(newCodes().empty());
    chmod(cancel.c_str(), 0666);
    zqpdklib_Interrupt_bobc_valve_monitor_thread(nullptr);
    EXPECT_EQ(newCodes(), Codes{"BOB_COL0005@17"});

    // Closed at the first poll: no error and no wait.
    valve(0);
    sp::platform::clock::clearRequestedWaits();
    zqpdklib_Interrupt_bobc_valve_monitor_thread(nullptr);
    EXPECT_TRUE(sp::platform::clock::requestedWaitsUs().empty());
    EXPECT_TRUE(newCodes().empty());
}

TEST_F(PowerLog, EmergencyRowsAndTheirFactors)
{
    sp::sim::Chassis& m = vc_->model();
    // Power-good and power event together: only the power-good handler.
    env_log_payload_t p = intr(1u << 24, 0x8000, 0x14000000u);
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(newCodes(), Codes{"BOB_PSU0127@17"});

    // Emergency power-off: its error, its factor cleared (write 1 to
    // clear: the power event's bit stays).
    m.controller(24).plainWrite(0x400c0, 4, 0x0c000000u);
    p = intr(1u << 24, 0x8000, 0x08000000u);
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(newCodes(), Codes{"BOB_POW0128-0@17"});
    EXPECT_EQ(m.readReg(0x030400c0, 4), 0x04000000u);

    // Power event: factor cleared, its mask bit reopened (OR-write keeps
    // the other bits).
    m.writeReg(0x030400c4, 4, 0x00000001u);
    p = intr(1u << 24, 0x8000, 0x04000000u);
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(newCodes(), Codes{"BOB_POW0128-1@17"});
    EXPECT_EQ(m.readReg(0x030400c0, 4), 0u);
    EXPECT_EQ(m.readReg(0x030400c4, 4), 0x04000001u);

    // No row matches: nothing.
    p = intr(1u << 24, 0x8000, 0x00000001u);
    zqpdklib_Interrupt(&p);
    EXPECT_TRUE(newCodes().empty());
}

TEST_F(PowerLog, PsuEventCodes)
{
    setState(0, 17, 0x0002); // system status: running, so redundancy is checked
    system(18, 1);
    struct Case {
        uint32_t code;
        const char* ras; // null: none
        bool fru3;       // FRU status set to 3
    } const cases[] = {
        {0, nullptr, false},
        {3, nullptr, false},
        {4, "BOB_PSU0129@17", false},
        {5, "BOB_PSU0130@17", true},
        {6, "BOB_PSU0135@17", false},
        {7, "BOB_PSU0105-2@17", true},
        {8, "BFW_EV_ACFAIL_R@17", false},
        {9, nullptr, false},
        {10, nullptr, false},
        {11, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        healthy();
        zqpdklib_check_psu_redundancy(3);
        newCodes();
        env_log_payload_t p = intr(1u << 24, 0x1000, c.code);
        p.u.interrupt.env_intr_psu_no = 4;
        zqpdklib_Interrupt(&p);
        std::vector<Err> got = newErrors();
        // A FRU status of 3 takes the slot out of the redundancy count.
        std::vector<std::string> codes;
        for (const Err& e : got)
            codes.push_back(e.ras + "@" + std::to_string(e.inst));
        Codes want;
        if (c.ras)
            want.push_back(c.ras);
        if (c.fru3)
            want.push_back("BFW_CFG_PSU_4@17");
        EXPECT_EQ(codes, want);
        if (c.ras) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0].pos1[0], 4);
        }
    }
    // Power on and off: the supply's power sensor.
    env_log_payload_t p = intr(1u << 24, 0x1000, 9);
    p.u.interrupt.env_intr_psu_no = 2;
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(state(0x6f + 2, 17) & (1u << 10), 1u << 10);
    p.u.interrupt.env_intr_detail_reg = 10;
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(state(0x6f + 2, 17) & (1u << 10), 0u);

    // A PSU number beyond the chassis' 18 is refused: 0xce + 0x32 would
    // be the system status sensor (0).
    const uint16_t before = state(0, 17);
    p = intr(1u << 24, 0x1000, 1);
    p.u.interrupt.env_intr_psu_no = 0xce;
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(state(0, 17), before);
    p.u.interrupt.env_intr_psu_no = 18;
    p.u.interrupt.env_intr_detail_reg = 4;
    zqpdklib_Interrupt(&p);
    EXPECT_TRUE(newCodes().empty());

    // With the system status sensor's bit 1 clear, no redundancy check:
    // a lost supply registers nothing more than its own error.
    setState(0, 17, 0x0001);
    healthy();
    p = intr(1u << 24, 0x1000, 5);
    p.u.interrupt.env_intr_psu_no = 4;
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(newCodes(), Codes{"BOB_PSU0130@17"});
}

// The PSU snapshot the power-log task puts into a PSU event's record: the
// PSU controller's interrupt and mask registers of the supply's group, the
// four status words and the three groups' FRU status words, read through
// the engine as the model holds them.
TEST_F(PowerLog, PsuSnapshotOfThePsuController)
{
    healthy();
    const int psu = 13;                           // group 1, bit 5
    for (uint8_t off = 0x20; off < 0x24; ++off)   // interrupts cleared (write 1)
        power_->writeReg(off, 0xff);
    power_->writeReg(0x26, 0x24);                 // group 1's PWOKMask
    fruStatus(psu, 3);
    fruStatus(2, 4);
    power_->setPresent(psu, false);
    env_log_interrupt_t rec{};
    ASSERT_TRUE(envlog::psuSnapshot(psu, rec));
    EXPECT_EQ(rec.env_intr_psu_intr[0], 1u << 5) << "the removal latched in PresentInt";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(rec.env_intr_psu_intr[i], power_->readReg(static_cast<uint8_t>(0x20 + i))) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rec.env_intr_psu_mask[i], power_->readReg(static_cast<uint8_t>(0x24 + i))) << i;
    EXPECT_EQ(rec.env_intr_psu_mask[2], 0x24);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rec.env_intr_psu_sts[i], power_->status(static_cast<uint8_t>(0x80 + 4 * i))) << i;
    EXPECT_EQ(rec.env_intr_psu_sts[0] & (1u << (8 + 5)), 0u) << "slot 13 not present";
    EXPECT_NE(rec.env_intr_psu_sts[0] & (1u << (8 + 4)), 0u) << "slot 12 present";
    for (int k = 0; k < 3; ++k) {
        uint32_t w = 0;
        for (int i = 3; i >= 0; --i)
            w = w << 8 | power_->readReg(static_cast<uint8_t>(0x20 * k + 0x0C + i));
        EXPECT_EQ(rec.env_intr_psu_fru[k], w) << k;
    }
    EXPECT_NE(rec.env_intr_psu_fru[0], rec.env_intr_psu_fru[1]) << "slot 2 error, slot 13 alarm";

    // No such supply: nothing read, the snapshot zero.
    EXPECT_FALSE(envlog::psuSnapshot(18, rec));
    EXPECT_EQ(rec.env_intr_psu_sts[0], 0u);
    EXPECT_EQ(rec.env_intr_psu_fru[1], 0u);
}

TEST_F(PowerLog, FanControllerThreadsAndTheControllersLeft)
{
    struct Case {
        uint32_t detail;
        uint16_t fanc0, fanc1;
        Codes want;
    } const cases[] = {
        {0x01, 0x0002, 0x0002, {"BOB_POW0146@17"}},
        {0x01, 0x0001, 0x0002, {"BOB_POW0146@17", "BFW_CFG_FAN_4@17"}},
        {0x21 | 0x40, 0x0001, 0x0001, {"BOB_POW0146@17", "BOB_POW0146@17", "BFW_CFG_FAN_1@17"}},
        {0x10, 0x0002, 0x0002, {}},
    };
    for (const Case& c : cases) {
        setState(0x59, 17, c.fanc0);
        setState(0x5a, 17, c.fanc1);
        env_log_payload_t p = intr(1u << 24, 0x800, c.detail);
        zqpdklib_Interrupt(&p);
        const std::vector<Err> got = newErrors();
        Codes codes;
        std::set<int> fancs;
        for (const Err& e : got) {
            codes.push_back(e.ras + "@" + std::to_string(e.inst));
            if (e.ras == "BOB_POW0146")
                fancs.insert(e.pos1[1]);
        }
        EXPECT_EQ(codes, c.want) << std::hex << c.detail;
        if (c.detail == 0x01) {
            EXPECT_EQ(fancs, std::set<int>{0x50});
        }
        if (c.detail == 0x61) {
            EXPECT_EQ(fancs, (std::set<int>{0x50, 0x51}));
        }
    }
    EXPECT_EQ(state(0x82, 17) & (1u << 3), 1u << 3) << "no controller left: the fan redundancy sensor at offset 3";
}

// ---- CMU controllers, nodes, fan units ----

TEST_F(PowerLog, CmuRailErrorsInTableOrder)
{
    // CMU 3, bits 17 and 21: POL 10 on the second node's instance (8),
    // then POL 0 on the first node's (7).
    env_log_payload_t p = intr(1u << (16 + 3), 0x8000, 0x00220000u);
    zqpdklib_Interrupt(&p);
    std::vector<Err> got = newErrors();
    ASSERT_EQ(got.size(), 2u);
    std::sort(got.begin(), got.end(), [](const Err& a, const Err& b) { return a.inst > b.inst; });
    EXPECT_EQ(got[0].ras, "BOB_POL0140-1");
    EXPECT_EQ(got[0].inst, 8);
    EXPECT_EQ(got[0].pos1[1], 10);
    EXPECT_EQ(got[1].ras, "BOB_POL0140-1");
    EXPECT_EQ(got[1].inst, 7);
    EXPECT_EQ(got[1].pos1[1], 0);

    struct Case {
        uint32_t detail;
        Codes want;
    } const cases[] = {
        {1u << 14, {"BOB_POW0139@8"}},      // thermal, no history
        {1u << 7, {"BOB_PSW0141@7"}},       // power switch 0
        {1u << 18, {}},                     // not in the table
        {1u << 0, {"BOB_POL0140-0@7"}},
    };
    for (const Case& c : cases) {
        p = intr(1u << (16 + 3), 0x8000, c.detail);
        zqpdklib_Interrupt(&p);
        EXPECT_EQ(newCodes(), c.want) << std::hex << c.detail;
    }
    // The presence factor alone runs no emergency handler.
    p = intr(1u << (16 + 3), 0x4000, 0x00220000u, 0);
    zqpdklib_Interrupt(&p);
    EXPECT_TRUE(newCodes().empty());
}

TEST_F(PowerLog, NodeThermalFactor)
{
    // Node 5's thermal status register (BOB_R_NODE_THRM): bit 0x10 is the
    // over-temperature that is registered, on the node's instance.
    const uint32_t reg = (5u << 21) + 0x40090;
    struct Case {
        uint32_t factor, status;
        Codes want;
    } const cases[] = {
        {0x8000, 0x10, {"BOB_POW0143@6"}},
        {0x8000, 0x0f, {}},
        {0x4000, 0x10, {}}, // not the thermal factor: not read
    };
    for (const Case& c : cases) {
        vc_->model().writeReg(reg, 4, c.status);
        env_log_payload_t p = intr(1u << 5, c.factor, 0);
        zqpdklib_Interrupt(&p);
        EXPECT_EQ(newCodes(), c.want) << std::hex << c.factor << " " << c.status;
    }
}

TEST_F(PowerLog, FanUnitAttachAndDetachInOneCall)
{
    setState(0xcd, 17, 0x0001);
    env_log_payload_t p = intr(1u << 28, 0, 0x00010001u);
    zqpdklib_Interrupt(&p);
    // Install path then removal path: the maintenance sensor ends at 0.
    EXPECT_EQ(state(0xcd, 17) & 0x0003, 0x0001);
    p = intr(1u << 28, 0, 0x00020000u);
    zqpdklib_Interrupt(&p);
    EXPECT_EQ(state(0xce, 17) & 0x0002, 0x0002);
    EXPECT_EQ(state(0xd3, 17) & 0x0002, 0x0002);
}

// ---- periodic functions ----

TEST_F(PowerLog, SnapshotsActOnTheirInstancesOnly)
{
    zqpdk_envlog_cmuenv(17);
    zqpdk_envlog_inlet(5);
    EXPECT_EQ(ring("cmu_environment", 17).next, 0u);
    EXPECT_EQ(ring("inlet_thermal", 5).next, 0u);

    zqpdk_envlog_inlet(17);
    Ring r = ring("inlet_thermal", 17);
    ASSERT_EQ(r.next, 1u);
    ASSERT_EQ(r.last.size(), 32u);
    EXPECT_EQ(word(r.last, 8), 32u);      // record size
    EXPECT_EQ(word(r.last, 10), 2u);      // entries
    EXPECT_EQ(word(r.last, 12), 0x1018u); // offsets
    EXPECT_EQ(r.last[14], 17);
    EXPECT_EQ(r.last[16], 0x00);
    EXPECT_EQ(r.last[17], 0xe1);
    EXPECT_EQ(word(r.last, 24) & 0x8000, 0x8000u) << "the system status is a discrete state";

    // An even node instance: the count says three, the second node's
    // four sensors are stored.
    zqpdk_envlog_cmuenv(4);
    r = ring("cmu_environment", 4);
    ASSERT_EQ(r.next, 1u);
    EXPECT_EQ(word(r.last, 10), 3u);
    const uint8_t even[4] = {0x8e, 0x8a, 0x8c, 0x8f};
    EXPECT_EQ(std::memcmp(&r.last[16], even, 4), 0);
    zqpdk_envlog_pol_electrical(5);
    r = ring("cmu_electrical", 5);
    ASSERT_EQ(r.next, 1u);
    EXPECT_EQ(word(r.last, 10), 26u);
    EXPECT_EQ(r.last[32], 0x60);
    EXPECT_EQ(r.last[32 + 25], 0xa1);
}

TEST_F(PowerLog, EnergyHistoryTenUpdates)
{
    auto info = [](int n) {
        current_node_info_t i{};
        Component::getRoot()->getComponent(COMPO_NODE, n)->getProperty(PROP_CURRENT_INFO, &i, sizeof i);
        return i;
    };
    const uint32_t before = info(7).energy_element_generation[0];
    vc_->model().writeReg((7u << 21) + 0xa0208, 4, 0x44332211u);
    vc_->model().writeReg((7u << 21) + 0xa020c, 4, 0x99776655u);
    vc_->model().writeReg((7u << 21) + 0xa0204, 1, 0x5a);
    for (int i = 0; i < 10; ++i)
        zqpdk_calc_power(17);
    zqpdk_calc_power(3); // other instances do nothing
    const current_node_info_t after = info(7);
    EXPECT_EQ(after.energy_element_generation[0], before + 10);
    EXPECT_EQ(after.energy_element_generation[9], before + 1);
    const uint8_t want[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x5a};
    for (int e = 0; e < 10; ++e)
        EXPECT_EQ(std::memcmp(after.energy_element[e], want, 8), 0) << e;
    EXPECT_EQ(after.energy_element_diff[0], 0x99);
    EXPECT_EQ(after.energy_element_status[0], 0x5a);
}

TEST_F(PowerLog, MagicCodeMismatchReportedOnce)
{
    zqpdk_check_sbc(17);
    EXPECT_TRUE(newCodes().empty()) << "the board controller answers with its magic code";
    // The test hook, trusted (ours, 0600): a mismatch, reported once.
    const std::string force = root_.path("/tmp/SBCMagic_Force_Error");
    close(open(force.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    zqpdk_check_sbc(17);
    EXPECT_EQ(newCodes(), Codes{"SBC_B_UNCTL@17"});
    current_common_info_t common{};
    Component::getRoot()->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
    EXPECT_EQ(common.status & 0x40, 0x40u);
    zqpdk_check_sbc(17);
    EXPECT_TRUE(newCodes().empty());
}

TEST_F(PowerLog, IorcCheckBuildsThePsuStatusWord)
{
    healthy();
    // Slot 5: AC OK, PS-ON clear, FRU status field 0xa.
    fruStatus(5, 0xa);
    zqpdk_check_iorc(17);
    current_common_info_t common{};
    Component::getRoot()->getComponent(COMPO_PSU, 5)->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
    EXPECT_EQ(common.status, 0x80000000u | 0x40004000u | 0x10000u);
    EXPECT_EQ(state(0x32 + 5, 17) & (1u << 4), 1u << 4);
    // Pulled: status 0.
    power_->setPresent(5, false);
    zqpdk_check_iorc(17);
    Component::getRoot()->getComponent(COMPO_PSU, 5)->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
    EXPECT_EQ(common.status, 0u);
}

} // namespace
