#include "ipmi/sensors/zqpdklib_rilo.h"
#include "ipmi/sensors/zqpdklib_sensor.h"

#include "hceif/HceIf.h"
#include "ipmistack/IpmiStack.h"
#include "log/eventlog/tests/LogTestSupport.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;

// The default chassis' tree and sensors, the engine with the link state
// test plug-in, and helpers that set what the routers report.
class Rilo : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::copy(fs::path(sp::test::sourceDir()) / "data/sp/etc/ipmistack", root_.path("/sp/etc/ipmistack"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(ipmistack_attach(), 0);
        ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
        sp::test::installEnginePlugins(root_.dir(), {{RILO_PLUGIN, "libzq_hap_CPUICC.so"}});
        ASSERT_EQ(zqlib_hce_init(), 0);
        for (int r = 0; r < 16; ++r) {
            portMap(r, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
            router(r, 0x3FF, 0);
        }
        space(7);
    }
    Component* unit(int type, int no) { return Component::getRoot()->getComponent(type, no); }
    void portMap(int r, std::vector<uint8_t> map)
    {
        uint8_t info[512] = {};
        memcpy(info, map.data(), map.size());
        unit(COMPO_ROUTER, r)->setProperty(PROP_CURRENT_INFO, info, sizeof info);
    }
    // Online physical ports (bit p) and the port configuration word.
    void router(int r, unsigned online, uint32_t portConfig)
    {
        current_router_hard_info_t h{};
        for (int p = 0; p < 10; ++p)
            h.rilodata.phyPort[p].online = (online >> p) & 1;
        h.rilodata.portConfig = portConfig;
        unit(COMPO_ROUTER, r)->setProperty(PROP_CURRENT_HARD_INFO, &h, sizeof h);
    }
    // The extent of Z: 3 makes a small-scale configuration.
    void space(int zmax)
    {
        setup_system_info_t s{};
        s.riloSpace[1].Z = static_cast<int8_t>(zmax);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, &s, sizeof s);
    }
    void links(const std::string& table) { root_.writeFile("/tmp/link_states", table); }
    std::string calls()
    {
        std::string c = root_.exists("/tmp/link_calls") ? root_.readFile("/tmp/link_calls") : "";
        unlink(root_.path("/tmp/link_calls").c_str());
        return c;
    }
    static uint16_t& state(int sensor, int inst)
    {
        return GetSensorInfo(static_cast<uint8_t>(sensor), 0, inst)->SensorReading;
    }
    sp::test::ScopedDefaultTree tree_{root_};
};

TEST_F(Rilo, PortStatusFromLinkStates)
{
    // -- external ports per port configuration and scale
    struct Ext {
        int r, p;
        uint32_t config;
        int zmax, want;
    };
    const Ext ext[] = {
        {5, 3, 0, 7, 0},     {5, 2, 0, 7, 0},     {5, 7, 0, 7, 1},     {0, 4, 0x10, 3, 1},
        {8, 0, 0, 7, 1},     {8, 0, 0x10, 7, 0},  {8, 0, 0, 3, 0},     {8, 0, 0x10, 3, 0},
        {6, 0, 0x10, 7, 1},  {6, 0, 0, 7, 0},     {8, 1, 0x10, 7, 1},  {8, 1, 0, 7, 0},
        {15, 1, 0, 7, 1},    {3, 1, 0, 7, 0},     {16, 1, 0, 7, -1},   {3, 10, 0, 7, -1},
    };
    for (const auto& c : ext) {
        if (c.r < 16)
            router(c.r, 0x3FF, c.config);
        space(c.zmax);
        EXPECT_EQ(zqpdklib_isPhysicalPortExternal(c.r, c.p), c.want) << c.r << "/" << c.p << "/" << c.config;
    }
    space(7);
    EXPECT_EQ(zqpdklib_isSmallScaleSystemConfiguration(), 0);
    space(3);
    EXPECT_EQ(zqpdklib_isSmallScaleSystemConfiguration(), 1);
    // Logical ports through the router's map.
    portMap(8, {2, 1, 0, 3, 4, 5, 6, 7, 8, 9});
    router(8, 0x3FF & ~(1u << 2), 0);
    space(7);
    EXPECT_EQ(zqpdklib_isLogicalPortExternal(8, 2), 1); // physical 0
    EXPECT_EQ(zqpdklib_isLogicalPortExternal(8, 0), 0); // physical 2
    EXPECT_EQ(zqpdklib_isLogicalPortOffline(8, 0), 1);
    EXPECT_EQ(zqpdklib_isPhysicalPortOffline(8, 2), 1);
    EXPECT_EQ(zqpdklib_isPhysicalPortOffline(8, 0), 0);
    EXPECT_EQ(zqpdklib_isPhysicalPortOffline(-1, 0), -1);

    // -- remote routers and ports, per scale
    int row[10];
    ASSERT_EQ(zqpdklib_getRemoteRouterNo(6, row), 0);
    EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{4, 14, -1}));
    ASSERT_EQ(zqpdklib_getConnectedInternalPortNo(0, row), 0);
    EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{2, -1, 8, 1}));
    space(3);
    ASSERT_EQ(zqpdklib_getRemoteRouterNo(6, row), 0);
    EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{4, 14, 0}));
    ASSERT_EQ(zqpdklib_getConnectedInternalPortNo(0, row), 0);
    EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{2, 6, 8, 1}));
    EXPECT_EQ(zqpdklib_getRemoteRouterNo(16, row), -1);
    EXPECT_EQ(zqpdklib_getConnectedInternalPortNo(0, nullptr), -1);
    space(7);

    // -- port sensors from the link states of router 4 (instance 5)
    portMap(4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    router(4, 0x3FF & ~(1u << 6), 0);
    links("4 0 0x30\n4 1 0xF0\n4 2 0x4\n4 3 0x2\n4 4 0x0\n4 5 0x1F0\n");
    for (int l = 0; l < 10; ++l) {
        state(76 + l, 5) = 0x0002;
        state(86 + l, 5) = 0x0001;
    }
    ASSERT_EQ(zqpdklib_updateRiloPortStatus(4), 0);
    EXPECT_EQ(calls(), "CPUICC_E_RNR_LINK_CHECK 4 0x3ff\n");
    struct Want {
        int l;
        uint16_t err, st;
    };
    const Want want[] = {
        {0, 0x0002, 0x0000}, // 0x30: error status offset 1
        {1, 0x0001, 0x0000}, // 0xF0 (& 0x3FFC0 = 0xC0): offset 0
        {2, 0x0001, 0x0002}, // 0x4: state offset 1, error status offset 0
        {3, 0x0004, 0x0000}, // 0x2: offset 2
        {4, 0x0001, 0x0000}, // nothing: offset 0
        {5, 0x0002, 0x0000}, // 0x1F0: offset 1
        {6, 0x0001, 0x0001}, // offline: state offset 0 set, error status 0
    };
    for (const auto& w : want) {
        EXPECT_EQ(state(76 + w.l, 5), w.err) << "port " << w.l;
        EXPECT_EQ(state(86 + w.l, 5), w.st) << "port " << w.l;
    }

    // -- a failed link check: node without fault refreshes from a zero
    // buffer and returns the HAP's result; a node in error gives -2.
    links("4 fail\n");
    for (int l = 0; l < 10; ++l)
        state(76 + l, 5) = 0x0004;
    state(10, 5) = 0x0002;
    const int rc = zqpdklib_updateRiloPortStatus(4);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, -1);
    EXPECT_NE(rc, -2);
    EXPECT_EQ(state(76 + 0, 5), 0x0001);
    state(10, 5) = 0x0020; // FRU Error Status offset 5: in error
    state(76 + 0, 5) = 0x0004;
    EXPECT_EQ(zqpdklib_updateRiloPortStatus(4), -2);
    EXPECT_EQ(state(76 + 0, 5), 0x0004);
    state(10, 5) = 0x0002;
    calls();

    // -- waiting ports and the beacon check: external ports wait only while
    // chassis sensors 4 and 5 + r / 2 show offset 0.
    links("");
    router(4, 0x3FF & ~(1u << 6), 0);
    struct Wait {
        uint16_t s4, s5;
        uint32_t want;
    };
    // Router 4: physical 0 to 3 internal (not in router list 0,1,8,9 /
    // 6,7,14,15), 4 to 9 external, 6 offline.
    const Wait waits[] = {{0x0001, 0x0001, 0x3BF}, {0x0002, 0x0001, 0x00F}, {0x0001, 0x0002, 0x00F}};
    for (const auto& w : waits) {
        state(4, 17) = w.s4;
        state(5 + 2, 17) = w.s5;
        uint32_t wait = 0x3FF;
        ASSERT_EQ(zqpdklib_checkWaitEnableLogicalPort(4, &wait), 0);
        EXPECT_EQ(wait, w.want) << std::hex << w.s4 << "/" << w.s5;
    }
    uint32_t internal = 0xFFFF;
    ASSERT_EQ(zqpdklib_checkWaitEnableInternalLogicalPort(4, &internal), 0);
    EXPECT_EQ(internal, 0xFC0Fu); // bits 10 and up left alone
    state(4, 17) = 0x0002; // external ports not to be enabled
    ASSERT_EQ(zqpdklib_checkBeaconErrorPort(4), 0);
    // Waiting: internal 0-3; the link-up target: the rest, less offline 6.
    EXPECT_EQ(calls(), "CPUICC_T_RNR_LINK_UP 4 0x3b0 0xff\nCPUICC_E_RNR_LINK_CHECK 4 0x3ff\n");

    // -- port error clearing tries both sensors
    state(15 + 2, 5) = 0x0010;
    state(25 + 2, 5) = 0x0010;
    EXPECT_EQ(zqpdklib_clearRiloPortErrorStatus(4, 2), 0);
    EXPECT_EQ(state(15 + 2, 5), 0x0002);
    EXPECT_EQ(state(25 + 2, 5), 0x0002);
    SensorInfo_T* first = GetSensorInfo(15 + 3, 0, 5);
    first->IsSensorPresent = 0;
    state(25 + 3, 5) = 0x0010;
    EXPECT_EQ(zqpdklib_clearRiloPortErrorStatus(4, 3), -1);
    EXPECT_EQ(state(25 + 3, 5), 0x0002);
    first->IsSensorPresent = 1;
}

} // namespace
