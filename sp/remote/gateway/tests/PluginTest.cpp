// Plug-in runs: section reading, each executor with its reader, loops that
// end with the gateway daemon, the WaitTime kill and a library that crashes
// while it loads.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "GatewayTestSupport.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;

namespace {

const char* kPlg = "/opt/zumra/zumra_def/deffile/def/Test.plg";

class PluginTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        installTestPlugins(root_);
    }
    void section(const std::string& name, const std::string& api, int loop = 1, int wait = 10,
                 const std::string& lib = "libzug_testplugin.so", int term = 0)
    {
        text_ += "[" + name + "]\nLibFile=" + std::string(kPluginDir) + lib + "\nAPI=" + api
            + "\nWaitTime=" + std::to_string(wait) + "\nLoopCnt=" + std::to_string(loop)
            + "\nLoopTerm=" + std::to_string(term) + "\nExecFlag=1\n";
        root_.writeFile(kPlg, text_);
    }
    std::string pluginLog() const
    {
        return root_.exists("/var/opt/zumra/peers/plugin.log") ? root_.readFile("/var/opt/zumra/peers/plugin.log") : "";
    }
    std::string text_;
};

} // namespace

TEST_F(PluginTest, SectionReaderCases)
{
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"[S]\n' note\nExecFlag=1\nAPI = f \nLoopTerm=2\n\nLoopCnt=3\nWaitTime=4\nLibFile=/l.so\n", 0},
        {"[S]\nLibFile=a\nAPI=f\nAPI=g\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\n", -200},   // repeated key
        {"[S]\nLibFile=a\nAPI=f\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\nExecFlag=1\nMore=1\n", 0},
        {"[S]\nLibFile=a\nAPI=f\nWaitTime=1\n", -204},                                    // ends early
        {"[S]\nLibFile=a\nBogus=1\nAPI=f\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\n", -200},
        {"[T]\nLibFile=a\n", -205},
        {"[S]\nLibFile=" "/x" "\nAPI=" "\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\nExecFlag=0\n", 0},
    };
    for (const Case& c : cases) {
        root_.writeFile(kPlg, c.text);
        PlaginInfo info;
        EXPECT_EQ(get_PlaginInfo(kPlg, "[S]", &info), c.rc) << c.text;
        if (&c == &cases[0]) {
            EXPECT_STREQ(info.LibFile, "/l.so");
            EXPECT_STREQ(info.API, "f");
            EXPECT_EQ(info.WaitTime, 4);
            EXPECT_EQ(info.LoopCnt, 3);
            EXPECT_EQ(info.LoopTerm, 2);
            EXPECT_EQ(info.ExecFlag, 1);
        }
    }
    PlaginInfo info;
    EXPECT_EQ(get_PlaginInfo("/opt/none.plg", "[S]", &info), -201);
    // Optional and required operations that are not configured.
    root_.writeFile(kPlg, "[GetHInfo]\nLibFile=\nAPI=\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\nExecFlag=0\n"
                          "[GetHConfig]\nLibFile=\nAPI=\nWaitTime=1\nLoopCnt=1\nLoopTerm=0\nExecFlag=1\n");
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetHInfo]", nullptr), 0);
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetHConfig]", nullptr), -200);
    EXPECT_EQ(Check_pgin_category(kPlg, "[GetHInfo]"), -203);
    EXPECT_EQ(Check_pgin_category(kPlg, "[Nothing]"), -200);
}

TEST_F(PluginTest, ExecutorsAndReaders)
{
    section("GetHInfo", "tp_GetInfo");
    section("GetSInfo", "tp_GetInfoFull");
    section("GetHConfig", "tp_GetConfig");
    section("GetID", "tp_GetIDList");
    section("GetDualInfo", "tp_GetDualInfo");
    section("GetAgentLV", "tp_GetAgentLV");
    section("GetHReport", "tp_GetHReport");
    section("CnvNetIF", "tp_CnvNetIF");
    section("GetCustFileName", "tp_GetCustFileName");
    section("SendOrder_NOTIFY", "tp_Order");
    section("SendGuiSession", "tp_SendGuiSession");
    section("SendGuiSessionExt", "tp_SendGuiSessionExt");
    section("SendOffSession", "tp_Session");
    section("GetDestination", "tp_Fail");

    char a[128], b[128];
    void* info[3] = {nullptr, a, b};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetHInfo]", info), 0);
    EXPECT_STREQ(a, "INFO-A");
    EXPECT_STREQ(b, "INFO-B");
    // Full 128-byte buffers come back within 128 bytes.
    char guardA[129], guardB[129];
    memset(guardA, 'G', sizeof guardA);
    memset(guardB, 'G', sizeof guardB);
    void* full[3] = {nullptr, guardA, guardB};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetSInfo]", full), 0);
    EXPECT_EQ(strlen(guardA), 127u);
    EXPECT_EQ(guardA[128], 'G');
    EXPECT_EQ(guardB[128], 'G');

    char conf[128];
    void* config[2] = {nullptr, conf};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetHConfig]", config), 0);
    EXPECT_STREQ(conf, "CONFIG-1");

    char* ids = nullptr;
    void* idRec[1] = {&ids};
    ASSERT_EQ(ZUG_ExecPlagin(kPlg, "[GetID]", idRec), 2);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(std::string(ids, 80), std::string(kDevId) + "ABSERIES000002FACT00000002IASERIAL000002");
    free(ids);

    int32_t kind = 60, dual[2] = {5, 5};
    void* dualRec[2] = {&kind, dual};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetDualInfo]", dualRec), 0);
    EXPECT_EQ(dual[0], 0);
    EXPECT_EQ(dual[1], 9);

    char lv[240];
    void* lvRec[1] = {lv};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetAgentLV]", lvRec), 0);
    EXPECT_STREQ(lv, "AGENT-LV 1.0");

    char* report = nullptr;
    void* rep[3] = {nullptr, nullptr, &report};
    ASSERT_EQ(ZUG_ExecPlagin(kPlg, "[GetHReport]", rep), 2);
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(report, "r1");
    EXPECT_STREQ(report + 3, "report2");
    free(report);

    int32_t ifno = 1;
    char ifname[24];
    void* net[3] = {&ifno, nullptr, ifname};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[CnvNetIF]", net), 0);
    EXPECT_STREQ(ifname, "eth0");

    char cust[192];
    void* custRec[1] = {cust};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetCustFileName]", custRec), 0);
    EXPECT_STREQ(cust, "ZUG_Customer.def");

    int32_t order = 20;
    void* orderRec[3] = {const_cast<char*>(kDevId), &order, const_cast<char*>("note")};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[SendOrder_NOTIFY]", orderRec), 0);
    EXPECT_NE(pluginLog().find(std::string("order ") + kDevId + " 20 note"), std::string::npos);

    int32_t v = 4;
    void* session[5] = {nullptr, &v, nullptr, nullptr, nullptr};
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[SendGuiSession]", session), 4);
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[SendGuiSessionExt]", session), 4);
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[SendOffSession]", session), 4);
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetDestination]", session), -7);
    EXPECT_FALSE(logWith("ZUG_1208").empty());
    EXPECT_FALSE(logWith("ZUG_1209").empty());
    EXPECT_FALSE(logWith("ZUG_1212").empty());
}

TEST_F(PluginTest, ResultFileReader)
{
    const std::string f = "/var/tmp/result";
    struct Case {
        const char* text;
        int rc;
    } cases[] = {{"12\n", 12}, {"-3\nx\n", -3}, {"12ab\n", -200}, {"2147483647\n", -200}, {"", -200}};
    for (const Case& c : cases) {
        root_.writeFile(f, c.text);
        EXPECT_EQ(get_ackData(f.c_str(), "[Back_FW]", nullptr), c.rc) << c.text;
    }
}

TEST_F(PluginTest, HangIsKilledAfterWaitTime)
{
    section("Back_FW", "tp_Hang", 1, 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[Back_FW]", nullptr), -216);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(PluginTest, CrashingConstructorLeavesTheCallerRunning)
{
    section("Back_INFO", "tp_Never", 1, 10, "libzug_crashplugin.so");
    section("Front_INFO", "tp_Missing");
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[Back_INFO]", nullptr), -200);
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[Front_INFO]", nullptr), -200);
    bool dlerrorLogged = false;
    for (const LogLine& l : gatewayLog())
        dlerrorLogged = dlerrorLogged || l.key.find("tp_Missing") != std::string::npos;
    EXPECT_TRUE(dlerrorLogged);
}

TEST_F(PluginTest, LoopsEndWhenTheGatewayDaemonStops)
{
    section("GetHInfo", "tp_GetInfo", 2);
    EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[GetHInfo]", nullptr), -200);    // kind 1 runs once only

    section("Schedule_PlugIn", "tp_Common", 0, 10, "libzug_testplugin.so", 1);
    {
        Daemon gw(peerProgram("ZUG_Daemon"), "ZUG_Daemon");
        ASSERT_GT(GetProcID("ZUG_Daemon", nullptr), 0);
        EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[Schedule_PlugIn]", nullptr), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto calls = [this] {
            const std::string log = pluginLog();
            return std::count(log.begin(), log.end(), '\n');
        };
        while (calls() < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(calls(), 3);
    }
    // With the daemon gone the loop ends by itself.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logWith("ZUG_1213").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(logWith("ZUG_1213").size(), 1u);
}

TEST_F(PluginTest, LoopThatCannotLoadItsPluginFails)
{
    // The caller hears the child's load result before the loop would start.
    struct Case {
        const char* lib;
        const char* api;
    } cases[] = {
        {"libzug_testplugin.so", "tp_Missing"},
        {"libzug_absent.so", "tp_Common"},
        {"libzug_crashplugin.so", "tp_Never"},
    };
    Daemon gw(peerProgram("ZUG_Daemon"), "ZUG_Daemon");
    for (const Case& c : cases) {
        text_.clear();
        section("Schedule_PlugIn", c.api, 0, 10, c.lib, 1);
        EXPECT_EQ(ZUG_ExecPlagin(kPlg, "[Schedule_PlugIn]", nullptr), -200) << c.lib << " " << c.api;
    }
    EXPECT_EQ(pluginLog(), "");
    EXPECT_TRUE(logWith("ZUG_1210").empty());
}

TEST_F(PluginTest, ChecksummedWriteRenewsTheChecksumAndNotifies)
{
    // The hardware agent's change notice goes to the test plug-in.
    const std::string hard = std::string(kDefDir) + "APILib_HardAP.plg";
    std::string text = root_.readFile(hard);
    const size_t at = text.find("[ZUMRAOrder]");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find("ExecFlag", at) - at,
                 "[ZUMRAOrder]\nLibFile=" + std::string(kPluginDir) + "libzug_testplugin.so\nAPI=tp_Order\n"
                 "WaitTime=10\nLoopCnt=1\nLoopTerm=0\n");
    root_.writeFile(hard, text);
    const char* cnt = "/opt/QZKPrlib/etc/ZUG_Cnt.def";
    ASSERT_EQ(ZU_WriteChecksum(cnt, 256, 0), 0);
    ASSERT_EQ(SetDefFileData_Multi(cnt, "DevEnv", "CntStatus", "PTOP"), 0);
    const std::string after = root_.readFile(cnt);
    EXPECT_NE(after.find("CntStatus=PTOP\n"), std::string::npos);
    uint32_t stored = 0;
    ASSERT_EQ(ZU_GetChecksumFromTextFile(cnt, &stored), 0);
    uint32_t sum = 0;
    for (unsigned char c : after.substr(0, after.rfind("Chksum=")))
        sum = (sum + c) & 0xFFFFFF;
    EXPECT_EQ(stored, sum);
    EXPECT_EQ(after.find("Chksum="), after.rfind("Chksum="));
    EXPECT_EQ(Check_ChecksumFromDefFile(cnt, 256, 0), 11);
    EXPECT_NE(pluginLog().find(std::string("order - 50 ") + cnt), std::string::npos);
}
