// The IPMI host process brings the simulated chassis up: the platform hooks
// run in the stack's order, the processes' ready messages are taken, the
// service processor declares itself ready with the init-complete record of
// the boot cause, and the errors of this start are registered after it.

#include "platform/init/PlatInit.h"
#include "../common/HostProcessE2E.h"
#include "../common/TraceMark.h"
#include "../common/Wait.h"
#include "platform/init/tests/PlatInitTestIpc.h"

#include "baseutil/firmup.h"
#include "dataload/CmuHardInfo.h"
#include "dataload/CpuHardInfo.h"
#include "dataload/IocHardInfo.h"
#include "platform/init/CmuFru.h"
#include "platform/init/FruArea.h"
#include "prochelp/SystemRecords.h"
#include "dataload/RnrHardInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "ipmistack/IpmiMainCtl.h"
#include "ipmistack/PowerLogTask.h"
#include "ipmistack/IpmiStack.h"
#include "mmap/Mmap.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <functional>
#include <future>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Startup : public sp::test::e2e::HostProcessE2E {
protected:
    // A register of a controller slice of the simulated chassis.
    uint32_t reg(const std::string& ch, const std::string& offset, int width = 4)
    {
        if (vchassis({"get", ch, offset, std::to_string(width)}, "/tmp/vchassis.out") != 0)
            return 0xdeadbeef;
        return static_cast<uint32_t>(std::strtoul(root_.readFile("/tmp/vchassis.out").c_str(), nullptr, 16));
    }

    static std::vector<SELEventRecord_T> sel(int inst) { return platinit_test::selRecords(inst); }

    // State bits of a sensor of the running stack (0xffff when unreadable).
    static uint16_t sensorState(uint8_t sensor, int inst)
    {
        uint8_t req[1] = {sensor};
        GetSensorReadingRes_T res{};
        res.CompletionCode = 0xff;
        GetSensorReading(req, 1, reinterpret_cast<uint8_t*>(&res), inst);
        if (res.CompletionCode != 0)
            return 0xffff;
        return static_cast<uint16_t>(res.ComparisonStatus | (res.OptionalStatus & 0x7f) << 8);
    }

    // Bytes of the chassis controller's SBC RAM.
    std::vector<uint8_t> sbcRam(unsigned offset, unsigned len)
    {
        std::vector<uint8_t> bytes;
        if (vchassis({"ram", "bobc", std::to_string(offset), std::to_string(len)}, "/tmp/ram.out") != 0)
            return bytes;
        std::istringstream in(root_.readFile("/tmp/ram.out"));
        std::string word;
        while (in >> word)
            if (word.back() != ':')
                bytes.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
        return bytes;
    }

    // The records of CMU c the start-up left: its FRU copy and hardware
    // record, its CPUs' and their routers' and I/O controllers' hardware
    // records.
    struct CmuRecords {
        std::vector<uint8_t> fru, cmu, cpu[2], rnr[2], ioc[2];
    };

    // Read by a child process that joins the host's tree and ends without
    // tearing anything down: this process keeps no part of the tree, which
    // the next test's chassis replaces.
    std::vector<CmuRecords> cmuRecords()
    {
        const std::string file = root_.path("/tmp/cmu-records.bin");
        const unsigned sizes[] = {65536, sizeof(current_cmu_hard_info_t), sizeof(current_cpu_hard_info_t),
                                  sizeof(current_cpu_hard_info_t), sizeof(current_rnr_hard_info_t),
                                  sizeof(current_rnr_hard_info_t), sizeof(current_ioc_hard_info_t),
                                  sizeof(current_ioc_hard_info_t)};
        const pid_t pid = fork();
        if (pid == 0) {
            int rc = 1;
            try {
                ModelSysobjFactory factory;
                sp::model::startTree(factory);
                std::ofstream out(file, std::ios::binary);
                sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
                for (int c = 0; c < 8; ++c) {
                    sp::sysobj::Component* cmu = root ? root->getComponent(COMPO_CMU, c) : nullptr;
                    sp::sysobj::Component* cpu[2] = {};
                    sp::sysobj::Component* rnr[2] = {};
                    sp::sysobj::Component* ioc[2] = {};
                    for (int k = 0; k < 2; ++k) {
                        cpu[k] = cmu ? cmu->getComponent(COMPO_CPU, k) : nullptr;
                        rnr[k] = cpu[k] ? cpu[k]->getComponent(COMPO_RNR, 0) : nullptr;
                        ioc[k] = cpu[k] ? cpu[k]->getComponent(COMPO_IOC, 0) : nullptr;
                    }
                    const std::pair<sp::sysobj::Component*, int> units[] = {
                        {cmu, PROP_FRU_INFO},          {cmu, PROP_CURRENT_HARD_INFO},
                        {cpu[0], PROP_CURRENT_HARD_INFO}, {cpu[1], PROP_CURRENT_HARD_INFO},
                        {rnr[0], PROP_CURRENT_HARD_INFO}, {rnr[1], PROP_CURRENT_HARD_INFO},
                        {ioc[0], PROP_CURRENT_HARD_INFO}, {ioc[1], PROP_CURRENT_HARD_INFO}};
                    for (size_t i = 0; i < 8; ++i) {
                        std::vector<uint8_t> buf(sizes[i], 0);
                        if (units[i].first)
                            units[i].first->getProperty(units[i].second, buf.data(), sizes[i]);
                        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
                    }
                }
                rc = out ? 0 : 1;
            } catch (...) {
            }
            _exit(rc);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        std::ifstream in(file, std::ios::binary);
        std::vector<CmuRecords> recs(8);
        for (CmuRecords& r : recs) {
            std::vector<uint8_t>* parts[] = {&r.fru,    &r.cmu,    &r.cpu[0], &r.cpu[1],
                                             &r.rnr[0], &r.rnr[1], &r.ioc[0], &r.ioc[1]};
            for (size_t i = 0; i < 8; ++i) {
                parts[i]->assign(sizes[i], 0);
                in.read(reinterpret_cast<char*>(parts[i]->data()), sizes[i]);
            }
        }
        return recs;
    }

    template <class Record>
    static std::unique_ptr<Record> as(const std::vector<uint8_t>& bytes)
    {
        auto r = std::make_unique<Record>();
        std::memcpy(r.get(), bytes.data(), std::min(bytes.size(), sizeof(Record)));
        return r;
    }

    // True when a file of the root's log store and databases (not the
    // test's own files under /tmp) holds the bytes.
    bool anyFileHolds(const std::string& bytes) const
    {
        for (const auto& e : fs::recursive_directory_iterator(root_.dir(), fs::directory_options::skip_permission_denied)) {
            if (!e.is_regular_file() || e.path().string().rfind(root_.path("/tmp/"), 0) == 0)
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (content.find(bytes) != std::string::npos)
                return true;
        }
        return false;
    }

    static std::string serialOf(const CmuRecords& r) { return std::string(reinterpret_cast<const char*>(&r.fru[63496 + 36]), 12); }

    void expectPreparedCmus()
    {
        const std::vector<CmuRecords> recs = cmuRecords();
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE("CMU " + std::to_string(c));
            const CmuRecords& r = recs[static_cast<size_t>(c)];
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE("CPU " + std::to_string(k));
                const auto cpu = as<current_cpu_hard_info_t>(r.cpu[k]);
                const auto rnr = as<current_rnr_hard_info_t>(r.rnr[k]);
                EXPECT_EQ(cpu->info.cpu_type, 0x11);
                EXPECT_EQ(cpu->info.cpu_rev, 0x4241);
                EXPECT_EQ(cpu->info.cpu_gen_id, 0x0200);
                EXPECT_EQ(cpu->info.cpu_gen_version, 0x0102) << "the CPU's generation entry was loaded";
                EXPECT_EQ(cpu->opsr_c5_variant_enable, 0u) << "no product variant set";
                EXPECT_EQ(cpu->fru_intnl_use_area.BaseFrequency, 2000);
                EXPECT_EQ(cpu->fru_intnl_use_area.cpuAvailableCore[3], 0xfff8);
                EXPECT_EQ(cpu->fru_intnl_use_area.cpuPLLStateReg[4], 0x80c80000u);
                EXPECT_EQ(cpu->fru_intnl_use_area.mem[3].cpuHBMRate, 2400);
                EXPECT_EQ(cpu->fru_intnl_use_area_updt.cpuAvailableCore[0], 0xfff0) << "assist core set aside";
                EXPECT_EQ(rnr->info.cpu_type, 0x11);
                EXPECT_EQ(rnr->info.rnr_gen_id, 0x0200);
                EXPECT_EQ(rnr->info.rnr_gen_version, 0x0101);
                EXPECT_EQ(rnr->gendata.td_opsr[86], 0x0060000000000f00ull) << "the port check's control word";
                EXPECT_EQ(rnr->gendata.td_opsr[95], 0x000000000064000aull);
            }
            EXPECT_EQ(serialOf(r), "CM24000001" + std::string(c < 10 ? "0" : "") + std::to_string(c));
            const uint8_t* start = &r.fru[16 + 8];
            EXPECT_NE(start[0] | start[1] | start[2] | start[3], 0) << "start date stamped";
            const auto cmu = as<current_cmu_hard_info_t>(r.cmu);
            EXPECT_EQ(cmu->info.gen_id, 0x0200);
            EXPECT_EQ(cmu->info.gen_version, 0x0101);
        }
    }

    void writeFirmupState(uint32_t status)
    {
        firmup_ver_control_t info{};
        std::memcpy(info.hcpversion, "1.4.0", 5);
        info.firmup_status = status;
        root_.writeFile(FIRMUP_INFO_FILE, std::string(reinterpret_cast<const char*>(&info), sizeof info));
    }

    // The int result of an entry called through the control socket (printed
    // signed).
    int intResult(const std::vector<std::string>& args)
    {
        const std::string out = ctl(args);
        if (out.compare(0, 3, "rc=") != 0)
            return 0x7fffffff;
        return static_cast<int>(std::strtoll(out.c_str() + 3, nullptr, 0));
    }

};

TEST_F(Startup, AcOnStartUpDeclaresReadyAndRegistersTheErrorsOfThisStart)
{
    // The optical-cable plug-in beside the board plug-ins (the removal of a
    // cable stops its alarm notice through it).
    fs::create_directories(root_.path("/sp/lib"));
    fs::create_symlink(PLATINIT_AOC_PLUGIN, root_.path("/sp/lib/libzq_hap_AOC.so"));
    root_.writeFile("/tmp/.boot/.acon", "");
    // A boot-loader error left in its interface file.
    std::string uboot(UBOOT_IF_SIZE, '\0');
    const uint32_t one = 1;
    std::memcpy(&uboot[UBOOT_IF_COUNT_OFFSET], &one, 4);
    std::memcpy(&uboot[UBOOT_IF_ENTRY_OFFSET], "BFW_IDIAG_02_01", 15);
    root_.writeFile(UBOOT_IF_FILE, uboot);
    // Every process but provisioning reported ready before the host started.
    for (int i = 0; i < READY_MSG_PROVISIONING; ++i)
        zqlib_send_process_ready(i);

    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_NE(out.find("[After_IPMI_Initialize] waiting other process ready"), std::string::npos) << out;
    EXPECT_NE(out.find("[WAIT_OTHER_PROCESS]:Waiting other process is timeout."), std::string::npos) << out;
    EXPECT_NE(out.find("===== BMC Ready case AC_ON ====="), std::string::npos) << out;
    EXPECT_NE(out.find("\nZQHPC BMC Ready\n"), std::string::npos) << out;
    // Ready comes after the hooks, in their order.
    EXPECT_LT(out.find("waiting other process ready"), out.find("BMC Ready case AC_ON"));
    EXPECT_LT(out.find("ZQHPC BMC Ready"), out.find("IPMIMain: ready"));

    EXPECT_TRUE(root_.exists("/tmp/BMC_Ready"));
    EXPECT_TRUE(root_.exists("/var/nvrdisk/.bmcinit_acon_ready"));

    // The start-up's trace: the eight CMUs' threads (every CMU of the
    // presence word) all ended before the first of their sixteen nodes'
    // threads began.
    {
        std::string dump;
        sp::test::runProgram({PLATINIT_TRACEDUMP, "-r", "43", "-m", "6"}, &dump);
        std::istringstream in(dump);
        std::string line;
        int cmuEnds = 0, nodeStarts = 0, lineNo = 0, lastCmuEnd = -1, firstNodeStart = -1;
        while (std::getline(in, line)) {
            ++lineNo;
            if (line.find("Init_Cmu_Thread end.") != std::string::npos) {
                ++cmuEnds;
                lastCmuEnd = lineNo;
            } else if (line.find("Init_Node_Thread start.") != std::string::npos) {
                ++nodeStarts;
                if (firstNodeStart < 0)
                    firstNodeStart = lineNo;
            }
        }
        EXPECT_EQ(cmuEnds, 8) << dump;
        EXPECT_EQ(nodeStarts, 16);
        // Each mounted CPU's generation data loaded and the product variant
        // applied between its two records.
        size_t cpuLoads = 0;
        std::istringstream lines(dump);
        while (std::getline(lines, line))
            cpuLoads += line.find("/CPU#") != std::string::npos &&
                                line.find("current_hard and genload end.") != std::string::npos
                            ? 1
                            : 0;
        EXPECT_EQ(cpuLoads, 16u) << dump;
        EXPECT_LT(lastCmuEnd, firstNodeStart) << "CMU threads joined before the node threads start";
    }
    EXPECT_FALSE(root_.exists("/tmp/.boot/Process_Ready"));

    // The chassis SEL: the init-complete event with the AC-on cause, then
    // the boot loader's error and the buffered wait error.
    const auto recs = sel(17);
    ASSERT_GE(recs.size(), 3u);
    bool ready = false;
    for (const auto& r : recs)
        ready = ready || (r.SensorNum == 1 && r.EvtData3 == BMC_READY_FACT_ACON);
    EXPECT_TRUE(ready);

    // Nothing else went wrong: every unit step of the AC-on ran cleanly on
    // the simulated chassis.
    EXPECT_EQ(recs.size(), 3u) << root_.readFile("/tmp/IPMIMain.err");
    // The board units came up on the simulated chassis: all four fan units
    // present, no leak.
    EXPECT_EQ(intResult({"call", "zqpdklib_get_fanu_present"}), 4) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(intResult({"call", "zqpdklib_check_leakage"}), 0) << root_.readFile("/tmp/IPMIMain.err");

    // The inventory the start-up wrote: CMUs 0-3 (the files' format lists
    // those four) and the four fan units present, in both files.
    const std::string fru = root_.readFile("/tmp/fruinfo.txt");
    const std::string frue = root_.readFile("/tmp/frueinfo.txt");
    for (const char* cmu : {"/CMU#00 Status:Present;", "/CMU#01 Status:Present;", "/CMU#02 Status:Present;",
                            "/CMU#03 Status:Present;", "/FANU#03 Status:Present;", "/BMCU#00 Status:Present;"}) {
        EXPECT_NE(fru.find(cmu), std::string::npos) << cmu << "\n" << fru;
        EXPECT_NE(frue.find(cmu), std::string::npos) << cmu << "\n" << frue;
    }
    EXPECT_EQ(frue.compare(0, 11, "HCPVersion:"), 0) << frue;

    // Ready: the nodes of every CMU told; the error and environment
    // interrupts opened; the emergency mask with both water detectors open.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(reg("node" + std::to_string(n), "0xa00c0", 2), 0xc000u) << n;
    for (const char* ch : {"bobc", "cmuc0", "cmuc3", "cmuc7", "node0", "node7", "node15"})
        EXPECT_EQ(reg(ch, "0x40180") & 0x200, 0x200u) << ch;
    EXPECT_EQ(reg("cmuc0", "0x400c4") & 0x0133ffff, 0x0133ffffu);
    EXPECT_EQ(reg("cmuc7", "0x400c4") & 0x0133ffff, 0x0133ffffu) << "an absent CMU is enabled as well";
    EXPECT_EQ(reg("node15", "0x400c4") & 0x10000, 0x10000u);
    EXPECT_EQ(reg("bobc", "0x400c4"), 0xdc000000u);

    // CMU 3 removed: its units absent, its nodes' and its controller's
    // interrupt enables closed (their transfer ends, which the driver owns,
    // left open; every other controller's enables as they were); inserted
    // again, it is back.
    const char* const others[] = {"bobc", "cmuc2", "cmuc4", "node5", "node8"};
    std::vector<uint32_t> othersBefore;
    for (const char* ch : others)
        othersBefore.push_back(reg(ch, "0x40180"));
    ctl({"call", "zqpdklib_unins_hardware_cmu", "3"});
    ctl({"call", "zqpdklib_init_fruinfo_file", "0", "0"});
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/CMU#03 Status:Not-Present;"), std::string::npos)
        << root_.readFile("/tmp/fruinfo.txt");
    EXPECT_NE(root_.readFile("/tmp/frueinfo.txt").find("/CMU#03/CPU#01 Status:Not-Present;"), std::string::npos);
    for (const char* ch : {"node6", "node7"})
        EXPECT_EQ(reg(ch, "0x40180") & 0x8200, 0u) << ch;
    EXPECT_EQ(reg("cmuc3", "0x40180") & 0xc200, 0u);
    for (const char* ch : {"node6", "node7", "cmuc3"})
        EXPECT_EQ(reg(ch, "0x40180") & 0x3, 0x3u) << ch << ": its transfer ends stay open";
    EXPECT_EQ(reg("node5", "0x40180") & 0x200, 0x200u) << "CMU 2's nodes stay open";
    for (size_t k = 0; k < othersBefore.size(); ++k)
        EXPECT_EQ(reg(others[k], "0x40180") & ~0x3u, othersBefore[k] & ~0x3u) << others[k];
    EXPECT_EQ(sel(17).size(), 3u) << "the removal itself went cleanly";
    EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_cmu", "3"}), 0);
    ctl({"call", "zqpdklib_init_fruinfo_file", "0", "0"});
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/CMU#03 Status:Present;"), std::string::npos)
        << root_.readFile("/tmp/fruinfo.txt");
    EXPECT_NE(frue.find("/CMU#03/CPU#01 Status:Present;"), std::string::npos) << frue;

    // PSU 1 taken out and put back: gone from the inventory and its
    // presence sensor reset, then back, with nothing to register.
    ASSERT_NE(fru.find("/PSU#01 Status:Present;"), std::string::npos) << fru;
    ctl({"call", "zqpdklib_unins_hardware_psu", "1"});
    ctl({"call", "zqpdklib_init_fruinfo_file", "0", "0"});
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/PSU#01 Status:Not-Present;"), std::string::npos)
        << root_.readFile("/tmp/fruinfo.txt");
    EXPECT_EQ(sensorState(0x33, 17), 1u) << "offset 0";
    EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_psu", "1"}), 0);
    ctl({"call", "zqpdklib_init_fruinfo_file", "0", "0"});
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/PSU#01 Status:Present;"), std::string::npos)
        << root_.readFile("/tmp/fruinfo.txt");
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/PSU#00 Status:Present;"), std::string::npos);
    EXPECT_EQ(sel(17).size(), 3u) << "the PSU's removal and insertion went cleanly";

    // Optical cable 1 of CMU 0 taken out and put back while the CMU is in
    // stand-by: its presence sensors go to "absent" (offset 0) and back to
    // "present" (offset 1); nothing is loaded into a powered-off CMU.
    ctl({"call", "zqpdklib_unins_hardware_aoc", "0", "1"});
    EXPECT_EQ(sensorState(5, 1), 1u);
    EXPECT_EQ(sensorState(0x2f, 1), 1u);
    EXPECT_EQ(sensorState(1, 1) & 0x2, 0u) << "CMU 0 not powered";
    ctl({"call", "zqpdklib_init_hardware_aoc", "0", "1"});
    EXPECT_EQ(sensorState(5, 1), 2u);
    EXPECT_EQ(sensorState(46 + 1, 1), 2u);
    for (uint8_t sensor : {51, 52, 57, 58})
        EXPECT_EQ(sensorState(sensor, 1) & 0x1, 0u) << int(sensor);
    EXPECT_EQ(sel(17).size(), 3u) << "the cable's removal and insertion went cleanly";

    // Cable 2 put back while the CMU reports running: the cable initialised
    // through the optical-cable plug-in (a failed initialisation ends the
    // step before the sensors), then its sensors set. (The CMU is only
    // reported running: the loader's reading of the unpowered module's
    // generation fails and is registered by the loader.)
    ctl({"call", "zqpdklib_unins_hardware_aoc", "0", "2"});
    EXPECT_EQ(sensorState(6, 1), 1u);
    ctl({"call", "zqpdklib_exSetSensorWoS", "1", "1", "1"});
    ASSERT_EQ(sensorState(1, 1) & 0x2, 0x2u) << "CMU 0 running";
    ctl({"call", "zqpdklib_init_hardware_aoc", "0", "2"});
    EXPECT_EQ(sensorState(6, 1), 2u) << "initialised";
    EXPECT_EQ(sensorState(46 + 2, 1), 2u);
    {
        // Its generation data was loaded and its initialisation ran to the end.
        std::string dump;
        sp::test::runProgram({PLATINIT_TRACEDUMP, "-r", "43", "-m", "6"}, &dump);
        EXPECT_NE(dump.find("CMU#0/AOC#2 current_hard and genload end."), std::string::npos) << dump;
        EXPECT_NE(dump.find("CMU#0/AOC#2 initialize end."), std::string::npos);
        EXPECT_EQ(dump.find("skip CMU#0/AOC#2 genload"), std::string::npos);
        EXPECT_NE(dump.find("skip CMU#0/AOC#1 genload"), std::string::npos) << "cable 1 went in on the stand-by CMU";
    }
    ctl({"call", "zqpdklib_exSetSensorWoS", "1", "0", "1"});

    // Every CMU's FRU ROM was read into its copy (serial number, start date
    // stamped), and the CPUs and their parts were prepared from its
    // internal-use area before their generation data was chosen: each
    // record carries the CPU kind and generation and the version of the
    // entry the loader took (the router's with its link-check control
    // words).
    expectPreparedCmus();

    // CMU 0's ROM checked again: the same ROM leaves the copy as it is; a
    // ROM with another serial number (two digits swapped: the checksum
    // stays right) replaces the copy; a ROM whose board area no longer
    // adds up is refused and the copy kept.
    const auto serial0 = [this]() { return serialOf(cmuRecords()[0]); };
    const auto poke = [this](unsigned at, const std::vector<const char*>& bytes) {
        std::vector<std::string> a = {"dev", "16", "0", "0x54", "poke", std::to_string(at)};
        a.insert(a.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(vchassis(a, "/tmp/vchassis.out"), 0) << root_.readFile("/tmp/vchassis.out");
    };
    EXPECT_EQ(intResult({"call", "zqpdklib_hardware_frurom", "258", "0"}), 0);
    EXPECT_EQ(serial0(), "CM2400000100");
    poke(63496 + 36 + 8, {"0x31", "0x30"});
    EXPECT_EQ(intResult({"call", "zqpdklib_hardware_frurom", "258", "0"}), 0);
    EXPECT_EQ(serial0(), "CM2400001000") << "a replaced CMU's ROM becomes the copy";
    // The change event, once registered, links both serial numbers (the old
    // one first), each alone in its 16-byte field.
    ctl({"call", "Regist_Buffered_Error"});
    const std::string linked = std::string("CM2400000100") + std::string(4, '\0') + "CM2400001000" +
                               std::string(4, '\0');
    EXPECT_TRUE(anyFileHolds(linked)) << "no log holds the replacement record";
    poke(63496 + 7, {"0x00"});
    EXPECT_EQ(intResult({"call", "zqpdklib_hardware_frurom", "258", "0"}), -2) << "board area sum";
    EXPECT_EQ(serial0(), "CM2400001000");

    // The CPU firmware image of the installation went into the SBC RAM.
    const std::vector<uint8_t> head = sbcRam(0, 12);
    EXPECT_EQ(std::string(head.begin(), head.end()), std::string("CPUFW 1.4.0\0", 12));
}

// The firmware images and the FPGA diagnosis on the started host process:
// an image is sent whole, padded to whole words with zero bytes; a missing,
// damaged or unpackable image is refused before the hardware is touched;
// the diagnosis runs only when the update state asks for it, whatever its
// top four bits; the AC-on FPGA watchdog flag follows the hardware byte.
TEST_F(Startup, FirmwareImagesFpgaDiagnosisAndWatchdogFlag)
{
    root_.writeFile("/var/nvrdisk/.bmcinit_acon_ready", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");

    // A 1001-byte image over a longer one: the three bytes after it are the
    // zero padding, the RAM beyond them is untouched.
    ASSERT_EQ(vchassis({"ramwrite", "bobc", "1000", "0xAA", "0xAA", "0xAA", "0xAA", "0xAA"},
                  "/tmp/vchassis.out"),
              0)
        << root_.readFile("/tmp/vchassis.out");
    fs::copy_file(std::string(PLATINIT_IMAGES) + "/cpu-1001.gz", root_.path("/sp/firm/cpu.gz"),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(intResult({"call", "zqpdklib_init_writeCPU"}), 0);
    const std::vector<uint8_t> ram = sbcRam(996, 9);
    ASSERT_EQ(ram.size(), 9u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(ram[i], static_cast<uint8_t>((996 + i) * 13 + 5)) << i;
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 5, ram.end()), (std::vector<uint8_t>{0, 0, 0, 0xAA}));
    // A load the board controller ends abnormally is traced with the HAP's
    // result; the start-up step still counts as done.
    ASSERT_EQ(vchassis({"fault", "bobc", "abend"}, "/tmp/vchassis.out"), 0) << root_.readFile("/tmp/vchassis.out");
    EXPECT_EQ(intResult({"call", "zqpdklib_init_writeCPU"}), 0);
    {
        std::string dump;
        sp::test::runProgram({PLATINIT_TRACEDUMP, "-r", "43", "-m", "6"}, &dump);
        EXPECT_NE(dump.find("Error:zqpdklib_writeCPU() hap error(-1)"), std::string::npos) << dump;
    }
    // The SerDes image goes through the scan path, in words.
    fs::copy_file(std::string(PLATINIT_IMAGES) + "/cpu-1001.gz", root_.path("/sp/firm/ipf.gz"),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(intResult({"call", "zqpdklib_init_writeSpico"}), 0);

    // Refused before the hardware: a damaged image, a missing one.
    const std::vector<uint8_t> before = sbcRam(0, 16);
    fs::copy_file(std::string(PLATINIT_IMAGES) + "/damaged.gz", root_.path("/sp/firm/cpu.gz"),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(intResult({"call", "zqpdklib_init_writeCPU"}), -2);
    fs::remove(root_.path("/sp/firm/ipf.gz"));
    EXPECT_EQ(intResult({"call", "zqpdklib_init_writeSpico"}), -2);
    EXPECT_EQ(sbcRam(0, 16), before);

    // The diagnosis: skipped unless the update state is 3 in its low bits.
    for (uint32_t status : {0u, 2u, 0x30000002u, 3u, 0x30000003u}) {
        writeFirmupState(status);
        EXPECT_EQ(intResult({"call", "zqpdklib_init_diag_fpga_conf"}), 0) << status;
    }
    EXPECT_FALSE(root_.exists("/tmp/fpga_diag_error"));
    fs::remove(root_.path(FIRMUP_INFO_FILE));
    EXPECT_EQ(intResult({"call", "zqpdklib_init_diag_fpga_conf"}), 0) << "no update state: nothing to do";

    // Bit 7 of the FPGA's byte says the watchdog fired during the AC-on.
    for (uint32_t byte : {0x80u, 0x7fu, 0xffu, 0u}) {
        ASSERT_EQ(mmap_write32(0xb5ffff1cul, byte), 0);
        ctl({"call", "check_wdt_in_acon"});
        EXPECT_EQ(root_.exists("/tmp/.boot/.fpga_wdt_in_acon"), (byte & 0x80) != 0) << byte;
    }
}

// The IORC's ROM file: the shipped one is taken as it is (its serial number
// is the stored one: nothing recorded); a damaged, missing or unreadable
// file (too short, a folder in its place) is recorded with its code.
TEST_F(Startup, IorcRomFileCheckedAtItsInitialisation)
{
    root_.writeFile("/var/nvrdisk/.bmcinit_acon_ready", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    const std::string shipped = root_.readFile("/iorc/frurom");
    ASSERT_EQ(shipped.size(), 8192u);
    sp::test::e2e::TraceRecords iorc{43, 6};
    size_t seen = iorc.records().size();
    // The ROM check's trace ids since the last look: its start, then its
    // end or the error it stopped at.
    const auto ids = [&iorc, &seen]() {
        std::vector<unsigned long> got;
        const auto records = iorc.records();
        for (size_t i = seen; i < records.size(); ++i)
            if (records[i]->id >= 0x30a8000 && records[i]->id <= 0x30a80ff)
                got.push_back(records[i]->id);
        seen = records.size();
        return got;
    };
    EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_iorc"}), 0);
    EXPECT_EQ(ids(), (std::vector<unsigned long>{0x30a8000, 0x30a80ff})) << "the shipped file is sound";

    std::string damaged = shipped;
    damaged[6152 + 40] ^= 0x01;   // a byte of the serial number: the board area no longer adds up
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<unsigned long> traces;
    } const cases[] = {
        {"damaged", [&] { root_.writeFile("/iorc/frurom", damaged); }, {0x30a8000, 0x30a8005}},
        {"short", [&] { root_.writeFile("/iorc/frurom", shipped.substr(0, 100)); }, {0x30a8000, 0x30a8003}},
        {"missing", [&] { fs::remove(root_.path("/iorc/frurom")); }, {0x30a8000, 0x30a8001}},
        {"folder", [&] { fs::create_directories(root_.path("/iorc/frurom")); }, {0x30a8000, 0x30a8003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_.path("/iorc/frurom"));
        c.make();
        EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_iorc"}), 0);
        EXPECT_EQ(ids(), c.traces);
    }
    // The errors wait in the start-up buffer; registered, the damaged file
    // is "BOB_IORC0002" and the others "BOB_IORC0001", each under the error
    // code of its own catalogue record (bytes 0x24-0x26 of the record).
    const size_t before = sel(17).size();
    ctl({"call", "Regist_Buffered_Error"});
    EXPECT_EQ(sel(17).size(), before + 4);
    int unreadable = 0, damagedSum = 0;
    for (const auto& e : fs::recursive_directory_iterator(root_.path("/logs")))
        if (e.is_regular_file() && e.path().filename() == "error") {
            const std::string rec = root_.readFile(e.path().string().substr(root_.dir().size()));
            if (rec.size() < 0x27)
                continue;
            const std::string code = rec.substr(0x24, 3);
            unreadable += code == std::string{'\x50', '\x01', '\x49'};   // BOB_IORC0001
            damagedSum += code == std::string{'\x50', '\x01', '\x4A'};   // BOB_IORC0002
        }
    EXPECT_EQ(damagedSum, 1);
    EXPECT_EQ(unreadable, 3);
}

// Faults present at the AC-on: two fan units pulled and both leak signals
// raised on the board controller. The fan units are found missing, the
// leak is taken into the stored state and keeps the CMUs off.
// The PSUs' kind comes from psu_info of the IORC's FRU data (the byte after
// the PSU slot count), not from the generation before it: with a
// generation of 0x0101 and psu_info 0 the three PSUs are standard ones of a
// three-slot chassis (type 4).
TEST_F(Startup, PsuKindReadFromPsuInfoOfTheIorcFruData)
{
    // The generation in the IORC's FRU copy, as the setup defaults fill it.
    std::string defaults = root_.readFile("/sp/etc/setup_default.csv");
    defaults += "/SYSTEM#0/IORC#0,PROP_FRU_INFO," + std::to_string(sp::platinit::IORC_PSU_SLOT - 2) +
                ",2,0x0101,generation\n";
    root_.writeFile("/sp/etc/setup_default.csv", defaults);
    root_.writeFile("/tmp/.boot/.acon", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    // The root's current record, read by a child that joins the host's tree.
    const std::string file = root_.path("/tmp/system-info.bin");
    const pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            ModelSysobjFactory factory;
            sp::model::startTree(factory);
            current_system_info_t info{};
            sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
            if (root && root->getProperty(PROP_CURRENT_INFO, &info, sizeof info) == sizeof info) {
                std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(&info), sizeof info);
                rc = 0;
            }
        } catch (...) {
        }
        _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const std::string info = root_.readFile("/tmp/system-info.bin");
    ASSERT_EQ(info.size(), sizeof(current_system_info_t));
    const size_t at = offsetof(current_system_info_t, psu_type);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(static_cast<int>(info[at + n]), 4) << "PSU " << n;
}

// A CPU's I/O controller is prepared by what its own CPU's entry of the CMU's
// FRU data says: CMU 0's first CPU without one (bit 7 of its PCIe byte clear
// in the CMU's ROM) has none installed and no hardware record for it; every
// other CPU's is installed and loaded.
TEST_F(Startup, EachCpusIoControllerPreparedByItsOwnAvailability)
{
    const size_t at = sp::platinit::CMU_FRU_INTERNAL_AREA + offsetof(sp::platinit::cmu_intnl_use_area_info_t, cpu) +
                      offsetof(sp::platinit::intnl_use_area_org_soc_t, ioc) +
                      offsetof(sp::platinit::intnl_use_area_soc_ioc_t, cpuAvailablePCIe);
    ASSERT_EQ(vchassis({"dev", "16", "0", "0x54", "poke", std::to_string(at), "0"}, "/tmp/vchassis.out"), 0)
        << root_.readFile("/tmp/vchassis.out");
    root_.writeFile("/tmp/.boot/.acon", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    // Its generation data in the record (the unit identity before it is
    // prepared for every unit).
    const auto loaded = [](const std::vector<uint8_t>& r) {
        const auto from = r.begin() + offsetof(current_ioc_hard_info_t, gendata);
        return std::any_of(from, from + sizeof(gen_ioc_info_t), [](uint8_t b) { return b != 0; });
    };
    const std::vector<CmuRecords> recs = cmuRecords();
    EXPECT_EQ(ctl({"call", "checkDBStatus", "/SYSTEM#0/CMU#0/CPU#0/IOC#0", "0x80000000"}), "rc=0\n");
    EXPECT_FALSE(loaded(recs[0].ioc[0]));
    // The simulated chassis has eight CMUs.
    for (int c = 0; c < 8; ++c)
        for (int k = c == 0 ? 1 : 0; k < 2; ++k) {
            const std::string path = "/SYSTEM#0/CMU#" + std::to_string(c) + "/CPU#" + std::to_string(k) + "/IOC#0";
            EXPECT_EQ(ctl({"call", "checkDBStatus", path, "0x80000000"}), "rc=1\n") << path;
            EXPECT_TRUE(loaded(recs[c].ioc[k])) << path;
        }
}

TEST_F(Startup, AcOnWithMissingFanUnitsAndALeakKeepsTheCmusOff)
{
    root_.writeFile("/tmp/.boot/.acon", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    for (const char* pin : {"2", "3"})
        ASSERT_EQ(vchassis({"env", "gpio", "0", "81", "input", pin, "0"}, "/tmp/vchassis.out"), 0)
            << root_.readFile("/tmp/vchassis.out");
    ASSERT_EQ(vchassis({"set", "bobc", "0x40080", "0xC0000000", "4"}, "/tmp/vchassis.out"), 0)
        << root_.readFile("/tmp/vchassis.out");

    // Neither firmware image can be written: the CPU image is missing, the
    // SerDes image damaged.
    fs::remove(root_.path("/sp/firm/cpu.gz"));
    fs::copy_file(std::string(PLATINIT_IMAGES) + "/damaged.gz", root_.path("/sp/firm/ipf.gz"),
                  fs::copy_options::overwrite_existing);

    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(intResult({"call", "zqpdklib_get_fanu_present"}), 2);
    EXPECT_EQ(intResult({"call", "zqpdklib_check_leakage"}), -1);
    // Both detectors reported: they stay closed in the emergency mask.
    EXPECT_EQ(reg("bobc", "0x400c4"), 0x1c000000u);
    // The errors of this start were registered after readiness: the
    // init-complete record, then the fan units' errors, the leak and the
    // two image write errors ("BFW_FLOAD_02", "BFW_FLOAD_03").
    // The fan supervision may also have registered the fan redundancy
    // shortage (sensor 0x82) by now, depending on when its check ran: not
    // counted.
    std::vector<SELEventRecord_T> recs;
    std::string seen;
    for (const auto& r : sel(17)) {
        char line[64];
        snprintf(line, sizeof line, "type 0x%02x sensor 0x%02x data %02x %02x %02x\n", r.SensorType, r.SensorNum,
                 r.EvtData1, r.EvtData2, r.EvtData3);
        seen += line;
        if (r.SensorNum != 0x82)
            recs.push_back(r);
    }
    EXPECT_EQ(recs.size(), 7u) << seen;
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.front().SensorNum, 1);
    EXPECT_EQ(recs.front().EvtData3, BMC_READY_FACT_ACON);
}

TEST_F(Startup, RestartWithoutAcOnAndAllProcessesReady)
{
    root_.writeFile("/var/nvrdisk/.bmcinit_acon_ready", "");
    root_.writeFile("/tmp/.boot/.reboot_operator", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_NE(out.find("[WAIT_OTHER_PROCESS]:All Process is ready."), std::string::npos) << out;
    EXPECT_NE(out.find("===== BMC Ready case Operator Reboot ====="), std::string::npos) << out;
    EXPECT_TRUE(root_.exists("/tmp/.boot/Process_Ready"));
    EXPECT_TRUE(root_.exists("/tmp/BMC_Ready"));
    const auto recs = sel(17);
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().SensorNum, 1);
    EXPECT_EQ(recs.back().EvtData3, BMC_READY_FACT_OPE_REBOOT) << "nothing else to register";
    // No unit was brought up, yet the inventory is written.
    const std::string fru = root_.readFile("/tmp/fruinfo.txt");
    EXPECT_NE(fru.find("/CHASSIS Status:Present;"), std::string::npos) << fru;
    EXPECT_NE(fru.find("/CMU#00 Status:Not-Present;"), std::string::npos) << fru;
    EXPECT_NE(fru.find("/FANU#00 Status:Not-Present;"), std::string::npos) << fru;

    // The interrupt loop serves the power button and the fan-unit presence
    // line. The button's action follows the chassis's power state as its
    // status sensor has it: the chassis is off after this restart (no power
    // job ran), so a press asks for a power-on at once and its release is
    // only traced; with the chassis on, on the scaled clock the press lasts
    // well over four seconds: one power-off request.
    auto pkt = std::make_unique<MsgPkt_T>();
    while (GetMsg(pkt.get(), "/var/PowerManagerTaskQ", 0, 0) == 0) {
    }
    // The power requests posted so far.
    std::vector<uint32_t> power;
    const auto takeRequests = [&] {
        while (GetMsg(pkt.get(), "/var/PowerManagerTaskQ", 0, 0) == 0) {
            PowerManagerReq_t req;
            std::memcpy(&req, pkt->Data, sizeof req);
            power.push_back(req.job_type);
        }
    };
    // The fan-presence line's message is taken by the host process's
    // fan-presence task, which reads the changed units (its record).
    sp::test::e2e::TraceRecords fans{43, 6};
    fans.records();
    // The button is released only once the loop has taken the press (its
    // power-off hold has started), then after 20 ms, 20 s on the scaled
    // clock: a release before the loop looked would be a press it never saw.
    // The loop's own thread registers its lines after the start (a press
    // before that is a press no firmware sees): its wait's wake-ups (its
    // records 0x12000f0) say it is waiting on them.
    sp::test::e2e::TraceRecords loop{25, 6};
    loop.records();
    bool waiting = false;
    ASSERT_TRUE(sp::test::e2e::waitFor("the loop to wait on its lines (trace record 0x12000f0)", [&] {
        for (const sp::trace::Record* r : loop.records())
            waiting = waiting || r->id == 0x12000f0;
        return waiting;
    })) << root_.readFile("/tmp/IPMIMain.err");
    // The loop's record of a press: `id`.
    const auto awaitPress = [&](uint32_t id) {
        bool seen = false;
        return sp::test::e2e::waitFor("the loop to take the press (trace record " + std::to_string(id) + ")", [&] {
            for (const sp::trace::Record* r : loop.records())
                seen = seen || r->id == id;
            return seen;
        });
    };
    ASSERT_EQ(vchassis({"gpio-in", "13", "1"}, "/tmp/vchassis.out"), 0);
    ASSERT_TRUE(awaitPress(0x1210001)) << root_.readFile("/tmp/IPMIMain.err") << loop.text();
    ASSERT_EQ(vchassis({"gpio-in", "13", "0"}, "/tmp/vchassis.out"), 0);
    EXPECT_TRUE(sp::test::e2e::waitFor("the power-on request", [&] { takeRequests(); return !power.empty(); }));
    EXPECT_EQ(power, std::vector<uint32_t>{1}) << root_.readFile("/tmp/IPMIMain.err");
    power.clear();

    // The chassis on (its status sensor at "power on", as its power-on job
    // leaves it).
    ASSERT_EQ(intResult({"call", "zqpdklib_exSetSensorWoS", "0", "1", "17"}), 0);
    ASSERT_EQ(vchassis({"gpio-in", "13", "1"}, "/tmp/vchassis.out"), 0);
    ASSERT_TRUE(awaitPress(0x1210002)) << root_.readFile("/tmp/IPMIMain.err") << loop.text();
    usleep(20000);
    ASSERT_EQ(vchassis({"gpio-in", "13", "0"}, "/tmp/vchassis.out"), 0);
    ASSERT_EQ(vchassis({"gpio-in", "12", "1"}, "/tmp/vchassis.out"), 0);
    int fanu = 0;
    EXPECT_TRUE(sp::test::e2e::waitFor("a power request on /var/PowerManagerTaskQ and the fan-presence task's read", [&] {
        takeRequests();
        for (const sp::trace::Record* r : fans.records())
            fanu += r->id == 0x3d00003 ? 1 : 0;
        return !power.empty() && fanu != 0;
    }));
    EXPECT_EQ(power, std::vector<uint32_t>{2}) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(fanu, 1) << "the fan-presence task read the changed units once";

    // PSU 1 inserted with its power good failing: while it is not switched
    // on nothing is expected of it; switched on (forced), "BOB_PSU0105" is
    // registered at once.
    ASSERT_EQ(vchassis({"psu", "1", "pwok-fail"}, "/tmp/vchassis.out"), 0)
        << root_.readFile("/tmp/vchassis.out");
    const size_t before = sel(17).size();
    EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_psu", "1"}), 0);
    EXPECT_EQ(sel(17).size(), before) << "not switched on";
    root_.writeFile("/data/force_psu_alarm", "");
    EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_psu", "1"}), 0);
    EXPECT_EQ(sel(17).size(), before + 1) << "switched on without power good";
    fs::remove(root_.path("/data/force_psu_alarm"));

    // The engine interface of the started process: a table named by the
    // empty string runs nothing; an unknown table fails as the engine's.
    EXPECT_EQ(intResult({"call", "zqlib_hce_exechaptbl", "/SYSTEM#0/BOBC#0", ""}), 0);
    EXPECT_EQ(intResult({"call", "zqlib_hce_exechaptbl", "/SYSTEM#0/BOBC#99", ""}), -2);
    EXPECT_EQ(intResult({"call", "zqlib_hce_exechaptbl_noerrlogregist_withlinklog", "/SYSTEM#0/BOBC#0",
                         "NO_SUCH_TABLE"}),
              -5);
}

// Stopped through its control socket, the host process ends at once with
// status 0 and no sanitizer report, while its platform threads (interrupt
// wait, hardware-log threads, tasks, log writers) still run: nothing of the
// process is torn down under them. A few rounds, as the end races with them.
// Under a user-mode emulator one round only: a process that ends inside the
// lock area's robust mutex is recovered by the kernel's robust futex list,
// which the emulator does not implement, so the next start would find the
// mutex held by a dead thread.
// A setup database that is empty or damaged stops the host process in its
// start-up with the message the tools give for it (naming the file), and an
// exit code of 1, not an abort; the file is left as it was.
// The files the start reads, each in turn a FIFO (which a reader would
// wait on for ever), empty, or random bytes (as a local user or a damaged
// flash leaves them). The start never waits on one and never stays silent:
// a file it can do without is refused with its path (error output or the
// stack's debug log) and the start goes on; one it cannot run without (the
// tree's properties, the engine's path and configuration files) ends it
// with a message naming the file. The SDR files are written at every start
// whatever was in their place.
TEST_F(Startup, HostileStartFilesAreNamedAndNeverHoldTheStart)
{
    std::string random(997, '\0');
    uint32_t x = 0x9e3779b9u;
    for (char& c : random) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    const char* const kinds[] = {"FIFO", "empty", "random"};
    const auto plant = [&](const std::string& file, const std::string& kind) {
        unlink(root_.path(file).c_str());
        fs::create_directories(fs::path(root_.path(file)).parent_path());
        if (kind == "FIFO")
            ASSERT_EQ(mkfifo(root_.path(file).c_str(), 0600), 0) << file;
        else
            root_.writeFile(file, kind == "empty" ? "" : random);
    };
    // What the start said: its error output and the stack's debug log.
    const auto said = [&] { return root_.readFile("/tmp/IPMIMain.err") + root_.readFile(IPMISTACK_DEBUG_LOG); };
    // The shipped files back, and the next start an AC-on one again.
    const auto restore = [&](const std::vector<std::string>& planted) {
        stopHost();
        platinit_test::removeStartupIpc();
        sp::test::removeTreeStores();
        for (const std::string& f : planted) {
            unlink(root_.path(f).c_str());
            for (const std::string& data : {std::string(sp::test::binaryDir()) + "/data",
                                            std::string(sp::test::sourceDir()) + "/data"})
                if (fs::exists(data + f)) {
                    fs::copy_file(data + f, root_.path(f));
                    break;
                }
        }
        unlink(root_.path("/var/nvrdisk/.bmcinit_acon_ready").c_str());
        unlink(root_.path(IPMISTACK_DEBUG_LOG).c_str());
        unlink(root_.path("/tmp/IPMIMain.err").c_str());
    };
    struct File {
        std::string path;
        std::vector<bool> named;    // by kind: the file is named
    };
    struct Case {
        std::vector<File> files;
        std::vector<bool> ends;     // by kind: the start ends
    } cases[] = {
        // Files the start goes on without, all at once (the SDR file is
        // made again, so never named; an empty power-log setting file keeps
        // the defaults).
        {{{FIRMUP_INFO_FILE, {true, true, true}},
          {"/sp/firm/cpu.gz", {true, true, true}},
          {"/sp/etc/ipmimain/node_oemcmd.conf", {true, true, true}},
          {POWERLOG_TASK_FILE, {true, false, true}},
          {"/conf/BMC1/lyrant_base/SDR.dat", {false, false, false}}},
         {false, false, false}},
        // Without its libraries the stack starts without a platform.
        {{{"/sp/etc/ipmimain/libraries.conf", {true, true, true}}}, {false, false, false}},
        // The action list: one that cannot be read ends the start, one
        // without an action is said.
        {{{"/sp/etc/action_sysobj_init.csv", {true, true, true}}}, {true, false, false}},
        // Files it cannot run without.
        {{{"/sp/etc/sysobj.prop", {true, true, true}}}, {true, true, true}},
        {{{"/sp/etc/sppath.conf", {true, true, true}}}, {true, true, true}},
        {{{"/sp/etc/hce.conf", {true, true, true}}}, {true, true, true}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> planted;
        for (const File& f : c.files)
            planted.push_back(f.path);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(planted[0] + " " + kinds[k]);
            for (const std::string& f : planted)
                plant(f, kinds[k]);
            const std::string out = startHost();
            int st = 0;
            if (c.ends[k]) {
                ASSERT_EQ(waitpid(host_, &st, 0), host_) << out;
                host_ = -1;
            }
            const std::string err = said();
            if (c.ends[k]) {
                EXPECT_EQ(out.find("IPMIMain: ready"), std::string::npos) << out;
                EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 0) << st << "\n" << err;
                EXPECT_NE(err.find(" *error:Initialization failure of SystemObject."), std::string::npos) << err;
                EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
            } else {
                EXPECT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << err;
            }
            for (const File& f : c.files) {
                if (f.named[k]) {
                    EXPECT_NE(err.find(root_.path(f.path)), std::string::npos) << f.path << "\n" << err;
                }
                struct stat file {};
                if (f.path.find("SDR.dat") != std::string::npos) {
                    EXPECT_TRUE(stat(root_.path(f.path).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                                file.st_size > 16);
                }
            }
            restore(planted);
        }
    }
}

// Before the start another local user takes the names of /dev/shm the
// host process uses (the database locks and the tree's volatile stores)
// with a file whose lock it holds for ever, a FIFO, a folder with a file,
// a link and a store of its own: the start goes on, each object is made
// again as the system's own (owner-only) and each replacement is reported
// with its path; nothing of the planted store is used.
TEST_F(Startup, DevShmObjectsTakenFirstByAnotherUserAreMadeAgain)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    struct Plant {
        const char* name;
        const char* kind;
    } plants[] = {
        {"/dev/shm/dblock_setup", "file"},
        {"/dev/shm/dblock_fru", "FIFO"},
        {"/dev/shm/sp_vdb.setup", "folder"},
        {"/dev/shm/sp_vdb.fru", "link"},
        {"/dev/shm/sp_vdb.sysobj.db", "file"},
    };
    // (What an earlier start of this program left under the names goes.)
    for (const Plant& p : plants)
        unlink(p.name);
    const pid_t stranger = sp::test::stayAsOtherUser([&] {
        for (const Plant& p : plants) {
            const std::string kind = p.kind;
            if (kind == "file") {
                const int fd = open(p.name, O_RDWR | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 1 << 20) != 0 || flock(fd, LOCK_EX) != 0)
                    return 1;
            } else if (kind == "FIFO" ? mkfifo(p.name, 0666) != 0
                       : kind == "folder" ? mkdir(p.name, 0777) != 0 ||
                                                close(open((std::string(p.name) + "/x").c_str(), O_CREAT | O_WRONLY, 0666)) != 0
                                          : symlink("/dev/shm/elsewhere", p.name) != 0) {
                return 1;
            }
        }
        return 0;
    });
    ASSERT_GT(stranger, 0);
    const std::string out = startHost();
    const std::string err = root_.readFile("/tmp/IPMIMain.err");
    sp::test::endOtherUser(stranger);
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << err;
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.name);
        struct stat st {};
        ASSERT_EQ(lstat(p.name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(err.find(std::string(p.name) + " is not this user's (" + p.kind + ", owner 65534"), std::string::npos)
            << err;
    }
}

TEST_F(Startup, DamagedSetupDatabaseEndsTheStartWithTheToolsMessage)
{
    std::string cut(4096, '\0');
    memcpy(&cut[0], "dbfile", 7);
    cut[12] = 16;
    memcpy(&cut[16], "sysobj3.258", 11);
    cut[48] = 11;
    cut[52] = 16;
    cut[56] = static_cast<char>(0xff);  // a value that runs past the file's end
    cut[57] = static_cast<char>(0xff);
    memcpy(&cut[61], "BDN", 3);
    struct Damage {
        const char* what;
        std::string bytes;
    };
    for (const Damage& d : {Damage{"empty", ""}, Damage{"a record cut off", cut}}) {
        SCOPED_TRACE(d.what);
        root_.writeFile("/conf/sp/db/setup.db", d.bytes);
        const std::string out = startHost();
        int st = 0;
        ASSERT_EQ(waitpid(host_, &st, 0), host_) << out;
        host_ = -1;
        const std::string err = root_.readFile("/tmp/IPMIMain.err");
        EXPECT_EQ(out.find("IPMIMain: ready"), std::string::npos) << out;
        ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0) << "\n" << err;
        EXPECT_EQ(WEXITSTATUS(st), 1) << err;
        EXPECT_NE(err.find(" *error:Initialization failure of SystemObject.\n"), std::string::npos) << err;
        EXPECT_NE(err.find(" *error:"), std::string::npos) << err;
        EXPECT_NE(err.find("dbfile damaged"), std::string::npos) << err;
        EXPECT_NE(err.find(root_.path("/conf/sp/db/setup.db")), std::string::npos) << err;
        EXPECT_NE(err.find("IPMIMain: platform start-up failed"), std::string::npos) << err;
        EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
        EXPECT_EQ(root_.readFile("/conf/sp/db/setup.db"), d.bytes);
    }
}

TEST_F(Startup, StoppedHostProcessEndsCleanlyWhileItsThreadsRun)
{
    const int rounds = sp::test::underEmulator() ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string out = startHost();
        ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
        EXPECT_EQ(ctl({"stop"}), "rc=0\n");
        const pid_t host = host_;
        auto ended = std::async(std::launch::async, [host] {
            int st = 0;
            return waitpid(host, &st, 0) == host ? st : -1;
        });
        if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            kill(host, SIGKILL);
            host_ = -1;
            FAIL() << "IPMIMain did not end within 60 s of its stop\n" << root_.readFile("/tmp/IPMIMain.err");
        }
        host_ = -1;
        const int st = ended.get();
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st << "\n" << root_.readFile("/tmp/IPMIMain.err");
        const std::string err = root_.readFile("/tmp/IPMIMain.err");
        for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
            EXPECT_EQ(err.find(report), std::string::npos) << err;
        EXPECT_FALSE(root_.exists(IPMIMAIN_CTL_SOCKET)) << "the control socket is removed";
    }
}

} // namespace
