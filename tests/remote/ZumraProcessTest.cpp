// ZUMRAMain as the real daemon on a test root: the ready message, the stop
// on SIGTERM and SIGHUP, the life without an identity, the gateway watch
// restarting a killed API daemon, and requests reaching the gateway.

#include "ZumraTestSupport.h"

#include <fstream>

#include "MailTestSupport.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

using namespace zumratest;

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
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); }));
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
