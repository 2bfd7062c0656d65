// Units' errors reported to the support centre, on the chassis as shipped:
// the IPMI host process started at AC-on on vchassisd with the default
// chassis data, remote support on (ZUMRAMain with its gateway, the relay of
// the escalation notices, the centre's key), and the centre's mail server
// on loopback. Each row raises one error the way the hardware would
// (vchassis) and waits for its support report at the centre: the mail
// decrypted with the centre's key, its event text naming the error's
// message, level and unit, and its attachments carrying the error's own
// log archive (named after the time and log id of the error's record in
// its folder). The rows' reports are printed for the service engineer.
// A second case raises one unit's error a thousand times with the mail
// server down, then brings the server back, and prints the counts.

#include "platform/init/PlatInit.h"
#define HOSTE2E_NO_GTEST
#include "../common/HostProcessE2E.h"
#include "../remote/ZumraTestSupport.h"

#include "CentreTestSupport.h"
#include "MailTestSupport.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/service/tools/ZusReader.h"
#include "splogger/SplogTypes.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <chrono>
#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace rd = sp::remote::zu::reader;
using sp::remote::zu::centretest::centre;
using sp::remote::zu::centretest::Inbox;
using zumratest::eventually;

// What the shipped message catalogue says of a RAS code: its error code,
// the level of its report and its message text.
struct CatalogueRecord {
    std::string code;   // detect_module:module_id:fault_code
    unsigned severity = 0;
    bool report = false;
    std::string text;
};

CatalogueRecord catalogued(const std::string& ras)
{
    std::ifstream in(sp::test::sourceDir() + "/data/msgsrc/MsgLog.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string s; std::getline(fields, s, '|');) {
            const size_t a = s.find_first_not_of(" \t");
            f.push_back(a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(" \t") - a + 1));
        }
        if (f.size() < 12 || f[0] != ras)
            continue;
        CatalogueRecord r;
        r.code = f[1];
        r.severity = static_cast<unsigned>(std::strtoul(f[6].c_str(), nullptr, 16));
        r.report = f[10].size() > 2 && f[10][2] == '1';
        r.text = f[11];
        return r;   // the first record of a code wins
    }
    return {};
}

// The event text's level prefix for a catalogue severity.
std::string levelPrefix(unsigned severity)
{
    return severity == 0x80 ? "Alarm:" : severity == 0x40 ? "Warning:" : severity == 0x20 ? "Notice:" : "?";
}

// An error folder and the record it holds.
struct Folder {
    std::string path;   // under the root
    std::string ras;
    splog_error_log rec{};
};

// A report as the centre received it: the event text and the names of the
// attachments sent with it.
struct Received {
    std::string text;
    std::set<std::string> files;
};

class UnitReports : public sp::test::RootedTest, public sp::test::e2e::HostProcess {
protected:
    UnitReports() : HostProcess(root_) { childLeakCheck_ = false; }

    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why))
            GTEST_SKIP() << why;
        ASSERT_EQ(startChassis(), "");
        zumratest::installZumraGateway(root_);
        zumratest::installZumraFiles(root_);
    }
    void TearDown() override
    {
        zumra_.reset();
        relay_.reset();
        for (const char* n : {"ZUG_Daemon", "ZUG_DevStatus", "ZUG_Scheduler", "ZUG_CheckInfra", "ZUG_APIDaemon"}) {
            std::ifstream in(root_.path(std::string("/var/run/zug/") + n + ".pid"));
            pid_t p = -1;
            if (in >> p && p > 0)
                kill(p, SIGKILL);
        }
        zumratest::removeZumraIpc(root_);
        sp::sysobj::Component::deleteAll();
        stopChassis();
    }

    // The centre's mail at `port`, the chassis started after an AC-on (every
    // process of the start-up reports ready), then the relay and ZUMRAMain,
    // up to its ready message.
    void start(int port)
    {
        zumratest::mailToCentre(root_, port);
        if (HasFatalFailure())
            return;
        root_.writeFile("/tmp/.boot/.acon", "");
        for (int i = 0; i < READY_MSG_LAST; ++i)
            zqlib_send_process_ready(i);
        const std::string out = startHost();
        ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
        relay_ = std::make_unique<sp::remote::zug::test::Daemon>(
            sp::test::binaryDir() + "/base/zumrapeers/zumra-relay", "zumra-relay");
        zumra_ = std::make_unique<zumratest::ZumraProcess>();
        ASSERT_TRUE(eventually([] { return zumratest::takeReadyMessage() == "ZUMRA_Ready"; }, 120))
            << zumratest::zumraTrace();
    }
    // Points the centre's mail at another port (the server back on a new
    // address: the transport reads its settings for every mail).
    void mailPort(int port)
    {
        ASSERT_EQ(SetDefFileData("/opt/QZKPrlib/etc/zidurar.dft", "Common", "MailPort", std::to_string(port).c_str()),
                  0);
    }

    // Every error folder with its record; folders still being written (no
    // code yet) are left for a later look.
    std::vector<Folder> folders() const
    {
        std::vector<Folder> out;
        for (int n = 0; n <= 16; ++n) {
            const std::string unit = "/logs/Node" + std::to_string(n);
            DIR* d = opendir(root_.path(unit).c_str());
            if (!d)
                continue;
            while (dirent* e = readdir(d)) {
                if (std::strncmp(e->d_name, "ID", 2) != 0)
                    continue;
                Folder f;
                f.path = unit + "/" + e->d_name;
                std::ifstream in(root_.path(f.path + "/error"), std::ios::binary);
                if (!in.read(reinterpret_cast<char*>(&f.rec), sizeof f.rec) ||
                    f.rec.error_info.code.detect_module == 0)
                    continue;
                const splog_error_code& c = f.rec.error_info.code;
                char code[32];
                std::snprintf(code, sizeof code, "0x%02X:0x%02X:0x%04X", c.detect_module, c.module_id, c.fault_code);
                f.ras = code;
                out.push_back(f);
            }
            closedir(d);
        }
        return out;
    }
    // Folders not in `before` holding the error code `code`.
    std::vector<Folder> newFolders(const std::set<std::string>& before, const std::string& code) const
    {
        std::vector<Folder> out;
        for (const Folder& f : folders())
            if (!before.count(f.path) && strcasecmp(f.ras.c_str(), code.c_str()) == 0)
                out.push_back(f);
        return out;
    }
    std::set<std::string> folderPaths() const
    {
        std::set<std::string> out;
        for (const Folder& f : folders())
            out.insert(f.path);
        return out;
    }

    // The reports the centre received so far, decrypted (a mail the centre
    // cannot open is left out: the tests assert what arrived readable).
    std::vector<Received> received()
    {
        std::vector<Received> out;
        std::lock_guard<std::mutex> g(inbox_.mu);
        for (const std::string& mail : inbox_.mails) {
            const std::string plain = centre().open(mail);
            if (plain.empty())
                continue;
            const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
            Received r{t.text, {}};
            for (const auto& e : t.entries)
                r.files.insert(fs::path(e.name).filename().string());
            out.push_back(r);
        }
        return out;
    }
    // The name of the log archive a report attaches for an error record.
    static std::string archiveOf(const splog_error_log& rec)
    {
        char name[40];
        std::snprintf(name, sizeof name, "%08x%08x%04x.zip", static_cast<unsigned>(rec.time.time.tv_sec),
                      static_cast<unsigned>(rec.time.time.tv_usec), static_cast<unsigned>(rec.log_id));
        return name;
    }
    // Event texts of the received reports that carry the message `text`.
    std::vector<std::string> reportsOf(const std::vector<Received>& got, const std::string& text)
    {
        std::vector<std::string> out;
        for (const Received& r : got)
            if (r.text.find(":" + text + ":") != std::string::npos)
                out.push_back(r.text);
        return out;
    }
    // Messages waiting on ZUMRAMain's own queue.
    size_t zumraQueueLength() const
    {
        const key_t k = ftok(root_.path("/sp/zumra/hardap/conf/zu_msgq_token").c_str(), 1);
        const int q = k == static_cast<key_t>(-1) ? -1 : msgget(k, 0);
        msqid_ds ds{};
        if (q < 0 || msgctl(q, IPC_STAT, &ds) != 0)
            return 0;
        return static_cast<size_t>(ds.msg_qnum);
    }

    Inbox inbox_;
    std::unique_ptr<sp::remote::zug::test::Daemon> relay_;
    std::unique_ptr<zumratest::ZumraProcess> zumra_;
};

// A unit's error and its report.
struct Row {
    const char* unit;
    std::vector<std::string> raise;   // vchassis
    const char* ras;                  // the code the chassis registers and reports
    const char* named;                // the unit the report's event text names
};

// One unit of each kind, each where the report's repeat check finds a unit
// of its own: an error of the BoB and of node 0 both count on I/O unit 0, so
// an over-temperature of node 0 within half an hour of the fan controller's
// failure would be a repeat and not reported.
const Row kRows[] = {
    {"node controller", {"sbc", "node5", "eras", "31", "0x20000000"}, "BFW_HL_NODE_E", "Node#5"},
    {"memory controller", {"sbc", "node7", "eras", "31", "0x40000000"}, "BFW_MEM_UE", "CMU#3"},
    {"PSU", {"envintr", "psu", "1", "5"}, "BOB_PSU0130", "PSU#1"},
    {"fan controller", {"envintr", "fanc", "0"}, "BOB_POW0146", "BOB"},
    {"temperature (node 6)", {"envintr", "thermal", "6"}, "BOB_POW0143", "Node#6"},
    {"regulator (POL, CMU 1)", {"envintr", "rail", "1", "21"}, "BOB_POL0140-1", "CMU#1"},
};

TEST_F(UnitReports, EachUnitsErrorReachesTheCentreAsItsOwnReport)
{
    mailtest::ScriptedServer server([this](sp::remote::zu::centretest::Conn& c, int) { inbox_.serve(c); }, 256);
    start(server.port());
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::string> lines;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.unit);
        const CatalogueRecord cat = catalogued(r.ras);
        ASSERT_FALSE(cat.code.empty()) << r.ras << " is in the shipped catalogue";
        ASSERT_TRUE(cat.report) << r.ras << " is one the catalogue reports";
        const std::set<std::string> before = folderPaths();
        std::string text;
        ASSERT_EQ(model(r.raise, text), 0) << text;

        // Registered under its own code, in a folder of its own.
        std::vector<Folder> got;
        ASSERT_TRUE(eventually([&] { return !(got = newFolders(before, cat.code)).empty(); }, 120))
            << r.ras << " " << cat.code << " not registered\n"
            << root_.readFile("/tmp/IPMIMain.err");
        ASSERT_EQ(got.size(), 1u);
        const std::string archive = archiveOf(got[0].rec);

        // Its report at the centre: the event text with the error's level,
        // unit and message, and the error's log archive among the files.
        std::vector<std::string> texts;
        bool archived = false;
        const bool arrived = eventually(
            [&] {
                const std::vector<Received> all = received();
                texts = reportsOf(all, cat.text);
                archived = false;
                for (const Received& x : all)
                    archived = archived || x.files.count(archive) != 0;
                return !texts.empty() && archived;
            },
            180);
        EXPECT_TRUE(arrived) << "report texts: " << texts.size() << ", archive " << archive
                             << (archived ? " arrived" : " missing") << "\n"
                             << zumratest::zumraTrace();
        ASSERT_EQ(texts.size(), 1u) << "one report of the error";
        // The gateway's event line, then the report: level, the unit's
        // host text, the unit, its description and the message.
        EXPECT_NE(texts[0].find("," + levelPrefix(cat.severity) + "vm" + r.named + "("), std::string::npos)
            << texts[0];
        lines.push_back(std::string(r.unit) + " | " + r.ras + " " + cat.code + " | " + got[0].path + " | " + texts[0] +
                        " [" + archive + "]");
    }
    std::printf("\n%-24s | %-30s | %-20s | %s\n", "unit", "code", "folder", "report at the centre [log archive]");
    for (const std::string& l : lines)
        std::printf("%s\n", l.c_str());
    std::fflush(stdout);
}

// Node 7's uncorrectable memory error raised a thousand times in a row (the
// model raises it again each time the analysis has reset the one before)
// while the centre's mail server is down, then the server comes back. The
// error is registered once: an uncorrectable error stays latched in the
// controller, so the later raises find the bit set and are not heard (no
// folder, SEL record or notice per repeat, nothing queued). Its report fails
// at the mail server and, as a failed report records no level on the unit,
// the next error of the same CMU (node 6's memory, CMU 3 as well) is not
// taken for a repeat: once the server is back it reaches the centre.
TEST_F(UnitReports, AThousandRepeatsWithTheMailServerDownAreCountedAndTheNextReportArrivesOnceItIsBack)
{
    start(mailtest::freePort());
    ASSERT_FALSE(HasFatalFailure());
    const CatalogueRecord ue = catalogued("BFW_MEM_UE");
    const CatalogueRecord quiet = catalogued("BFW_MEM_CE");
    ASSERT_TRUE(ue.report);
    const char* const commLog = "/var/opt/QZKPrlib/log/zumracom.log";
    auto failedMails = [&] {
        size_t n = 0;
        std::istringstream in(root_.exists(commLog) ? root_.readFile(commLog) : "");
        for (std::string l; std::getline(in, l);)
            n += l.find(",INET_MAIL,") != std::string::npos && l.size() > 6 && l.compare(l.size() - 6, 6, ",Error") == 0;
        return n;
    };
    const std::set<std::string> before = folderPaths();
    const size_t sels = platinit_test::selRecords(8).size();
    std::string text;
    ASSERT_EQ(model({"sbc", "node7", "eras", "31", "0x40000000", "1000", "10"}, text), 0) << text;

    // Registered, and its report tried at the mail server (event text and
    // attachments) and failed; ZUMRAMain's queue never holds a notice.
    size_t maxQueue = 0;
    ASSERT_TRUE(eventually(
        [&] {
            maxQueue = std::max(maxQueue, zumraQueueLength());
            return !newFolders(before, ue.code).empty() && failedMails() >= 2;
        },
        180))
        << root_.readFile(commLog) << zumratest::zumraTrace();
    auto latched = [&] {
        std::string v;
        model({"get", "node7", "0x100140", "4"}, v);
        return (std::strtoul(v.c_str(), nullptr, 16) & 0x40000000u) != 0;
    };
    EXPECT_TRUE(latched()) << "the error stays latched in the controller";

    // The server back (the transport reads its settings for every mail).
    mailtest::ScriptedServer server([this](sp::remote::zu::centretest::Conn& c, int) { inbox_.serve(c); }, 256);
    mailPort(server.port());
    const std::set<std::string> beforeNext = folderPaths();
    ASSERT_EQ(model({"sbc", "node6", "eras", "31", "0x40000000"}, text), 0) << text;
    std::vector<Folder> next;
    ASSERT_TRUE(eventually([&] { return !(next = newFolders(beforeNext, ue.code)).empty(); }, 120));
    const std::string archive = archiveOf(next[0].rec);
    std::vector<std::string> texts;
    EXPECT_TRUE(eventually(
        [&] {
            maxQueue = std::max(maxQueue, zumraQueueLength());
            const std::vector<Received> all = received();
            texts = reportsOf(all, ue.text);
            for (const Received& x : all)
                if (x.files.count(archive))
                    return !texts.empty();
            return false;
        },
        180))
        << "node 6's report with " << archive << "\n"
        << root_.readFile(commLog) << zumratest::zumraTrace();

    // The repeats of node 7: one folder, one SEL record, nothing quiet, no
    // report attempt but the first.
    const size_t ueFolders = newFolders(before, ue.code).size();
    const size_t quietFolders = newFolders(before, quiet.code).size();
    const size_t node7Folders = [&] {
        size_t n = 0;
        for (const Folder& f : newFolders(before, ue.code))
            n += f.path.rfind("/logs/Node7/", 0) == 0;
        return n;
    }();
    const size_t selAdded = platinit_test::selRecords(8).size() - sels;
    EXPECT_EQ(node7Folders, 1u);
    EXPECT_EQ(ueFolders, 2u) << "node 7's and node 6's";
    EXPECT_EQ(quietFolders, 0u);
    EXPECT_EQ(selAdded, 1u);
    EXPECT_EQ(failedMails(), 2u) << root_.readFile(commLog);
    EXPECT_EQ(maxQueue, 0u);
    EXPECT_EQ(zumraQueueLength(), 0u);
    ASSERT_FALSE(texts.empty());
    for (const std::string& t : texts)
        EXPECT_NE(t.find("vmCMU#3("), std::string::npos) << t;
    std::printf("\nrepeated error with the mail server down: 1000 raises of BFW_MEM_UE on node 7 requested; "
                "%zu error folder(s) on node 7, %zu of %s, %zu SEL record(s) on its instance; the bit %s; "
                "%zu mail(s) refused while down (event text and attachments); ZUMRAMain's queue at most %zu; "
                "after the server came back node 6's BFW_MEM_UE (same CMU) reported: %s [%s]\n",
                node7Folders, quietFolders, quiet.code.c_str(), selAdded, latched() ? "stays latched" : "was reset",
                failedMails(), maxQueue, texts.empty() ? "-" : texts.back().c_str(), archive.c_str());
    std::fflush(stdout);
}

} // namespace
