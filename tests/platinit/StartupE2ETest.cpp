// The IPMI host process brings the simulated chassis up: the platform hooks
// run in the stack's order, the processes' ready messages are taken, the
// service processor declares itself ready with the init-complete record of
// the boot cause, and the errors of this start are registered after it.

#include "platform/init/PlatInit.h"
#include "../common/HostProcessE2E.h"
#include "platform/init/tests/PlatInitTestIpc.h"

#include "baseutil/firmup.h"
#include "dataload/CmuHardInfo.h"
#include "dataload/CpuHardInfo.h"
#include "dataload/RnrHardInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "ipmistack/IpmiStack.h"
#include "mmap/Mmap.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
        if (run({PLATINIT_VCHASSIS, "get", ch, offset, std::to_string(width)}, "/tmp/vchassis.out") != 0)
            return 0xdeadbeef;
        return static_cast<uint32_t>(std::strtoul(root_.readFile("/tmp/vchassis.out").c_str(), nullptr, 16));
    }

    static std::vector<SELEventRecord_T> sel(int inst) { return platinit_test::selRecords(inst); }

    // Bytes of the chassis controller's SBC RAM.
    std::vector<uint8_t> sbcRam(unsigned offset, unsigned len)
    {
        std::vector<uint8_t> bytes;
        if (run({PLATINIT_VCHASSIS, "ram", "bobc", std::to_string(offset), std::to_string(len)}, "/tmp/ram.out") != 0)
            return bytes;
        std::istringstream in(root_.readFile("/tmp/ram.out"));
        std::string word;
        while (in >> word)
            if (word.back() != ':')
                bytes.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
        return bytes;
    }

    // A unit by its types and numbers from the root down.
    static sp::sysobj::Component* unit(std::initializer_list<std::pair<int, int>> steps)
    {
        sp::sysobj::Component* c = sp::sysobj::Component::getRoot();
        for (const auto& [type, no] : steps)
            c = c ? c->getComponent(type, no) : nullptr;
        EXPECT_NE(c, nullptr);
        return c;
    }

    template <class Record>
    static Record record(sp::sysobj::Component* c, int key = PROP_CURRENT_HARD_INFO)
    {
        Record r{};
        if (c)
            c->getProperty(key, &r, sizeof r);
        return r;
    }

    static void expectPreparedCmus()
    {
        // The host process's tree, opened in this process.
        ModelSysobjFactory factory;
        sp::model::startTree(factory);
        struct Fru {
            uint8_t bytes[65536];
        };
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE("CMU " + std::to_string(c));
            sp::sysobj::Component* cmu = unit({{COMPO_CMU, c}});
            const auto fru = std::make_unique<Fru>(record<Fru>(cmu, PROP_FRU_INFO));
            const std::string serial(reinterpret_cast<const char*>(fru->bytes) + 63496 + 36, 12);
            const auto cmuRec = record<current_cmu_hard_info_t>(cmu);
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE("CPU " + std::to_string(k));
                const auto cpu = std::make_unique<current_cpu_hard_info_t>(
                    record<current_cpu_hard_info_t>(unit({{COMPO_CMU, c}, {COMPO_CPU, k}})));
                const auto rnr = std::make_unique<current_rnr_hard_info_t>(
                    record<current_rnr_hard_info_t>(unit({{COMPO_CMU, c}, {COMPO_CPU, k}, {COMPO_RNR, 0}})));
                if (c >= 4) {
                    EXPECT_EQ(cpu->info.cpu_type, 0);
                    EXPECT_EQ(rnr->info.cpu_type, 0);
                    EXPECT_EQ(rnr->gendata.td_opsr[86], 0u);
                    continue;
                }
                EXPECT_EQ(cpu->info.cpu_type, 0x11);
                EXPECT_EQ(cpu->info.cpu_rev, 0x4241);
                EXPECT_EQ(cpu->info.cpu_gen_id, 0x0200);
                EXPECT_EQ(cpu->info.cpu_gen_version, 0x0102) << "the CPU's generation entry was loaded";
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
            if (c >= 4) {
                EXPECT_EQ(serial, std::string(12, '\0'));
                continue;
            }
            EXPECT_EQ(serial, "CM24000001" + std::string(c < 10 ? "0" : "") + std::to_string(c));
            const uint8_t* start = fru->bytes + 16 + 8;
            EXPECT_NE(start[0] | start[1] | start[2] | start[3], 0) << "start date stamped";
            EXPECT_EQ(cmuRec.info.gen_id, 0x0200);
            EXPECT_EQ(cmuRec.info.gen_version, 0x0101);
        }
    }

    void writeFirmupState(uint32_t status)
    {
        firmup_ver_control_t info{};
        std::memcpy(info.hcpversion, "1.4.0", 5);
        info.firmup_status = status;
        root_.writeFile(FIRMUP_INFO_FILE, std::string(reinterpret_cast<const char*>(&info), sizeof info));
    }

    // The int result of an entry called through the control socket (the
    // socket answers the machine word the call left).
    int intResult(const std::vector<std::string>& args)
    {
        const std::string out = ctl(args);
        if (out.compare(0, 3, "rc=") != 0)
            return 0x7fffffff;
        return static_cast<int>(static_cast<uint32_t>(std::strtoull(out.c_str() + 3, nullptr, 0)));
    }

};

TEST_F(Startup, AcOnStartUpDeclaresReadyAndRegistersTheErrorsOfThisStart)
{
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

    // The inventory the start-up wrote: CMUs 0-3 and the four fan units
    // present, in both files.
    const std::string fru = root_.readFile("/tmp/fruinfo.txt");
    const std::string frue = root_.readFile("/tmp/frueinfo.txt");
    for (const char* cmu : {"/CMU#00 Status:Present;", "/CMU#01 Status:Present;", "/CMU#02 Status:Present;",
                            "/CMU#03 Status:Present;", "/FANU#03 Status:Present;", "/BMCU#00 Status:Present;"}) {
        EXPECT_NE(fru.find(cmu), std::string::npos) << cmu << "\n" << fru;
        EXPECT_NE(frue.find(cmu), std::string::npos) << cmu << "\n" << frue;
    }
    EXPECT_EQ(frue.compare(0, 11, "HCPVersion:"), 0) << frue;

    // Ready: the nodes of CMUs 0-3 told, the others not; the error and
    // environment interrupts opened; the emergency mask with both water
    // detectors open.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(reg("node" + std::to_string(n), "0xa00c0", 2), n < 8 ? 0xc000u : 0u) << n;
    for (const char* ch : {"bobc", "cmuc0", "cmuc3", "node0", "node7"})
        EXPECT_EQ(reg(ch, "0x40180") & 0x200, 0x200u) << ch;
    EXPECT_EQ(reg("cmuc0", "0x400c4") & 0x0133ffff, 0x0133ffffu);
    EXPECT_EQ(reg("cmuc7", "0x400c4") & 0x0133ffff, 0x0133ffffu) << "an absent CMU is enabled as well";
    EXPECT_EQ(reg("node15", "0x400c4") & 0x10000, 0x10000u);
    EXPECT_EQ(reg("bobc", "0x400c4"), 0xdc000000u);

    // CMU 3 removed: its units absent, its nodes' and its controller's
    // interrupt enables closed; inserted again, it is back.
    ctl({"call", "zqpdklib_unins_hardware_cmu", "3"});
    ctl({"call", "zqpdklib_init_fruinfo_file", "0", "0"});
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/CMU#03 Status:Not-Present;"), std::string::npos)
        << root_.readFile("/tmp/fruinfo.txt");
    EXPECT_NE(root_.readFile("/tmp/frueinfo.txt").find("/CMU#03/CPU#01 Status:Not-Present;"), std::string::npos);
    for (const char* ch : {"node6", "node7"})
        EXPECT_EQ(reg(ch, "0x40180") & 0x8200, 0u) << ch;
    EXPECT_EQ(reg("cmuc3", "0x40180") & 0xc200, 0u);
    EXPECT_EQ(reg("node5", "0x40180") & 0x200, 0x200u) << "CMU 2's nodes stay open";
    EXPECT_EQ(sel(17).size(), 3u) << "the removal itself went cleanly";
    EXPECT_EQ(intResult({"call", "zqpdklib_init_hardware_cmu", "3"}), 0);
    ctl({"call", "zqpdklib_init_fruinfo_file", "0", "0"});
    EXPECT_NE(root_.readFile("/tmp/fruinfo.txt").find("/CMU#03 Status:Present;"), std::string::npos)
        << root_.readFile("/tmp/fruinfo.txt");
    EXPECT_NE(frue.find("/CMU#03/CPU#01 Status:Present;"), std::string::npos) << frue;

    // Every CMU's FRU ROM was read into its copy (serial number, start date
    // stamped), and the CPUs and their parts were prepared from its
    // internal-use area before their generation data was chosen: each
    // record carries the CPU kind and generation and the version of the
    // entry the loader took (the router's with its link-check control
    // words). CMUs 4-7 are absent and keep empty records.
    expectPreparedCmus();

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
    ASSERT_EQ(run({PLATINIT_VCHASSIS, "ramwrite", "bobc", "1000", "0xAA", "0xAA", "0xAA", "0xAA", "0xAA"},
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

// Faults present at the AC-on: two fan units pulled and both leak signals
// raised on the board controller. The fan units are found missing, the
// leak is taken into the stored state and keeps the CMUs off.
TEST_F(Startup, AcOnWithMissingFanUnitsAndALeakKeepsTheCmusOff)
{
    root_.writeFile("/tmp/.boot/.acon", "");
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    for (const char* pin : {"2", "3"})
        ASSERT_EQ(run({PLATINIT_VCHASSIS, "env", "gpio", "0", "81", "input", pin, "1"}, "/tmp/vchassis.out"), 0)
            << root_.readFile("/tmp/vchassis.out");
    ASSERT_EQ(run({PLATINIT_VCHASSIS, "set", "bobc", "0x40080", "0xC0000000", "4"}, "/tmp/vchassis.out"), 0)
        << root_.readFile("/tmp/vchassis.out");

    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(intResult({"call", "zqpdklib_get_fanu_present"}), 2);
    EXPECT_EQ(intResult({"call", "zqpdklib_check_leakage"}), -1);
    // Both detectors reported: they stay closed in the emergency mask.
    EXPECT_EQ(reg("bobc", "0x400c4"), 0x1c000000u);
    // The errors of this start were registered after readiness: the
    // init-complete record and at least the fan and leak errors follow.
    EXPECT_GE(sel(17).size(), 4u);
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
    // line. The chassis is on after this restart, and on the scaled clock
    // the press lasts well over four seconds: one power-off request.
    auto pkt = std::make_unique<MsgPkt_T>();
    for (const char* q : {"/var/PowerManagerTaskQ", "/var/FanuPresentTaskQ"})
        while (GetMsg(pkt.get(), q, 0, 0) == 0) {
        }
    ASSERT_EQ(run({PLATINIT_VCHASSIS, "gpio-in", "13", "1"}, "/tmp/vchassis.out"), 0);
    ASSERT_EQ(run({PLATINIT_VCHASSIS, "gpio-in", "13", "0"}, "/tmp/vchassis.out"), 0);
    ASSERT_EQ(run({PLATINIT_VCHASSIS, "gpio-in", "12", "1"}, "/tmp/vchassis.out"), 0);
    std::vector<uint32_t> power;
    int fanu = 0;
    for (int i = 0; i < 3000 && (power.empty() || fanu == 0); ++i) {
        while (GetMsg(pkt.get(), "/var/PowerManagerTaskQ", 0, 0) == 0) {
            PowerManagerReq_t req;
            std::memcpy(&req, pkt->Data, sizeof req);
            power.push_back(req.job_type);
        }
        while (GetMsg(pkt.get(), "/var/FanuPresentTaskQ", 0, 0) == 0) {
            EXPECT_EQ(pkt->Size, 1u);
            ++fanu;
        }
        usleep(10000);
    }
    EXPECT_EQ(power, std::vector<uint32_t>{2}) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(fanu, 1);

    // The engine interface of the started process: a table named by the
    // empty string runs nothing; an unknown table fails as the engine's.
    EXPECT_EQ(intResult({"call", "zqlib_hce_exechaptbl", "/SYSTEM#0/BOBC#0", ""}), 0);
    EXPECT_EQ(intResult({"call", "zqlib_hce_exechaptbl", "/SYSTEM#0/BOBC#99", ""}), -2);
    EXPECT_EQ(intResult({"call", "zqlib_hce_exechaptbl_noerrlogregist_withlinklog", "/SYSTEM#0/BOBC#0",
                         "NO_SUCH_TABLE"}),
              -5);
}

} // namespace
