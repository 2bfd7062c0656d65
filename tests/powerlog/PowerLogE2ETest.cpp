// The power-log task of the IPMI host process on the simulated chassis:
// environment interrupts raised with vchassis reach the power-log library's
// handlers (each registers its error on the right instance, or its SEL
// record on the unit's sensor), the groups' registers are cleared and the
// enables the driver closed are open again; a polled sensor crossing its
// threshold registers its error.

#include "../common/HostProcessE2E.h"
#include "../common/TraceMark.h"
#include "../common/Wait.h"

#include "ipmistack/IpmiStack.h"
#include "ipmi/sensors/zqpdklib_upid.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/powerlog/PowerLog.h"
#include "prochelp/SystemRecords.h"
#include "splogger/SplogTypes.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sp::test::e2e::HostProcessE2E;

// The error code (low half) of each code this test expects; all are
// 0x50:0x01:xxxx.
struct Code {
    const char* ras;
    uint16_t fault;
};
const Code kCodes[] = {
    {"BOB_PSU0127", 0x001C},   {"BOB_POW0128-1", 0x001E}, {"BOB_POW0124", 0x0019}, {"BOB_POW0143", 0x0029},
    {"BOB_POL0140-1", 0x0026}, {"BOB_PSU0130", 0x0021},   {"BOB_POW0146", 0x0017}, {"BOB_PSU0301", 0x0007},
    {"BOB_COL0005", 0x001B},   {"BOB_POW0128-0", 0x001D}, {"BOB_POW0125", 0x001A},   {"BOB_PSU0129", 0x0020},
    {"BOB_PSU0135", 0x0022},   {"BOB_PSU0105-2", 0x0023}, {"BFW_EV_ACFAIL_R", 0x0024}, {"BOB_POL0140-0", 0x0025},
};

std::string rasOf(const splog_error_log& rec)
{
    const splog_error_code& code = rec.error_info.code;
    if (code.detect_module == 0x50 && code.module_id == 0x01)
        for (const Code& c : kCodes)
            if (c.fault == code.fault_code)
                return c.ras;
    char other[32];
    snprintf(other, sizeof other, "0x%02x:0x%02x:0x%04x", code.detect_module, code.module_id, code.fault_code);
    return other;
}

class PowerLogE2E : public HostProcessE2E {
protected:
    PowerLogE2E() { childLeakCheck_ = false; }

    void SetUp() override
    {
        HostProcessE2E::SetUp();
        if (HasFatalFailure())
            return;
        root_.writeFile("/sp/etc/ipmimain/powerlog.conf", settings_);
        const std::string out = startHost();
        ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
        if (!countStart_)
            seen_ = folders();
    }

    // What vchassis shows for a model command, asked from this process.
    static std::string vchassis(const std::vector<std::string>& args)
    {
        std::string text;
        EXPECT_EQ(model(args, text), 0) << text;
        return text;
    }
    // Waits (the bound of a hang) until `done` holds; a failure names `what`.
    template <class F>
    static ::testing::AssertionResult await(const std::string& what, F done)
    {
        return sp::test::e2e::waitFor(what, done);
    }
    uint32_t reg(const std::string& ch, const std::string& offset)
    {
        return static_cast<uint32_t>(std::strtoul(vchassis({"get", ch, offset, "4"}).c_str(), nullptr, 16));
    }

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
    // Errors registered since the last call, "CODE@instance".
    std::vector<std::string> newErrors()
    {
        std::vector<std::string> out;
        const std::set<std::string> now = folders();
        for (const std::string& f : now) {
            if (seen_.count(f))
                continue;
            splog_error_log rec{};
            std::ifstream in(f + "/error", std::ios::binary);
            if (!in.read(reinterpret_cast<char*>(&rec), sizeof rec) || rec.error_info.code.detect_module == 0)
                continue;   // being written: taken on the next look
            out.push_back(rasOf(rec) + "@" + std::to_string(rec.BMCInst));
            seen_.insert(f);
        }
        return out;
    }
    // Waits (bounded) until `want` has been registered; everything
    // registered meanwhile.
    std::vector<std::string> awaitError(const std::string& want)
    {
        std::vector<std::string> got;
        EXPECT_TRUE(await("the error " + want + " registered", [&] {
            for (const std::string& e : newErrors())
                got.push_back(e);
            return std::find(got.begin(), got.end(), want) != got.end();
        }));
        return got;
    }
    static std::string joined(const std::vector<std::string>& v)
    {
        std::string s;
        for (const std::string& e : v)
            s += e + " ";
        return s;
    }
    static std::vector<SELEventRecord_T> sel(int inst) { return platinit_test::selRecords(inst); }
    // Waits (bounded) for a SEL record of `sensor` on `inst` after the
    // first `from` records.
    bool awaitSel(int inst, uint8_t sensor, size_t from)
    {
        return await("a SEL record of sensor " + std::to_string(sensor) + " on instance " + std::to_string(inst), [&] {
            const auto recs = sel(inst);
            for (size_t k = from; k < recs.size(); ++k)
                if (recs[k].SensorNum == sensor)
                    return true;
            return false;
        });
    }

    // The parts-change notices on the remote support queue (escalation
    // notices passed over), each the unit position identifier it carries,
    // waiting (bounded) until `want` of them have come.
    std::vector<unit_position_id_t> partsChanges(size_t want)
    {
        std::vector<unit_position_id_t> out;
        static MsgPkt_T pkt;
        EXPECT_TRUE(await(std::to_string(want) + " parts-change notices on /var/ZumraTaskQ", [&] {
            for (;;) {
                std::memset(&pkt, 0, sizeof pkt);
                if (GetMsg(&pkt, "/var/ZumraTaskQ", WAIT_NONE, 0) != 0)
                    return out.size() >= want;
                ZumraReq_T req{};
                std::memcpy(&req, pkt.Data, std::min<size_t>(pkt.Size, sizeof req));
                if (pkt.Size != sizeof req || req.id != 1)
                    continue;
                unit_position_id_t upid{};
                std::memcpy(&upid, req.param, sizeof upid);
                out.push_back(upid);
            }
        }));
        return out;
    }
    // The power-log library's trace records (oldest first).
    std::string powerLogTrace() { return powerLogRecords_.text(); }
    sp::test::e2e::TraceRecords powerLogRecords_{40, 158};
    // The text, from `key` on, of the first trace record containing `key`
    // after the last one containing `after`; "" when there is none. Reads
    // the trace anew, or searches the dump `text` already read (records
    // checked together come from one dump: the ring may wrap between two).
    std::string traceAfter(const std::string& after, const std::string& key, const std::string* text = nullptr)
    {
        const std::string t = text ? *text : powerLogTrace();
        const size_t a = t.rfind(after);
        if (a == std::string::npos)
            return "";
        const size_t k = t.find(key, a);
        if (k == std::string::npos)
            return "";
        return t.substr(k, t.find_first_of("\"\n", k) - k);   // the dump quotes the text
    }
    // Errors of an instance registered after the folders `before`, in the
    // order of their folders.
    std::vector<std::string> errorsSince(const std::set<std::string>& before, int inst) const
    {
        std::vector<std::string> out;
        for (const std::string& f : folders()) {
            splog_error_log rec{};
            std::ifstream in(f + "/error", std::ios::binary);
            if (!before.count(f) && in.read(reinterpret_cast<char*>(&rec), sizeof rec) && rec.BMCInst == inst)
                out.push_back(rasOf(rec) + "@" + std::to_string(rec.BMCInst));
        }
        return out;
    }
    // Alarm-status enable bits of a controller.
    uint32_t asEnable(const std::string& ch) { return reg(ch, "0x40180") & 0x300; }

    // The status word of CMU `no`, of every unit below it and of its two
    // nodes and routers (by the unit's description), and the root's fan-full
    // reason word. Read by a child that joins the host process's component
    // tree and ends without leaving the tree's process state to this
    // program, whose root goes with the test.
    std::pair<std::map<std::string, uint32_t>, uint64_t> treeOf(int no)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            using sp::sysobj::Component;
            std::string out;
            sp::test::startDefaultTree();
            Component* root = Component::getRoot();
            std::vector<Component*> walk{root ? root->getComponent(COMPO_CMU, no) : nullptr};
            for (int type : {COMPO_NODE, COMPO_ROUTER})
                for (int n : {2 * no, 2 * no + 1})
                    walk.push_back(root ? root->getComponent(type, n) : nullptr);
            while (!walk.empty()) {
                Component* c = walk.back();
                walk.pop_back();
                if (!c)
                    _exit(2);
                current_common_info_t info{};
                c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
                out += c->toString() + " " + std::to_string(info.status) + "\n";
                if (c->getType() == COMPO_NODE || c->getType() == COMPO_ROUTER)
                    continue;
                std::vector<Component*> below;
                c->getComponent(below, true);
                walk.insert(walk.end(), below.begin(), below.end());
            }
            current_system_info_t sys{};
            root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
            out += "fanfull " + std::to_string(sys.fanfull_reason) + "\n";
            std::ofstream(root_.path("/tmp/tree.out")) << out;
            _exit(0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "tree reader " << st;
        std::pair<std::map<std::string, uint32_t>, uint64_t> got{};
        std::istringstream in(root_.readFile("/tmp/tree.out"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t sp = line.rfind(' ');
            if (sp == std::string::npos)
                continue;
            const unsigned long long v = std::strtoull(line.c_str() + sp + 1, nullptr, 10);
            if (line.compare(0, sp, "fanfull") == 0)
                got.second = v;
            else
                got.first[line.substr(0, sp)] = static_cast<uint32_t>(v);
        }
        return got;
    }

    std::set<std::string> seen_;
    // The power-log task's settings: thresholds polled every system second,
    // the energy update too.
    std::string settings_ = "threshold_poll 1\nenergy 1\n";
    bool countStart_ = false;   // the errors of the start-up count too
};

// The power-log task with the periods meant for a running system.
class PowerLogPeriodsE2E : public PowerLogE2E {
protected:
    PowerLogPeriodsE2E()
    {
        settings_ = "threshold_poll 10\nenvlog 600\nenergy 60\niorc 10\nsbc_magic 60\n";
        countStart_ = true;
    }
};

TEST_F(PowerLogE2E, InterruptsRaisedWithVchassisAreRegisteredAndTheEnablesReopened)
{
    // The start-up opened the environment enables and the emergency mask.
    ASSERT_EQ(reg("bobc", "0x40180") & 0xd800, 0xd800u);
    ASSERT_EQ(reg("bobc", "0x400c4"), 0xdc000000u);
    // The valve closes at once: a leak leaves no valve error.
    vchassis({"gpio-in", "8", "0"});

    struct Case {
        std::vector<std::string> raise;
        std::string error;    // CODE@instance
        const char* ch;       // controller whose enables must be open again
        uint32_t enable;
    } cases[] = {
        {{"envintr", "pwok"}, "BOB_PSU0127@17", "bobc", 0xd800},
        {{"envintr", "powerevent"}, "BOB_POW0128-1@17", "bobc", 0xd800},
        {{"envintr", "leak", "b"}, "BOB_POW0124@17", "bobc", 0xd800},
        {{"envintr", "thermal", "4"}, "BOB_POW0143@5", "node4", 0x8000},
        {{"envintr", "rail", "2", "21"}, "BOB_POL0140-1@6", "cmuc2", 0xc000},
        {{"envintr", "fanc", "0"}, "BOB_POW0146@17", "bobc", 0xd800},
    };
    for (const Case& c : cases) {
        vchassis(c.raise);
        const auto got = awaitError(c.error);
        EXPECT_NE(std::find(got.begin(), got.end(), c.error), got.end()) << c.raise[1] << ": " << joined(got);
        // Handled: the controller's enables are open again and nothing is
        // left latched.
        EXPECT_TRUE(await(std::string(c.ch) + "'s enables open again", [&] { return (reg(c.ch, "0x40180") & c.enable) == c.enable; }))
            << c.raise[1];
        EXPECT_EQ(reg(c.ch, "0x40100") & c.enable, 0u) << c.raise[1];
    }
    // Two rail bits of CMU 1 at once (20 and 21, both on the second node's
    // instance): registered in the order of the rail table, which has bit
    // 21 (POL 10) before bit 20 (POL 16).
    {
        const std::set<std::string> before = folders();
        vchassis({"envintr", "rail", "1", "20", "21"});
        const auto got = awaitError("BOB_POL0140-0@4");
        EXPECT_NE(std::find(got.begin(), got.end(), "BOB_POL0140-0@4"), got.end()) << joined(got);
        EXPECT_EQ(errorsSince(before, 4), (std::vector<std::string>{"BOB_POL0140-1@4", "BOB_POL0140-0@4"}));
        EXPECT_NE(traceAfter("CMU#1 loginst=4 bitpos=21", "bitpos=20 pos=16"), "") << "bit 20 after bit 21";
        EXPECT_EQ(reg("cmuc1", "0x40100") & 0xc000, 0u);
    }

    // Every PSU event code, each through the task with the PSU snapshot:
    // supply 1 removed and inserted (its presence sensor 0x33), AC lost
    // while off (its power sensor 0x70), the failures with their errors,
    // PS-ON on and off (the power sensor's state 10, no SEL record).
    struct Psu {
        const char* code;
        std::string error;   // CODE@instance, or
        uint8_t selSensor;   // a SEL record on this chassis sensor, or
        int psOn;            // sensor 0x70 state 10: 1 set, 0 clear
    } const psuCases[] = {
        {"2", "", 0x33, -1},
        {"1", "", 0x33, -1},
        {"3", "", 0x70, -1},
        {"4", "BOB_PSU0129@17", 0, -1},
        {"5", "BOB_PSU0130@17", 0, -1},
        {"6", "BOB_PSU0135@17", 0, -1},
        {"7", "BOB_PSU0105-2@17", 0, -1},
        {"8", "BFW_EV_ACFAIL_R@17", 0, -1},
        {"9", "", 0, 1},
        {"10", "", 0, 0},
    };
    for (const Psu& c : psuCases) {
        SCOPED_TRACE(std::string("PSU event ") + c.code);
        const size_t from = sel(17).size();
        vchassis({"envintr", "psu", "1", c.code});
        if (!c.error.empty()) {
            const auto got = awaitError(c.error);
            EXPECT_NE(std::find(got.begin(), got.end(), c.error), got.end()) << joined(got);
        } else if (c.selSensor) {
            EXPECT_TRUE(awaitSel(17, c.selSensor, from));
        } else {
            EXPECT_TRUE(await("the PSU sensor 0x70's state bit 0x400 as switched", [&] {
                return ctl({"call", "checkDiscreteSensorStatus", "17", "0x70", "0x400"}) ==
                       (c.psOn ? "rc=1\n" : "rc=0\n");
            }));
        }
        const std::string head = "psu_no=1 code=" + std::string(c.code) + " flag=1 ";
        EXPECT_NE(traceAfter(head, head), "") << "the event's record through the task";
        EXPECT_EQ(reg("bobc", "0x40100") & 0x1000, 0u);
    }
    // The last event's snapshot is the PSU controller's: the status words
    // as the PSU model has them, and the FRU status 3 (alarm) that the
    // failures (codes 5 and 7) wrote for supply 1 (group 0, nibble 1 of the
    // controller's most-significant-first word).
    std::string show = vchassis({"psu", "show"});
    const size_t at = show.find("PresentSts ");
    ASSERT_NE(at, std::string::npos) << show;
    unsigned present = 0, acok = 0, pwok = 0, pson = 0;
    ASSERT_EQ(std::sscanf(show.c_str() + at, "PresentSts %x ACOKSts %x PWOKSts %x PSONSts %x", &present, &acok, &pwok,
                          &pson), 4) << show;
    char sts[96];
    std::snprintf(sts, sizeof sts, "psu_sts   =0x%08x 0x%08x 0x%08x 0x%08x (1)", present, acok, pwok, pson);
    EXPECT_NE(present, 0u);
    const std::string dump = powerLogTrace();
    EXPECT_EQ(traceAfter("psu_no=1 code=10 ", "psu_sts", &dump), sts);
    const std::string fru = traceAfter("psu_no=1 code=10 ", "psu_fru   =", &dump);
    unsigned fru0 = 0;
    ASSERT_EQ(std::sscanf(fru.c_str(), "psu_fru   =%x", &fru0), 1) << fru;
    EXPECT_EQ((__builtin_bswap32(fru0) >> 4) & 0xf, 3u) << fru;

    // The power event's factor was cleared and its mask bit opened again;
    // the leak detector stays closed.
    EXPECT_EQ(reg("bobc", "0x400c0") & 0x04000000u, 0u);
    // (power-good loss and leak B fired and stay closed).
    EXPECT_EQ(reg("bobc", "0x400c4"), 0x8c000000u);
    EXPECT_EQ(reg("bobc", "0x400c8"), 0u);

    // Presence: a fan unit pulled and an optical module pulled each give
    // the SEL record of the unit's presence sensor.
    const size_t chassis = sel(17).size(), cmu0 = sel(1).size();
    vchassis({"envintr", "fanu", "1", "pull"});
    EXPECT_TRUE(awaitSel(17, 0xca, chassis)) << "fan unit 1's presence sensor";
    vchassis({"envintr", "aoc", "0", "1", "pull"});
    EXPECT_TRUE(awaitSel(1, 5, cmu0)) << "CMU 0's optical module 1 presence sensor";
}

TEST_F(PowerLogE2E, StuckValveAndAPolledThresholdCrossing)
{
    // The valve stays open after a leak: the watch gives up and registers
    // the valve error.
    vchassis({"gpio-in", "8", "1"});
    vchassis({"envintr", "leak", "a"});
    auto got = awaitError("BOB_COL0005@17");
    EXPECT_NE(std::find(got.begin(), got.end(), "BOB_POW0125@17"), got.end()) << joined(got);
    EXPECT_NE(std::find(got.begin(), got.end(), "BOB_COL0005@17"), got.end()) << joined(got);

    // PSU 0 hot: its inlet temperature (READ_TEMPERATURE_1, sensor 0x9b,
    // upper critical 65) at 75; the scan reads it and the task's next poll
    // sees the crossing.
    vchassis({"psu", "0", "temp", "1", "75"});
    got = awaitError("BOB_PSU0301@17");
    EXPECT_NE(std::find(got.begin(), got.end(), "BOB_PSU0301@17"), got.end()) << joined(got);
}

// The chassis started with the periods of a running system: the task's
// threshold polls find every polled sensor of every instance inside its
// thresholds, so the only error since the start is that of a sensor then
// driven beyond one.
TEST_F(PowerLogPeriodsE2E, AStartRegistersNoThresholdError)
{
    // PSU 0's inlet temperature (sensor 0x9b, upper critical 65) at 75.
    vchassis({"psu", "0", "temp", "1", "75"});
    auto got = awaitError("BOB_PSU0301@17");
    // (Besides, the start-up's notice that the processes of the whole
    // system, which this test does not start, were not ready:
    // "BFW_WAIT_01".)
    got.erase(std::remove(got.begin(), got.end(), "0x10:0x04:0x0002@17"), got.end());
    EXPECT_EQ(got, std::vector<std::string>{"BOB_PSU0301@17"});
}

// A fan unit pulled and inserted again: the presence interrupt reaches the
// handler (the unit's presence sensor 0xca + unit) and the units the
// firmware reads from the chassis board's inputs agree with it; the
// fan-presence task takes the unit out (the fans to full speed: reason bit
// 30 for unit 2) and back in (the reason cleared).
TEST_F(PowerLogE2E, AFanUnitPulledIsMissingFromTheInputsTheFirmwareReads)
{
    EXPECT_EQ(ctl({"call", "zqpdklib_get_fanu_present"}), "rc=4\n");
    constexpr uint64_t kUnit2 = 1ull << 30;
    // Waits (bounded) until the fan-full reason bit of unit 2 is as asked.
    const auto reasonBecomes = [this](bool set) {
        return sp::test::e2e::waitFor(std::string("fan unit 2's fan-full reason ") + (set ? "set" : "cleared"),
                                      [&] { return ((treeOf(0).second & kUnit2) != 0) == set; },
                                      sp::test::e2e::hangBound(), std::chrono::milliseconds(50));
    };
    ASSERT_TRUE(reasonBecomes(false));
    size_t from = sel(17).size();
    vchassis({"envintr", "fanu", "2", "pull"});
    EXPECT_TRUE(awaitSel(17, 0xcb, from)) << "fan unit 2's presence sensor";
    EXPECT_TRUE(reasonBecomes(true)) << "fan unit 2's removal sets its fan-full reason";
    EXPECT_EQ(ctl({"call", "zqpdklib_get_fanu_present"}), "rc=3\n");
    from = sel(17).size();
    vchassis({"envintr", "fanu", "2", "insert"});
    EXPECT_TRUE(awaitSel(17, 0xcb, from));
    EXPECT_TRUE(reasonBecomes(false)) << "its insertion clears it";
    EXPECT_EQ(ctl({"call", "zqpdklib_get_fanu_present"}), "rc=4\n");
}

// Units pulled and inserted: the presence handler records each change on
// the unit's presence sensor; an insertion opens the alarm-status enables of
// the unit's nodes (a CMU's two nodes and its controller; GIOU 0 node 2,
// GIOU 1 node 10) and tells the remote support service of the parts change
// with the unit's position; a removal tells it nothing.
TEST_F(PowerLogE2E, UnitsPulledAndInsertedThroughTheirPresenceInterrupt)
{
    struct Case {
        const char* kind;
        const char* no;
        int inst;       // BMC instance of the presence sensor
        uint8_t sensor;
        uint8_t nameID; // of the position in the notice
        uint8_t layer;
        std::vector<std::string> opened; // alarm-status enables opened (0x200)
        std::string untouched;
    } const cases[] = {
        {"cmu", "3", 7, 3, UPID_CMU, 3, {"node6", "node7", "cmuc3"}, "node5"},
        {"giou", "0", 3, 7, UPID_GIOU, 0, {"node2"}, "node10"},
        {"giou", "1", 11, 7, UPID_GIOU, 1, {"node10"}, "node2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.no);
        partsChanges(0); // drain
        size_t from = sel(c.inst).size();
        vchassis({"envintr", c.kind, c.no, "pull"});
        EXPECT_TRUE(awaitSel(c.inst, c.sensor, from)) << "removal on the presence sensor";

        // The enables closed meanwhile (as an error analysis would leave
        // them): the insertion opens exactly the unit's.
        std::vector<std::string> all = c.opened;
        all.push_back(c.untouched);
        for (const std::string& ch : all) {
            char closed[16];
            std::snprintf(closed, sizeof closed, "0x%x", reg(ch, "0x40180") & ~0x300u);
            vchassis({"set", ch, "0x40180", closed});
            ASSERT_EQ(asEnable(ch), 0u) << ch;
        }
        from = sel(c.inst).size();
        vchassis({"envintr", c.kind, c.no, "insert"});
        EXPECT_TRUE(awaitSel(c.inst, c.sensor, from)) << "insertion on the presence sensor";
        const auto notices = partsChanges(1);
        ASSERT_EQ(notices.size(), 1u) << "one parts change, for the insertion only";
        EXPECT_EQ(notices[0].nameID, c.nameID);
        EXPECT_EQ(notices[0].count, 1);
        EXPECT_EQ(notices[0].partLayer[0], c.layer);
        for (const std::string& ch : c.opened)
            EXPECT_EQ(asEnable(ch), 0x200u) << ch;
        EXPECT_EQ(asEnable(c.untouched), 0u) << c.untouched;
        // Handled: the chassis controller's environment enables are open
        // again and nothing is left latched.
        EXPECT_EQ(reg("bobc", "0x40100") & 0x4000, 0u);
    }
}

// A CMU pulled and inserted again, as the component tree, the inventory
// files and the fans see it. The removal marks the CMU, the parts below it
// (its CPUs themselves excepted) and its two nodes and routers not
// installed, writes the inventory without it and drives the fans at full
// speed for the missing CMU; the insertion initialises the CMU again (every
// status word as it was before the removal), writes the inventory as it was
// and returns the fans to their table.
TEST_F(PowerLogE2E, CmuPulledAndInsertedLeavesTheTreeInventoryAndFans)
{
    constexpr int kCmu = 3;
    // Fans under table control (0x20) and at full speed (0x00) on the
    // fan controllers.
    auto fans = [&](const char* control) {
        const std::string show = vchassis({"env", "show"});
        int n = 0;
        for (size_t at = show.find(std::string("control ") + control); at != std::string::npos;
             at = show.find(std::string("control ") + control, at + 1))
            ++n;
        return n;
    };
    auto awaitFile = [&](const std::string& path, const std::string& line) {
        return await("\"" + line + "\" in " + path, [&] { return root_.readFile(path).find(line) != std::string::npos; });
    };
    auto fanfull = [&] { return treeOf(kCmu).second; };
    auto statuses = [&] { return treeOf(kCmu).first; };

    const std::map<std::string, uint32_t> before = statuses();
    ASSERT_GT(before.size(), 100u);
    const std::string fruinfo = root_.readFile("/tmp/fruinfo.txt");
    const std::string frueinfo = root_.readFile("/tmp/frueinfo.txt");
    ASSERT_NE(fruinfo.find("/CMU#03 Status:Present;"), std::string::npos) << fruinfo;
    ASSERT_NE(frueinfo.find("/CMU#03/CPU#01 Status:Present;"), std::string::npos) << frueinfo;
    for (const auto& s : before)
        ASSERT_NE(s.second & 0x80000000u, 0u) << s.first << " installed at start";
    ASSERT_EQ(fanfull(), 0u);
    const int table = fans("0x20");
    ASSERT_GT(table, 0);
    ASSERT_EQ(fans("0x00"), 0);

    // Removal: the fans at full speed for CMU 3 (reason bit 32 + 3), every
    // unit cleared but the CPUs, the inventory without the CMU.
    vchassis({"envintr", "cmu", "3", "pull"});
    ASSERT_TRUE(awaitFile("/tmp/fruinfo.txt", "/CMU#03 Status:Not-Present;"))
        << root_.readFile("/tmp/fruinfo.txt");
    for (const auto& u : statuses()) {
        const bool kept = u.first.find("type=260,") != std::string::npos;   // a CPU
        EXPECT_EQ(u.second, kept ? before.at(u.first) : 0u) << u.first;
    }
    EXPECT_EQ(fanfull(), 1ull << (32 + kCmu));
    EXPECT_EQ(fans("0x00"), table) << "every fan at full speed";
    EXPECT_EQ(fans("0x20"), 0);
    const std::string fruPulled = root_.readFile("/tmp/fruinfo.txt");
    const std::string fruePulled = root_.readFile("/tmp/frueinfo.txt");
    EXPECT_NE(fruPulled.find("/CMU#02 Status:Present;"), std::string::npos) << fruPulled;
    for (const char* line : {"/CMU#03 Status:Not-Present;", "/CMU#03/CPU#00 Status:Not-Present;",
                             "/CMU#03/CPU#01 Status:Not-Present;", "/CMU#03/CPU#01/MEM#03 Status:Not-Present;"})
        EXPECT_NE(fruePulled.find(line), std::string::npos) << line << "\n" << fruePulled;
    EXPECT_NE(fruePulled.find("/CMU#02/CPU#01 Status:Present;"), std::string::npos) << fruePulled;
    // The environment enables: what the driver closed for the interrupt is
    // open again (the chassis controller's, the other CMUs'), but the
    // pulled CMU's controller and its two nodes, which the removal closed,
    // stay closed.
    ASSERT_TRUE(await("the chassis controller's enables open again",
                      [&] { return (reg("bobc", "0x40180") & 0xd800) == 0xd800; }));
    EXPECT_EQ(reg("cmuc2", "0x40180") & 0xc000, 0xc000u);
    EXPECT_EQ(reg("cmuc3", "0x40180") & 0xc000, 0u);
    for (const char* node : {"node6", "node7"})
        EXPECT_EQ(reg(node, "0x40180") & 0x8000, 0u) << node;
    EXPECT_EQ(reg("node5", "0x40180") & 0x8000, 0x8000u);

    // Insertion: the handler's last step is the parts-change notice; by
    // then the CMU is initialised again as at start, the inventory is
    // what it was and the fans are back under their table.
    partsChanges(0); // drain
    vchassis({"envintr", "cmu", "3", "insert"});
    ASSERT_EQ(partsChanges(1).size(), 1u);
    EXPECT_EQ(statuses(), before);
    EXPECT_EQ(root_.readFile("/tmp/fruinfo.txt"), fruinfo);
    EXPECT_EQ(root_.readFile("/tmp/frueinfo.txt"), frueinfo);
    EXPECT_EQ(fanfull(), 0u);
    EXPECT_EQ(fans("0x20"), table);
    EXPECT_EQ(fans("0x00"), 0);
    // The CMU's initialisation opened its enables again.
    EXPECT_EQ(reg("cmuc3", "0x40180") & 0xc000, 0xc000u);
    for (const char* node : {"node6", "node7"})
        EXPECT_EQ(reg(node, "0x40180") & 0x8000, 0x8000u) << node;
}

} // namespace
