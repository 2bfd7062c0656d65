// The gateway API through the queues to the API daemon's canned stand-in, with the
// outside daemons running, on a fresh root.

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "GatewayTestSupport.h"
#include "../common/Wait.h"
#include "platform/Clock.h"

using namespace sp::remote::zug::test;
using sp::test::e2e::eventually;
using Clock = std::chrono::steady_clock;

namespace {

class ZugQueueE2E : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        setDeviceState(root_, 32);
    }
    // Starts the peers and the stand-in with the given child settings.
    void start(int chldMax = 8, int timeOut = 60)
    {
        setDefValue(root_, kSchDef, "ChldProc", "ChldMax", std::to_string(chldMax));
        setDefValue(root_, kSchDef, "ChldProc", "TimeOut", std::to_string(timeOut));
        status_ = std::make_unique<Daemon>(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
        daemon_ = std::make_unique<Daemon>(standinProgram(), "ZUG_APIDaemon");
        ASSERT_TRUE(waitDaemonReady());
    }
    void TearDown() override
    {
        daemon_.reset();
        status_.reset();
    }
    std::unique_ptr<Daemon> status_, daemon_;
};


} // namespace

TEST_F(ZugQueueE2E, SchedulerAndCommunicationEventsPassEveryStep)
{
    start();
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 39, nullptr), 0);

    uint32_t state = 0, detail = 0;
    void* status[2] = {&state, &detail};
    EXPECT_EQ(call_APICommunicate(kDevId, 16, status), 0);
    EXPECT_EQ(state, 32u);

    CommEvent ev(0x201, "disk 3 failed");
    EXPECT_EQ(call_APICommunicate(kDevId, 0x40201, ev.rec), 0);
    EXPECT_STREQ(ev.evt, "ACK disk 3 failed");

    CommEvent failing(0x201, "ZUG_TEST_FAIL:-20");
    EXPECT_EQ(call_APICommunicate(kDevId, 0x40201, failing.rec), -20);
    EXPECT_STREQ(failing.err, "error text of ZUG_TEST_FAIL:-20");
    EXPECT_STREQ(failing.extText, "agent refused the event");
    EXPECT_EQ(failing.pair[0], 1);
    EXPECT_EQ(failing.pair[1], -5);

    // The entry's own log keys, with the request in hex.
    for (const char* key : {"ZUG_1207", "ZUG_1204", "ZUG_1203", "ZUG_1809", "ZUG_1815"})
        EXPECT_FALSE(logWith(key).empty()) << key;
    bool done = false;
    for (const LogLine& l : logWith("ZUG_1203"))
        done = done || l.text == "40201,0";     // request, result
    EXPECT_TRUE(done);

    // A device identifier the daemon refuses: 39 characters.
    EXPECT_EQ(ZUG_APICommunicate("ABSERIES000001FACT00000001IASERIAL00000", 39, nullptr), -205);
    MsgCmnInfo cmn {};
    ASSERT_EQ(get_DataFromDefFile(0, &cmn, nullptr), 0);
    MsgParam p {};
    ASSERT_EQ(set_MsgParam(&p, &cmn, getpid()), 0);
    p.Pid = getpid();
    const char block[8] = {39, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(snd_ReqFormat(0x40201, &cmn, &p, 8, block, "ABSERIES000001FACT00000001IASERIAL00000"), -222);
}

TEST_F(ZugQueueE2E, EventWithoutAcknowledgementIsLoggedByTheChild)
{
    setDefValue(root_, kSchDef, "EventCode", "ZUEF_CONNECT", "1");
    start();
    char agent[] = "agent";
    void* connect[3] = {agent, nullptr, nullptr};
    CommEvent ev(0x001, "");
    ev.rec[3] = connect;
    EXPECT_EQ(call_APICommunicate(kDevId, 0x40001, ev.rec), 0);
    // The start and success keys go to the event log of the device.
    const std::string evtLog = "/var/opt/zumra/log/ZUG_Evt.log";
    auto has = [&](const char* text) {
        return root_.exists(evtLog) && root_.readFile(evtLog).find(text) != std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return has("\tZUG_1831("); }));
    EXPECT_TRUE(has("\tZUG_1829("));
    EXPECT_TRUE(has(kDevId));
}

TEST_F(ZugQueueE2E, BusyAtChldMaxAndRetried)
{
    setDefValue(root_, "/opt/zumra/zumra_def/deffile/def/ZUG_Retry.def", "APICom", "RetryCnt", "10");
    start(1);
    // One request per process at a time: the slow one comes from another.
    Requester slow([] {
        CommEvent ev(0x201, "ZUG_TEST_SLOW:1500");
        return ZUG_APICommunicate(kDevId, 0x40201, ev.rec);
    });
    ASSERT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 1; }));
    CommEvent second(0x201, "second");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, second.rec), -400);
    EXPECT_TRUE(eventually([] { return !logWith("ZUG_1812").empty(); }));
    // The retrying wrapper waits RetryTerm between BUSY answers and gets through.
    EXPECT_EQ(call_APICommunicate(kDevId, 0x40201, second.rec), 0);
    EXPECT_STREQ(second.evt, "ACK second");
    EXPECT_EQ(slow.result(), 0);
}

TEST_F(ZugQueueE2E, CrashingChildGives99AndAHungChildIsKilledAfterTimeOut)
{
    start(8, 2);
    CommEvent crash(0x201, "ZUG_TEST_CRASH");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, crash.rec), 99);
    EXPECT_FALSE(logWith("ZUG_1879").empty());

    Requester hung([] {
        CommEvent ev(0x201, "ZUG_TEST_HANG");
        return ZUG_APICommunicate(kDevId, 0x40201, ev.rec);
    });
    ASSERT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 1; }));
    // Past TimeOut the next header makes the daemon kill it.
    EXPECT_TRUE(eventually([] { return ZUG_APICommunicate(kDevId, 39, nullptr) == 0; }));
    // Its requester stops waiting: at its own time-out, or when the daemon
    // re-makes the acknowledgement queue with no child left.
    const int r = hung.result();
    EXPECT_TRUE(r == -216 || r == -200) << r;
}

TEST_F(ZugQueueE2E, RemovedQueueIsMadeAgain)
{
    start();
    const int q = msgget(get_ftokID(ZUG_KEYFILE, 1), 0);
    ASSERT_GE(q, 0);
    ASSERT_EQ(msgctl(q, IPC_RMID, nullptr), 0);
    // The daemon makes the queue again: at once when its receive was waiting
    // on it (EIDRM, logged as ZUG_1808), or at its next receive when the
    // removal came between two (after the answer to the ready check, say).
    // Nothing else makes it before the request below.
    EXPECT_TRUE(eventually([] { return msgget(get_ftokID(ZUG_KEYFILE, 1), 0) >= 0; }));
    EXPECT_TRUE(waitDaemonReady());
    CommEvent ev(0x201, "after");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, ev.rec), 0);
    // Both queues are owner-only.
    struct msqid_ds ds {};
    ASSERT_EQ(msgctl(msgget(get_ftokID(ZUG_KEYFILE, 1), 0), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
    ASSERT_EQ(msgctl(msgget(get_ftokID(ZUG_KEYFILE, 2), 0), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
}

TEST_F(ZugQueueE2E, ConcurrentRequestersGetTheirOwnResults)
{
    start();
    constexpr int kRequesters = 4;
    std::vector<pid_t> kids;
    for (int i = 0; i < kRequesters; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int ok = 0;
            for (int n = 0; n < 3; ++n) {
                const std::string text = "req-" + std::to_string(i) + "-" + std::to_string(n) + " ZUG_TEST_SLOW:50";
                CommEvent ev(0x201, text);
                if (call_APICommunicate(kDevId, 0x40201, ev.rec) == 0 && std::string(ev.evt) == "ACK " + text)
                    ++ok;
            }
            _exit(ok == 3 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(ZugQueueE2E, ForgedRequesterPidGetsNG)
{
    start();
    MsgCmnInfo cmn {};
    ASSERT_EQ(get_DataFromDefFile(0, &cmn, nullptr), 0);
    MsgParam p {};
    ASSERT_EQ(set_MsgParam(&p, &cmn, getpid()), 0);
    // Claims to be the status daemon: its results would go to that pid's types.
    p.Pid = status_->pid();
    CommEvent ev(0x201, "forged");
    ZugSizeFunc const* sizes;
    ZugSetFunc const* values;
    int count;
    ASSERT_EQ(set_CommEvtFunc(0x40201, ev.rec, &count, &sizes, &values), 0);
    const uint32_t id = 0x40201;
    std::vector<char> block(8 + static_cast<size_t>(get_DataSize(sizes, ev.rec, count, id)), '\0');
    memcpy(block.data(), &id, 4);
    set_Data(values, ev.rec, count, block.data() + 8, id);
    EXPECT_EQ(snd_ReqFormat(id, &cmn, &p, static_cast<int>(block.size()), block.data(), kDevId), -222);
    EXPECT_TRUE(eventually([] {
        for (const LogLine& l : gatewayLog())
            if (l.key.find("refused") != std::string::npos)
                return true;
        return false;
    }));
    // The daemon goes on serving.
    EXPECT_TRUE(waitDaemonReady());
}

TEST_F(ZugQueueE2E, PeersOfTheStatusAndScheduleQueues)
{
    start();
    Daemon scheduler(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    Daemon infra(peerProgram("ZUG_CheckInfra"), "ZUG_CheckInfra");
    setDeviceState(root_, 0x10000);
    uint32_t state = 0;
    EXPECT_EQ(ZUG_GetStatus(kDevId, &state), 0);
    EXPECT_EQ(state, 0x10000u);
    EXPECT_EQ(ZUG_GetStatus(nullptr, &state), 0);
    EXPECT_EQ(state, 1u);
    // One partition in maintenance, the others in service.
    root_.writeFile("/var/opt/zumra/peers/devstatus.state", "32 32 32 32 65536\n");
    int32_t part = 3;
    EXPECT_EQ(ZUG_GetStatusPart(kDevId, &part, &state), 0);
    EXPECT_EQ(state, 0x10000u);
    part = 4;
    EXPECT_EQ(ZUG_GetStatusPart(kDevId, &part, &state), 0);
    EXPECT_EQ(state, 32u);
    part = 16;
    EXPECT_EQ(ZUG_GetStatusPart(kDevId, &part, &state), -1);
    setDeviceState(root_, 0x10000);
    EXPECT_EQ(ZUG_SetSchedule(kDevId, "ChgSchedule"), 0);
    EXPECT_EQ(SendMsgToCheckInfra("Init"), 0);
    EXPECT_TRUE(eventually([this] {
        return root_.exists("/var/opt/zumra/peers/ZUG_CheckInfra.log")
            && root_.readFile("/var/opt/zumra/peers/ZUG_CheckInfra.log") == "Init\n";
    }));
    EXPECT_NE(root_.readFile("/var/opt/zumra/peers/ZUG_Scheduler.log").find(std::string("ChgSchedule:") + kDevId),
              std::string::npos);
}

TEST_F(ZugQueueE2E, EnvironmentRestoreStoresTheConnectionOfTheSettingsItRead)
{
    start();
    EXPECT_EQ(ZUG_SetRequestHandler(0x2000f, nullptr), -205);   // has its own handler
    const std::string backup = "/var/tmp/zu_bkenv.def";
    const char* dft = "/opt/QZKPrlib/etc/zidurar.dft";
    // The restore imports the backup's settings (the import corrects them)
    // and stores the connection kind of the settings it then reads: kind by
    // NetType and NetProtocol.
    auto value = [&](const std::string& key) {
        const std::string text = root_.readFile(dft);
        const size_t at = text.find("\n" + key + "=");
        return at == std::string::npos ? -1 : atoi(text.c_str() + at + key.size() + 2);
    };
    const int kindOf[3][2] = {{0, 1}, {2, 4}, {3, 5}};
    struct Case {
        const char *type, *protocol;
    } cases[] = {{"0", "0"}, {"0", "1"}, {"1", "0"}, {"2", "0"}, {"1", "1"}, {"2", "1"}, {"7", "1"}};
    for (const Case& c : cases) {
        root_.writeFile(backup, std::string("OpeModel=3\nNetType=") + c.type + "\nNetProtocol=" + c.protocol + "\n");
        ASSERT_EQ(EnvRestore(kDevId, 1, backup.c_str()), 0) << c.type << c.protocol;
        EXPECT_EQ(value("OpeModel"), 1);
        const int type = value("NetType"), protocol = value("NetProtocol");
        ASSERT_TRUE(type >= 0 && type <= 2 && (protocol == 0 || protocol == 1)) << type << " " << protocol;
        EXPECT_EQ(ZUG_GetConnect(kDevId), kindOf[type][protocol]) << c.type << c.protocol;
    }
}

TEST_F(ZugQueueE2E, DaemonStatusCountsTheFiveGatewayProcesses)
{
    // None of them runs (the stand-in and the peers of other tests are gone).
    EXPECT_EQ(ZUG_APICommunicate(nullptr, 0x20021, nullptr), -200);
    start();
    EXPECT_EQ(ZUG_APICommunicate(nullptr, 0x20021, nullptr), 2);
    auto scheduler = std::make_unique<Daemon>(peerProgram("ZUG_Scheduler"), "ZUG_Scheduler");
    auto infra = std::make_unique<Daemon>(peerProgram("ZUG_CheckInfra"), "ZUG_CheckInfra");
    auto gateway = std::make_unique<Daemon>(peerProgram("ZUG_Daemon"), "ZUG_Daemon");
    EXPECT_TRUE(eventually([] { return ZUG_APICommunicate(nullptr, 0x20021, nullptr) == 1; }));
    infra.reset();
    EXPECT_TRUE(eventually([] { return ZUG_APICommunicate(nullptr, 0x20021, nullptr) == 2; }));
}
