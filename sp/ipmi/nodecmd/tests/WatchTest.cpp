// The node watches on the node interface layer's timers.
#include "OemFixture.h"

#include "dataload/BiouHardInfo.h"
#include "ipmistack/Internal.h"
#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogFile.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/Clock.h"
#include "spif/Spif.h"
#include "sptrace/sptrace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace oem_test {
namespace {

using sp::sysobj::Component;

class Watch : public OemFixture {
protected:
    void SetUp() override
    {
        // Watches of minutes pass in milliseconds.
        setenv("SP_TIME_SCALE", "1000", 1);
        sp::platform::clock::reloadScale();
        OemFixture::SetUp();
    }
    void TearDown() override
    {
        OemFixture::TearDown();
        unsetenv("SP_TIME_SCALE");
        sp::platform::clock::reloadScale();
    }
    // The instance's power state as the chassis calls leave it, read under
    // the instance's mutex they write it under (a watch's expiry powers the
    // node off from the timer's thread).
    static uint8_t powerState(int inst)
    {
        ipmistack::SharedLock lock(&g_BMCInfo[inst].SensorSharedMemMutex);
        return g_BMCInfo[inst].PowerState;
    }
    // Waits (real time, bounded) until the node's watch status has `bits`.
    bool waitStatus(int node, uint32_t bits)
    {
        for (int i = 0; i < 2000; ++i) {
            if ((nodeInfo(node).watchStatus & bits) == bits)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(Watch, ResetWatchExpiryRegistersAndPowersTheNodeOff)
{
    g_BMCInfo[3].PowerState = 1;
    const int sel = selCount(3);
    ASSERT_EQ(CPUStartPU(3, 0), 0);
    unsigned ms = 0, kind = 0;
    CheckTimer(3, &ms, &kind);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(ms, 300000u);
    ASSERT_TRUE(waitStatus(2, 0x2));
    EXPECT_EQ(nodeInfo(2).watchStatus, 0x2u);
    // The node is powered off after its error was registered.
    for (int i = 0; i < 2000 && powerState(3) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(powerState(3), 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(3) - sel, 1);
}

// The error codes (high byte, second byte, low half as one number) of the
// error logs an instance holds, oldest first.
std::vector<uint32_t> errorCodes(int inst)
{
    std::vector<uint32_t> codes;
    for (const splog_error_log& l : errorLogs(inst)) {
        const splog_error_code& c = l.error_info.code;
        codes.push_back(static_cast<uint32_t>(c.detect_module) << 24 | static_cast<uint32_t>(c.module_id) << 16 |
                        c.fault_code);
    }
    return codes;
}

// Each watch that expires registers its own error on the node's instance
// ("BFW_INIT360" 0x60:0x06:0x0060 for the reset watch, "BFW_INIT361"
// 0x60:0x06:0x0061 for the panic watch, as the catalog has them), then the
// node is powered off; an error record of the node's trace says why.
TEST_F(Watch, ExpiredWatchesRegisterTheirCodesAndPowerTheNodeOff)
{
    struct Case {
        const char* what;
        int inst;
        uint32_t status, code;
        uint32_t traceId;
        const char* why;
    };
    for (const Case& c :
         {Case{"reset watch", 8, 0x2, 0x60060060u, 0x80000068u,
               "node 7: reset watch expired: no alive notice of the node firmware within "},
          Case{"panic watch", 9, 0x2000, 0x60060061u, 0x8000006Au,
               "node 8: panic watch expired: no status report of the node within "}}) {
        SCOPED_TRACE(c.what);
        const int node = c.inst - 1;
        g_BMCInfo[c.inst].PowerState = 1;
        setState(0, c.inst, 0);
        const size_t before = errorCodes(c.inst).size();
        if (c.status == 0x2) {
            ASSERT_EQ(CPUStartPU(static_cast<unsigned>(c.inst), 0), 0);
        } else {
            unsigned char cc = 0x55;
            SystemStatusReport(&cc, 1, 0, static_cast<unsigned char>(node));
            ASSERT_EQ(cc, 0);
        }
        ASSERT_TRUE(waitStatus(node, c.status));
        for (int i = 0; i < 2000 && powerState(c.inst) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(powerState(c.inst), 0);
        EXPECT_TRUE(idle());
        const std::vector<uint32_t> codes = errorCodes(c.inst);
        ASSERT_EQ(codes.size(), before + 1);
        EXPECT_EQ(codes.back(), c.code) << std::hex << codes.back();
        std::string said;
        for (const sp::trace::Record& r : sp::trace::readAllRecords())
            if (r.id == c.traceId && r.level == SP_TRACE_LEVEL_ERROR && r.region == 48 + node)
                said = r.text();
        EXPECT_EQ(said.rfind(c.why, 0), 0u) << said;
        EXPECT_NE(said.find("; the node is powered off, error registered: BFW_INIT36"), std::string::npos) << said;
    }
}

TEST_F(Watch, AliveNodeStopsItsResetWatch)
{
    g_BMCInfo[4].PowerState = 1;
    ASSERT_EQ(CPUStartPU(4, 0), 0);
    unsigned char cc = 0x55;
    CPUFirmwareAliveCheckStart(&cc, 0, 3);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(nodeInfo(3).watchStatus, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // twice the watch
    EXPECT_EQ(nodeInfo(3).watchStatus, 0u);
    EXPECT_EQ(powerState(4), 1);
}

TEST_F(Watch, PanicWatchOfANodeInTheShellExpiresQuietly)
{
    g_BMCInfo[6].PowerState = 1;
    setState(0, 6, 0x100); // stopped in the firmware shell
    const int sel = selCount(6);
    unsigned char cc = 0x55;
    SystemStatusReport(&cc, 1, 0, 5);
    EXPECT_EQ(cc, 0);
    setState(0, 6, 0x100); // the report asserted offset 7; then the shell
    ASSERT_TRUE(waitStatus(5, 0x2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // what the expiry would do after
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(6), sel);
    EXPECT_EQ(powerState(6), 1);
}

TEST_F(Watch, OneWatchAtATimeAndTrustedSwitchFiles)
{
    setNodeInfo(7, [](current_node_info_t& i) { i.watchStatus = 0x10; });
    EXPECT_EQ(CPUStartPU(8, 0), 0);
    EXPECT_EQ(nodeInfo(7).watchStatus, 0x10u) << "the shutdown watch stays, no reset watch";

    // A switch file the service processor made turns the panic watch off;
    // one anybody may write is ignored.
    setState(0, 10, 0); // node 9 powered on
    root_.writeFile("/tmp/dbg_flg_cmd_no_panic_watch", "");
    chmod(root_.path("/tmp/dbg_flg_cmd_no_panic_watch").c_str(), 0600);
    unsigned char cc = 0x55;
    SystemStatusReport(&cc, 1, 0, 9);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(state(0, 10), 0x80);
    EXPECT_EQ(nodeInfo(9).watchStatus, 0u);
    chmod(root_.path("/tmp/dbg_flg_cmd_no_panic_watch").c_str(), 0666);
    SystemStatusReport(&cc, 1, 0, 9);
    EXPECT_EQ(nodeInfo(9).watchStatus, 0x1000u);
    ASSERT_EQ(CPUStartPU(11, 0), 0);
    EXPECT_EQ(nodeInfo(10).watchStatus, 0x1u);

    struct Case {
        uint32_t status, kind, ms;
    };
    for (const Case& c : {Case{0x10, 0x10, 120000}, Case{0x1000, 0x1000, 600000}, Case{0x1, 1, 300000},
                          Case{0x12, 0, 0}, Case{0, 0, 0}}) {
        setNodeInfo(12, [&](current_node_info_t& i) { i.watchStatus = c.status; });
        unsigned ms = 7, kind = 7;
        CheckTimer(13, &ms, &kind);
        EXPECT_EQ(kind, c.kind) << std::hex << c.status;
        EXPECT_EQ(ms, c.ms) << std::hex << c.status;
    }
    // A stop of a watch that expired leaves it alone.
    setNodeInfo(12, [](current_node_info_t& i) { i.watchStatus = 0x2; });
    setState(0, 13, 0);
    EXPECT_EQ(ResetNoticePU(13, 0), 0);
    EXPECT_EQ(nodeInfo(12).watchStatus, 0x2u);
}

} // namespace
} // namespace oem_test
