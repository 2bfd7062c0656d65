// A board controller error analysed end to end: the IPMI host process with
// the hardware-log threads started by name, the ERAS data and the job
// manager, on vchassisd. vchassis raises an error-cause bit of node
// controller 5; the interrupt thread registers the node job, the analysis
// collects the registers through the board controller plug-in, registers
// the error with its analysis and register-capture logs and its SEL record,
// resets the ERAS bit and reopens the node's enables. The same error
// repeated past its quiet threshold is registered under its quiet code.

#include "platform/init/PlatInit.h"
#include "../common/HostProcessE2E.h"
#include "../common/TraceMark.h"
#include "../common/Wait.h"
#include "../power/PowerJobRun.h"
#include "platform/init/tests/PlatInitTestIpc.h"

#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using sp::test::e2e::madeSince;
using sp::test::e2e::TraceMark;
using sp::test::e2e::traceMark;

constexpr int kNode = 5;
constexpr int kInst = kNode + 1;
// Group 31 bit 27 of the node controller: a correctable error whose code
// is made quiet at its third occurrence within the hour.
constexpr const char* kBit = "0x08000000";

class HwErrLog : public sp::test::e2e::HostProcessE2E {
protected:
    HwErrLog() { childLeakCheck_ = false; }

    // A model command of the simulated chassis, asked from this process
    // (the steps ask hundreds of times): what it printed, or why not.
    static bool model(const std::vector<std::string>& args, std::string& text)
    {
        return HostProcessE2E::model(args, text) == 0;
    }
    uint32_t reg(const std::string& ch, const std::string& offset)
    {
        std::string text;
        if (!model({"get", ch, offset, "4"}, text))
            return 0xdeadbeef;
        return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    }
    void vchassis(const std::vector<std::string>& args)
    {
        std::string text;
        ASSERT_TRUE(model(args, text)) << text;
    }
    // The paths under a folder. The host process makes and removes work
    // files meanwhile: a walk that meets one vanishing is made again.
    static std::vector<fs::path> walk(const fs::path& dir)
    {
        std::vector<fs::path> out;
        for (int attempt = 0; attempt < 20; ++attempt) {
            out.clear();
            std::error_code ec;
            fs::recursive_directory_iterator it(dir, ec), end;
            for (; !ec && it != end; it.increment(ec))
                out.push_back(it->path());
            if (!ec)
                break;
        }
        return out;
    }
    // The node's files of one log type in its error folders.
    size_t logFiles(const std::string& name)
    {
        size_t n = 0;
        const fs::path dir = root_.path("/logs/Node" + std::to_string(kNode));
        if (!fs::exists(dir))
            return 0;
        // The error folders (the node's own files beside them are the log
        // type stores).
        for (const fs::path& e : walk(dir))
            n += e.filename() == name && e.parent_path() != dir ? 1 : 0;
        return n;
    }
    std::string paths()
    {
        std::string out;
        for (const fs::path& e : walk(root_.path("/logs/Node5")))
            out += e.string() + "\n";
        return out;
    }
    // The files of one log type in every unit's error folders
    // (/logs/<unit>/<folder>/<type>; the unit's own files beside the
    // folders are the log type stores).
    size_t allLogFiles(const std::string& name)
    {
        size_t n = 0;
        const fs::path logs = root_.path("/logs");
        for (const fs::path& e : walk(logs))
            n += e.filename() == name && e.parent_path().parent_path().parent_path() == logs ? 1 : 0;
        return n;
    }
    // The error folders, for a failure's message.
    std::string allPaths()
    {
        std::string out;
        const fs::path logs = root_.path("/logs");
        for (const fs::path& e : walk(logs))
            out += fs::is_directory(e) && e.parent_path().parent_path() == logs ? e.string() + "\n" : "";
        return out;
    }
    // SEL records of every BMC instance: how many each holds.
    std::vector<size_t> selCounts()
    {
        std::vector<size_t> out;
        for (int inst = 0; inst <= 17; ++inst)
            out.push_back(platinit_test::selRecords(inst).size());
        return out;
    }
    void startAfterAcOn()
    {
        root_.writeFile("/tmp/.boot/.acon", "");
        for (int i = 0; i < READY_MSG_PROVISIONING; ++i)
            zqlib_send_process_ready(i);
        const std::string out = startHost();
        ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    }
    // Waits (bounded) until the analysis logs of all units reach `n`, then
    // until the controller's enables (bit 9) are open again.
    ::testing::AssertionResult analysedAt(const std::string& ctl, size_t n)
    {
        const auto logs = sp::test::e2e::waitFor(std::to_string(n) + " analysis logs of the units", [&] {
            return allLogFiles("scan_analyze") >= n;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100));
        if (!logs)
            return logs;
        return sp::test::e2e::waitFor(ctl + "'s error enable (bit 9 of 0x40180) open again", [&] {
            return (reg(ctl, "0x40180") & 0x200) != 0;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100));
    }
    std::vector<uint8_t> selTypes()
    {
        std::vector<uint8_t> out;
        for (const SELEventRecord_T& r : platinit_test::selRecords(kInst))
            out.push_back(r.SensorType);
        return out;
    }
    // Waits (bounded) until the node's analysis logs reach `n`, then until
    // its enables are open again.
    ::testing::AssertionResult analysed(size_t n)
    {
        const auto logs = sp::test::e2e::waitFor(std::to_string(n) + " analysis logs of node 5", [&] {
            return logFiles("scan_analyze") >= n;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100));
        if (!logs)
            return logs;
        return sp::test::e2e::waitFor("node 5's error enable (bit 9 of 0x40180) open again", [&] {
            return (reg("node5", "0x40180") & 0x200) != 0;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100));
    }
};

TEST_F(HwErrLog, NodeControllerErrorBecomesARegisteredErrorAndItsQuietCode)
{
    ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
    ASSERT_EQ(reg("node5", "0x40180") & 0x200, 0x200u) << "the start-up opened the error interrupt";
    // The start-up's stand-by table opened the node controller's error
    // enables with the BIOU generation data: group 31's upper half, the
    // four groups and the I/O controller's in the summary.
    EXPECT_EQ(reg("node5", "0x100144"), 0xffff0000u);
    EXPECT_EQ(reg("node5", "0x100104"), 0xf8000000u);
    const size_t sels = selTypes().size();

    vchassis({"sbc", "node5", "eras", "31", kBit});
    if (const ::testing::AssertionResult done = analysed(1); !done) {
        run({HWERRLOG_VCHASSIS, "sbc", "node5", "show"}, "/tmp/show.out");
        run({HWERRLOG_VCHASSIS, "get", "node5", "0x40100", "4"}, "/tmp/f.out");
        std::string files;
        for (const auto& e : fs::recursive_directory_iterator(root_.path("/logs")))
            files += e.path().string() + "\n";
        for (const auto& e : fs::recursive_directory_iterator(root_.path("/var")))
            files += e.path().string() + "\n";
        FAIL() << done.message() << "\n" << root_.readFile("/tmp/IPMIMain.err") << root_.readFile("/tmp/show.out") << root_.readFile("/tmp/f.out") << files;
    }
    EXPECT_EQ(logFiles("scan_rc_rt"), 1u) << "the register capture is linked" << paths();
    EXPECT_EQ(reg("node5", "0x100140"), 0u) << "the ERAS bit is reset";
    auto types = selTypes();
    ASSERT_EQ(types.size(), sels + 1);
    EXPECT_EQ(types.back(), 0xC2);

    // Twice more within the hour: the third occurrence reaches the quiet
    // threshold; the model's enable for the bit is switched off.
    for (size_t k = 2; k <= 3; ++k) {
        vchassis({"sbc", "node5", "eras", "31", kBit});
        ASSERT_TRUE(analysed(k)) << k;
    }
    EXPECT_EQ(reg("node5", "0x100144"), 0xf7ff0000u) << "bit 27 disabled by the quiet setting";
    EXPECT_EQ(selTypes().size(), sels + 3);
    // The first error under its own code (0x40:0x03:0x0003), the third
    // under the quiet code (0x40:0x03:0x0004): the error code's bytes in
    // the error record.
    for (auto [folder, fault] : {std::pair<const char*, char>{"ID0001", 3}, {"ID0003", 4}}) {
        const std::string rec = root_.readFile("/logs/Node5/" + std::string(folder) + "/error");
        ASSERT_GE(rec.size(), 0x28u) << folder;
        EXPECT_EQ(rec.substr(0x24, 4), (std::string{'\x40', '\x03', fault, '\0'})) << folder;
    }
    // A fourth raise of the now disabled bit interrupts nothing.
    vchassis({"sbc", "node5", "eras", "31", kBit});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(logFiles("scan_analyze"), 3u) << paths();
}

// The chassis controller (BOBC) and a CMU controller: each error one job,
// registered under its own code with its analysis and register-capture
// logs and one SEL record, the ERAS bit reset and the controller's enables
// reopened, so that its next error is heard and analysed the same way.
TEST_F(HwErrLog, ChassisAndCmuControllerErrorsAreRegisteredAndTheirEnablesReopened)
{
    ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
    struct Case {
        const char* ctl;
        const char* erasm; // the ERASM of the group raised
        uint32_t erasmBit; // the raised bit, enabled
        uint32_t asgm;
        const char* group;
        const char* bit;
        uint32_t eras; // the group's ERAS register
        size_t inst;   // the BMC instance of the SEL record
        uint8_t sensor; // its sensor: the unit's FRU-E sensor, not a fallback
    } cases[] = {
        // Group 29 bit 31: the controller's history error; twice. The
        // chassis' BoB FRU-E sensor.
        {"bobc", "0x100164", 0x80000000u, 0xe0000000u, "29", "0x80000000", 0x100160, 17, 0x23},
        {"bobc", "0x100164", 0x80000000u, 0xe0000000u, "29", "0x80000000", 0x100160, 17, 0x23},
        // CMU controller 1, group 30 bit 30: its correctable error; twice.
        // The CMU's FRU-E sensor on its first node's instance (node 2).
        {"cmuc1", "0x100154", 0x40000000u, 0xc0000000u, "30", "0x40000000", 0x100150, 3, 0x0c},
        {"cmuc1", "0x100154", 0x40000000u, 0xc0000000u, "30", "0x40000000", 0x100150, 3, 0x0c},
    };
    size_t analyses = allLogFiles("scan_analyze"), captures = allLogFiles("scan_rc_rt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctl);
        ASSERT_EQ(reg(c.ctl, "0x40180") & 0x200, 0x200u) << "the error interrupt is open";
        // Opened by the start-up with the BIOU generation data.
        EXPECT_EQ(reg(c.ctl, c.erasm) & c.erasmBit, c.erasmBit);
        EXPECT_EQ(reg(c.ctl, "0x100104"), c.asgm);
        const std::vector<size_t> sels = selCounts();
        vchassis({"sbc", c.ctl, "eras", c.group, c.bit});
        if (const ::testing::AssertionResult done = analysedAt(c.ctl, analyses + 1); !done) {
            run({HWERRLOG_VCHASSIS, "sbc", c.ctl, "show"}, "/tmp/show.out");
            std::string files;
            for (const auto& e : fs::recursive_directory_iterator(root_.path("/logs")))
                files += e.path().string().find("/ID0") != std::string::npos ? e.path().string() + "\n" : "";
            FAIL() << done.message() << "\n" << root_.readFile("/tmp/show.out") << "enables " << std::hex << reg(c.ctl, "0x40180") << "\n"
                   << files;
        }
        ++analyses;
        ++captures;
        EXPECT_EQ(allLogFiles("scan_analyze"), analyses) << allPaths();
        EXPECT_EQ(allLogFiles("scan_rc_rt"), captures) << allPaths();
        char eras[16];
        snprintf(eras, sizeof eras, "0x%x", c.eras);
        EXPECT_EQ(reg(c.ctl, eras), 0u) << "the ERAS bit is reset";
        const std::vector<size_t> after = selCounts();
        size_t added = 0;
        std::string where;
        for (size_t i = 0; i < after.size(); ++i) {
            added += after[i] - sels[i];
            where += after[i] != sels[i] ? " " + std::to_string(i) : "";
        }
        EXPECT_EQ(added, 1u) << "instances:" << where;
        ASSERT_EQ(after[c.inst], sels[c.inst] + 1) << "instances:" << where;
        const SELEventRecord_T rec = platinit_test::selRecords(static_cast<int>(c.inst)).back();
        EXPECT_EQ(rec.SensorType, 0xC2);
        EXPECT_EQ(rec.SensorNum, c.sensor);
    }
}

// An interrupt whose factor reads clear once the driver took it (the
// chassis controller's alarm-status pulse): no job, the error "interrupt
// without an error cause" registered on the chassis with its SEL record,
// and every controller's enables reopened.
TEST_F(HwErrLog, InterruptWithoutACauseIsRegisteredAsSuch)
{
    ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
    ASSERT_EQ(reg("bobc", "0x40180") & 0x200, 0x200u) << "the error interrupt is open";
    const std::vector<size_t> sels = selCounts();
    const size_t analyses = allLogFiles("scan_analyze");
    vchassis({"sbc", "bobc", "as-pulse"});
    EXPECT_TRUE(sp::test::e2e::waitFor("a SEL record of the chassis after the pulse", [&] {
        return platinit_test::selRecords(17).size() != sels[17];
    }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100)));
    const std::vector<size_t> after = selCounts();
    ASSERT_EQ(after[17], sels[17] + 1) << root_.readFile("/tmp/IPMIMain.err");
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], sels[i] + (i == 17 ? 1 : 0)) << "instance " << i;
    EXPECT_EQ(platinit_test::selRecords(17).back().SensorType, 0xC2);
    // The error record under its code 0x40:0x06:0x0001 (its folder's files
    // are written after the SEL record, so wait for them with a bound).
    size_t records = 0;
    EXPECT_TRUE(sp::test::e2e::waitFor("the error record 0x40:0x06:0x0001's files", [&] {
        records = 0;
        for (const fs::path& e : walk(root_.path("/logs"))) {
            if (e.filename() != "error")
                continue;
            const std::string rec = root_.readFile(e.string().substr(root_.dir().size()));
            records += rec.size() >= 0x28 && rec.substr(0x24, 4) == std::string{'\x40', '\x06', '\x01', '\0'} ? 1 : 0;
        }
        return records != 0;
    }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100)));
    EXPECT_EQ(records, 1u) << allPaths();
    EXPECT_EQ(allLogFiles("scan_analyze"), analyses) << "nothing was analysed";
    // Every controller's alarm-status enable is open again.
    EXPECT_TRUE(sp::test::e2e::waitFor("the alarm-status enables of bobc, node5 and cmuc1 open again", [&] {
        return (reg("bobc", "0x40180") & 0x200) != 0 && (reg("node5", "0x40180") & 0x200) != 0 &&
               (reg("cmuc1", "0x40180") & 0x200) != 0;
    }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100)));
    EXPECT_EQ(reg("bobc", "0x40100") & 0x200, 0u) << "the pulse left no factor";
}


// Port errors of node 5's interconnect router: the router's pending bit
// raises the node controller's factor 0x100; the analysis walks the CPU's
// alarm-status group, the router's ERPAS and the port error words through
// the router plug-in.
class HwErrLogPorts : public HwErrLog {
protected:
    void SetUp() override
    {
        HwErrLog::SetUp();
        // The CPU, router and optical-module plug-ins beside the two the
        // host process always has.
        for (const fs::path p : {HWERRLOG_CPU_PLUGIN, HWERRLOG_ROUTER_PLUGIN, HWERRLOG_AOC_PLUGIN})
            fs::create_symlink(p, root_.path("/sp/lib/" + p.filename().string()));
    }

    // The AC-on start, then router 5 brought up from cold by the power-on
    // jobs (the router power-on table starts it, the link-up job opens its
    // ports' error masks): a cold router holds no pending error.
    void startWithRouterUp()
    {
        ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
        ASSERT_EQ(power_e2e::routerUpByJobs(*this, kNode), "") << root_.readFile("/tmp/IPMIMain.err");
    }
    // Node 5's interconnect enable (factor 0x100) as the router's power-on
    // leaves it (the mask-open entry's mode 0 opens 0x300), or closed.
    void interconnectEnable(bool open)
    {
        const uint32_t en = reg("node5", "0x40180");
        char v[16];
        snprintf(v, sizeof v, "0x%x", open ? en | 0x100 : en & ~0x100u);
        vchassis({"set", "node5", "0x40180", v});
    }
    // The host process's hardware-log trace records of one identifier made
    // after `since`: the input word each carries (its fourth word).
    std::vector<uint32_t> traced(uint32_t id, size_t word, TraceMark since)
    {
        std::vector<uint32_t> out;
        for (const sp::trace::Record* r : hwLog_.records()) {
            if (r->pid != static_cast<uint32_t>(host_) || r->id != id || !madeSince(*r, since))
                continue;
            const std::vector<uint32_t> w = r->words();
            out.push_back(w.size() > word ? w[word] : 0);
        }
        return out;
    }
    sp::test::e2e::TraceRecords hwLog_{34, 156};
    // The error records (the code bytes at 0x24) in a node's error folders.
    std::vector<std::string> errorCodes(int node = kNode)
    {
        std::vector<std::string> out;
        const fs::path dir = root_.path("/logs/Node" + std::to_string(node));
        for (const fs::path& e : walk(dir)) {
            if (e.filename() != "error" || e.parent_path() == dir)
                continue;
            const std::string rec = root_.readFile(e.string().substr(root_.dir().size()));
            if (rec.size() >= 0x28)
                out.push_back(rec.substr(0x24, 3));
        }
        return out;
    }
    std::string routerErrors()
    {
        std::string text;
        model({"router", "5", "errors"}, text);
        return text;
    }
};

// Errors raised on router 5's ports while the node's interconnect enable
// is closed, then the enable opened: one interrupt, one node analysis.
// Link-down bits (register h0/h5, port word bit 15) give the port's SEL
// record and one link check of all the ports at once; link-degraded bits
// (h3/h8, word bit 14) one link recovery; a group A error whose captures
// say "link" on an electrical port (word bit 1) registers the port error
// code with its register capture. Each analysis resets the router's
// errors and pending bits, which takes the factor away, and reopens the
// interconnect enable.
TEST_F(HwErrLogPorts, PortErrorsRaisedOnTheRouterAreAnalysedFromTheNodeInterrupt)
{
    ASSERT_NO_FATAL_FAILURE(startWithRouterUp());
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> raise; // router 5 error <args>
        uint32_t linkCheck;                           // its input word, 0: none
        uint32_t recovery;                            // likewise
        size_t sels;                                  // SEL records on node 5's instance
        std::string code;                             // error code registered, "": none
    } cases[] = {
        {"link down on port 3", {{"3", "raw", "0x1"}}, 0x8, 0, 1, ""},
        {"link degraded on port 4", {{"4", "raw", "0x8"}}, 0, 0x10, 1, ""},
        {"ports 2 and 8 down", {{"2", "raw", "0x1"}, {"8", "raw", "0x1"}}, 0x104, 0, 2, ""},
        {"group A link error on port 6", {{"6", "link", "a"}}, 0, 0, 1, std::string{'\x30', '\x01', '\x01'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<size_t> sels = selCounts();
        const TraceMark mark = traceMark();
        const size_t codes = errorCodes().size(), captures = logFiles("scan_rc_rt");
        interconnectEnable(false);
        for (const auto& args : c.raise) {
            std::vector<std::string> a = {"router", "5", "error"};
            a.insert(a.end(), args.begin(), args.end());
            vchassis(a);
        }
        EXPECT_EQ(reg("node5", "0x40100") & 0x100, 0x100u) << "the pending errors raise the factor";
        interconnectEnable(true);
        ASSERT_TRUE(sp::test::e2e::waitFor("the case's SEL records and node 5's interconnect enable (bit 8) open again", [&] {
            return selCounts()[kInst] >= sels[kInst] + c.sels && (reg("node5", "0x40180") & 0x100) != 0;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100))) << routerErrors() << std::hex << "factor " << reg("node5", "0x40100") << " enables "
                          << reg("node5", "0x40180");
        const std::vector<size_t> after = selCounts();
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i], sels[i] + (i == kInst ? c.sels : 0)) << "instance " << i;
        const auto records = platinit_test::selRecords(kInst);
        for (size_t k = records.size() - std::min(records.size(), c.sels); k < records.size(); ++k)
            EXPECT_EQ(records[k].SensorType, 0xC2) << k;
        const std::vector<uint32_t> ch = traced(0x40100000, 3, mark), rec = traced(0x40080005, 3, mark);
        ASSERT_EQ(ch.size(), c.linkCheck ? 1u : 0u) << "one link check per analysis";
        if (c.linkCheck) {
            EXPECT_EQ(ch.back(), c.linkCheck) << "the ports of the router's pending word";
        }
        ASSERT_EQ(rec.size(), c.recovery ? 1u : 0u);
        if (c.recovery) {
            EXPECT_EQ(rec.back(), c.recovery);
        }
        const std::vector<std::string> got = errorCodes();
        ASSERT_EQ(got.size(), codes + (c.code.empty() ? 0 : 1));
        if (!c.code.empty()) {
            EXPECT_NE(std::find(got.begin(), got.end(), c.code), got.end());
            EXPECT_EQ(logFiles("scan_rc_rt"), captures + 1) << "the router's capture read is linked";
        }
        // The errors are reset: no pending bit, no port error, no factor.
        EXPECT_NE(routerErrors().find("pending 0x00000000"), std::string::npos) << routerErrors();
        EXPECT_EQ(reg("node5", "0x40100") & 0x100, 0u);
    }
}


// A HAP of the analysis answered -5 (node 5's interconnect service port
// stops answering after the interrupt): the analysis ends at once with -3,
// only the failed access is registered, the job still ends with code 0, the
// node's interconnect enable stays closed and its CMU controller's error
// interrupt (0x200) is open.
TEST_F(HwErrLogPorts, AHapAnsweringMinusFiveEndsTheAnalysis)
{
    ASSERT_NO_FATAL_FAILURE(startWithRouterUp());
    const std::vector<size_t> sels = selCounts();
    const TraceMark mark = traceMark();
    interconnectEnable(false);
    vchassis({"router", "5", "error", "3", "raw", "0x1"});
    vchassis({"icc", "5", "nak", "100000"});
    interconnectEnable(true);
    uint32_t id = 0;
    int end = -1;
    EXPECT_TRUE(sp::test::e2e::waitFor("the node's job 0x810000 to end", [&] {
        return Job_LastEnded(1ull << kNode, 0x810000, &id, &end) == 0;
    }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100)));
    ASSERT_EQ(Job_LastEnded(1ull << kNode, 0x810000, &id, &end), 0) << "the node job ended";
    EXPECT_EQ(end, 0);
    const std::vector<uint32_t> results = traced(0x10007, 2, mark);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.back(), static_cast<uint32_t>(-3)) << "the analysis ended by the HAP runner";
    // Only the failed hardware access is registered (0x10:0x02:0x0001, by
    // the engine interface), with its SEL record: nothing for the port.
    const std::vector<std::string> hceExec = {std::string{'\x10', '\x02', '\x01'}};
    EXPECT_EQ(errorCodes(), hceExec);
    EXPECT_EQ(selCounts()[kInst], sels[kInst] + 1);
    EXPECT_EQ(reg("node5", "0x40180") & 0x100, 0u) << "the interconnect enable stays closed";
    EXPECT_EQ(reg("cmuc2", "0x40180") & 0x200, 0x200u);
    vchassis({"icc", "5", "nak", "0"});
    EXPECT_EQ(reg("node5", "0x40100") & 0x100, 0x100u) << "the error is still pending";
}

// The PCIe speed change of node 4's I/O controller (the node with the PCIe
// switch): the controller's alarm holds bit 27 of the node controller's ASG,
// which raises the factor 0x200; the analysis walks the node controller's
// ASG, the I/O controller's ERPAS and ERAS words through the I/O controller
// plug-in and runs its speed-change handling.
class HwErrLogSpeedChange : public HwErrLogPorts {
protected:
    static constexpr int kIoNode = 4;
    void SetUp() override
    {
        HwErrLogPorts::SetUp();
        const fs::path p = HWERRLOG_IOC_PLUGIN;
        fs::create_symlink(p, root_.path("/sp/lib/" + p.filename().string()));
    }
    void ioc(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"ioc", std::to_string(kIoNode)});
        vchassis(args);
    }
    uint32_t iocReg(const std::string& r)
    {
        std::string out;
        model({"ioc", std::to_string(kIoNode), "reg", r}, out);
        const size_t at = out.find("= ");
        return at == std::string::npos ? 0xdeadbeef
                                       : static_cast<uint32_t>(std::strtoull(out.c_str() + at + 2, nullptr, 16));
    }
};

// Each case raises the speed-change bit once (vchassis ioc 4 pbg ce 0x200:
// ERAS bit 27) with the root port's link as the case leaves it. The handling's result bit names the code: 20 the
// link was right (the count is not stored), 21 retrained, 23 still degraded
// after the retrain, and from the fourth stored count on 22: notifications
// off and the speed-change bit made quiet in the controller's ERAS mask.
// Every analysis registers one
// error with its SEL record, clears the controller's error bits and
// reopens the node's enables. On a node without a PCIe switch the handling
// fails without a result: "IOC_AS_MAJOR".
TEST_F(HwErrLogSpeedChange, ASpeedChangeOfTheIoControllerIsHandledFromTheNodeInterrupt)
{
    ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
    const std::string node = "node" + std::to_string(kIoNode);
    // The node controller's enables as the start-up left them; the I/O
    // controller's as its "IMR Open" leaves them.
    EXPECT_EQ(reg(node, "0x100104"), 0xf8000000u);
    ioc({"reg", "0x19", "0xff000000"});
    ioc({"switch", "smbus"});
    const auto code = [](uint8_t c) { return std::string{'\x40', '\x05', static_cast<char>(c)}; };
    struct Case {
        const char* name;
        bool degraded, retrainFails;
        uint32_t count;      // the count handed to the handling
        uint32_t result;     // its result bit
        std::string code;    // the error code registered
    } cases[] = {
        {"link right", false, false, 1, 0x00100000, code(0x04)},
        {"degraded, retrained", true, false, 1, 0x00200000, code(0x05)},
        {"retrain without effect", true, true, 2, 0x00800000, code(0x07)},
        {"degraded, retrained again", true, false, 3, 0x00200000, code(0x05)},
        {"fourth change: made quiet", true, false, 4, 0x00400000, code(0x06)},
    };
    const int inst = kIoNode + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.degraded)
            ioc({"link", "8", "3"});
        ioc({"retrain", c.retrainFails ? "fail" : "ok"});
        const size_t records = errorCodes(kIoNode).size(), sels = selCounts()[inst];
        const TraceMark mark = traceMark();
        ASSERT_EQ(reg(node, "0x40180") & 0x200, 0x200u) << "the node's enable is open";
        ioc({"pbg", "ce", "0x200"});
        ASSERT_TRUE(sp::test::e2e::waitFor("a new error record of the I/O node and " + std::string(node) + "'s enable open again", [&] {
            return errorCodes(kIoNode).size() > records && (reg(node, "0x40180") & 0x200) != 0;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100))) << std::hex << "factor " << reg(node, "0x40100") << " enables " << reg(node, "0x40180")
                          << " ERAS " << iocReg("0x18") << "\n"
                          << allPaths();
        const std::vector<std::string> got = errorCodes(kIoNode);
        ASSERT_EQ(got.size(), records + 1);
        EXPECT_NE(std::find(got.begin(), got.end(), c.code), got.end());
        EXPECT_EQ(selCounts()[inst], sels + 1);
        const std::vector<uint32_t> counts = traced(0x400a0006, 2, mark), words = traced(0x400a0006, 3, mark);
        const std::vector<uint32_t> res = traced(0x400a0001, 2, mark);
        ASSERT_EQ(res.size(), 1u) << "one speed-change handling";
        EXPECT_EQ(res.back() & 0x0FFFFFFF, c.result);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), c.count);
        EXPECT_EQ(words.back(), 0x08000000u) << "the ERAS word with its enables";
        // The controller's error bits are cleared and the alarm is gone.
        EXPECT_EQ(iocReg("0x18") & 0xFF000000u, 0u);
        EXPECT_EQ(reg(node, "0x100100") & 0x08000000u, 0u);
        EXPECT_EQ(reg(node, "0x40100") & 0x200, 0u);
    }
    // The speed-change bit is quiet: only it lost its enable.
    EXPECT_EQ(iocReg("0x19"), 0xF7000000u);

    // Node 5 has no PCIe switch: the handling fails before it has a result
    // (no result bit), which registers the code of an unhandled change.
    EXPECT_EQ(reg("node5", "0x100104"), 0xf8000000u);
    vchassis({"ioc", "5", "reg", "0x19", "0xff000000"});
    const size_t records = errorCodes(5).size();
    const TraceMark mark = traceMark();
    vchassis({"ioc", "5", "pbg", "ce", "0x200"});
    ASSERT_TRUE(sp::test::e2e::waitFor("node 5's error record " + code(0x02) + " and its enable open again", [&] {
        const std::vector<std::string> got = errorCodes(5);
        return got.size() > records && std::find(got.begin(), got.end(), code(0x02)) != got.end() &&
               (reg("node5", "0x40180") & 0x200) != 0;
    }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100))) << allPaths();
    const std::vector<uint32_t> res = traced(0x400a0001, 2, mark);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res.back() & 0x0FFFFFFF, 0u);
    EXPECT_EQ(reg("node5", "0x40100") & 0x200, 0u) << "the error bits were cleared all the same";
}

// The I/O controller's other ERAS bits, raised through its PBG error blocks:
// each is analysed from the node's interrupt and registers its own code.
TEST_F(HwErrLogSpeedChange, EveryErasBitOfTheIoControllerRegistersItsCode)
{
    ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
    const std::string node = "node" + std::to_string(kIoNode);
    vchassis({"set", node, "0x100104", "0xf8000000"});
    ioc({"reg", "0x19", "0xff000000"});
    const auto code = [](uint8_t c) { return std::string{'\x40', '\x05', static_cast<char>(c)}; };
    struct Case {
        const char* block;
        const char* bits;
        uint32_t eras;     // the ERAS bit raised
        std::string code;  // the error code registered
        bool reopened;     // the node's enable is open again after it
    } cases[] = {
        {"ue", "0x1", 0x40000000u, code(0x02), true},     // IOC_AS_MAJOR
        {"ce", "0x1", 0x10000000u, code(0x0E), true},     // IOC_AS_MINOR_c
        {"ce", "0x100", 0x04000000u, code(0x09), true},   // IOC_AS_EQ_B_c
        {"ce", "0x1000", 0x01000000u, code(0x11), true},  // IOC_AS_PCICE_B
        // The graver errors last: the node's enable is not waited for.
        {"ue", "0x1000", 0x02000000u, code(0x12), false}, // IOC_AS_PCIUE_B
    };
    const int inst = kIoNode + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.bits);
        const size_t records = errorCodes(kIoNode).size(), sels = selCounts()[inst];
        ASSERT_EQ(reg(node, "0x40180") & 0x200, 0x200u) << "the node's enable is open";
        ioc({"pbg", c.block, c.bits});
        EXPECT_EQ(iocReg("0x18") & 0xFF000000u, c.eras);
        const bool fatal = !c.reopened;
        ASSERT_TRUE(sp::test::e2e::waitFor("a new error record of the I/O node (and " + std::string(node) + "'s enable open again unless fatal)", [&] {
            return errorCodes(kIoNode).size() > records && (fatal || (reg(node, "0x40180") & 0x200) != 0);
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100))) << allPaths();
        const std::vector<std::string> got = errorCodes(kIoNode);
        ASSERT_EQ(got.size(), records + 1);
        EXPECT_NE(std::find(got.begin(), got.end(), c.code), got.end()) << allPaths();
        EXPECT_EQ(selCounts()[inst], sels + 1);
        if (!fatal) {
            EXPECT_EQ(iocReg("0x18") & 0xFF000000u, 0u) << "the controller's error bits are cleared";
        }
    }
}
} // namespace

namespace {

// The I/O controller's fatal and I/O-major errors: each registers its code
// with its SEL record, and the registration marks the node's status sensor
// with the fatal FRU status, so the analysis finds the node in outage when
// it releases the errors and ends without reopening the node's enables:
// they stay closed until the node is recovered. Each case is on a node of
// its own, since after it its node hears no more errors.
TEST_F(HwErrLogSpeedChange, AGraveErasBitOfTheIoControllerLeavesTheNodesEnableClosed)
{
    ASSERT_NO_FATAL_FAILURE(startAfterAcOn());
    const auto code = [](uint8_t c) { return std::string{'\x40', '\x05', static_cast<char>(c)}; };
    struct Case {
        int node;
        const char* block;
        const char* bits;
        uint32_t eras;     // the ERAS bit raised
        std::string code;  // the error code registered
    } cases[] = {
        {kIoNode, "fe", "0x1", 0x80000000u, code(0x0B)},      // IOC_AS_FATAL
        {kIoNode + 1, "ue", "0x30", 0x20000000u, code(0x0C)}, // IOC_AS_IOMAJ_B
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code == code(0x0B) ? "fatal" : "I/O major");
        const std::string node = "node" + std::to_string(c.node), no = std::to_string(c.node);
        vchassis({"set", node, "0x100104", "0xf8000000"});
        vchassis({"ioc", no, "reg", "0x19", "0xff000000"});
        const int inst = c.node + 1;
        const size_t records = errorCodes(c.node).size(), sels = selCounts()[inst];
        ASSERT_EQ(reg(node, "0x40180") & 0x200, 0x200u) << "the node's enable is open";
        const TraceMark mark = traceMark();
        vchassis({"ioc", no, "pbg", c.block, c.bits});
        std::string out;
        model({"ioc", no, "reg", "0x18"}, out);
        const size_t at = out.find("= ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(std::strtoull(out.c_str() + at + 2, nullptr, 16) & 0xFF000000u, c.eras);
        // The analysis of this node ends (its end trace names its BMC
        // instance).
        ASSERT_TRUE(sp::test::e2e::waitFor("the trace record 0x10009 of instance " + std::to_string(inst) + "'s job end", [&] {
            const std::vector<uint32_t> ends = traced(0x10009, 0, mark);
            return std::find(ends.begin(), ends.end(), static_cast<uint32_t>(inst)) != ends.end();
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(100))) << allPaths();
        const std::vector<std::string> got = errorCodes(c.node);
        ASSERT_EQ(got.size(), records + 1);
        EXPECT_NE(std::find(got.begin(), got.end(), c.code), got.end()) << allPaths();
        EXPECT_EQ(selCounts()[inst], sels + 1);
        const std::vector<uint32_t> outage = traced(0x11, 2, mark);
        EXPECT_FALSE(outage.empty()) << "the node is found with its fatal status";
        if (!outage.empty()) {
            EXPECT_EQ(outage.back() & 0x80u, 0x80u);
        }
        EXPECT_EQ(reg(node, "0x40180") & 0x200, 0u) << "the node's enable stays closed";
    }
}

} // namespace
