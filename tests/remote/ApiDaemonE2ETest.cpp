// The API daemon as a real process on a fresh root: reports with files
// through its children to a loopback centre, events whose requester does
// not wait, the child table (BUSY, "chldkill", time-out kill, SIGTERM),
// the scheduler events and the support centre commands.

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "ApiDaemonRoot.h"
#include "../common/Wait.h"
#include "remote/gateway/ZugSupport.h"
#include "remote/service/ZuService.h"
#include "remote/service/tools/ZusReader.h"

using namespace sp::remote::zug::test;
using namespace sp::remote::zu::centretest;
namespace rd = sp::remote::zu::reader;
namespace fs = std::filesystem;
using sp::test::e2e::eventually;

// Named: the test program is built as one unit with its neighbours.
namespace apidtest {

const char* kSettings = "/opt/QZKPrlib/etc/zidurar.dft";
const char* kEvtLog = "/var/opt/zumra/log/ZUG_Evt.log";
const char* kPeers = "/var/opt/zumra/peers/";
const char* kSyncLog = "/var/opt/zumra/sync/errlog.txt";
const char* kSaveDir = "/var/opt/zumra/save/";
const char* kHanded = "/var/opt/zumra/peers/handed.tar.gz";


class ApiDaemonE2E : public ApiDaemonRoot {
protected:
    void SetUp() override
    {
        ApiDaemonRoot::SetUp();
        if (IsSkipped())
            return;
        installTestPlugins(root_);
        for (const char* c : {"/opt/zumra/scheduler/command/evtlog_pidsrch", "/opt/QZKPrlib/bin/zuschto2"})
            installCommand(c);
    }
    void TearDown() override
    {
        ApiDaemonRoot::TearDown();
        checkInfra_.reset();
    }
    // An outside command as a script that runs the build's stand-in.
    void installCommand(const std::string& sysPath)
    {
        const std::string name = fs::path(sysPath).filename().string();
        std::string line = "exec";
        for (const std::string& a : sp::test::programCommand(sp::test::binaryDir() + "/base/zugpeers/" + name))
            line += " '" + a + "'";
        fs::create_directories(root_.path(fs::path(sysPath).parent_path().string()));
        root_.writeFile(sysPath, "#!/bin/sh\n" + line + " \"$@\"\n");
        fs::permissions(root_.path(sysPath), fs::perms::owner_all);
    }
    std::string commandLog(const std::string& name)
    {
        const std::string p = kPeers + name + ".log";
        return root_.exists(p) ? root_.readFile(p) : "";
    }
    // Settings that keep undelivered events: a point-to-point connection,
    // the error-log sync and the store on, the archive handed to the test
    // plug-in (which keeps a copy), the infrastructure check daemon up.
    void keepEvents()
    {
        addSettings(root_, kSettings, "Common",
                    {{"ErrLogFile", kSyncLog}, {"ErrLogMode", "1"}, {"PPWSaveDir", kSaveDir}, {"PPWSaveDirMax", "2048"}});
        setDefValue(root_, "/opt/QZKPrlib/etc/ZUG_Cnt.def", "DevEnv", "CntStatus", "PTOP");
        const std::string plg = std::string(kDefDir) + "APILib_HardAP.plg";
        setDefValue(root_, plg, "ZUMRAOrder", "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
        setDefValue(root_, plg, "ZUMRAOrder", "API", "tp_Order");
        setDefValue(root_, plg, "ZUMRAOrder", "ExecFlag", "1");
        fs::create_directories(root_.path("/var/opt/zumra/sync"));
        checkInfra_ = std::make_unique<Daemon>(peerProgram("ZUG_CheckInfra"), "ZUG_CheckInfra");
    }
    // The entries of the store, oldest first by name stamp.
    std::vector<std::string> storeEntries()
    {
        std::vector<std::string> out;
        const std::string dir = root_.path(std::string(kSaveDir) + "ppwarranty");
        if (fs::exists(dir))
            for (const auto& e : fs::directory_iterator(dir))
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            return atol(a.c_str() + a.rfind('.') + 1) < atol(b.c_str() + b.rfind('.') + 1);
        });
        return out;
    }
    // The gateway log's errors and warnings, for failure messages.
    static std::string logErrors()
    {
        std::string errors;
        for (const LogLine& l : gatewayLog())
            if (l.level == 'E' || l.level == 'W')
                errors += l.component + ":" + l.key + "(" + l.text + ") ";
        return errors;
    }
    std::vector<uint32_t> infraState()
    {
        const std::string p = "/opt/QZKPrlib/etc/ZUG_InfraInfo.bin";
        std::vector<uint32_t> w(3, 0);
        if (root_.exists(p)) {
            const std::string d = root_.readFile(p);
            if (d.size() == 12)
                memcpy(w.data(), d.data(), 12);
        }
        return w;
    }
    void start(int chldMax = 8, int timeOut = 60, int waitTime = 1, const std::vector<std::string>& args = {})
    {
        setDefValue(root_, kSchDef, "ChldProc", "ChldMax", std::to_string(chldMax));
        setDefValue(root_, kSchDef, "ChldProc", "TimeOut", std::to_string(timeOut));
        setDefValue(root_, kSchDef, "ChldProc", "WaitTime", std::to_string(waitTime));
        startDaemons(args);
    }
    std::string evtLog() { return root_.exists(kEvtLog) ? root_.readFile(kEvtLog) : ""; }
    // Request 21 as the remote support process sends it: the backups of an
    // upload, a message buffer, an empty extension record, the connection
    // record {5}.
    struct AutoRegist {
        std::string env = "/var/tmp/up/zu_bkenv.def", cust = "/var/tmp/up/zu_bkcus.def";
        char text[1024] = "", extText[256] = "", agent[2] = "5";
        int32_t pair[2] = {0, 0}, out = 0;
        zu_extinfo2 ext {};
        void* connect[3] = {agent, nullptr, nullptr};
        void* rec[7] = {env.data(), cust.data(), text, &ext, nullptr, connect, &out};
        AutoRegist() { init_extinfo2(&ext, extText, sizeof extText, pair); }
    };
    // The centre on `port`, the backups an upload leaves (plain key lines
    // of the installed settings file, the installed customer backup), the
    // device at state 32 with a fresh status log, the zone file, the daemons
    // up.
    void prepareAutoRegist(int port)
    {
        settingsFor(port);
        auto flat = [this](const std::string& file) {
            std::string out, text = root_.readFile(file);
            for (size_t p = 0, n; (n = text.find('\n', p)) != std::string::npos; p = n + 1) {
                const std::string line = text.substr(p, n + 1 - p);
                if (line[0] != '[' && line[0] != '\'' && line.rfind("Chksum=", 0) != 0)
                    out += line;
            }
            return out;
        };
        root_.writeFile("/var/tmp/up/zu_bkenv.def", flat(apidtest::kSettings));
        fs::create_directories(root_.path("/var/tmp/up"));
        fs::copy_file(sp::test::sourceDir() + "/data/var/tmp/zu_bkcus.def", root_.path("/var/tmp/up/zu_bkcus.def"));
        ASSERT_TRUE(eventually([] { return msgget(get_ftokID(ZUG_KEYFILE, 20), 0) >= 0; }));
        fs::create_directories(root_.path("/etc"));
        fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", root_.path("/etc/localtime"),
                      fs::copy_options::overwrite_existing);
        setDeviceState(root_, 32);
        ::unlink(root_.path(std::string(kPeers) + "ZUG_DevStatus.log").c_str());
        start();
    }
    // The states the status daemon was given, in order.
    std::vector<std::string> statesSet()
    {
        std::vector<std::string> out;
        const std::string log = commandLog("ZUG_DevStatus");
        for (size_t p = 0, n; (n = log.find('\n', p)) != std::string::npos; p = n + 1) {
            const std::string line = log.substr(p, n - p);
            if (!line.empty() && line.find(':') == std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    std::unique_ptr<Daemon> checkInfra_;
};

// The process id of the one running child of the daemon (0: none yet).
pid_t runningChild(pid_t daemon)
{
    std::ifstream in("/proc/" + std::to_string(daemon) + "/task/" + std::to_string(daemon) + "/children");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

} // namespace apidtest

using namespace apidtest;

// The language link of the definition files missing or looping: the daemon
// cannot log (its log settings are behind the link too), so it ends with
// status 1 and says why on its error output, naming the link.
TEST_F(ApiDaemonE2E, MissingOrLoopingDefinitionLinkEndsTheDaemonNamingIt)
{
    const std::string link = root_.path(ZUG_DEFLINK);
    struct Case {
        const char* what;
        const char* target;  // null: no link at all
        const char* reason;
    } cases[] = {{"missing", nullptr, "No such file or directory"},
                 {"looping", "deffile", "Too many levels of symbolic links"}};
    for (const Case& c : cases) {
        fs::remove(link);
        if (c.target)
            fs::create_symlink(c.target, link);
        const std::string err = root_.path("/tmp/apid.err");
        const pid_t pid = sp::test::startProgram({sp::test::binaryDir() + "/sp/remote/daemons/ZUG_APIDaemon"}, {},
                                                 {err, -1});
        ASSERT_GT(pid, 0);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c.what;
        const std::string text = root_.readFile("/tmp/apid.err");
        EXPECT_NE(text.find("ZUG_APIDaemon: definition files not reachable: " + link + ": " + c.reason),
                  std::string::npos)
            << c.what << ": " << text;
    }
}

TEST_F(ApiDaemonE2E, ReportWithThreeFilesReachesTheCentre)
{
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 1);
    settingsFor(server->port());
    start();
    std::vector<std::string> files;
    for (const char* n : {"errlog.bin", "sel.txt", "config.txt"}) {
        files.push_back(std::string("/var/tmp/report/") + n);
        root_.writeFile(files.back(), std::string("contents of ") + n + "\n");
    }
    char* list[3] = {files[0].data(), files[1].data(), files[2].data()};
    CommEvent ev(0x101, "");
    ev.rec[3] = list;
    ev.count = 3;
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x40101, ev.rec), 0) << ev.err;
    server.reset();
    ASSERT_EQ(inbox.mails.size(), 1u);
    const std::string plain = centre().open(inbox.mails[0]);
    const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
    ASSERT_EQ(t.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const std::string data(t.entries[i].data.begin(), t.entries[i].data.end());
        EXPECT_EQ(data, root_.readFile(files[i])) << i;
    }
}

TEST_F(ApiDaemonE2E, NonWaitingEventLeavesItsKeysInTheEventLog)
{
    settingsFor(mailtest::freePort());
    setDefValue(root_, kSchDef, "EventCode", "ZUEF_CONFIG", "1");
    start();
    // No configuration text from the hardware agent: nothing is sent and
    // the event counts as done.
    CommEvent ev(0x102, "");
    ev.rec[3] = nullptr;
    ev.count = 0;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40102, ev.rec), 0);
    EXPECT_TRUE(eventually([this] { return evtLog().find("\tZUG_1855(") != std::string::npos; })) << evtLog();
    EXPECT_NE(evtLog().find("\tZUG_1853("), std::string::npos);
    EXPECT_EQ(evtLog().find("\tZUG_1854("), std::string::npos);
}

TEST_F(ApiDaemonE2E, ConfigurationFromThePluginIsSent)
{
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 1);
    settingsFor(server->port());
    setTestPlugin(root_, "APILib_HardAP.plg", "GetHConfig", "tp_GetConfigFile");
    root_.writeFile("/var/tmp/hconfig.txt", "CPU=2 MEM=64G\n");
    start();
    CommEvent ev(0x102, "");
    ev.rec[3] = nullptr;
    ev.count = 0;
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x40102, ev.rec), 0) << ev.err;
    server.reset();
    ASSERT_EQ(inbox.mails.size(), 1u);
    const std::string plain = centre().open(inbox.mails[0]);
    const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(std::string(t.entries[0].data.begin(), t.entries[0].data.end()), "CPU=2 MEM=64G\n");
}

TEST_F(ApiDaemonE2E, ChildTableBusyKillAndTimeOut)
{
    settingsFor(mailtest::freePort());
    // The connection notice's first plug-in section keeps the child busy.
    setTestPlugin(root_, "APILib_common.plg", "Front_CONNECT", "tp_Busy", 60);
    setDefValue(root_, "/opt/zumra/zumra_def/deffile/def/ZUG_Retry.def", "APICom", "RetryCnt", "1");
    start(1, 4);
    char agent[] = "agent";
    void* connect[3] = {agent, nullptr, nullptr};
    auto notice = [&connect] {
        CommEvent ev(0x001, "");
        ev.rec[3] = connect;
        return ZUG_APICommunicate(kDevId, 0x40001, ev.rec);
    };
    {
        sp::remote::zug::test::Requester hung(notice);
        ASSERT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 1; }));
        // ChldMax children run: the next requester is answered BUSY.
        CommEvent other(0x201, "second");
        EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, other.rec), -400);
        EXPECT_TRUE(eventually([] { return !logWith("ZUG_1812").empty(); }));
        // Killed before its TimeOut: the waiting requester hears "chldkill".
        const pid_t child = runningChild(daemon_->pid());
        ASSERT_GT(child, 0);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        EXPECT_EQ(hung.result(), 99);
    }
    // Left running past TimeOut: the daemon kills it and only logs the end.
    sp::remote::zug::test::Requester late(notice);
    EXPECT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 1; }));
    // Its working directory (the plug-in run's files) goes with it, though
    // its row was freed by the kill.
    const std::string work = "/var/tmp/zcm_" + std::to_string(runningChild(daemon_->pid()));
    EXPECT_TRUE(eventually([&] { return root_.exists(work); })) << work;
    EXPECT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 0; }));
    // Its requester stops waiting on its own: no "chldkill" for it.
    const int r = late.result();
    EXPECT_TRUE(r == -216 || r == -200) << r;
    EXPECT_TRUE(eventually([&] { return !root_.exists(work); })) << work;
    // No working directory of a child stays behind.
    for (const auto& e : fs::directory_iterator(root_.path("/var/tmp")))
        EXPECT_NE(e.path().filename().string().rfind("zcm_", 0), 0u) << e.path();
}

TEST_F(ApiDaemonE2E, SigtermStopsChildrenAndRemovesTheQueues)
{
    settingsFor(mailtest::freePort());
    setTestPlugin(root_, "APILib_common.plg", "Front_CONNECT", "tp_Busy", 60);
    start(4, 60, 1);
    char agent[] = "agent";
    void* connect[3] = {agent, nullptr, nullptr};
    sp::remote::zug::test::Requester hung([&connect] {
        CommEvent ev(0x001, "");
        ev.rec[3] = connect;
        return ZUG_APICommunicate(kDevId, 0x40001, ev.rec);
    });
    ASSERT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 1; }));
    const pid_t child = runningChild(daemon_->pid());
    ASSERT_GT(child, 0);
    EXPECT_EQ(daemon_->stop(), 0) << [] {
        std::string errors;
        for (const LogLine& l : gatewayLog())
            if (l.level == 'E')
                errors += l.key + "(" + l.text + ") ";
        return errors;
    }();
    // The child has ended (gone, or a zombie waiting for whoever adopted it).
    EXPECT_TRUE(eventually([child] {
        std::ifstream st("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return !(st >> pid >> name >> state) || state == "Z";
    }));
    EXPECT_FALSE(logWith("ZUG_1807").empty());
    bool ended = false;
    for (const LogLine& l : logWith("ZUG_1811"))
        ended = ended || l.text == "0";
    EXPECT_TRUE(ended);
    EXPECT_LT(msgget(get_ftokID(ZUG_KEYFILE, 1), 0), 0);
    EXPECT_LT(msgget(get_ftokID(ZUG_KEYFILE, 2), 0), 0);
    hung.result();
}

TEST_F(ApiDaemonE2E, MaintenanceStateAndItsNotice)
{
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 1);
    settingsFor(server->port());
    start();
    int32_t partition = -1, state = 0x80;
    char unit[] = "CPU#1";
    void* rec[5] = {&partition, &state, nullptr, nullptr, unit};
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 20, rec), 0);
    uint32_t now = 0;
    EXPECT_EQ(ZUG_GetStatus(kDevId, &now), 0);
    EXPECT_EQ(now, 0x10000u);
    server.reset();
    ASSERT_EQ(inbox.mails.size(), 1u);
    const std::string plain = centre().open(inbox.mails[0]);
    const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
    EXPECT_NE(t.text.find("MNTUNIT=CPU#1"), std::string::npos) << t.text;

    // A state without a notice: only the state changes.
    state = 0x40;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 20, rec), 0);
    EXPECT_EQ(ZUG_GetStatus(kDevId, &now), 0);
    EXPECT_EQ(now, 0x40u);
    // No state given: a parameter error, nothing changes.
    void* noState[5] = {&partition, nullptr, nullptr, nullptr, unit};
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 20, noState), -205);
    EXPECT_EQ(ZUG_GetStatus(kDevId, &now), 0);
    EXPECT_EQ(now, 0x40u);
}

TEST_F(ApiDaemonE2E, CentreCommandsRunZuschto2ByItsArguments)
{
    settingsFor(mailtest::freePort());
    start();
    const std::string list = "/opt/QZKPrlib/etc/zuschto2.1st";
    struct Case {
        uint32_t id;
        const char* option;   // request 37: the option; request 45: the centre name
        int32_t mode;
        int result;
        std::string argv;     // what zuschto2 received, empty: not run
    } cases[] = {
        {37, "-cC02", 0, 0, list + " -cC02"},
        {37, "-cC09", 0, -205, ""},
        {37, "C01", 0, -205, ""},
        {45, "Support Centre West", 2, 0, list + " -cC02"},
        {45, "Nowhere", 2, -205, ""},
        {45, "Support Centre East", 3, -205, ""},
    };
    for (const Case& c : cases) {
        ::unlink(root_.path(std::string(kPeers) + "zuschto2.log").c_str());
        std::string file = list, option = c.option;
        int32_t mode = c.mode;
        void* rec[3] = {file.data(), option.empty() ? nullptr : option.data(), &mode};
        EXPECT_EQ(ZUG_APICommunicate(kDevId, c.id, rec), c.result) << c.id << " " << c.option;
        EXPECT_EQ(commandLog("zuschto2"), c.argv.empty() ? "" : c.argv + "\n") << c.id << " " << c.option;
    }
    // A list whose first line names a centre: that centre can be chosen too.
    const std::string first = "/opt/QZKPrlib/etc/first.1st";
    root_.writeFile(first, "C07,\"First\"\n[ADDRESS]\nx@example.com\n");
    {
        ::unlink(root_.path(std::string(kPeers) + "zuschto2.log").c_str());
        std::string file = first, option = "-cC07";
        void* rec[2] = {file.data(), option.data()};
        EXPECT_EQ(ZUG_APICommunicate(kDevId, 37, rec), 0);
        EXPECT_EQ(commandLog("zuschto2"), first + " -cC07\n");
        ::unlink(root_.path(std::string(kPeers) + "zuschto2.log").c_str());
    }
    // A file name that would be shell syntax is only a name: it does not exist.
    std::string hostile = list + ";touch /tmp/x", option = "-cC01";
    void* rec[2] = {hostile.data(), option.data()};
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 37, rec), -205);
    EXPECT_EQ(commandLog("zuschto2"), "");
    // zuschto2's own failure is the answer.
    root_.writeFile(std::string(kPeers) + "zuschto2.rc", "3\n");
    std::string file = list;
    option = "-cC01";
    void* again[2] = {file.data(), option.data()};
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 37, again), 3);
}

TEST_F(ApiDaemonE2E, UndeliveredEventsAreKeptAndSentAgain)
{
    keepEvents();
    settingsFor(mailtest::freePort());   // the centre cannot be reached
    // Request 48 sends three mails before it answers: its requester waits
    // up to a minute.
    setDefValue(root_, kSchDef, "AckQue", "RetryCnt", "6000");
    start();
    // Two error texts; the one sent second happened first.
    struct Event {
        const char* text;
        const char* time;
    } events[] = {{"fan stopped", "2026/12/01 10:00:02"}, {"disk failed", "2026/12/01 10:00:01"}};
    for (const Event& e : events) {
        CommEvent ev(0x201, e.text);
        ev.ext.para[5] = const_cast<char*>(e.time);
        EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, ev.rec), -74) << ev.err;
    }
    // Kept after the answer: a line each in the sync file, a store entry
    // each with the request, the state bits, the notice to the check
    // daemon, the archive handed over.
    auto syncLines = [this] {
        const std::string log = root_.exists(kSyncLog) ? root_.readFile(kSyncLog) : "";
        size_t n = 0;
        for (size_t at = 0; (at = log.find(",\"ZUS9001E-", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    auto noticed = [this] {
        const std::string log = commandLog("ZUG_CheckInfra");
        size_t n = 0;
        for (size_t at = 0; (at = log.find("EventError", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return storeEntries().size() == 2 && syncLines() == 2 && noticed() == 2; }))
        << storeEntries().size() << " " << syncLines() << " " << noticed() << " " << logErrors();
    const std::vector<std::string> kept = storeEntries();
    for (const std::string& name : kept) {
        EXPECT_EQ(name.rfind("ZUS9001E-", 0), 0u) << name;
        EXPECT_NE(name.find("_1."), std::string::npos) << name;
        const std::string param = root_.readFile(std::string(kSaveDir) + "ppwarranty/" + name + "/RetryParam");
        uint32_t id = 0;
        ASSERT_GE(param.size(), 8u);
        memcpy(&id, param.data(), 4);
        EXPECT_EQ(id & ~0x10000u, 0x40201u);
    }
    EXPECT_EQ(infraState()[0] & 1, 1u);
    EXPECT_NE(infraState()[1], 0u);
    EXPECT_TRUE(eventually([this] { return root_.exists(kHanded); }));

    // A re-synchronisation writes its record into the sync file, which
    // then holds more than the kept events.
    EXPECT_EQ(daemon_initialize("ZUG_APIDaemon", kDevId), 0);
    EXPECT_TRUE(eventually([this] { return root_.readFile(kSyncLog).find(",START\n") != std::string::npos; }));

    // The centre is back: request 48 sends both in time order, removes
    // entries and lines, and the agent error notice carries the sync file.
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 3);
    settingsFor(server->port());
    const std::string syncBefore = root_.readFile(kSyncLog);
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 48, nullptr), 0);
    server.reset();
    ASSERT_EQ(inbox.mails.size(), 3u);
    std::vector<rd::TransferFile> sent;
    for (const std::string& m : inbox.mails) {
        const std::string plain = centre().open(m);
        sent.push_back(rd::parse(std::vector<uint8_t>(plain.begin(), plain.end())));
    }
    EXPECT_NE(sent[0].text.find("disk failed"), std::string::npos) << sent[0].text;
    EXPECT_NE(sent[1].text.find("fan stopped"), std::string::npos) << sent[1].text;
    // The notice's files: the sync file with what is left in it.
    std::string carried;
    for (const auto& e : sent[2].entries) {
        const std::string data(e.data.begin(), e.data.end());
        if (data.find(",START\n") != std::string::npos)
            carried = data;
    }
    EXPECT_NE(carried, "") << sent[2].text;
    EXPECT_EQ(carried.find("ZUS9001E-"), std::string::npos) << carried;
    EXPECT_TRUE(storeEntries().empty());
    EXPECT_FALSE(root_.exists(kSyncLog));
    EXPECT_EQ(infraState(), (std::vector<uint32_t> {0, 0, 0}));
    // Nothing left to send: request 48 answers -200.
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 48, nullptr), -200);
}

TEST_F(ApiDaemonE2E, UndeliveredEventWithFilesIsKeptOnAnotherFileSystemAndSentAgain)
{
    keepEvents();
    // The store on a file system of its own where this program runs in a
    // private mount namespace; else on the root's, which still checks the
    // whole road of the files.
    const TmpfsMount store(root_.path(kSaveDir));
    if (!store.mounted())
        std::cout << "[   NOTE   ] no private mount namespace: the store shares the root's file system\n";
    struct stat tmp {}, save {};
    fs::create_directories(root_.path("/var/tmp"));
    ASSERT_EQ(::stat(root_.path("/var/tmp").c_str(), &tmp), 0);
    ASSERT_EQ(::stat(root_.path(kSaveDir).c_str(), &save), 0);
    if (store.mounted()) {
        EXPECT_NE(tmp.st_dev, save.st_dev);
    }
    settingsFor(mailtest::freePort());   // the centre cannot be reached
    setDefValue(root_, kSchDef, "AckQue", "RetryCnt", "6000");
    start();
    std::string file = "/var/tmp/report/errlog.bin";
    root_.writeFile(file, std::string(70000, 'e') + " contents of the error log\n");
    const std::vector<std::string> contents = {root_.readFile(file)};
    // An error event with its message and a file (DataID 0x209: the file is
    // entry 1).
    char message[] = "fan stopped";
    char* list[2] = {message, file.data()};
    CommEvent ev(0x209, "");
    ev.ext.para[5] = const_cast<char*>("2026/12/01 10:00:02");
    ev.rec[3] = list;
    ev.count = 1;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40209, ev.rec), -74) << ev.err;
    ASSERT_TRUE(eventually([&] { return storeEntries().size() == 1 && root_.exists(kHanded); })) << logErrors();
    // The entry is whole: the request and the file, moved from the child's
    // temporary folder.
    const std::string entry = std::string(kSaveDir) + "ppwarranty/" + storeEntries()[0];
    EXPECT_NE(entry.find("_S."), std::string::npos) << entry;
    EXPECT_TRUE(root_.exists(entry + "/RetryParam"));
    std::vector<std::string> kept;
    for (const auto& f : fs::directory_iterator(root_.path(entry)))
        if (f.path().filename() != "RetryParam")
            kept.push_back(root_.readFile(entry + "/" + f.path().filename().string()));
    std::sort(kept.begin(), kept.end());
    EXPECT_TRUE(kept == contents) << kept.size() << " files kept";
    EXPECT_EQ(logErrors().find("create_PPWarrantyFile"), std::string::npos) << logErrors();

    // The centre is back: the event goes again with its file; its line was
    // the sync file's only one, so no notice follows; the store is empty.
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 2);
    settingsFor(server->port());
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 48, nullptr), 0) << logErrors();
    server.reset();
    ASSERT_EQ(inbox.mails.size(), 1u) << logErrors();
    const std::string plain = centre().open(inbox.mails[0]);
    const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
    std::vector<std::string> sent;
    for (const auto& e : t.entries)
        sent.emplace_back(e.data.begin(), e.data.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_TRUE(sent == contents) << sent.size() << " files sent";
    EXPECT_TRUE(storeEntries().empty());
    EXPECT_EQ(infraState(), (std::vector<uint32_t> {0, 0, 0}));
}

TEST_F(ApiDaemonE2E, EventThatCannotBeStoredStillGetsItsSyncLine)
{
    // The store cannot be made (a file stands where its folder goes): the
    // event still gets its line in the sync file, the state bit and the
    // notice to the check daemon.
    keepEvents();
    root_.writeFile(std::string(kSaveDir) + "ppwarranty", "not a folder\n");
    settingsFor(mailtest::freePort());
    start();
    CommEvent ev(0x201, "fan stopped");
    ev.ext.para[5] = const_cast<char*>("2026/12/01 10:00:02");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, ev.rec), -74) << ev.err;
    ASSERT_TRUE(eventually([this] {
        return commandLog("ZUG_CheckInfra").find("EventError") != std::string::npos;
    })) << logErrors();
    EXPECT_NE(root_.readFile(kSyncLog).find(",\"ZUS9001E-"), std::string::npos);
    EXPECT_EQ(infraState()[0] & 1, 1u);
    EXPECT_EQ(root_.readFile(std::string(kSaveDir) + "ppwarranty"), "not a folder\n");
    EXPECT_NE(logErrors().find("create_PPWarrantyFile"), std::string::npos) << logErrors();
}

TEST_F(ApiDaemonE2E, StartModeTwoRestoresTheResendArchive)
{
    keepEvents();
    settingsFor(mailtest::freePort());
    start();
    CommEvent ev(0x201, "psu lost");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, ev.rec), -74);
    ASSERT_TRUE(eventually([this] { return storeEntries().size() == 1 && root_.exists(kHanded); }));
    const std::string entry = storeEntries()[0];
    const std::string param = root_.readFile(std::string(kSaveDir) + "ppwarranty/" + entry + "/RetryParam");
    const std::string sync = root_.readFile(kSyncLog);
    const std::string state = root_.readFile("/opt/QZKPrlib/etc/ZUG_InfraInfo.bin");
    ASSERT_EQ(daemon_->stop(), 0);

    // The files are lost; the archive the gateway kept comes back. A member
    // packed under other settings is skipped; an unsafe member refuses the
    // archive before the current files are touched, and the daemon stops.
    enum Extra { kNone, kOutside, kUnsafe };
    const std::string archive = "/opt/QZKPrlib/etc/InfraDown.tar.gz";
    for (const Extra extra : {kNone, kOutside, kUnsafe}) {
        SCOPED_TRACE(extra);
        if (extra != kUnsafe) {
            fs::remove_all(root_.path(kSaveDir));
            ::unlink(root_.path(kSyncLog).c_str());
            ::unlink(root_.path("/opt/QZKPrlib/etc/ZUG_InfraInfo.bin").c_str());
        }
        fs::copy_file(root_.path(kHanded), root_.path(archive), fs::copy_options::overwrite_existing);
        if (extra != kNone) {
            // The handed archive unpacked, one member added, packed again.
            const std::string work = root_.path("/var/tmp/unpack");
            fs::remove_all(work);
            fs::create_directories(work);
            std::string cmd = "/bin/tar xzf '" + root_.path(archive) + "' -C '" + work + "' && cd '" + work + "' && ";
            if (extra == kOutside)
                cmd += "mkdir -p etc && echo x > etc/evil && ";
            else
                cmd += "ln -s /etc var/opt/zumra/save/ppwarranty/evil && ";
            cmd += "/bin/tar czf '" + root_.path(archive) + "' *";
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
        if (extra == kUnsafe) {
            const int status = inChild([] {
                std::vector<std::string> cmd = sp::test::programCommand(daemonProgram());
                cmd.push_back("2");
                std::vector<char*> argv;
                for (std::string& a : cmd)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                execvp(argv[0], argv.data());
                return 127;
            });
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(root_.exists(archive));
            EXPECT_FALSE(root_.exists(std::string(kSaveDir) + "ppwarranty/evil"));
            // Nothing kept was lost.
            EXPECT_EQ(storeEntries(), std::vector<std::string> {entry});
            EXPECT_EQ(root_.readFile(std::string(kSaveDir) + "ppwarranty/" + entry + "/RetryParam"), param);
            EXPECT_EQ(root_.readFile(kSyncLog).substr(0, sync.size()), sync);
            EXPECT_EQ(root_.readFile("/opt/QZKPrlib/etc/ZUG_InfraInfo.bin"), state);
            EXPECT_NE(logErrors().find("refused"), std::string::npos) << logErrors();
            continue;
        }
        start(8, 60, 1, {"2"});
        EXPECT_FALSE(root_.exists(archive));
        EXPECT_FALSE(root_.exists("/etc/evil"));
        EXPECT_EQ(storeEntries(), std::vector<std::string> {entry});
        EXPECT_EQ(root_.readFile(std::string(kSaveDir) + "ppwarranty/" + entry + "/RetryParam"), param);
        EXPECT_EQ(root_.readFile(kSyncLog).substr(0, sync.size()), sync);
        EXPECT_EQ(root_.readFile("/opt/QZKPrlib/etc/ZUG_InfraInfo.bin"), state);
        EXPECT_TRUE(eventually([this] { return commandLog("ZUG_CheckInfra").find("Init") != std::string::npos; }));
        ASSERT_EQ(daemon_->stop(), 0);
        daemon_.reset();
        status_.reset();
        ::unlink(root_.path(std::string(kPeers) + "ZUG_CheckInfra.log").c_str());
    }
}

TEST_F(ApiDaemonE2E, ActivationNotifiesTheDaemonsInOrder)
{
    settingsFor(mailtest::freePort());
    start();
    auto scheduler = std::make_unique<Daemon>(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    ASSERT_TRUE(eventually([] { return msgget(get_ftokID(ZUG_KEYFILE, 20), 0) >= 0; }));
    const std::string init = std::string("Init:") + kDevId + "\n";
    // The installation as shipped, certificate link included.
    // Full activation: the schedule daemon, the status daemon and the API
    // daemon (request 49) each get the start notice and answer "OK".
    EXPECT_EQ(chg_active(kDevId, 2), 0) << logErrors();
    EXPECT_NE(commandLog("ZUG_Scheduler").find(init), std::string::npos) << commandLog("ZUG_Scheduler");
    EXPECT_NE(commandLog("ZUG_DevStatus").find(init), std::string::npos) << commandLog("ZUG_DevStatus");
    EXPECT_TRUE(daemon_->running());
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 39, nullptr), 0);
    // The status daemon keeps its status file for the device: the state,
    // and a partition in maintenance reported as maintenance.
    EXPECT_EQ(getDevStatFromDevFile(kDevId), 32);
    char last[ZUG_MSGPART] = {};
    EXPECT_EQ(get_LastTimeMID(last), 0);
    EXPECT_STREQ(last, kDevId);
    ASSERT_EQ(ZUG_SetStatus(kDevId, "3", 0x10000), 0);
    EXPECT_EQ(getDevStatFromDevFile(kDevId), 0x10000);
    EXPECT_EQ(Check_ChecksumFromDefFile("/opt/QZKPrlib/etc/ZUG_DevStat.bin", 0, ZUG_DEVREC_SIZE), 11);
    // In order: without the schedule daemon nothing further is notified.
    scheduler.reset();
    ::unlink(root_.path(std::string(kPeers) + "ZUG_DevStatus.log").c_str());
    EXPECT_EQ(chg_active(kDevId, 2), -203);
    EXPECT_EQ(commandLog("ZUG_DevStatus"), "");
    // A stopped API daemon is the last one missed.
    scheduler = std::make_unique<Daemon>(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    ASSERT_TRUE(eventually([] { return msgget(get_ftokID(ZUG_KEYFILE, 20), 0) >= 0; }));
    ASSERT_EQ(daemon_->stop(), 0);
    // The schedule daemon, just started again, may miss its first reply
    // wait on a loaded machine (-216, a time-out): asked again then.
    int rc = -216;
    for (int i = 0; i < 5 && rc == -216; ++i)
        rc = chg_active(kDevId, 2);
    EXPECT_EQ(rc, -203) << logErrors();
    EXPECT_NE(commandLog("ZUG_DevStatus").find(init), std::string::npos);
}

TEST_F(ApiDaemonE2E, AutomaticRegistrationRefusedStaysAtStateEight)
{
    // A new registration needs the hardware agent's configuration file:
    // without one from the plug-in the service library refuses it (-19).
    // The state stays at 8, the answer names the registration step and
    // phase 1.
    Daemon scheduler(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    prepareAutoRegist(mailtest::freePort());
    {
        AutoRegist r;
        EXPECT_EQ(ZUG_APICommunicate(kDevId, 21, r.rec), -19);
        EXPECT_EQ(statesSet(), (std::vector<std::string> {"2", "8"}));
        EXPECT_STREQ(r.text, "Registration with the support centre failed.");
        ASSERT_NE(r.ext.para[2], nullptr);
        EXPECT_EQ(*static_cast<const int32_t*>(r.ext.para[2]), 1);
    }
    // Without the extension record the request is refused.
    AutoRegist r;
    r.rec[2] = r.rec[3] = nullptr;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 21, r.rec), -205);
}

TEST_F(ApiDaemonE2E, AutomaticRegistrationGoesThroughToStateThirtyTwo)
{
    // With the hardware configuration from the plug-in the registration
    // reaches the centre, then the connection notice: states 2, 8, 16, 32,
    // and the answer 0.
    Daemon scheduler(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    setTestPlugin(root_, "APILib_HardAP.plg", "GetHConfig", "tp_GetConfigFile");
    root_.writeFile("/var/tmp/hconfig.txt", "CPU=2 MEM=64G\n");
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 3);
    // Three S/MIME mails before the answer: the requester waits up to a minute.
    setDefValue(root_, kSchDef, "AckQue", "RetryCnt", "6000");
    prepareAutoRegist(server->port());
    AutoRegist r;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 21, r.rec), 0) << r.text << " " << logErrors();
    server.reset();
    EXPECT_EQ(statesSet(), (std::vector<std::string> {"2", "8", "16", "32"}));
    ASSERT_EQ(inbox.mails.size(), 3u);
    std::vector<rd::TransferFile> sent;
    for (const std::string& m : inbox.mails) {
        const std::string plain = centre().open(m);
        sent.push_back(rd::parse(std::vector<uint8_t>(plain.begin(), plain.end())));
    }
    // The registration (customer data restored from the upload, the
    // configuration of the plug-in), then the connection notice with the
    // agent's information.
    const std::string unit = std::string(" UNITID=") + kDevId;
    EXPECT_EQ(sent[0].text, "ZUS0001I-0000" + unit);
    std::string files;
    for (const auto& e : sent[0].entries)
        files += std::string(e.data.begin(), e.data.end());
    EXPECT_NE(files.find("CPU=2 MEM=64G\n"), std::string::npos);
    EXPECT_NE(files.find("Com=Example Computing Co.\n"), std::string::npos) << files;
    EXPECT_EQ(sent[1].text.rfind("ZUS0101I-0001" + unit + ",", 0), 0u) << sent[1].text;
    EXPECT_EQ(sent[2].text, "ZUS0005I-0002" + unit);
    EXPECT_EQ(sent[2].entries.size(), 1u);
}

TEST_F(ApiDaemonE2E, AutomaticRegistrationWithoutItsNoticeStaysAtStateSixteen)
{
    // The centre takes the registration, then refuses the connection
    // notice: the state stays at 16 and the answer names phase 2.
    Daemon scheduler(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    setTestPlugin(root_, "APILib_HardAP.plg", "GetHConfig", "tp_GetConfigFile");
    root_.writeFile("/var/tmp/hconfig.txt", "CPU=2 MEM=64G\n");
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>(
        [&inbox](Conn& c, int i) {
            if (i == 0)
                inbox.serve(c);
            else
                c.send("421 busy\r\n");
        },
        2);
    setDefValue(root_, kSchDef, "AckQue", "RetryCnt", "6000");
    prepareAutoRegist(server->port());
    AutoRegist r;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 21, r.rec), -72) << r.text << " " << logErrors();
    server.reset();
    EXPECT_EQ(inbox.mails.size(), 1u);
    EXPECT_EQ(statesSet(), (std::vector<std::string> {"2", "8", "16"}));
    ASSERT_NE(r.ext.para[2], nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(r.ext.para[2]), 2);
}
