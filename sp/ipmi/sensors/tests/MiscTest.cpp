/*
 * Checks the outage marks, the emergency state and mask registers, the status-bit clearing, the
 * BMC wait and the shared sequence flags behind zqpdklib_misc.h. A test puts input in two places:
 * controller registers, written straight into the simulated chassis, and the common info of units
 * in the default component tree. The library reaches the registers through the global handle
 * global_sbcfd_env, so that handle must be open on the simulated chassis while a test runs.
 * SequenceFlags extends the Outage fixture with sensor tables and an emptied shared block.
 * Registers, marks and flags outlast a single call, so the table-driven tests reset what they use
 * before or after each case.
 */
#include "ipmi/sensors/zqpdklib_misc.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "log/eventlog/tests/LogTestSupport.h"
#include "model/Chassis.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"
#include "splogger/SplogTypes.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <stdlib.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The host process's registration entry, as the outage-aware HAP run finds
// it among the process's symbols: here it counts the errors handed to it.
static std::atomic<int> g_registered{0};
// A lookup by name depends on both the C linkage, which keeps the name unmangled, and the default
// visibility, which keeps it exported where symbols are hidden by default. The arguments are
// ignored: the tests look at the number of calls, and 0 tells the caller that the registration
// succeeded.
extern "C" __attribute__((visibility("default"))) int zqpdklib_log_save_sel_error_log(splog_info*,
                                                                                     splog_linkup_info*)
{
    ++g_registered;
    return 0;
}

namespace {

namespace fs = std::filesystem;
using sp::sysobj::Component;

// Register offsets within one controller. The tests number the controllers as channels: 0 to 15
// are the nodes, 16 to 23 the CMU controllers (16 + number) and 24 the BoB controller, hence the
// loops to 25.
constexpr uint32_t tState = 0x400C0, tMask = 0x400C4;
constexpr int tNode = COMPO_NODE, tCmuc = COMPO_CMUC, tBobc = COMPO_BOBC;

// The default tree and the board controllers of an in-process chassis on
// the environment device.
class Outage : public sp::test::RootedTest {
protected:
    // The chassis is installed before the open, so that /dev/sbc_env leads to its simulated
    // controllers. The component tree already stands by then, as the fixture's members are
    // constructed before SetUp runs.
    void SetUp() override
    {
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
        ASSERT_GE(global_sbcfd_env, 0);
        for (int ch = 0; ch < 25; ++ch) {
            // With all bits set at the start, a mask that later reads 0 must have been closed by
            // the call under test.
            reg(ch, tMask, 0xFFFFFFFF);
        }
    }
    // Closes the handle while the chassis behind it still exists. Tests that close the handle
    // themselves must open it again before they end, since this closes whatever the global holds.
    void TearDown() override
    {
        sp_dev_close(global_sbcfd_env);
        global_sbcfd_env = -1;
        vc_.reset();
    }
    // The helpers below use the result without a null check, so type and number must name a unit
    // of the default tree.
    static Component* unit(int type, int no) { return Component::getRoot()->getComponent(type, no); }
    // Emergency and reboot outages share this one field: 0 is no outage, and the tests use 1 for
    // an emergency and 2 for a reboot.
    static int mark(int type, int no)
    {
        current_common_info_t info{};
        unit(type, no)->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.emergency_outage;
    }
    // Reads the whole record, replaces the status word and writes the record back, so the mark and
    // the sequence bits held in the same record survive.
    static void setStatus(int type, int no, uint32_t status)
    {
        current_common_info_t info{};
        Component* c = unit(type, no);
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        info.status = status;
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
    static uint32_t status(Component* c)
    {
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.status;
    }
    // Marks of all CMU controllers and nodes, as one text ("c" per
    // controller then "n" per node, each the mark's digit).
    static std::string marks()
    {
        // The BoB controller's digit leads. "0:01000000:0011000000000000" thus reads: BoB
        // controller clear, CMU controller 1 marked, nodes 2 and 3 marked.
        std::string s = std::to_string(mark(tBobc, 0)) + ":";
        for (int c = 0; c < 8; ++c)
            s += std::to_string(mark(tCmuc, c));
        s += ":";
        for (int n = 0; n < 16; ++n)
            s += std::to_string(mark(tNode, n));
        return s;
    }
    // Both overloads go to the model directly and not through global_sbcfd_env, so registers can
    // be set and inspected whatever state the handle is in.
    void reg(int ch, uint32_t off, uint32_t v) { vc_->model().controller(ch).plainWrite(off, 4, v); }
    uint32_t reg(int ch, uint32_t off) { return vc_->model().controller(ch).plainRead(off, 4); }
    static std::string path(int type, int no)
    {
        sp::sysobj::TreePath p;
        unit(type, no)->getTreePath(p);
        return p.toString();
    }

    // Built from root_, which belongs to the base class and so exists before this member is
    // constructed.
    sp::test::ScopedDefaultTree tree_{root_};
    std::unique_ptr<sp::sim::VChassis> vc_;
};

// A mark spreads downwards: a node marks itself, CMU controller c also marks nodes 2c and 2c + 1,
// and the BoB controller marks all units. Number 255 takes all units of the type, yet for CMU
// controllers it leaves the BoB controller at 0. A refused type, number or value returns -1 and
// changes no mark.
TEST_F(Outage, MarksByTypeNumberAndValue)
{
    struct Case {
        int type, no, val, rc;
        const char* after;
    } cases[] = {
        {tNode, 5, 1, 0, "0:00000000:0000010000000000"},
        {tNode, 255, 2, 0, "0:00000000:2222222222222222"},
        {tCmuc, 1, 1, 0, "0:01000000:0011000000000000"},
        {tCmuc, 255, 1, 0, "0:11111111:1111111111111111"},
        {tBobc, 0, 1, 0, "1:11111111:1111111111111111"},
        {tBobc, 1, 1, -1, "0:00000000:0000000000000000"},
        {tNode, 16, 1, -1, "0:00000000:0000000000000000"},
        {tCmuc, 8, 1, -1, "0:00000000:0000000000000000"},
        {tNode, 3, 3, -1, "0:00000000:0000000000000000"},
        {tNode, 3, -1, -1, "0:00000000:0000000000000000"},
        {COMPO_CMU, 0, 1, -1, "0:00000000:0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.no) + " " + std::to_string(c.val));
        EXPECT_EQ(zqpdklib_setEmergencyOutage(c.type, c.no, c.val), c.rc);
        // Compared after refused calls too, which shows that they fail before writing anything.
        // The clearing that follows lets the next case start from zero marks.
        EXPECT_EQ(marks(), c.after);
        // Clearing the whole chassis puts every mark back to 0.
        EXPECT_EQ(zqpdklib_clearEmergencyOutage(tBobc, 0), 0);
        EXPECT_EQ(marks(), "0:00000000:0000000000000000");
    }
    // Setting a value already there changes nothing and succeeds.
    ASSERT_EQ(zqpdklib_setEmergencyOutage(tNode, 4, 2), 0);
    EXPECT_EQ(zqpdklib_setEmergencyOutage(tNode, 4, 2), 0);
    EXPECT_EQ(mark(tNode, 4), 2);
}

// A unit is in outage if its own state register or that of a controller above it says so, or else
// if it is marked. Node 3 looks at channels 3, 17 (16 + 3 / 2) and 24. Outage does not travel
// upwards: node 8's register says nothing about CMU controller 4. On channel 24 the value matters:
// 0x08000000, 0x40000000 and 0x80000000 count, while 0x27FFFFFF, with none of those bits, does
// not.
TEST_F(Outage, CheckReadsStateRegistersThenTheMark)
{
    struct Case {
        const char* what;
        int ch;          // controller whose state register is set (-1 none)
        uint32_t value;
        int markType, markNo;  // unit marked (0: none)
        int type, no, want;
    } cases[] = {
        {"nothing", -1, 0, 0, 0, tNode, 3, 0},
        {"own node register", 3, 0x1, 0, 0, tNode, 3, 1},
        {"other node register", 2, 0x1, 0, 0, tNode, 3, 0},
        {"its CMU controller's register", 16 + 1, 0x80, 0, 0, tNode, 3, 1},
        {"another CMU controller", 16 + 2, 0x80, 0, 0, tNode, 3, 0},
        {"BoBC 0x04000000 alone", 24, 0x04000000, 0, 0, tNode, 3, 0},
        {"BoBC 0x08000000", 24, 0x08000000, 0, 0, tNode, 3, 1},
        {"BoBC 0x80000000 for a CMUC", 24, 0x80000000, 0, 0, tCmuc, 6, 1},
        {"BoBC low bits", 24, 0x27FFFFFF, 0, 0, tBobc, 0, 0},
        {"BoBC 0x40000000", 24, 0x40000000, 0, 0, tBobc, 0, 1},
        {"CMUC's own", 16 + 4, 0x2, 0, 0, tCmuc, 4, 1},
        {"a node does not count for its CMUC", 8, 0x2, 0, 0, tCmuc, 4, 0},
        {"mark of the node", -1, 0, tNode, 7, tNode, 7, 1},
        {"mark of another node", -1, 0, tNode, 6, tNode, 7, 0},
        {"bad number 255", -1, 0, 0, 0, tNode, 255, -1},
        {"bad BoBC number", -1, 0, 0, 0, tBobc, 1, -1},
        {"bad type", -1, 0, 0, 0, COMPO_PSU, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Registers and marks both persist between cases; one left set, above all on channel 24,
        // would turn a later expected 0 into 1.
        for (int ch = 0; ch < 25; ++ch)
            reg(ch, tState, 0);
        if (c.ch >= 0)
            reg(c.ch, tState, c.value);
        ASSERT_EQ(zqpdklib_clearEmergencyOutage(tBobc, 0), 0);
        if (c.markType != 0) {
            ASSERT_EQ(zqpdklib_setEmergencyOutage(c.markType, c.markNo, 1), 0);
        }
        EXPECT_EQ(zqpdklib_checkEmergencyOutage(c.type, c.no), c.want);
    }
}

// The BoB controller's register would report an outage for any node if it could be read. Node 8
// answering 0 shows that the value was not seen, and node 9 answering 1 comes from its mark alone.
// A failed read is therefore not passed on as an error.
TEST_F(Outage, FailedRegisterReadFallsBackToTheMark)
{
    reg(24, tState, 0x08000000);
    ASSERT_EQ(zqpdklib_setEmergencyOutage(tNode, 9, 1), 0);
    sp_dev_close(global_sbcfd_env);
    global_sbcfd_env = -1;
    EXPECT_EQ(zqpdklib_checkEmergencyOutage(tNode, 9), 1);
    EXPECT_EQ(zqpdklib_checkEmergencyOutage(tNode, 8), 0);
    // Opened again so that TearDown has a valid handle to close.
    global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
}

// One unit of the comma-separated list decides the answer. The first node wins wherever it stands,
// and a router counts as the node of its number; without a node, the last controller wins. So
// controller 1, node 5, node 3 checks node 5 and gives 0 although node 3 is marked. A null list,
// an empty or unknown path, or a unit of another type gives -1, even after a valid node.
TEST_F(Outage, PathChoice)
{
    ASSERT_EQ(zqpdklib_setEmergencyOutage(tNode, 3, 1), 0);
    ASSERT_EQ(zqpdklib_setEmergencyOutage(tCmuc, 6, 1), 0);  // also nodes 12 and 13
    const std::string node3 = path(tNode, 3), node5 = path(tNode, 5), cmuc1 = path(tCmuc, 1),
                      cmuc6 = path(tCmuc, 6), bobc = path(tBobc, 0), router3 = path(COMPO_ROUTER, 3),
                      router5 = path(COMPO_ROUTER, 5), psu = path(COMPO_PSU, 0);
    struct Case {
        std::string list;
        int want;
    } cases[] = {
        {cmuc1 + "," + node3 + "," + node5, 1},   // node 3 checked
        {cmuc1 + "," + node5 + "," + node3, 0},   // node 5 checked
        {router3, 1},
        {router5 + "," + node3, 0},
        {cmuc1 + "," + cmuc6, 1},                 // the last controller wins
        {cmuc6 + "," + cmuc1, 0},
        {cmuc6 + "," + bobc, 0},
        {node5 + "," + cmuc6, 0},                 // a node is kept
        {node3 + ",", -1},                        // trailing comma: empty path
        {"", -1},
        {"/NOSUCH#0", -1},
        {psu, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(zqpdklib_checkEmergencyOutageByPath(c.list.c_str()), c.want);
    }
    EXPECT_EQ(zqpdklib_checkEmergencyOutageByPath(nullptr), -1);
}

// A node closes its own mask, CMU controller c closes those of its two nodes and its own
// (controller 2: channels 4, 5 and 18), and the BoB controller closes all 25. Unlike in the
// marking call, 255 is no wildcard here and is refused.
TEST_F(Outage, MasksClosedPerUnit)
{
    struct Case {
        int type, no, rc;
        std::vector<int> closed;  // channels whose mask reads 0 afterwards
    } cases[] = {
        {tNode, 7, 0, {7}},
        {tCmuc, 2, 0, {4, 5, 18}},
        {tBobc, 0, 0, {}},
        {tNode, 255, -1, {}},
        {tCmuc, 8, -1, {}},
        {COMPO_PSU, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.no));
        // Opens the masks closed by the previous case, so that channels outside the unit can be
        // checked for staying untouched.
        for (int ch = 0; ch < 25; ++ch)
            reg(ch, tMask, 0xFFFFFFFF);
        EXPECT_EQ(zqpdklib_setEmergencyMaskReg(c.type, c.no), c.rc);
        for (int ch = 0; ch < 25; ++ch) {
            // The table leaves the BoB controller's list empty; a successful call for it is taken
            // to mean all channels.
            const bool closed = c.type == tBobc && c.rc == 0
                                    ? true
                                    : std::find(c.closed.begin(), c.closed.end(), ch) != c.closed.end();
            EXPECT_EQ(reg(ch, tMask), closed ? 0u : 0xFFFFFFFFu) << "channel " << ch;
        }
    }
    // A failing write is returned.
    sp_dev_close(global_sbcfd_env);
    global_sbcfd_env = -1;
    // Node 1 is a valid unit, so the negative result can come only from the write on the closed
    // handle.
    EXPECT_LT(zqpdklib_setEmergencyMaskReg(tNode, 1), 0);
    global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
}

// Each call clears the given bits and keeps the others: 0xC0000003 without 0x40000001 leaves
// 0x80000002. The CMU call reaches its controller, both nodes and its child units, while the
// system call touches the root alone. The BIOU call is given 9 and still clears BIOU 0 and the BoB
// controller, so its number selects nothing. An unknown PSU number gives -1.
TEST_F(Outage, StatusBitsClearedOverTheUnitsFamily)
{
    const uint32_t all = 0xC0000003;
    struct Case {
        const char* what;
        int (*fn)(int, uint32_t);
        int no;
        std::vector<Component*> cleared;
        std::vector<Component*> kept;
    };
    Component* cmu1 = unit(COMPO_CMU, 1);
    std::vector<Component*> cmuFamily{cmu1, unit(tCmuc, 1), unit(tNode, 2), unit(tNode, 3)};
    std::vector<Component*> children;
    cmu1->getComponent(children, false);
    cmuFamily.insert(cmuFamily.end(), children.begin(), children.end());
    Case cases[] = {
        {"system", zqpdklib_cleardb_system, 0, {Component::getRoot()}, {cmu1}},
        {"cmu", zqpdklib_cleardb_cmu, 1, cmuFamily, {unit(COMPO_CMU, 0), unit(tNode, 4), unit(tCmuc, 0)}},
        {"psu", zqpdklib_cleardb_psu, 2, {unit(COMPO_PSU, 2)}, {unit(COMPO_PSU, 1)}},
        {"fanu", zqpdklib_cleardb_fanu, 0, {unit(COMPO_FANU, 0)}, {unit(COMPO_FANU, 1)}},
        {"biou", zqpdklib_cleardb_biou, 9, {unit(COMPO_BIOU, 0), unit(tBobc, 0)}, {cmu1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Component*> every = c.cleared;
        every.insert(every.end(), c.kept.begin(), c.kept.end());
        // The units to be kept get the same bits as those to be cleared; otherwise a call that
        // reached too far would leave no trace on them.
        for (Component* u : every) {
            ASSERT_NE(u, nullptr);
            current_common_info_t info{};
            u->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
            info.status = all;
            u->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        }
        EXPECT_EQ(c.fn(c.no, 0x40000001), 0);
        for (Component* u : c.cleared)
            EXPECT_EQ(status(u), 0x80000002u) << u->getType() << "#" << u->getNo();
        for (Component* u : c.kept)
            EXPECT_EQ(status(u), all) << u->getType() << "#" << u->getNo();
    }
    EXPECT_EQ(zqpdklib_cleardb_psu(99, 1), -1);
}

// The wait ends once BIOU 0 has status bit 0x40000000, the one bit in which 0x80000000 and
// 0xC0000000 differ. The scaled clock makes the one-second polls pass quickly, while the recorded
// requests keep their unscaled length of 1000000 microseconds.
TEST_F(Outage, WaitForBmcPollsOnTheClockOncePerSecond)
{
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    setStatus(COMPO_BIOU, 0, 0x80000000);
    std::vector<uint64_t> waits;
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        sp::platform::clock::clearRequestedWaits();
        started = true;
        zqpdklib_wait_BMCReady();
        waits = sp::platform::clock::requestedWaitsUs();
    });
    while (!started) {
        std::this_thread::yield();
    }
    // The waiter raises its flag just before the call, so this change may land before or after its
    // first look at the status. The number of waits is therefore open, and the test checks only
    // their length.
    setStatus(COMPO_BIOU, 0, 0xC0000000);
    // After the join the vector filled by the waiter can be read without a lock.
    waiter.join();
    unsetenv("SP_TIME_SCALE");
    // Reloads the clock once the variable is gone, so that later tests do not run on the scaled
    // time.
    sp::platform::clock::reloadScale();
    for (uint64_t w : waits)
        EXPECT_EQ(w, 1000000u);
    // Ready at once: no wait at all.
    sp::platform::clock::clearRequestedWaits();
    EXPECT_EQ(zqpdklib_wait_BMCReady(), 0);
    EXPECT_TRUE(sp::platform::clock::requestedWaitsUs().empty());
}

// A failing HAP registers its error unless its unit is in emergency
// outage (marked, or reported by a state register).
TEST_F(Outage, HapFailureInOutageRegistersNothing)
{
    // The product's link check on router 3; a failure is router 3's
    // service port refusing every transfer.
    sp::test::installEnginePlugins(root_.dir(),
                                   {{CPUICC_PLUGIN, "libzq_hap_CPUICC.so"}, {AOC_PLUGIN, "libzq_hap_AOC.so"}});
    // The plug-ins are placed under the root first, so they are there when the engine starts.
    ASSERT_EQ(zqlib_hce_init(), 0);
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    ASSERT_GE(global_sbcfd_io, 0);
    // A failing ASSERT returns from the test body at once; the destructor closes the handle on
    // that path too. TearDown looks after the environment handle only.
    struct CloseIo {
        ~CloseIo()
        {
            sp_dev_close(global_sbcfd_io);
            global_sbcfd_io = -1;
        }
    } closeIo;
    const std::string router3 = path(COMPO_ROUTER, 3);
    struct Case {
        const char* what;
        bool fails;
        int markNode;     // -1 none
        int stateCh;      // -1 none
        bool outageResult, registers;
    } cases[] = {
        {"success", false, -1, -1, false, false},
        {"failure", true, -1, -1, false, true},
        {"failure, node marked", true, 3, -1, true, false},
        {"failure, other node marked", true, 2, -1, false, true},
        {"failure, CMUC state register", true, -1, 16 + 1, true, false},
        {"failure, BoBC state register", true, -1, 24, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        // The refusals stay in the model from case to case, so the passing case sets their count
        // to 0 explicitly.
        sp::sim::runCommand(vc_->model(), {"icc", "3", "nak", c.fails ? "100000" : "0"}, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(zqpdklib_clearEmergencyOutage(tBobc, 0), 0);
        for (int ch = 0; ch < 25; ++ch)
            reg(ch, tState, 0);
        if (c.markNode >= 0) {
            ASSERT_EQ(zqpdklib_setEmergencyOutage(tNode, c.markNode, 1), 0);
        }
        if (c.stateCh >= 0)
            reg(c.stateCh, tState, 0x80000000);
        g_registered = 0;
        uint32_t para[8] = {}, data[32] = {};
        const int rc = zqpdklib_exechap(router3.c_str(), "CPUICC_E_RNR_LINK_CHECK", "", para, data);
        // A failure during an outage returns 0, just like a success, and registers nothing. Only a
        // failure outside an outage returns a negative value and registers one error. A mark on
        // node 2 does not help router 3, although nodes 2 and 3 share a CMU.
        if (!c.fails || c.outageResult) {
            EXPECT_EQ(rc, 0);
        } else {
            EXPECT_LT(rc, 0);
        }
        EXPECT_EQ(g_registered.load(), c.registers ? 1 : 0);
    }
}

} // namespace

namespace {

// The shared block's flags and the monitoring enables, with node status
// sensors on every node instance.
class SequenceFlags : public Outage {
protected:
    // The sensor tables of instances 1 to 17 are written before the attach and the sensor area's
    // set-up, which need them in place. Mode 2 with all bits then clears the flags, and mode 4
    // empties the job table, so the tests start from zeros.
    void SetUp() override
    {
        Outage::SetUp();
        for (int i = 1; i <= 17; ++i) {
            char name[64];
            snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", i);
            root_.writeFile(name, "0x00 0 0xC1 0x6F 0x00 0 Status 0 0 0 0 0 0x0000\n");
        }
        ASSERT_EQ(ipmistack_attach(), 0);
        ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
        zqpdklib_shmem_sequence_flags(2, ~0ull);
        // Receives the same table that RegisteredJobsTable declares as 2 rows of 18 entries; 144
        // bytes allow 4 for each entry.
        uint8_t table[144];
        zqpdklib_shmem_morvel_job_regist_flags(4, 0, 0, 0, table);
    }
    static void setRootStatus(uint32_t bits)
    {
        current_common_info_t info{};
        Component* root = Component::getRoot();
        root->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        info.status = bits;
        root->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
    // Takes the node number, counted from 0, whereas the sensor and monitoring calls take the
    // instance, which is one higher.
    static void setSequence(int no, uint32_t bits)
    {
        current_common_info_t info{};
        Component* c = unit(COMPO_NODE, no);
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        info.sequence = bits;
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
};

} // namespace

// Mode 1 adds bits and mode 2 removes them, both returning 0; mode 3 returns the asked bits that
// are set, and mode 0 reads the flags. Setting 0x3 and clearing 0x1 leaves 0x2, and adding the top
// bit gives 0x8000000000000002.
TEST_F(SequenceFlags, SetClearAndQuery)
{
    EXPECT_EQ(zqpdklib_shmem_sequence_flags(1, 0x3), 0u);
    EXPECT_EQ(zqpdklib_shmem_sequence_flags(2, 0x1), 0u);
    EXPECT_EQ(zqpdklib_shmem_sequence_flags(3, 0x3), 0x2u);
    EXPECT_EQ(zqpdklib_shmem_sequence_flags(1, 0x8000000000000000ull), 0u);
    EXPECT_EQ(zqpdklib_shmem_sequence_flags(0, ~0ull), 0x8000000000000002ull);
}

// Mode 1 registers a job, mode 2 removes it and mode 4 hands out the table and empties it. Method
// 3 lands in row 1, methods 0 and 1 in row 0, so instance 5 holds mode 7 and mode 9 side by side.
// Instances run from 0 to 17. The refused mode 4 call empties nothing, as the fetch after it still
// finds the entries.
TEST_F(SequenceFlags, RegisteredJobsTable)
{
    struct Step {
        int mode, inst;
        uint8_t regMode, method;
        int rc;
    } steps[] = {
        {1, 5, 7, 3, 0}, {1, 5, 9, 1, 0}, {1, 17, 2, 0, 0}, {1, 0, 4, 3, 0}, {2, 0, 0, 3, 0},
        {1, 18, 1, 1, -1}, {1, -1, 1, 1, -1}, {2, 18, 0, 0, -1}, {4, 99, 0, 0, -1},
    };
    for (const Step& s : steps)
        EXPECT_EQ(zqpdklib_shmem_morvel_job_regist_flags(s.mode, s.inst, s.regMode, s.method, nullptr), s.rc) << s.inst;
    Morvel_Job_regist_flag_t table[2][18];
    // Filled with a non-zero pattern, so that the 0 expected in the removed entry must come from
    // the fetch.
    memset(table, 0xEE, sizeof table);
    ASSERT_EQ(zqpdklib_shmem_morvel_job_regist_flags(4, 0, 0, 0, table), 0);
    const Morvel_Job_regist_flag_t row1 = table[1][5], row0 = table[0][5], chassis = table[0][17];
    EXPECT_EQ(row1.BMCInst, 5);
    EXPECT_EQ(row1.regist_method, 3);
    EXPECT_EQ(row1.regist_mode, 7);
    EXPECT_EQ(row0.regist_mode, 9);
    EXPECT_EQ(chassis.regist_mode, 2);
    EXPECT_EQ(table[1][0].regist_mode, 0) << "removed";
    // The fetch left the table empty.
    ASSERT_EQ(zqpdklib_shmem_morvel_job_regist_flags(4, 0, 0, 0, table), 0);
    const std::vector<uint8_t> zero(sizeof table, 0);
    EXPECT_EQ(memcmp(table, zero.data(), sizeof table), 0);
}

// Instance i stands for node i - 1, and any of three bits enables it: the node's, 16 + node, or 32
// + node / 2. Instance 4 is node 3 with bits 3, 19 and 33; instance 5 is node 4 with bit 34, so
// bit 33 does nothing for it. Root status 0x40 gives -1 for a node even when a bit is set.
// Instance 17, the chassis, ignores that status and is enabled by bits 40 and 59.
TEST_F(SequenceFlags, MonitoringEnables)
{
    struct Case {
        uint64_t flags;
        uint32_t rootStatus;
        int inst, want;
    } cases[] = {
        {0, 0, 4, 0},
        {1ull << 33, 0, 4, 1},           // node 3's CMU bit (32 + 3 / 2)
        {1ull << 33, 0, 3, 1},           // node 2 shares the CMU
        {1ull << 33, 0, 5, 0},
        {1ull << 19, 0, 4, 1},           // 16 + 3
        {1ull << 3, 0, 4, 1},
        {1ull << 33, 0x40, 4, -1},       // PSW power killed first
        {0, 0x40, 17, 0},                // not for the chassis
        {1ull << 40, 0, 17, 1},
        {1ull << 58, 0, 17, 0},          // bit 58 is not the chassis's
        {1ull << 59, 0x40, 17, 1},
        {1ull << 40, 0, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inst) + " " + std::to_string(c.flags));
        // Setting only adds bits, so without this clearing the flags of earlier cases would pile
        // up.
        zqpdklib_shmem_sequence_flags(2, ~0ull);
        zqpdklib_shmem_sequence_flags(1, c.flags);
        setRootStatus(c.rootStatus);
        EXPECT_EQ(zqpdklib_monitor_enable_check(c.inst), c.want);
    }
    setRootStatus(0);
    // Node status: abnormal bits suspend the monitoring unless the node's
    // power-off sequence runs.
    struct Gio {
        // States 0x0008, 0x0010 and 0x0100 suspend the monitoring, while 0x0004 and 0x0200 do not.
        // Sequence bit 0x400000 lifts the suspension for 0x0010; the neighbouring 0x200000 has no
        // such effect.
        uint16_t state;
        uint32_t sequence;
        int want;
    } gio[] = {{0, 0, 1}, {0x0004, 0, 1}, {0x0008, 0, 0}, {0x0100, 0, 0}, {0x0200, 0, 1}, {0x0010, 0x400000, 1},
               {0x0010, 0x200000, 0}};
    for (const Gio& g : gio) {
        GetSensorInfo(0, 0, 6)->SensorReading = g.state;
        // Node 5 is instance 6, so the sequence bits belong to the same node as the status sensor
        // set above.
        setSequence(5, g.sequence);
        EXPECT_EQ(zqpdklib_monitor_enable_check_gio(6), g.want) << g.state << " " << g.sequence;
    }
}

// A reboot outage writes 2 only over units not marked 1, and its clearing resets only the 2s. Node
// 3, CMU controller 6 and nodes 12 and 13 thus keep their emergency mark through both steps.
// Values 1 and 3 are refused here, so this call cannot set an emergency mark.
TEST_F(Outage, RebootOutageKeepsEmergencyMarks)
{
    ASSERT_EQ(zqpdklib_setEmergencyOutage(tNode, 3, 1), 0);
    ASSERT_EQ(zqpdklib_setEmergencyOutage(tCmuc, 6, 1), 0);
    EXPECT_EQ(zqpdklib_setBMCRebootOutage(tNode, 255, 2), 0);
    EXPECT_EQ(marks(), "0:00000010:2221222222221122");
    EXPECT_EQ(zqpdklib_setBMCRebootOutage(tBobc, 0, 2), 0);
    EXPECT_EQ(marks(), "2:22222212:2221222222221122");
    EXPECT_EQ(zqpdklib_clearBMCRebootOutage(tBobc, 0), 0);
    EXPECT_EQ(marks(), "0:00000010:0001000000001100");
    struct Bad {
        int type, no;
        uint8_t val;
    } bad[] = {{tBobc, 1, 2}, {tCmuc, 8, 2}, {tNode, 16, 2}, {tNode, -1, 2}, {tNode, 1, 1}, {tNode, 1, 3}, {COMPO_CMU, 0, 2}};
    for (const Bad& b : bad)
        EXPECT_EQ(zqpdklib_setBMCRebootOutage(b.type, b.no, b.val), -1) << b.type << " " << b.no << " " << int(b.val);
    EXPECT_EQ(marks(), "0:00000010:0001000000001100");
    // Spreads downwards like an emergency mark: controller 2 takes nodes 4 and 5 with it.
    EXPECT_EQ(zqpdklib_setBMCRebootOutage(tCmuc, 2, 2), 0);
    EXPECT_EQ(marks(), "0:00200010:0001220000001100");
}
