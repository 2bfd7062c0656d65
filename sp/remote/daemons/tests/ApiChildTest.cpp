// The API daemon's pieces in the test process: request unpacking, the
// state mapping of request 20, progress steps, attachment copies, the
// event-log check of a dead child and the dispatch of unknown requests.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "GatewayTestSupport.h"
#include "remote/daemons/ApiDaemon.h"

using namespace sp::remote::apid;
using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

namespace {

class ApiChild : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
};

// A request block as the gateway makes it.
std::vector<char> block(uint32_t id, ZugSizeFunc const* sizes, ZugSetFunc const* values, void* const* fields, int n)
{
    std::vector<char> b(8 + static_cast<size_t>(get_DataSize(sizes, fields, n, id)), '\0');
    memcpy(b.data(), &id, 4);
    set_Data(values, fields, n, b.data() + 8, id);
    return b;
}

} // namespace

TEST_F(ApiChild, SetStateUnpacksTheUnitNameOnlyForUnitStates)
{
    ZugSizeFunc s[5] = {get_int_Size, get_int_Size, get_zu_extinfo2_Size, nullptr, get_str_Size};
    ZugSetFunc v[5] = {set_int_Value, set_int_Value, set_zu_extinfo2_Value, nullptr, set_str_Value};
    struct Case {
        int32_t state;
        bool named;
    } cases[] = {{0x80, true}, {0x100, true}, {0x10000, false}, {0x40, false}};
    for (const Case& c : cases) {
        int32_t part = 3, state = c.state;
        char unit[] = "CPU#2";
        void* f[5] = {&part, &state, nullptr, nullptr, unit};
        const std::vector<char> b = block(20, s, v, f, 5);
        ReqParams p;
        ASSERT_EQ(get_ReqParam(20, b.data(), static_cast<int>(b.size()), p), 0) << c.state;
        ASSERT_NE(p.f[1], nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(p.f[0]), 3);
        EXPECT_EQ(p.f[4] != nullptr, c.named) << c.state;
        if (c.named) {
            EXPECT_STREQ(static_cast<char*>(p.f[4]), "CPU#2");
        }
    }
}

TEST_F(ApiChild, DamagedOrUnknownRequestsAreRefused)
{
    int32_t part = 3, state = 0x80;
    ZugSizeFunc s[2] = {get_int_Size, get_int_Size};
    ZugSetFunc v[2] = {set_int_Value, set_int_Value};
    void* f[2] = {&part, &state};
    std::vector<char> b = block(20, s, v, f, 2);
    ReqParams p;
    // Cut inside the second slot.
    EXPECT_EQ(get_ReqParam(20, b.data(), static_cast<int>(b.size()) - 6, p), -205);
    EXPECT_EQ(get_ReqParam(20, b.data(), 4, p), -205);
    EXPECT_EQ(get_ReqParam(22, b.data(), static_cast<int>(b.size()), p), -200);
    // A request without a handler gives -200 and no answer.
    std::vector<char> answer;
    ChldWork work {};
    EXPECT_EQ(exec_ChldEvent(22, b.data(), static_cast<int>(b.size()), answer, work), -200);
    EXPECT_TRUE(answer.empty());
}

TEST_F(ApiChild, StateMappingAndNoticeTexts)
{
    const uint32_t mnt = 0x10000, stop = 0x20000;
    const std::string longUnit(200, 'u');
    struct Case {
        int32_t partition;
        bool hasPartition;
        uint32_t requested;
        const char* unit;
        uint32_t state, dataId;
        std::string text;
    } cases[] = {
        {-2, true, mnt, nullptr, mnt, 2, "MNTUNIT=System Common"},
        {-1, true, mnt, nullptr, mnt, 2, "MNTUNIT=System"},
        {3, true, mnt, nullptr, mnt, 2, "MNTUNIT=PartitionID#3"},
        {3, true, ~mnt, nullptr, ~mnt, 3, "MNTUNIT=PartitionID#3"},
        {0, true, 0x80, "CPU#1", mnt, 2, "MNTUNIT=CPU#1"},
        {0, true, 0x100, "CPU#1", ~mnt, 3, "MNTUNIT=CPU#1"},
        {0, true, 0x80, longUnit.c_str(), mnt, 2, "MNTUNIT=" + std::string(128, 'u')},
        {0, false, mnt, nullptr, mnt, 2, ""},
        {-1, true, stop, nullptr, stop, 4, ""},
        {-1, true, ~stop, nullptr, ~stop, 5, ""},
        {-1, true, 0x40, nullptr, 0x40, 0, ""},
    };
    for (const Case& c : cases) {
        const StateNotice n = map_SetState(c.partition, c.hasPartition, c.requested, c.unit);
        EXPECT_EQ(n.state, c.state) << std::hex << c.requested;
        EXPECT_EQ(n.dataId, c.dataId) << std::hex << c.requested;
        EXPECT_EQ(n.text, c.text) << std::hex << c.requested;
    }
}

TEST_F(ApiChild, ProgressSteps)
{
    struct Case {
        uint32_t id;
        const char* text;
        int steps;
    } cases[] = {{0x4010b, "ZUS0011I TOTAL=\"12\"", 12}, {0x5010b, "x TOTAL=\"7\" y", 7}, {0x4010b, "no total", 1},
                 {0x40001, "", 3}, {0x40201, "TOTAL=\"12\"", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(commProgressSteps(c.id, c.text), c.steps) << c.text;
}

TEST_F(ApiChild, AttachmentCopiesKeepModeAndTimesAndSkipTheFirstEntryOf0209)
{
    root_.writeFile("/var/tmp/a.txt", "A");
    root_.writeFile("/var/tmp/b.txt", "BB");
    ::chmod(root_.path("/var/tmp/b.txt").c_str(), 0640);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, root_.path("/var/tmp/b.txt").c_str(), old, 0);
    fs::create_directories(root_.path("/var/tmp/copy1"));
    fs::create_directories(root_.path("/var/tmp/copy2"));
    char a[] = "/var/tmp/a.txt", b[] = "/var/tmp/b.txt", text[] = "not a file";
    void* list[2] = {a, b};
    EXPECT_TRUE(copyAttachments(0x0101, list, 2, "/var/tmp/copy1"));
    EXPECT_EQ(root_.readFile("/var/tmp/copy1/a.txt"), "A");
    struct stat st {};
    ASSERT_EQ(::stat(root_.path("/var/tmp/copy1/b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    void* withText[2] = {text, b};
    EXPECT_TRUE(copyAttachments(0x0209, withText, 1, "/var/tmp/copy2"));
    EXPECT_TRUE(root_.exists("/var/tmp/copy2/b.txt"));
    // A missing file stops the copy.
    char missing[] = "/var/tmp/none.txt";
    void* bad[2] = {a, missing};
    EXPECT_FALSE(copyAttachments(0x0101, bad, 2, "/var/tmp/copy2"));
}

TEST_F(ApiChild, EventLogCheckOfADeadChildPerExitCode)
{
    const std::string cmd = "/opt/zumra/scheduler/command/evtlog_pidsrch";
    std::string line = "exec";
    for (const std::string& a : sp::test::programCommand(sp::test::binaryDir() + "/base/zugpeers/evtlog_pidsrch"))
        line += " '" + a + "'";
    fs::create_directories(root_.path("/opt/zumra/scheduler/command"));
    root_.writeFile(cmd, "#!/bin/sh\n" + line + " \"$@\"\n");
    fs::permissions(root_.path(cmd), fs::perms::owner_all);
    const std::string evt = "/var/opt/zumra/log/ZUG_Evt.log";
    struct Case {
        int exitCode, result;
        bool left, killed;
    } cases[] = {{0, 0, true, true}, {1, 0, false, true}, {2, 0, false, false}, {99, -200, false, false},
                 {5, -200, false, false}};
    for (const Case& c : cases) {
        ::unlink(root_.path(evt).c_str());
        ::unlink(root_.path("/var/opt/zumra/peers/evtlog_pidsrch.log").c_str());
        root_.writeFile("/var/opt/zumra/peers/evtlog_pidsrch.rc", std::to_string(c.exitCode) + "\n");
        EXPECT_EQ(Chk_EventLog(4321, 0x40201, kDevId), c.result) << c.exitCode;
        const std::string log = root_.exists(evt) ? root_.readFile(evt) : "";
        EXPECT_EQ(log.find("\tZUG_1878(") != std::string::npos, c.left) << c.exitCode << log;
        EXPECT_EQ(log.find("\tZUG_1879(") != std::string::npos, c.killed) << c.exitCode << log;
        // Two arguments: YYYYMMDD:HHMM of a minute ago and the process id.
        const std::string args = root_.readFile("/var/opt/zumra/peers/evtlog_pidsrch.log");
        ASSERT_EQ(args.size(), 19u) << args;
        EXPECT_EQ(args[8], ':');
        EXPECT_EQ(args.substr(13), " 4321\n");
    }
}

TEST_F(ApiChild, TimeZoneOnlyForTheConnectionNoticeAndAgentInformation)
{
    fs::create_directories(root_.path("/etc"));
    fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", root_.path("/etc/localtime"),
                  fs::copy_options::overwrite_existing);
    snprintf(apidState().devid, sizeof apidState().devid, "%s", kDevId);
    struct Case {
        uint32_t dataId;
        bool zoned;
    } cases[] = {{0x0001, true}, {0x0109, true}, {0x0201, false}, {0x0101, false}};
    for (const Case& c : cases) {
        ZU_Timezone.std_gmt_off = nullptr;
        uint32_t dataId = c.dataId;
        void* f[16] = {&dataId};
        char err[1024] = "";
        ASSERT_EQ(set_CommEnv(f, err, sizeof err, kDevId), 0) << err;
        if (c.zoned) {
            ASSERT_NE(ZU_Timezone.std_gmt_off, nullptr) << std::hex << c.dataId;
            EXPECT_STREQ(ZU_Timezone.std_gmt_off, "+0900") << std::hex << c.dataId;
        } else {
            EXPECT_EQ(ZU_Timezone.std_gmt_off, nullptr) << std::hex << c.dataId;
        }
        ZU_Terminate();
    }
}
