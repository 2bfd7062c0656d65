// ZUMRAMain as the real daemon on a test root: the ready message, the stop
// on SIGTERM and SIGHUP, the life without an identity, the gateway watch
// restarting a killed API daemon, and requests reaching the gateway.

#include "ZumraTestSupport.h"

#include <fcntl.h>
#include <sched.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CentreTestSupport.h"
#include "MailTestSupport.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"
#include "remote/service/ZuService.h"
#include "remote/service/tools/ZusReader.h"
#include "baseutil/firmup.h"

using namespace zumratest;
using namespace sp::remote::zu::centretest;

namespace {

std::string fileText(const sp::test::TempRoot& root, const std::string& p)
{
    return root.exists(p) ? root.readFile(p) : "";
}

bool queueExists()
{
    const key_t k = ftok(sp::platform::rootPath(zumra::kMsgqToken).c_str(), 1);
    return msgget(k, 0) >= 0;
}

class ZumraProcessTest : public ZumraFixture {
protected:
    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why))
            GTEST_SKIP() << why;
        ZumraFixture::SetUp();
    }
};

} // namespace

TEST_F(ZumraProcessTest, ReadyAfterTheGatewayStartsAndTermOrHupStopAlike)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const uint32_t params[5] = {0, 1440, 0, 0, 0};
        startTree(params);
        fs::remove(root_.path("/var/opt/zumra/peers/zugdaemon.log"));
        fs::remove(root_.path("/var/log/procmanager.log"));
        ZumraProcess p;
        std::string ready;
        long type = 0;
        ASSERT_TRUE(eventually([&] { return !(ready = takeReadyMessage(&type)).empty(); })) << zumraTrace();
        EXPECT_EQ(ready, "ZUMRA_Ready");
        EXPECT_EQ(type, 1);
        EXPECT_TRUE(queueExists());
        // The queue is the owner's and the group's only.
        struct msqid_ds ds;
        ASSERT_EQ(msgctl(msgget(ftok(root_.path(zumra::kMsgqToken).c_str(), 1), 0), IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.msg_perm.mode & 0777, 0660);
        // The ready queue is owner-only, as the platform start-up makes it.
        ASSERT_EQ(msgctl(msgget(ftok(root_.path("/var/Process_Ready_Wait_Q").c_str(), 1), 0), IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);
        EXPECT_EQ(fileText(root_, zumra::kEnvFile), std::string("Destination=0\nZumraID=") + kDevId + "\n");
        EXPECT_EQ(fileText(root_, zumra::kSysconf).substr(24, 12), "SERIES000001");
        EXPECT_GT(apiDaemonPid(), 0);

        const pid_t pid = p.pid();
        EXPECT_EQ(p.stop(sig), 0);
        EXPECT_EQ(zugdaemonLog(), (std::vector<std::string>{"start", "stop"}));
        EXPECT_FALSE(queueExists());
        const std::string pm = fileText(root_, "/var/log/procmanager.log");
        EXPECT_NE(pm.find("register "), std::string::npos) << pm;
        EXPECT_NE(pm.find("deregister /usr/local/bin/ZUMRAMain"), std::string::npos) << pm;
        // Dispatcher, watch and receiver joined in this order.
        std::vector<uint32_t> joined;
        for (const auto& r : zumraRecords(0x0306, 0x05, pid))
            joined.push_back(r.words().at(0));
        EXPECT_EQ(joined, (std::vector<uint32_t>{0, 1, 2}));
        sp::sysobj::Component::deleteAll();
        sp::test::removeTreeStores();
    }
}

TEST_F(ZumraProcessTest, WithoutAnIdentityItStaysUpSendsNoReadyAndStopsCleanly)
{
    startTree();
    {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        sp::sysobj::Component::WriteLock lock(root);
        setup_system_id_info_t id {};
        root->setProperty(PROP_SETUP_ID_INFO, &id, sizeof id);
    }
    ZumraProcess p;
    ASSERT_TRUE(eventually([] { return !zumraRecords(0x030E, 0x04).empty(); }));
    EXPECT_EQ(kill(p.pid(), 0), 0) << "still running";
    EXPECT_EQ(takeReadyMessage(), "");
    EXPECT_EQ(zumraRecords(0x0301, 0x04).size(), 1u) << zumraTrace();
    EXPECT_EQ(p.stop(SIGTERM), 0);
    EXPECT_EQ(zugdaemonLog(), (std::vector<std::string>{"stop"}));
    EXPECT_FALSE(queueExists());
}

TEST_F(ZumraProcessTest, WatchRestartsAKilledApiDaemonAndRequestsPassAgain)
{
    // Checks every 10 minutes of the scaled clock, 3 s between retries.
    const uint32_t params[5] = {0, 10, 3, 0, 0};
    startTree(params);
    ZumraProcess p;
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); })) << zumraTrace();
    const pid_t first = apiDaemonPid();
    ASSERT_GT(first, 0);
    kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] {
        const pid_t now = apiDaemonPid();
        return now > 0 && now != first && kill(now, 0) == 0 && GetProcID("ZUG_APIDaemon", nullptr) > 0;
    })) << "restarted by the watch";
    // The restart: stop, 3 s, start, the wait time; the check found it
    // incomplete first.
    const auto log = zugdaemonLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "start");
    EXPECT_EQ(log[1], "stop");
    EXPECT_EQ(log[2], "start");
    ASSERT_TRUE(eventually([] { return !zumraRecords(0x0D04, 0x03).empty(); }));

    // A removed queue is made again by the receiver.
    const int before = msgget(ftok(root_.path(zumra::kMsgqToken).c_str(), 1), 0);
    ASSERT_EQ(msgctl(before, IPC_RMID, nullptr), 0);
    ASSERT_TRUE(eventually([] { return queueExists(); })) << zumraTrace();

    // A request passes again: a state change of unit 0x31 names PSU#1,
    // partition 5.
    const uint32_t unit = 0x31;
    const std::string devLog = "/var/opt/zumra/peers/ZUG_DevStatus.log";
    ASSERT_TRUE(post(103, 1, &unit, sizeof unit));
    ASSERT_TRUE(eventually([&] { return fileText(root_, devLog).find(std::string("SetStatus:") + kDevId + ":5") !=
                                        std::string::npos; }))
        << fileText(root_, devLog);
    bool named = false;
    for (const auto& r : zumraRecords(0x1002, 0x05))
        named = named || r.text() == "PSU#1";
    EXPECT_TRUE(named);
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

namespace {

// The items the API daemon's children were asked for (its log), in order.
std::vector<std::string> itemsSent()
{
    std::vector<std::string> out;
    for (const auto& l : sp::remote::zug::test::logWith("ZUG_1809"))
        out.push_back(l.text);
    return out;
}

// Names of the files that reached the centre.
std::set<std::string> filesReceived(Inbox& inbox)
{
    std::set<std::string> out;
    std::lock_guard<std::mutex> g(inbox.mu);
    for (const std::string& mail : inbox.mails) {
        const std::string plain = centre().open(mail);
        if (plain.empty())
            continue;
        for (const auto& e : sp::remote::zu::reader::parse(std::vector<uint8_t>(plain.begin(), plain.end())).entries)
            out.insert(e.name);
    }
    return out;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v)
        out += s + " ";
    return out;
}

} // namespace

// The requests besides error reports, each through the gateway and the API
// daemon to a loopback SMTP server: the start notice's agent information,
// configuration and statistics; a configuration change only when the
// inventory's digest changed (card, disk and cable lines ignored).
TEST_F(ZumraProcessTest, RequestsBesidesReportsReachTheCentre)
{
    Inbox inbox;
    mailtest::ScriptedServer server([&inbox](Conn& c, int) { inbox.serve(c); }, 64);
    mailToCentre(root_, server.port());
    root_.writeFile("/logs/Node16/inlet_thermal", std::string(64, '\x17'));
    root_.writeFile("/conf/BMC1/SEL.dat", std::string(32, '\x02'));
    // No health check during the test.
    const uint32_t params[5] = {0, 1440, 3, 0, 0};
    startTree(params);
    auto p = std::make_unique<ZumraProcess>();
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); })) << zumraTrace();
    auto sentCount = [](unsigned op, unsigned rec) { return zumraRecords(op, rec).size(); };

    // The start notice: agent information (stored version empty), then the
    // configuration, then statistics.
    ASSERT_TRUE(post(1, 10));
    ASSERT_TRUE(eventually([&] { return sentCount(0x0A02, 0x02) == 1 && sentCount(0x0903, 0x02) == 1; }))
        << zumraTrace() << joined(itemsSent());
    EXPECT_EQ(joined(itemsSent()), "50015 50109 50007 50103 5000f 50105 ") << zumraTrace();
    ASSERT_TRUE(eventually([&] {
        const auto f = filesReceived(inbox);
        return f.count("statistics_envlog.bin") && f.count("statistics_sellog.zip");
    })) << inbox.mails.size() << " mails: " << [&] {
        std::string names;
        for (const std::string& n : filesReceived(inbox))
            names += n + " ";
        return names;
    }();
    // The version the gateway keeps now is the running firmware's.
    firmup_ver_control_t fw {};
    ASSERT_EQ(zqlib_read_firmup_info_file(&fw), 0);
    {
        int32_t mode = 5;
        char stored[240] = {};
        void* rec[3] = {&mode, stored, nullptr};
        ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x30017, rec), 0);
        EXPECT_EQ(std::string(stored), std::string(fw.bmcfw_version, strnlen(fw.bmcfw_version, 16)));
    }

    // Configuration changes: sent only when the digest changed.
    struct Change {
        const char* what;
        const char* appended; // to the inventory
        bool sent;
    } changes[] = {
        {"unchanged", "", false},
        {"a PCIe card", "/CMU#0/PCIECARD#1 Status:Present; PN:P1; SN:PCISN1;\n", false},
        {"a disk", "/CMU#0/SSD#0 Status:Present; SN:SSDSN0;\n", false},
        {"a cable", "/CMU#0/AOC#1 Status:Present; SN:AOC1;\n", false},
        {"a new supply", "/PSU#2 Status:Present; PN:PSU2; SN:PSUSN0000002;\n", true},
        {"another supply", "/PSU#3 Status:Present; PN:PSU2; SN:PSUSN0000003;\n", true},
    };
    for (const Change& c : changes) {
        root_.writeFile("/tmp/frueinfo.txt", root_.readFile("/tmp/frueinfo.txt") + c.appended);
        const size_t sent = sentCount(0x0A02, 0x02), same = sentCount(0x0A02, 0x09);
        const size_t items = itemsSent().size();
        // The service state "in service" queues a configuration change.
        ASSERT_TRUE(post(1, 32));
        ASSERT_TRUE(eventually([&] { return sentCount(0x0A02, 0x02) + sentCount(0x0A02, 0x09) > sent + same; }))
            << c.what << zumraTrace();
        EXPECT_EQ(sentCount(0x0A02, 0x02), sent + (c.sent ? 1 : 0)) << c.what;
        EXPECT_EQ(itemsSent().size(), items + (c.sent ? 2 : 0)) << c.what << " " << joined(itemsSent());
    }
    EXPECT_EQ(p->stop(SIGTERM), 0);

    // A second process on the same firmware: its start notice finds the
    // version the gateway keeps and sends no agent information again.
    p = std::make_unique<ZumraProcess>();
    const pid_t second = p->pid();
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); })) << zumraTrace();
    const size_t items = itemsSent().size();
    ASSERT_TRUE(post(1, 10));
    ASSERT_TRUE(eventually([&] { return !zumraRecords(0x0903, 0x02, second).empty(); })) << zumraTrace();
    EXPECT_EQ(zumraRecords(0x0101, 0x01, second).size(), 1u) << "the agent information was looked at";
    EXPECT_TRUE(zumraRecords(0x0101, 0x07, second).empty()) << zumraTrace();
    const std::vector<std::string> now = itemsSent();
    ASSERT_GE(now.size(), items);
    const std::string after = joined(std::vector<std::string>(now.begin() + static_cast<long>(items), now.end()));
    EXPECT_EQ(after.find("50015"), std::string::npos) << after;
    EXPECT_EQ(after.find("50109"), std::string::npos) << after;
    EXPECT_NE(after.find("50105"), std::string::npos) << "the statistics still sent: " << after;
    EXPECT_EQ(p->stop(SIGTERM), 0);
}

// The connection check through the gateway and the API daemon to the
// centre: a mail to the administrator (flag 1), one to the centre with the
// request's text (flag 2), both (flag 3); other flags are refused before
// the gateway.
TEST_F(ZumraProcessTest, ConnectionCheckReachesTheCentre)
{
    Inbox inbox;
    mailtest::ScriptedServer server([&inbox](Conn& c, int) { inbox.serve(c); }, 64);
    mailToCentre(root_, server.port());
    fs::create_directories(root_.path("/etc"));
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", root_.path("/etc/localtime"), fs::copy_options::overwrite_existing);
    // A small test file (KB): its transfer runs against the mail's waits on
    // the scaled clock.
    sp::remote::zug::test::setDefValue(root_, sp::remote::zug::test::kSchDef, "Component", "CntFileSize", "64");
    const uint32_t params[5] = {0, 1440, 3, 0, 0};
    startTree(params);
    ZumraProcess p;
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); })) << zumraTrace();
    // In service: checks are taken (the state's configuration change first).
    ASSERT_TRUE(post(1, 32));
    ASSERT_TRUE(eventually([] { return !zumraRecords(0x0A02, 0x02).empty() || !zumraRecords(0x0A02, 0x09).empty(); }))
        << zumraTrace();

    struct Row {
        int flags;
        bool sent;
    } rows[] = {{1, true}, {2, true}, {3, true}, {4, false}, {0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        const size_t done = zumraRecords(0x1102, 0x02).size(), refused = zumraRecords(0x1102, 0x03).size();
        const size_t items = itemsSent().size();
        const size_t mails = [&] {
            std::lock_guard<std::mutex> g(inbox.mu);
            return inbox.mails.size();
        }();
        char text[128] = "connection check from the test";
        ASSERT_TRUE(post(106, r.flags, text, sizeof text));
        ASSERT_TRUE(eventually([&] {
            return zumraRecords(0x1102, 0x02).size() > done || zumraRecords(0x1102, 0x03).size() > refused;
        })) << zumraTrace();
        if (r.sent) {
            ASSERT_EQ(zumraRecords(0x1102, 0x02).size(), done + 1);
            EXPECT_EQ(zumraRecords(0x1102, 0x02).back().words().at(0), 0u) << zumraTrace() << [] {
                std::string o;
                for (const auto& l : sp::remote::zug::test::gatewayLog())
                    if (l.level == 'E')
                        o += l.component + " " + l.key + " " + l.text + "\n";
                return o;
            }();
            const std::vector<std::string> now = itemsSent();
            ASSERT_GE(now.size(), items);
            EXPECT_EQ(joined(std::vector<std::string>(now.begin() + static_cast<long>(items), now.end())), "40001 ");
            std::lock_guard<std::mutex> g(inbox.mu);
            EXPECT_GT(inbox.mails.size(), mails) << "the check's mails reached the centre";
        } else {
            EXPECT_EQ(zumraRecords(0x1102, 0x03).size(), refused + 1);
            EXPECT_EQ(itemsSent().size(), items);
        }
    }
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

namespace {

// This thread in a network namespace of its own with the loopback up and
// an eth0 holding `address` (a dummy device, a veth pair where dummy
// devices are missing); the processes it starts inherit it. The thread's
// own namespace comes back with the object. Empty why() when entered.
class OwnNetwork {
public:
    explicit OwnNetwork(const std::string& address)
    {
        own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (own_ < 0) {
            why_ = std::string("no network namespace of this thread: ") + strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            why_ = std::string("a network namespace cannot be made here (unshare: ") + strerror(errno) + ")";
            ::close(own_);
            own_ = -1;
            return;
        }
        if (!ip("link set lo up"))
            why_ = "the loopback device cannot be brought up (ip)";
        else if (!ip("link add eth0 type dummy") && !ip("link add eth0 type veth peer name eth0peer"))
            why_ = "neither a dummy nor a veth device can be made (ip link add)";
        else if (!ip("addr add " + address + "/24 dev eth0") || !ip("link set eth0 up"))
            why_ = "eth0 cannot be given its address (ip)";
    }
    ~OwnNetwork()
    {
        if (own_ >= 0) {
            ::setns(own_, CLONE_NEWNET);
            ::close(own_);
        }
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;
    const std::string& why() const { return why_; }

private:
    static bool ip(const std::string& args)
    {
        std::vector<std::string> argv = {"ip"};
        std::istringstream in(args);
        for (std::string w; in >> w;)
            argv.push_back(w);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> a;
            for (std::string& w : argv)
                a.push_back(w.data());
            a.push_back(nullptr);
            execvp("ip", a.data());
            _exit(127);
        }
        int st = 0;
        return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    int own_ = -1;
    std::string why_;
};

// A definition file as an upload leaves it: key lines only.
std::string keyLines(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '[' && l[0] != '\'' && l.rfind("Chksum=", 0) != 0)
            out += l + "\n";
    return out;
}

} // namespace

// The automatic registration from the backups, in a network of its own
// with an eth0 (whose address picks the schedule row): the language and
// centre from the backups, the host name, the registration through the API
// daemon (with the hardware agent's configuration from its plug-in), the
// schedule of this address, the configuration and statistics sent; the
// sequence marks around it.
TEST_F(ZumraProcessTest, RegistrationFromTheBackupsInItsOwnNetwork)
{
    const std::string address = "192.0.2.10";
    OwnNetwork net(address);
    if (!net.why().empty())
        GTEST_SKIP() << net.why() << ": the registration test needs its own network with an eth0 and is skipped";
    Inbox inbox;
    mailtest::ScriptedServer server([&inbox](Conn& c, int) { inbox.serve(c); }, 64);
    mailToCentre(root_, server.port());
    fs::create_directories(root_.path("/etc"));
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", root_.path("/etc/localtime"), fs::copy_options::overwrite_existing);
    fs::copy_file(root_.path("/opt/QZKPrlib/etc/zuschto2.1st"), root_.path("/conf/sp/zumra/zcm/etc/zuschto2.1st"),
                  fs::copy_options::overwrite_existing);
    // The centre list command of the API daemon's children, as the build's stand-in.
    const std::string zuschto2 = "/opt/QZKPrlib/bin/zuschto2";
    std::string line = "exec";
    for (const std::string& a : sp::test::programCommand(sp::test::binaryDir() + "/base/zugpeers/zuschto2"))
        line += " '" + a + "'";
    root_.writeFile(zuschto2, "#!/bin/sh\n" + line + " \"$@\"\n");
    fs::permissions(root_.path(zuschto2), fs::perms::owner_all);
    // The backups a replaced service processor brings.
    root_.writeFile("/var/zumra/tmp/zu_bkcus.def", keyLines(root_.readFile("/opt/QZKPrlib/etc/ZUG_Customer.def")));
    root_.writeFile("/var/zumra/tmp/zu_bkenv.def", keyLines(root_.readFile("/opt/QZKPrlib/etc/zidurar.dft")));
    root_.writeFile("/var/zumra/tmp/zu_bkcnt.def", "Support Centre West\n");
    // A new registration sends the hardware agent's configuration: its file
    // named by the agent's plug-in, waited for up to a real minute (the
    // plug-in's wait runs on the scaled clock). Three mails go before the
    // answer: the answer's wait (steps of one system second) grows to a
    // real minute as well.
    const int realMinute = 60 * atoi(timeScale());
    sp::remote::zug::test::installTestPlugins(root_);
    sp::remote::zug::test::setTestPlugin(root_, "APILib_HardAP.plg", "GetHConfig", "tp_GetConfigFile", realMinute);
    root_.writeFile("/var/tmp/hconfig.txt", "CPU=2 MEM=64G\n");
    sp::remote::zug::test::setDefValue(root_, sp::remote::zug::test::kSchDef, "AckQue", "RetryCnt",
                                       std::to_string(realMinute));
    // The registration's connection check sends a test file of this size
    // (KB): a small one, its transfer runs against the mail's waits on the
    // scaled clock.
    sp::remote::zug::test::setDefValue(root_, sp::remote::zug::test::kSchDef, "Component", "CntFileSize", "64");
    const uint32_t params[5] = {0, 1440, 3, 0, 0};
    startTree(params);
    ZumraProcess p;
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); })) << zumraTrace();

    // The steps run through the registration by the API daemon (request
    // 21), then the schedule row of this eth0 address is stored in the
    // device's settings and the configuration and statistics are sent; the
    // sequence ends with 0.
    root_.writeFile("/var/zumra/tmp/zu_bksch.csv", "192.0.2.99,1,0,3,0\n" + address + ",4,30,2,5\n");
    fs::remove(root_.path("/var/log/zqlib.log"));
    const size_t before = itemsSent().size();
    ASSERT_TRUE(post(105, 0));
    ASSERT_TRUE(eventually([&] { return !zumraRecords(0x1202, 0x02).empty(); })) << zumraTrace();
    EXPECT_EQ(zumraRecords(0x1202, 0x02).back().words().at(0), 1u) << zumraTrace() << joined(itemsSent());
    EXPECT_TRUE(zumraRecords(0x1207, 0x03).empty()) << [] {
        std::string o;
        for (const auto& l : sp::remote::zug::test::gatewayLog())
            if (l.level == 'E')
                o += l.component + " " + l.key + " " + l.text + "\n";
        return o;
    }();
    EXPECT_TRUE(zumraRecords(0x1209, 0x03).empty()) << "the row of " << address << " not found";
    EXPECT_EQ(fileText(root_, "/var/log/zqlib.log"), "sequence 1 0 128 2 1\nsequence 1 1 0 1 0\n");
    // The language, the centre (by zuschto2) and the host name were set first.
    EXPECT_NE(fileText(root_, "/var/opt/zumra/peers/zuschto2.log").find("zuschto2.1st -cC02"), std::string::npos)
        << fileText(root_, "/var/opt/zumra/peers/zuschto2.log");
    // The schedule of this address (not the other row) in the device's section.
    const char* settings = "/opt/QZKPrlib/etc/zidurar.dft";
    const std::pair<const char*, const char*> schedule[] = {
        {"OpeScheHours", "4"}, {"OpeScheMinutes", "30"}, {"OpeScheInterval", "2"}, {"OpeScheDay", "5"}};
    for (const auto& [key, value] : schedule) {
        char got[64] = {};
        EXPECT_EQ(GetDefFileData(settings, kDevId, key, sizeof got, got), 0) << key;
        EXPECT_STREQ(got, value) << key;
    }
    // The gateway requests in order: the centre (0x2d), the registration
    // (21) with its own first schedule (17), this address's schedule (17),
    // then the configuration and the statistics.
    const std::vector<std::string> items = itemsSent();
    ASSERT_GE(items.size(), before);
    EXPECT_EQ(joined(std::vector<std::string>(items.begin() + static_cast<long>(before), items.end())),
              "2d 15 11 11 40015 40109 ")
        << zumraTrace();
    // The registration reached the centre with the agent's configuration.
    bool hconfig = false;
    {
        std::lock_guard<std::mutex> g(inbox.mu);
        for (const std::string& mail : inbox.mails) {
            const std::string plain = centre().open(mail);
            for (const auto& e : sp::remote::zu::reader::parse(std::vector<uint8_t>(plain.begin(), plain.end())).entries)
                hconfig = hconfig || std::string(e.data.begin(), e.data.end()).find("CPU=2 MEM=64G\n") != std::string::npos;
        }
    }
    EXPECT_TRUE(hconfig) << inbox.mails.size() << " mails";
    EXPECT_EQ(p.stop(SIGTERM), 0);
}
