#include "ipmi/sensors/zqpdklib_rilo.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "hap/cpuicc/tests/RouterBringUp.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "ipmistack/IpmiStack.h"
#include "log/eventlog/tests/LogTestSupport.h"
#include "model/Chassis.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;

// The default chassis' tree and sensors, the engine with the product's
// interconnect and optical module plug-ins on the simulated chassis, and
// helpers that set what the routers report.
class Rilo : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        fs::copy(fs::path(sp::test::sourceDir()) / "data/sp/etc/ipmistack", root_.path("/sp/etc/ipmistack"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(ipmistack_attach(), 0);
        ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        sp::test::installEnginePlugins(root_.dir(),
                                       {{CPUICC_PLUGIN, "libzq_hap_CPUICC.so"}, {AOC_PLUGIN, "libzq_hap_AOC.so"}});
        ASSERT_EQ(zqlib_hce_init(), 0);
        for (int r = 0; r < 16; ++r) {
            portMap(r, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
            router(r, 0x3FF, 0);
        }
        space(7);
    }
    void TearDown() override
    {
        if (global_sbcfd_io >= 0)
            sp_dev_close(global_sbcfd_io);
        global_sbcfd_io = -1;
        vc_.reset();
    }
    std::string vchassis(std::vector<std::string> args)
    {
        bool ok = false;
        std::string out = sp::sim::runCommand(vc_->model(), args, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }
    // Link events of router r's physical ports ("up", "off", "beacon-ok",
    // "beacon-ng", ...), set on the simulated router.
    void links(int r, std::vector<std::pair<int, std::string>> events)
    {
        for (const auto& e : events)
            vchassis({"router", std::to_string(r), "event", std::to_string(e.first), e.second});
    }
    sp::sim::icc::IccPort* icc(int r) { return sp::sim::icc::port(vc_->model(), r); }
    // Router r's records loaded from the shipped generation data, then the
    // router powered off, on and started by the interconnect plug-in.
    void startRouter(int r)
    {
        ASSERT_EQ(icctest::loadShippedRouterData(root_, r), "");
        for (const char* hap : {"CPUICC_T_RNR_POFF", "CPUICC_T_RNR_PON", "CPUICC_T_RNR_START"})
            ASSERT_EQ(exechap(r, hap, {}), 0) << hap;
    }
    // Router r brought up from cold by the entries of its power-on table and
    // the link-up job, on the shipped generation data; its ports trained.
    void routerUp(int r)
    {
        ASSERT_EQ(icctest::loadShippedRouterData(root_, r), "");
        sp::sim::router::Router* rt = sp::sim::router::router(vc_->model(), r);
        ASSERT_NE(rt, nullptr);
        ASSERT_EQ(icctest::bringRouterUp(*rt, [&](const char* hap, const std::vector<unsigned>& para) {
                      return exechap(r, hap, para);
                  }),
                  "");
    }
    // An entry of the interconnect plug-in on router r handed with its CMU
    // controller, through the engine interface.
    int exechap(int r, const char* hap, const std::vector<unsigned>& para)
    {
        uint32_t p[8] = {}, data[64] = {};
        std::copy(para.begin(), para.end(), p);
        return zqpdklib_exechap(icctest::routerUnits(r).c_str(), hap, "", p, data);
    }
    Component* unit(int type, int no) { return Component::getRoot()->getComponent(type, no); }
    void portMap(int r, std::vector<uint8_t> map)
    {
        uint8_t info[512] = {};
        memcpy(info, map.data(), map.size());
        unit(COMPO_ROUTER, r)->setProperty(PROP_CURRENT_INFO, info, sizeof info);
    }
    // Online physical ports (bit p) and the port configuration word.
    // (The rest of the record stays as it is.)
    void router(int r, unsigned online, uint32_t portConfig)
    {
        current_router_hard_info_t h{};
        unit(COMPO_ROUTER, r)->getProperty(PROP_CURRENT_HARD_INFO, &h, sizeof h);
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
    static uint16_t& state(int sensor, int inst)
    {
        return GetSensorInfo(static_cast<uint8_t>(sensor), 0, inst)->SensorReading;
    }
    sp::test::ScopedDefaultTree tree_{root_};
    std::unique_ptr<sp::sim::VChassis> vc_;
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
    // From a record the caller holds, which says the opposite of the tree
    // for physical ports 0 and 2: the held record decides; nullptr reads
    // the tree; a bad router or port fails whatever the record.
    current_router_hard_info_t held{};
    held.rilodata.phyPort[2].online = 1;
    const struct {
        const current_router_hard_info_t* rec;
        int r, p, want;
    } fromHeld[] = {
        {&held, 8, 2, 0},   {&held, 8, 0, 1},    {nullptr, 8, 2, 1}, {nullptr, 8, 0, 0},
        {&held, -1, 0, -1}, {&held, 16, 0, -1},  {&held, 8, 10, -1}, {&held, 8, -1, -1},
        {nullptr, 16, 0, -1},
    };
    for (const auto& c : fromHeld)
        EXPECT_EQ(zqpdklib_isPhysicalPortOfflineIn(c.rec, c.r, c.p), c.want)
            << (c.rec ? "held " : "tree ") << c.r << "/" << c.p;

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

    // -- port sensors from the link states of router 4 (instance 5), as the
    // router's link check reports them
    // Router 4 cold at AC-on: brought up by the product's entries first,
    // then its links set.
    portMap(4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    routerUp(4);
    router(4, 0x3FF & ~(1u << 6), 0);
    links(4, {{0, "up"}, {1, "beacon-clear"}, {2, "beacon-ng"}, {3, "beacon-ok"}, {4, "off"}, {5, "up"},
              {6, "off"}, {7, "up"}, {8, "up"}, {9, "up"}});
    for (int l = 0; l < 10; ++l) {
        state(76 + l, 5) = 0x0002;
        state(86 + l, 5) = 0x0001;
    }
    ASSERT_EQ(zqpdklib_updateRiloPortStatus(4), 0);
    struct Want {
        int l;
        uint16_t err, st;
    };
    const Want want[] = {
        {0, 0x0002, 0x0000}, // up: error status offset 1
        {1, 0x0001, 0x0000}, // training: offset 0
        {2, 0x0001, 0x0002}, // beacon, far end in error: state offset 1, error status offset 0
        {3, 0x0004, 0x0000}, // beacon: offset 2
        {4, 0x0001, 0x0000}, // down: offset 0
        {5, 0x0002, 0x0000},
        {6, 0x0001, 0x0001}, // offline: state offset 0 set, error status 0
    };
    for (const auto& w : want) {
        EXPECT_EQ(state(76 + w.l, 5), w.err) << "port " << w.l;
        EXPECT_EQ(state(86 + w.l, 5), w.st) << "port " << w.l;
    }

    // -- a failed link check (router 4's service port refuses every
    // transfer): node without fault refreshes from a zero buffer and
    // returns the HAP's result; a node in error gives -2.
    vchassis({"icc", "4", "nak", "100000"});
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
    vchassis({"icc", "4", "nak", "0"});

    // -- waiting ports and the beacon check: external ports wait only while
    // chassis sensors 4 and 5 + r / 2 show offset 0.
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
    // Waiting: internal 0-3; the link-up target: the rest, less offline 6.
    // The router powered and started by the product's entries, every port
    // down with its reset held: the link-up releases the reset of exactly
    // the target ports.
    startRouter(4);
    router(4, 0x3FF & ~(1u << 6), 0);
    ASSERT_EQ(icc(4)->reg(0x88) & 0x3FF, 0u);
    ASSERT_EQ(zqpdklib_checkBeaconErrorPort(4), 0);
    EXPECT_EQ(icc(4)->reg(0x88) & 0x3FF, 0x3B0u);
    // A released port trains and comes up a moment after the link-up; the
    // link check run right after it sees port 4 training or already up
    // (how far it got depends on the machine), and the next one, once the
    // port trained, up; port 6 stays offline.
    EXPECT_TRUE(state(76 + 4, 5) == 0x0001 || state(76 + 4, 5) == 0x0002) << state(76 + 4, 5);
    sp::sim::router::Router* rt4 = sp::sim::router::router(vc_->model(), 4);
    ASSERT_NE(rt4, nullptr);
    ASSERT_TRUE(icctest::awaitPortsUp(*rt4, 4)) << rt4->describePower();
    ASSERT_EQ(zqpdklib_updateRiloPortStatus(4), 0);
    EXPECT_EQ(state(76 + 4, 5), 0x0002);
    EXPECT_EQ(state(86 + 6, 5), 0x0001);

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
