// The chassis, CMU, router, optical-module and link jobs end to end, on one
// started chassis: the chassis power-on refused for each unsafe state with
// its RAS code, then the chassis, CMU 2 and its routers powered on, the
// links of router 4 brought up, the interconnect task's requests, and
// everything powered off again with the power manager told.

#include "PowerJobFixture.h"
#include "../common/TraceMark.h"

#include "ipmi/sensors/zqpdklib_rilo.h"
#include "jobqueue/JobQueue.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "platform/jobrun/JobRun.h"
#include "prochelp/SystemRecords.h"

#include <sys/mount.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

using namespace power_e2e;

constexpr int kCmu = kNode / 2;
constexpr int kCmuInst = 2 * kCmu + 1;

class UnitJobs : public PowerJobs {
protected:
    // The table index of every error the job library registered since the
    // last call.
    std::string registered()
    {
        static const std::string kEnd = "[registErrorLog] end (index=";
        const sp::test::e2e::TraceMark mark = sp::test::e2e::traceMark();
        std::string out;
        // the job library's records made from the last call's mark up to this one's
        for (const sp::trace::Record* r : jobRecords_.records()) {
            if (!sp::test::e2e::madeSince(*r, seen_) || sp::test::e2e::madeSince(*r, mark))
                continue;
            const std::string t = r->text();
            if (t.compare(0, kEnd.size(), kEnd) == 0 && t.size() > kEnd.size())
                out += t[kEnd.size()];
        }
        seen_ = mark;
        return out;
    }
    std::string call(const std::vector<std::string>& args)
    {
        std::vector<std::string> a{"call"};
        a.insert(a.end(), args.begin(), args.end());
        return ctl(a);
    }
    // Each CMU present and healthy (sensor 3) or absent.
    void cmusPresent(bool present)
    {
        for (int c = 0; c < 8; ++c)
            state(3, present ? 1 : 0, 2 * c + 1);
    }
    // A job for the interconnect task, registered as the job manager's
    // clients do.
    template <class T>
    void riloJob(uint32_t code, int router, const T* request)
    {
        uint8_t param[40] = {};
        if (request)
            std::memcpy(param, request, sizeof *request);
        ASSERT_EQ(Job_Regist(JOB_UNIT_ROUTER(router), code, 0, param, "/var/RiloCheckTaskQ", -1), 0);
        waitNoJobs();
    }
    // The test process joins the host's component tree (once).
    void joinTree()
    {
        static ModelSysobjFactory factory;
        if (!treeJoined_) {
            sp::model::startTree(factory);
            treeJoined_ = true;
        }
    }
    // A record of the root changed under its write lock, as the host
    // process's libraries change it (the test process joins the host's
    // component tree for it).
    template <class Record, class Change>
    void changeRootRecord(int property, Change change)
    {
        using sp::sysobj::Component;
        joinTree();
        Component* root = Component::getRoot();
        ASSERT_NE(root, nullptr);
        Component::WriteLock lock(root);
        Record rec{};
        ASSERT_EQ(root->getProperty(property, &rec, sizeof rec), sizeof rec);
        change(rec);
        ASSERT_EQ(root->setProperty(property, &rec, sizeof rec), sizeof rec);
    }
    // Router kNode's hardware record with exactly the physical ports of
    // `online` marked on line, as the link bring-up writes it.
    void routerPortsOnline(uint32_t online)
    {
        using sp::sysobj::Component;
        joinTree();
        Component* root = Component::getRoot();
        ASSERT_NE(root, nullptr);
        Component* router = root->getComponent(COMPO_ROUTER, kNode);
        ASSERT_NE(router, nullptr);
        Component::WriteLock lock(router);
        current_router_hard_info_t rec{};
        ASSERT_EQ(router->getProperty(264, &rec, sizeof rec), sizeof rec);
        for (int p = 0; p < RILO_PORTS; ++p)
            rec.rilodata.phyPort[p].online = (online >> p) & 1u;
        ASSERT_EQ(router->setProperty(264, &rec, sizeof rec), sizeof rec);
    }
    // The liquid emergency state of the root's setup data, as the leak
    // handler writes it.
    void waterState(uint8_t w)
    {
        changeRootRecord<setup_system_info_t>(PROP_SETUP_INFO, [w](setup_system_info_t& r) { r.waterState = w; });
    }
    // The fans' rotation check results in the root's current record (the
    // first `failed` fans failed it), as the fan supervision writes them.
    void fanCheckResults(int failed)
    {
        changeRootRecord<current_system_info_t>(PROP_CURRENT_INFO, [failed](current_system_info_t& r) {
            for (int f = 0; f < 8; ++f)
                r.fan_check_result[f] = f < failed ? 1 : 0;
        });
    }
    // The setup data store's lock object taken by something that is no
    // lock (as another user could plant it): every read of the setup data
    // fails until it is gone again.
    // The setup database's lock object made unusable: a folder in its place
    // is removed and the lock made again, so the folder is a mount point the
    // process cannot remove (only on this test program's own /dev/shm; false
    // when there is none).
    static bool privateShm()
    {
        std::ifstream mounts("/proc/self/mounts");
        for (std::string line; std::getline(mounts, line);)
            if (line.rfind("sp-test-shm /dev/shm ", 0) == 0)
                return true;
        return false;
    }
    void setupLockPlanted(bool planted)
    {
        const std::string lock = "/dev/shm/dblock_setup";
        ::umount2(lock.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(lock, ec);
        if (planted) {
            ASSERT_TRUE(fs::create_directory(lock, ec)) << ec.message();
            ASSERT_EQ(::mount("sp-test-lock", lock.c_str(), "tmpfs", 0, "size=4k"), 0) << strerror(errno);
        }
    }
    // Input power of every PSU slot (the slots without a PSU refuse).
    void psuInput(bool on)
    {
        for (int s = 0; s < 18; ++s)
            shown({"psu", num(s), on ? "acon" : "acoff"});
    }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Whether a rail of the simulated chassis is switched on.
    bool rail(const std::string& name)
    {
        const int on = railState(name);
        EXPECT_GE(on, 0) << "no rail " << name;
        return on == 1;
    }
    // The link-up's own fan rotation check (the second after the chassis
    // power-on's spin-up check) failing, with the fans' fault made on the
    // simulated fan controllers after the power-on: the link-up is refused with
    // the check's result and the fan-speed RAS code ("BFW_ON_STOP_H0", table
    // row 5) after its link table ran. The check is done from then on: the next
    // link-up reads the two failed fans' results and is refused as well,
    // without another check.
    void linkupAfterFanFault(const std::vector<std::vector<std::string>>& faults, int ret)
    {
        cmusPresent(true);
        state(33, 1, 17);
        for (int c = 0; c < 8; ++c)
            state(1, 0, 2 * c + 1);
        runJob(1ull << 40, 0x81, {"1", "1"});
        ASSERT_EQ(hasState(0, 2, 17), "rc=1\n") << jobTrace();
        ASSERT_EQ(call({"JobExec_PowerOnCMUCommon", num(kCmu), "0"}), rc(0)) << jobTrace();
        state(2, 0, kInst);
        state(2, 0, kInst + 1);
        runJob(JOB_UNIT_CMUC(kCmu), 0x85);
        ASSERT_TRUE(has(jobTrace(), "[JobExec_PowerOnRNRInNode] end (cmuno=2)")) << jobTrace();

        for (const auto& f : faults) {
            std::string text;
            ASSERT_EQ(model(f, text), 0) << text;
        }
        registered();
        EXPECT_EQ(call({"JobExec_LinkupRNRInNode", num(kNode), "0", "0"}), rc(-2)) << jobTrace();
        EXPECT_TRUE(has(jobTrace(), "Router#4 Linkup force failed by fanspeed 2nd check error(ret=" + std::to_string(ret) + ")"))
            << jobTrace();
        EXPECT_EQ(registered(), "5") << jobTrace();

        EXPECT_EQ(call({"JobExec_LinkupRNRInNode", num(kNode), "0", "0"}), rc(-2)) << jobTrace();
        EXPECT_TRUE(has(jobTrace(), "Router#4 Linkup force failed by fanspeed 2nd check error(ngfan=2)")) << jobTrace();
        EXPECT_EQ(registered(), "");
    }

    void TearDown() override
    {
        if (treeJoined_)
            sp::sysobj::Component::deleteAll();
        PowerJobs::TearDown();
    }
    sp::test::e2e::TraceMark seen_{};
    bool treeJoined_ = false;
};

TEST_F(UnitJobs, ChassisRefusalsThenCmuRoutersLinksAndTheInterconnectTask)
{
    // The chassis power-on refuses every unsafe state before any power is
    // applied, each with its RAS code (table row): "BFW_ON_DISABLE4" (4),
    // "BFW_ON_DISABLE3" (2), "BOB_POW0204" (3).
    state(0, 1, 17);
    registered();
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1)) << "chassis already on";
    EXPECT_EQ(registered(), "");
    state(0, 0, 17);
    state(33, 0, 17);
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1));
    EXPECT_EQ(registered(), "4");
    state(33, 1, 17);
    cmusPresent(false);
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1));
    EXPECT_EQ(registered(), "2");
    cmusPresent(true);
    // Refused past those tests too: the liquid emergency state (either
    // leak, both), with the leak sensors set, "BOB_POW0204" (3); too few
    // PSUs with input power, "BFW_ON_DISABLE2" (1); setup data that cannot
    // be read (its safety switches unknown), refused with nothing
    // registered.
    struct Refusal {
        const char* what;
        std::function<void()> make, undo;
        const char* registered;
    } const refusals[] = {
        {"leak A", [&] { waterState(1); }, [&] { waterState(0); }, "3"},
        {"leak B", [&] { waterState(2); }, [&] { waterState(0); }, "3"},
        {"both leaks", [&] { waterState(3); }, [&] { waterState(0); }, "3"},
        {"no PSU input", [&] { psuInput(false); }, [&] { psuInput(true); }, "1"},
        {"setup data unreadable", [&] { setupLockPlanted(true); }, [&] { setupLockPlanted(false); }, ""},
    };
    const bool lockCanBeBlocked = privateShm();
    for (const Refusal& r : refusals) {
        if (!lockCanBeBlocked && std::string(r.what) == "setup data unreadable") {
            std::cout << "[ SKIPPED  ] " << r.what << ": no /dev/shm of this program's own to mount on\n";
            continue;
        }
        // The board controller's sensor healthy again (each registration
        // escalates to it), the leak sensors clear.
        state(33, 1, 17);
        for (int s : {77, 78, 38, 39})
            state(s, 0, 17);
        r.make();
        EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "1", "0"}), rc(-1)) << r.what;
        r.undo();
        EXPECT_EQ(registered(), r.registered) << r.what << "\n" << jobTrace();
        const bool liquid = std::string(r.registered) == "3";
        EXPECT_EQ(hasState(77, 1 << 9, 17), liquid ? "rc=1\n" : "rc=0\n") << r.what;
        EXPECT_EQ(hasState(38, 1 << 7, 17), liquid ? "rc=1\n" : "rc=0\n") << r.what;
    }
    if (lockCanBeBlocked) {
        EXPECT_TRUE(has(jobTrace(), "Failed to get SetupInfo DB(ret=-1)")) << jobTrace();
    }
    EXPECT_TRUE(has(jobTrace(), "the number of PSUs is insufficient")) << jobTrace();
    // Parameter errors: both selections at once, one PSU with the chassis mode.
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "255", "5", "0"}), rc(-1));
    EXPECT_EQ(call({"JobExec_PowerOnPSU", "3", "1", "0"}), rc(-1));

    // Powered on: the board controller's table, the chassis sensor at on
    // (the board controller's sensor healthy again: the registrations
    // above escalated to it).
    state(33, 1, 17);
    for (int c = 0; c < 8; ++c)
        state(1, 0, 2 * c + 1);
    // The chassis power-on as a job of the job manager: every PSU (the
    // all-units flag), chassis mode 1 in the parameter block.
    runJob(1ull << 40, 0x81, {"1", "1"});
    EXPECT_EQ(hasState(0, 2, 17), "rc=1\n") << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();

    // CMU 2 powered on: its sensor at on, its nodes no longer barred.
    EXPECT_EQ(call({"JobExec_PowerOnCMUCommon", num(kCmu), "0"}), rc(0)) << jobTrace();
    EXPECT_EQ(hasState(1, 2, kCmuInst), "rc=1\n");
    EXPECT_EQ(call({"checkPowerOnDisableFlag", "0x87", num(kNode)}), rc(0));
    // Its routers: refused while router 4 is already on, before any table.
    state(2, 1, kInst);
    EXPECT_EQ(call({"JobExec_PowerOnRNRInNode", num(kCmu), "0"}), rc(-1));
    state(2, 0, kInst);
    state(2, 0, kInst + 1);
    // Powered on by a job of the job manager: both routers' regulators on.
    EXPECT_FALSE(rail("router" + num(kNode) + ".pol0"));
    runJob(JOB_UNIT_CMUC(kCmu), 0x85);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_PowerOnRNRInNode] end (cmuno=2)")) << jobTrace();
    EXPECT_TRUE(rail("router" + num(kNode) + ".pol0"));
    EXPECT_TRUE(rail("router" + num(kNode + 1) + ".pol10"));
    EXPECT_FALSE(has(jobTrace(), "Failed to exec")) << jobTrace();
    // The CMU's optical modules started by a job: each installed module
    // marked powered in the tree, the CMU controller's module set-up run
    // without a failure.
    const std::string aoc = "/SYSTEM#0/CMU#" + num(kCmu) + "/AOC#0";
    runJob(JOB_UNIT_CMUC(kCmu), 0x84);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_InitializeAOC] end (cmuno=2)")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec HAP for AOC")) << jobTrace();
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(shown({"aoc", num(kCmu), num(m), "peek", "0", "100"}), "0xff\n") << "module " << m;
        EXPECT_EQ(shown({"aoc", num(kCmu), num(m), "peek", "0", "86"}), "0x00\n") << "module " << m;
    }
    // The link-up's LED step on the CMU controller of those modules, run by
    // the host's engine as the link check runs it (port bits 7 and 1: modules
    // 0 and 2; the bits of the other bytes select no module): each selected
    // module's alarms re-armed (its masks opened, IntL was off), module 1
    // left as the set-up closed it.
    EXPECT_EQ(call({"zqlib_hce_exechap", "/SYSTEM#0/CMUC#" + num(kCmu), "AOC_E_CMUC_LED_LIGHT", "WRITE",
                    "\x82\x01\x01\x01", "\x01\x01\x01\x01"}),
              rc(0))
        << jobTrace();
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(shown({"aoc", num(kCmu), num(m), "peek", "0", "100"}), m == 1 ? "0xff\n" : "0x00\n") << "module " << m;
    EXPECT_EQ(call({"checkDBStatus", aoc, "0x80000000"}), rc(1));
    EXPECT_EQ(call({"checkDBStatus", aoc, "0x20000000"}), rc(1)) << jobTrace();

    // Link-up of router 4: with flag bit 3 nothing is touched; then its
    // ports brought up and its sensor at on.
    EXPECT_EQ(call({"JobExec_LinkupRNRInNode", num(kNode), "0", "8"}), rc(0));
    EXPECT_EQ(hasState(2, 2, kInst), "rc=0\n");
    EXPECT_EQ(call({"JobExec_LinkupRNRInNode", num(kNode), "0", "0"}), rc(0)) << jobTrace();
    EXPECT_EQ(hasState(2, 2, kInst), "rc=1\n");
    EXPECT_FALSE(has(jobTrace(), "Failed to exec HAP Table")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Beacon Error Check")) << jobTrace();
    // Another link-up finds the fans' second rotation check done: it fails
    // when more than one fan failed that check, else it goes on.
    fanCheckResults(2);
    EXPECT_EQ(call({"JobExec_LinkupRNRInNode", num(kNode), "0", "0"}), rc(-2)) << jobTrace();
    EXPECT_TRUE(has(jobTrace(), "Router#4 Linkup force failed by fanspeed 2nd check error(ngfan=2)")) << jobTrace();
    fanCheckResults(1);
    EXPECT_EQ(call({"JobExec_LinkupRNRInNode", num(kNode), "0", "0"}), rc(0)) << jobTrace();
    fanCheckResults(0);

    // The interconnect task: a link-up without ports is refused; a
    // link-down sweep of Z offset 2 runs four passes; a link check
    // refreshes the port sensors. Each job ends.
    rilo_linkup_request_t none{0};
    riloJob(0x8200, kNode, &none);
    EXPECT_TRUE(has(jobTrace(), "there are no target ports(routerno=4)")) << jobTrace();
    rilo_linkdown_request_t sweep{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2};
    riloJob(0x8300, kNode, &sweep);
    EXPECT_TRUE(has(jobTrace(), "Rilo Linkdown Result(zoffset=3 router=4")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Rilo Linkdown Result(zoffset=4")) << jobTrace();
    riloJob(0x8100, kNode, static_cast<const rilo_linkup_request_t*>(nullptr));
    // A link-up request for a physical port that no logical port maps to
    // (router 4's logical ports on physical 1 to 8, 11 and 12) clears no
    // port's error sensors; one for physical port 1 clears logical port
    // 0's (sensor 15 back at offset 1).
    ASSERT_EQ(call({"zqlib_DBSetProperty", "/SYSTEM#0/ROUTER#4", "263", "10", "\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c"}),
              rc(0));
    state(15, 0);
    const rilo_linkup_request_t unmapped{1u << 9}, mapped{1u << 1};
    riloJob(0x8200, kNode, &unmapped);
    EXPECT_EQ(hasState(15, 2), "rc=0\n") << jobTrace();
    riloJob(0x8200, kNode, &mapped);
    EXPECT_EQ(hasState(15, 2), "rc=1\n") << jobTrace();
    EXPECT_TRUE(has(jobTrace(), "[updateRiloPortStatus] end (routerno=4)")) << jobTrace();
    // A link check refreshes each logical port whose link is not up from
    // its own physical port's on-line mark in the router's hardware record
    // (one read of it serves all ten): logical 1 (physical 2) off line
    // raises its error sensor's offset 0, logical 2 (physical 3) on line
    // does not.
    routerPortsOnline(~(1u << 2));
    state(87, 1);
    state(88, 1);
    riloJob(0x8100, kNode, static_cast<const rilo_linkup_request_t*>(nullptr));
    EXPECT_EQ(hasState(87, 1), "rc=1\n") << jobTrace();
    EXPECT_EQ(hasState(88, 1), "rc=0\n") << jobTrace();
    // A partition request takes its link-down ports down and refreshes the
    // port states.
    const rilo_partition_request_t partition{0, 1u << 1};
    riloJob(0x8400, kNode, &partition);
    EXPECT_TRUE(has(jobTrace(), "request data(linkup:0x00000000 linkdown:0x00000002) (routerno=4)")) << jobTrace();
    EXPECT_TRUE(has(jobTrace(), "[JobExec_RiloPartitionSetRequest] end (routerno=4)")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec HAP for RiloLinkdown")) << jobTrace();
    // Link-up and partition requests name one router: 255 is a parameter
    // error, not router instance 256.
    EXPECT_EQ(call({"JobExec_RiloLinkupRequest", "255", "request"}), rc(-1));
    EXPECT_EQ(call({"JobExec_RiloPartitionSetRequest", "255", "request"}), rc(-1));
    // The two external-port tables differ for port 3.
    EXPECT_EQ(call({"isRiloPortExternal", "5", "3"}), rc(1));
    EXPECT_EQ(call({"isPhysicalPortExternal", "5", "3"}), rc(0));

    // Everything off again: optical modules (unmarked), links, routers,
    // CMU (its nodes barred, the power manager told), chassis (told as well).
    runJob(JOB_UNIT_CMUC(kCmu), 0xC4);
    EXPECT_TRUE(has(jobTrace(), "[JobExec_StopAOC] end (cmuno=2")) << jobTrace();
    EXPECT_EQ(call({"checkDBStatus", aoc, "0x20000000"}), rc(0));
    EXPECT_EQ(call({"JobExec_LinkdownRNRInNode", num(kNode), "0"}), rc(0));
    EXPECT_EQ(hasState(2, 1, kInst), "rc=1\n");
    EXPECT_EQ(call({"JobExec_PowerOffRNRInNode", num(kCmu), "0"}), rc(0));
    PowerManagerReq_t req{};
    while (powerRequest(req)) {
    }
    EXPECT_EQ(call({"JobExec_PowerOffCMUCommon", num(kCmu), "0"}), rc(0));
    EXPECT_EQ(hasState(1, 1, kCmuInst), "rc=1\n");
    EXPECT_EQ(call({"checkPowerOnDisableFlag", "0x87", num(kNode)}), rc(1));
    ASSERT_TRUE(powerRequest(req));
    EXPECT_EQ(req.job_unit, 258u);
    EXPECT_EQ(req.job_number, static_cast<uint32_t>(kCmu));

    // Every CMU as one job of the job manager (the all-units flag): a
    // worker per installed CMU (CMUs 4 to 7 are taken as absent here: their
    // presence sensors say so), CMU 2 passed over while its nodes are
    // barred. Each powered CMU has its controller's rail and its
    // routers' power switches on and its sensor at on; the others stay off.
    // The nodes' power-on bars in the tree are left as they were.
    for (int c = 4; c < 8; ++c)
        state(3, 0, 2 * c + 1);
    runJob(0xFFull << 32, 0x83, {"1"});
    EXPECT_TRUE(has(jobTrace(), "CMU#5 power-on/off is canceled because CMU#5 is not-present")) << jobTrace();
    for (int c = 0; c < 8; ++c) {
        const bool on = c < 4 && c != kCmu;
        EXPECT_EQ(hasState(1, on ? 2 : 1, 2 * c + 1), "rc=1\n") << "CMU " << c << "\n" << jobTrace();
        EXPECT_EQ(rail("cmu" + num(c) + ".pol21"), on) << c;
        EXPECT_EQ(rail("router" + num(2 * c) + ".psw"), on) << c;
        EXPECT_EQ(rail("router" + num(2 * c + 1) + ".psw"), on) << c;
        EXPECT_EQ(has(jobTrace(), "[JobExec_ExecHAPTblCMUOnDemand] end (cmuno=" + num(c) + " mode=1 ret=0)"), on) << c;
    }
    EXPECT_TRUE(has(jobTrace(), "CMU#2 Power-on is canceled because p-on disable flag is on")) << jobTrace();
    EXPECT_FALSE(has(jobTrace(), "Failed to exec HAP Table")) << jobTrace();
    EXPECT_EQ(call({"checkPowerOnDisableFlag", "0x87", num(kNode)}), rc(1));
    EXPECT_EQ(call({"checkPowerOnDisableFlag", "0x87", "0"}), rc(0));
    // All off again by one job: every CMU's rail and sensor off, the bars
    // unchanged, the power manager not told. With none on, the same job is
    // refused.
    runJob(0xFFull << 32, 0xC3, {"1", "0"});
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(hasState(1, 1, 2 * c + 1), "rc=1\n") << "CMU " << c << "\n" << jobTrace();
        EXPECT_FALSE(rail("cmu" + num(c) + ".pol21")) << c;
        EXPECT_FALSE(rail("router" + num(2 * c) + ".psw")) << c;
    }
    EXPECT_EQ(call({"checkPowerOnDisableFlag", "0x87", "0"}), rc(0));
    EXPECT_FALSE(powerRequest(req));
    EXPECT_TRUE(has(jobTrace(), "[JobExec_PowerOffCMUCommon] Not Notice to Manager (cmuno=255")) << jobTrace();
    runJob(0xFFull << 32, 0xC3, {"1", "0"});
    EXPECT_TRUE(has(jobTrace(), "CMU power-off is canceled because CMU#7 isn't powered on")) << jobTrace();
    EXPECT_EQ(count(jobTrace(), "[JobExec_ExecHAPTblAllCMU] start (mode=0)"), 1) << jobTrace();
    // One PSU is not taken away while too few have input power.
    state(111, 10, 17);
    psuInput(false);
    EXPECT_EQ(call({"JobExec_PowerOffPSU", "0", "4"}), rc(-1));
    psuInput(true);
    EXPECT_TRUE(has(jobTrace(), "PSU Configuration check error because PSU is non-redundant(ret=2)")) << jobTrace();
    EXPECT_EQ(call({"JobExec_PowerOffPSU", "255", "1"}), rc(0)) << jobTrace();
    EXPECT_EQ(hasState(0, 1, 17), "rc=1\n");
    ASSERT_TRUE(powerRequest(req));
    EXPECT_EQ(req.job_unit, 257u);
}

// Both fans of fan controller 0 stopped: they never reach their speed.
TEST_F(UnitJobs, LinkupRefusedWhenItsFanRotationCheckFails)
{
    linkupAfterFanFault({{"env", "fanc", "0", "0", "stop"}, {"env", "fanc", "0", "1", "stop"}}, -1);
}

// Fan controller 1 no longer answers: the speeds cannot be read, both its
// fans are marked failed.
TEST_F(UnitJobs, LinkupRefusedWhenItsFanSpeedsCannotBeRead)
{
    linkupAfterFanFault({{"dev", "sp", "5", "0x2e", "nak", "-1", "100000"}}, -2);
}

} // namespace
