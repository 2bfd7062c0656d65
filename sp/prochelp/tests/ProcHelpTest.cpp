// The process utilities in one process with the in-process chassis, the
// default chassis tree and fake BOB and AOC plug-ins that play the
// hardware. Each test runs in a forked child: process start-up happens once
// per process, as in the system.

#include "modelsysobj/ModelTypes.h"
#include "prochelp/zqlib_util.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "ipmistack/IpmiStack.h"
#include "mmap/Mmap.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "platform/RootPath.h"
#include "splogger/SplogTypes.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <dlfcn.h>
#include <endian.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using sp::sysobj::Component;

namespace {

// ---------------------------------------------------------------- hardware
struct Fake {
    psuc_all_t psuc{};
    unsigned bobcLed[5] = {};
    unsigned cmucLed[8][5] = {};
    unsigned genid[3] = {};
    unsigned info[51] = {};
    bool failPsucRead = false;
    bool failPsucWrite = false;
    bool failLed = false;
    bool failGenid = false;
    bool failInfo = false;
    std::vector<std::string> calls; // "HAP MODE type#no,..."
    std::vector<std::vector<unsigned>> paras;
};
Fake g_fake;

} // namespace

extern "C" int prochelp_fake_hap(const char* hap, const char* mode, const unsigned int* para, unsigned int* data,
                                 const int* types, const int* nos, int units)
{
    std::string m = mode ? mode : "";
    std::ostringstream c;
    c << hap << " " << m;
    for (int i = 0; i < units; ++i)
        c << (i ? "," : " ") << types[i] << "#" << nos[i];
    g_fake.calls.push_back(c.str());
    std::string h = hap;
    // The BOB HAPs take four PARA words, the AOC HAPs one; table rows may
    // pass none.
    if (para)
        g_fake.paras.emplace_back(para, para + (h.compare(0, 4, "BOB_") == 0 ? 4 : 1));
    else
        g_fake.paras.emplace_back();
    if (h == "BOB_R_BOBC_PSUC") {
        auto* img = reinterpret_cast<psuc_all_t*>(data);
        if (m == "READ") {
            if (g_fake.failPsucRead)
                return -1;
            for (int b = 0; b < 3; ++b) {
                if (para[b] & 0x100)
                    img->bob[b].CheckEnabe = g_fake.psuc.bob[b].CheckEnabe;
                if (para[b] & 0x200)
                    img->bob[b].FRUStatus = g_fake.psuc.bob[b].FRUStatus;
            }
            return 0;
        }
        if (g_fake.failPsucWrite)
            return -1;
        for (int b = 0; b < 3; ++b) {
            if (para[b] & 0x100)
                g_fake.psuc.bob[b].CheckEnabe = img->bob[b].CheckEnabe;
            if (para[b] & 0x200)
                g_fake.psuc.bob[b].FRUStatus = img->bob[b].FRUStatus;
        }
        return 0;
    }
    if (h == "BOB_R_BOBC_LED" || h == "BOB_R_CMUC_LED") {
        if (g_fake.failLed)
            return -1;
        unsigned* leds = h == "BOB_R_BOBC_LED" ? g_fake.bobcLed : g_fake.cmucLed[units ? nos[0] & 7 : 0];
        if (m == "READ") {
            std::memcpy(data, leds, 5 * sizeof(unsigned));
        } else {
            unsigned sel = para[0];
            int idx = h == "BOB_R_CMUC_LED" ? static_cast<int>(para[1]) - 1
                      : sel == 3             ? 0
                      : (sel & 0xf) == 4     ? static_cast<int>(sel >> 4) + 1
                                             : -1;
            if (idx >= 0 && idx < 5)
                leds[idx] = para[2];
        }
        return 0;
    }
    if (h == "BOB_T_ECHO")
        return m == "FAIL" ? -1 : 0;
    if (h == "AOC_R_CMUC_GENID") {
        if (g_fake.failGenid)
            return -1;
        std::memcpy(data, g_fake.genid, sizeof g_fake.genid);
        return 0;
    }
    if (h == "AOC_R_CMUC_GET_INFO") {
        if (g_fake.failInfo)
            return -1;
        std::memcpy(data, g_fake.info, sizeof g_fake.info);
        return 0;
    }
    return -1;
}

namespace {

void cleanTreeIpc()
{
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

class ProcHelpTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        cleanTreeIpc();
        const fs::path data = fs::path(sp::test::sourceDir()) / "data";
        fs::copy(data / "sp", root_.path("/sp"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The message catalogs the build made, for the error registration.
        fs::copy(fs::path(sp::test::binaryDir()) / "data/sp/etc/msg", root_.path("/sp/etc/msg"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(root_.path("/sp/lib"));
        fs::create_directories(root_.path("/usr/local/lib"));
        for (const char* m : {"BOB", "AOC"}) {
            std::string f = std::string("libzq_hap_") + m + ".so";
            fs::create_symlink(std::string(PROCHELP_PLUGIN_DIR) + "/" + f, root_.path("/sp/lib/" + f));
        }
        fs::create_symlink(PROCHELP_SPLOGGER, root_.path("/usr/local/lib/libipmi_splogger.so"));
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf=/sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf",
                        "hapmodule.number=2\nhapmodule.file.0=sp/lib/libzq_hap_BOB.so\n"
                        "hapmodule.file.1=sp/lib/libzq_hap_AOC.so\n"
                        "haptable.number=1\nhaptable.file.0=sp/etc/tables/T_PROCHELP.csv\n");
        root_.writeFile("/sp/etc/tables/T_PROCHELP.csv", "FORMAT,0\nVERSION,1\n"
                                                         "LABEL,NUMBER,COMMAND,HAP/TABLE,MODE,ERROR,PARA,RSV1,RSV2\n"
                                                         ",1,START\n,2,HAP,BOB_T_ECHO,GO\n,3,END\n");
    }
    void TearDown() override { cleanTreeIpc(); }

    // Runs fn in a child that has started up as a process of the system.
    void inProcess(const std::function<void()>& fn, bool initialize = true)
    {
        pid_t pid = fork();
        if (pid == 0) {
            static sp::sim::VChassis chassis;
            chassis.installInProcess();
            if (initialize) {
                zqlib_proc_initialize();
                EXPECT_EQ(zqlib_proc_is_initialized(), 1);
            }
            if (!::testing::Test::HasFailure())
                fn();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st)) << "signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
};

Component* root() { return Component::getRoot(); }

std::vector<unsigned char> rootInfo()
{
    std::vector<unsigned char> v(2048, 0);
    root()->getProperty(PROP_CURRENT_INFO, v.data(), 2048);
    return v;
}

void setRootInfo(size_t off, const void* bytes, size_t n)
{
    auto v = rootInfo();
    std::memcpy(v.data() + off, bytes, n);
    root()->setProperty(PROP_CURRENT_INFO, v.data(), 2048);
}

} // namespace

TEST_F(ProcHelpTest, CallsBeforeInitialisationAreRefused)
{
    inProcess(
        [] {
            unsigned para[4] = {};
            unsigned data[4] = {};
            EXPECT_EQ(zqlib_proc_is_initialized(), 0);
            EXPECT_EQ(zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_T_ECHO", "GO", para, data), -5);
            EXPECT_EQ(zqlib_notipmi_exechaptbl("/SYSTEM#0/BOBC#0", "T_PROCHELP"), -5);
            EXPECT_TRUE(g_fake.calls.empty());
        },
        false);
}

TEST_F(ProcHelpTest, ExecByUnitPath_OrderBadPathsFailuresAndTables)
{
    inProcess([] {
        zqlib_proc_initialize(); // second call: nothing changes
        EXPECT_EQ(zqlib_proc_is_initialized(), 1);
        EXPECT_GT(global_sbcfd_io, 0);
        EXPECT_GT(global_sbcfd_env, 0);
        EXPECT_GT(global_sbcfd_as, 0);
        unsigned para[4] = {1, 2, 3, 4};
        unsigned data[4] = {};
        EXPECT_EQ(zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_T_ECHO", "GO", para, data), 0);
        EXPECT_EQ(zqlib_notipmi_exechap("/SYSTEM#0/NODE#1,/SYSTEM#0/NODE#0", "BOB_T_ECHO", "GO", para, data), 0);
        EXPECT_EQ(zqlib_notipmi_exechapNS("/SYSTEM#0/ROUTER#2", "BOB_T_ECHO", "", para, data), 0);
        ASSERT_EQ(g_fake.calls.size(), 3u);
        EXPECT_EQ(g_fake.calls[0], "BOB_T_ECHO GO 303#0");
        EXPECT_EQ(g_fake.calls[1], "BOB_T_ECHO GO 301#1,301#0") << "the caller's order is kept";
        EXPECT_EQ(g_fake.calls[2], "BOB_T_ECHO  300#2");

        EXPECT_EQ(zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_T_ECHO", "FAIL", para, data), -5);
        EXPECT_EQ(zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_NO_SUCH_HAP", "GO", para, data), -5);
        EXPECT_EQ(zqlib_notipmi_exechaptbl("/SYSTEM#0/CMUC#1", "T_PROCHELP"), 0);
        EXPECT_EQ(g_fake.calls.back(), "BOB_T_ECHO GO 302#1");
        EXPECT_EQ(zqlib_notipmi_exechaptbl("/SYSTEM#0/CMUC#1", "T_NO_SUCH_TABLE"), -5);
    });
}

TEST_F(ProcHelpTest, ExecByUnitPath_APathThatNamesNoUnitCallsTheProcessDownAbort)
{
    // zqlib_procdown_abort ends the process (SIGABRT) before -2 could return.
    struct Case {
        const char* path;
        bool table;
    } cases[] = {{"/SYSTEM#0/BOBC#0,", false}, {"/SYSTEM#0/NODE#16", false}, {"", false},
                 {"/NOPE#0", false},           {"garbage", false},           {nullptr, false},
                 {"/SYSTEM#0/CMUC#9", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        pid_t pid = fork();
        if (pid == 0) {
            static sp::sim::VChassis chassis;
            chassis.installInProcess();
            zqlib_proc_initialize();
            unsigned para[4] = {};
            unsigned data[4] = {};
            int r = c.table ? zqlib_notipmi_exechaptbl(c.path, "T_PROCHELP")
                            : zqlib_notipmi_exechap(c.path, "BOB_T_ECHO", "GO", para, data);
            _exit(r == -2 ? 2 : 3);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "exit code " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        EXPECT_EQ(WTERMSIG(st), SIGABRT);
    }
}

TEST_F(ProcHelpTest, InitialisationFlagIsSetFirstAndATreeBuildFailureReachesTheCaller)
{
    fs::remove(root_.path("/sp/etc/sysobj.prop"));
    inProcess(
        [] {
            EXPECT_ANY_THROW(zqlib_proc_initialize());
            EXPECT_EQ(zqlib_proc_is_initialized(), 1) << "the flag stays set";
            EXPECT_NO_THROW(zqlib_proc_initialize()) << "a second call only traces";
            EXPECT_LE(global_sbcfd_io, 0) << "nothing after the tree build ran";
            unsigned para[4] = {};
            unsigned data[4] = {};
            EXPECT_EQ(zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_T_ECHO", "GO", para, data), -5);
        },
        false);
}

TEST_F(ProcHelpTest, DriverOpenFailureEndsTheProcessWithAFailure)
{
    pid_t pid = fork();
    if (pid == 0) {
        // No chassis: the device nodes cannot be opened.
        zqlib_proc_initialize();
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

TEST_F(ProcHelpTest, PsuSlotLayoutFromTheIorcRecord)
{
    inProcess([] {
        // The default chassis has one IORC: this BOB is slot 0.
        unsigned char bobid = 0;
        unsigned char slots = 12;
        setRootInfo(12, &bobid, 1);
        setRootInfo(14, &slots, 1);
        std::vector<unsigned char> fru(8192, 0);
        unsigned char* ctl = fru.data() + 6248 + 18 + 6;
        for (int s = 0; s < 18; ++s) {
            ctl[2 * s] = static_cast<unsigned char>(s < 9 ? 1 - (s % 9) / 3 : 255);
            ctl[2 * s + 1] = static_cast<unsigned char>(s % 3);
        }
        ASSERT_EQ(root()->getComponent(COMPO_IORC, 0)->setProperty(PROP_FRU_INFO, fru.data(), 8192), 8192u);
        zqlib_psucache_purge();
        EXPECT_EQ(zqlib_bob_slotid(), 0);
        int info = 0;
        EXPECT_EQ(zqlib_psu_ctlinfo(4, &info), 1);
        EXPECT_EQ(info, 0x001);
        EXPECT_EQ(zqlib_psu_ctlinfo(0, &info), 256) << "slot of BOB 1";
        EXPECT_EQ(info, 0x100);
        EXPECT_EQ(zqlib_psu_ctlinfo(12, &info), 256) << "an empty slot";
        EXPECT_EQ(info, 0xff00);
        EXPECT_EQ(zqlib_psu_ctlinfo(18, &info), -1);
        EXPECT_EQ(zqlib_psu_ctlinfo(-1, &info), -1);
        EXPECT_EQ(zqlib_cvt_psu_no(2), 5);
        EXPECT_EQ(zqlib_cvt_psu_no(6), -1);
        for (int s = 0; s < 18; ++s)
            EXPECT_EQ(zqlib_cvt_psu_no_to_bob_no(s), (s % 9) / 3) << s;
        EXPECT_EQ(zqlib_cvt_psu_no_to_bob_no(18), -1);
        EXPECT_EQ(zqlib_available_psu_slots(), 12);
    });
}

TEST_F(ProcHelpTest, PsuFruStatusChanges)
{
    inProcess([] {
        unsigned char bobid = 0x05; // slot id 1
        setRootInfo(12, &bobid, 1);
        zqlib_psucache_purge();
        auto fieldOf = [](int psuno) {
            uint32_t host = be32toh(g_fake.psuc.bob[1].FRUStatus);
            return (host >> (4 * (psuno % 3 + 4 * (psuno / 9)))) & 0xfu;
        };
        auto setField = [](int psuno, uint32_t f) {
            uint32_t host = be32toh(g_fake.psuc.bob[1].FRUStatus);
            int sh = 4 * (psuno % 3 + 4 * (psuno / 9));
            host = (host & ~(0xfu << sh)) | (f << sh);
            g_fake.psuc.bob[1].FRUStatus = htobe32(host);
        };
        setField(10, 0xB);
        size_t writes = g_fake.calls.size();
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(10, 2), 0);
        EXPECT_EQ(fieldOf(10), 0xBu) << "a lower status is not written";
        EXPECT_EQ(g_fake.calls.size(), writes + 1) << "read only";
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(10, 1), 0);
        EXPECT_EQ(fieldOf(10), 0x9u);
        EXPECT_EQ(g_fake.paras.back()[1], 0x200u) << "this BOB's element selected";
        EXPECT_EQ(zqlib_mainte_psu_fru_status_reg(10, 2), 0);
        EXPECT_EQ(fieldOf(10), 0x1u);
        EXPECT_EQ(zqlib_mainte_psu_fru_status_reg(17, 1), 0);
        EXPECT_EQ(fieldOf(17), 0x8u);
        EXPECT_EQ(be32toh(g_fake.psuc.bob[1].FRUStatus) >> 24 & 0xf, 0x8u) << "slot 17 is nibble 6";
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(3, 4), 0);
        EXPECT_EQ(fieldOf(3), 4u);

        EXPECT_EQ(zqlib_set_psu_fru_status_reg(3, 5), -2);
        EXPECT_EQ(zqlib_mainte_psu_fru_status_reg(3, 3), -2);
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(18, 1), -2);
        g_fake.failPsucRead = true;
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(3, 1), -1);
        g_fake.failPsucRead = false;
        g_fake.failPsucWrite = true;
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(3, 1), -1);
        g_fake.failPsucWrite = false;

        // A BOB slot id of 3 has no element in the three-BOB image.
        bobid = 3;
        setRootInfo(12, &bobid, 1);
        zqlib_psucache_purge();
        EXPECT_EQ(zqlib_bob_slotid(), 3);
        writes = g_fake.calls.size();
        EXPECT_EQ(zqlib_set_psu_fru_status_reg(3, 1), -2);
        psuc_bob_t in{};
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 1), -2);
        EXPECT_EQ(g_fake.calls.size(), writes) << "no HAP ran";
    });
}

TEST_F(ProcHelpTest, PsuCheckEnableRegister)
{
    inProcess([] {
        unsigned char bobid = 2;
        setRootInfo(12, &bobid, 1);
        zqlib_psucache_purge();
        psuc_bob_t in{};
        psuc_common_t common{};
        g_fake.psuc.bob[2].CheckEnabe = 0x00f0;
        in.CheckEnabe = 0x0f00;
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 2), 0);
        EXPECT_EQ(g_fake.psuc.bob[2].CheckEnabe, 0x0ff0u);
        in.CheckEnabe = 0x00f0;
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 3), 0);
        EXPECT_EQ(g_fake.psuc.bob[2].CheckEnabe, 0x00f0u);
        in.CheckEnabe = 0;
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 3), 0);
        EXPECT_EQ(g_fake.psuc.bob[2].CheckEnabe, 0u);
        in.CheckEnabe = 0x1234;
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 1), 0);
        EXPECT_EQ(g_fake.psuc.bob[2].CheckEnabe, 0x1234u);
        EXPECT_EQ(g_fake.paras.back()[2], 0x100u);

        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, nullptr, nullptr, 1), -2);
        EXPECT_EQ(zqlib_write_psuc_reg(0, 1, nullptr, nullptr, 1), -2);
        EXPECT_EQ(zqlib_write_psuc_reg(0x200, 0, &in, nullptr, 1), -2);
        EXPECT_EQ(zqlib_write_psuc_reg(0, 1, nullptr, &common, 1), -2);
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 0), -2);
        EXPECT_EQ(zqlib_write_psuc_reg(0x100, 0, &in, nullptr, 4), -2);
    });
}

TEST_F(ProcHelpTest, LedControlAndRead)
{
    inProcess([] {
        EXPECT_EQ(zqlib_led_control(COMPO_SYSTEM, 0, 2, 1), 0);
        EXPECT_EQ(g_fake.paras.back(), (std::vector<unsigned>{1, 2, 1, 0}));
        EXPECT_EQ(rootInfo()[16 + 2], 1);
        EXPECT_EQ(zqlib_led_read(COMPO_SYSTEM, 0, 2, 0), 1);
        size_t calls = g_fake.calls.size();
        EXPECT_EQ(zqlib_led_read(COMPO_SYSTEM, 0, 2, 0), 1);
        EXPECT_EQ(g_fake.calls.size(), calls) << "system LEDs are read from the record";

        EXPECT_EQ(zqlib_led_controlNS(COMPO_FANU, 3, 1, 2), 0);
        EXPECT_EQ(g_fake.paras.back()[0], 0x34u);
        EXPECT_EQ(rootInfo()[16 + 15], 2);
        EXPECT_EQ(zqlib_led_read(COMPO_FANU, 3, 1, 0), 2);

        EXPECT_EQ(zqlib_led_control(COMPO_BIOU, 0, 1, 3), 0);
        EXPECT_EQ(zqlib_led_readNS(COMPO_BIOU, 0, 1, 0), 3);
        EXPECT_EQ(zqlib_led_control(COMPO_CMU, 2, 1, 4), 0);
        EXPECT_EQ(g_fake.calls.back(), "BOB_R_CMUC_LED WRITE 302#2");
        EXPECT_EQ(zqlib_led_read(COMPO_CMU, 2, 1, 0), 4);
        EXPECT_EQ(g_fake.calls.back(), "BOB_R_CMUC_LED READ 302#2");

        // A failed write is returned and leaves the record.
        g_fake.failLed = true;
        EXPECT_EQ(zqlib_led_control(COMPO_SYSTEM, 0, 2, 0), -5);
        EXPECT_EQ(rootInfo()[16 + 2], 1);
        EXPECT_EQ(zqlib_led_read(COMPO_CMU, 2, 1, 0), -5);
        g_fake.failLed = false;

        // Types without a target; indexes outside the records.
        EXPECT_EQ(zqlib_led_control(1234, 0, 0, 1), 0);
        EXPECT_EQ(zqlib_led_read(1234, 0, 0, 0), -1);
        calls = g_fake.calls.size();
        EXPECT_EQ(zqlib_led_read(COMPO_CMU, 2, 0, 0), -2) << "LED kind 0 has no answer word";
        EXPECT_EQ(zqlib_led_read(COMPO_CMU, 2, 6, 0), -2);
        EXPECT_EQ(zqlib_led_read(COMPO_FANU, 4, 1, 0), -2);
        EXPECT_EQ(zqlib_led_control(COMPO_FANU, -1, 1, 1), -2);
        EXPECT_EQ(zqlib_led_control(COMPO_SYSTEM, 0, 12, 1), -2) << "would overwrite fan unit 0's entry";
        EXPECT_EQ(zqlib_led_read(COMPO_SYSTEM, 0, -1, 0), -2);
        EXPECT_EQ(g_fake.calls.size(), calls);
        EXPECT_EQ(rootInfo()[16 + 12], 0);

        // The marker file: fan unit LEDs are left alone.
        sp::platform::makeDirs(sp::platform::rootPath("/data"));
        std::ofstream(sp::platform::rootPath("/data/Morvel_on_Quorva_TM")).put('x');
        EXPECT_EQ(zqlib_led_control(COMPO_FANU, 3, 1, 7), 0);
        EXPECT_EQ(g_fake.calls.size(), calls);
        EXPECT_EQ(rootInfo()[16 + 15], 2);
    });
}

namespace {
// Identification block of one module as the CMU controller sends it.
void putInfo(int aoc, const char* serial)
{
    unsigned char block[68] = {};
    std::memcpy(block, serial, std::strlen(serial));
    std::memcpy(block + 16, "VENDOR", 6);
    for (int w = 0; w < 17; ++w) {
        uint32_t v;
        std::memcpy(&v, block + 4 * w, 4);
        g_fake.info[aoc * 17 + w] = (w <= 11 || w >= 15) ? htobe32(v) : v;
    }
}

std::string hex4(unsigned v)
{
    char b[8];
    snprintf(b, sizeof b, "%04x", v & 0xFFFF);
    return b;
}

// The replacement records the error registration library saved for node 6
// (BMC instance 7): the detail logs under its node folder, each as
// "<serial before>/<serial after>".
std::string replacementsOfNode6()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(sp::platform::rootPath("/logs/Node6"), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename() != "detail" || it->path().parent_path().filename() == "Node6")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (rec.size() >= 32)
            found.push_back(std::string(rec.c_str(), strnlen(rec.c_str(), 16)) + "/" +
                            std::string(rec.c_str() + 16, strnlen(rec.c_str() + 16, 16)));
    }
    std::sort(found.begin(), found.end());
    std::string s;
    for (const auto& f : found)
        s += f + "\n";
    return s;
}

// Starts the log service of the error registration library (which the
// process utilities open by path) as the IPMI host process does.
void startLogService()
{
    ASSERT_TRUE(sp::platform::makeDirs(sp::platform::rootPath("/logs")));
    void* lib = dlopen(sp::platform::rootPath("/usr/local/lib/libipmi_splogger.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The host process maps the sensor save area and starts the log service.
    for (const char* entry : {"ZQAPI_MemSensorAreaInit", "zqpdklib_log_start"}) {
        auto start = reinterpret_cast<int (*)()>(dlsym(lib, entry));
        ASSERT_NE(start, nullptr) << entry;
        EXPECT_EQ(start(), 0) << entry;
    }
}

std::string serialOf(int cmu, int aoc)
{
    Component* c = Component::getRoot()->getComponent(COMPO_CMU, cmu)->getComponent(278, aoc);
    unsigned char setup[80] = {};
    c->getProperty(PROP_SETUP_INFO, setup, 80);
    return std::string(reinterpret_cast<char*>(setup), strnlen(reinterpret_cast<char*>(setup), 16));
}
} // namespace

TEST_F(ProcHelpTest, OpticalModuleRefresh_LogsOnlyRealReplacements)
{
    inProcess([] {
        startLogService();
        g_fake.genid[0] = 0x0101;
        g_fake.genid[2] = 0x0101;
        putInfo(0, "SER-A0");
        putInfo(2, "SER-C2");
        zqlib_DBinitializeAOC(3, 0x5);
        EXPECT_EQ(g_fake.calls.back(), "AOC_R_CMUC_GET_INFO READ 302#3");
        EXPECT_EQ(serialOf(3, 0), "SER-A0");
        EXPECT_EQ(serialOf(3, 2), "SER-C2");
        EXPECT_EQ(serialOf(3, 1), "") << "not selected";
        Component* aoc0 = Component::getRoot()->getComponent(COMPO_CMU, 3)->getComponent(278, 0);
        if (aoc0->getPropertySize(PROP_CURRENT_HARD_INFO) >= 32) {
            unsigned char hard[32] = {};
            aoc0->getProperty(PROP_CURRENT_HARD_INFO, hard, 32);
            EXPECT_EQ(hard[2] | hard[3] << 8, 0x0101);
        }
        EXPECT_EQ(replacementsOfNode6(), "") << "a first refresh logs nothing";

        zqlib_DBinitializeAOC(3, 0x5);
        EXPECT_EQ(replacementsOfNode6(), "") << "same serials";

        // A failed read changes nothing and logs nothing (zeros are no
        // module exchange).
        g_fake.failInfo = true;
        zqlib_DBinitializeAOC(3, 0x5);
        EXPECT_EQ(serialOf(3, 0), "SER-A0");
        EXPECT_EQ(replacementsOfNode6(), "");
        g_fake.failInfo = false;

        putInfo(2, "SER-NEW");
        zqlib_DBinitializeAOC(3, 0x4);
        EXPECT_EQ(replacementsOfNode6(), "SER-C2/SER-NEW\n");
        // The error was registered on instance 7: its SEL record names the
        // folder that holds the replacement record.
        SELEventRecord_T rec{};
        uint16_t next = 0;
        ASSERT_EQ(ipmistack_sel_get(7, 0, &rec, &next), 0);
        EXPECT_TRUE(fs::exists(sp::platform::rootPath("/logs/Node6/ID" + hex4(rec.ID) + "/detail"))) << rec.ID;
        EXPECT_EQ(serialOf(3, 2), "SER-NEW");

        zqlib_DBinitializeAOC(9, 0x7); // no such CMU
        zqlib_DBinitializeAOC(3, 0);
    });
}

TEST_F(ProcHelpTest, SystemRecordQueries)
{
    inProcess([] {
        EXPECT_EQ(zqlib_brand_check(0x0001), 1);
        uint16_t brand = 0x0006;
        setRootInfo(42, &brand, 2);
        EXPECT_EQ(zqlib_brand_check(0x0004), 4);
        EXPECT_EQ(zqlib_brand_check(0x0001), 0);

        EXPECT_EQ(zqlib_is_cold_maintenance(), 0);
        std::vector<unsigned char> setup(768, 0);
        setup[396] = 0x2;
        root()->setProperty(PROP_SETUP_INFO, setup.data(), 768);
        EXPECT_EQ(zqlib_is_cold_maintenance(), 1);

        unsigned char table[512] = {3, 2, 1, 0, 7, 7, 9, 8, 6, 5};
        root()->getComponent(COMPO_ROUTER, 0)->setProperty(PROP_CURRENT_INFO, table, 512);
        EXPECT_EQ(zqlib_getLogic2PhysicPortNo(1, 0), 3);
        EXPECT_EQ(zqlib_getPhysic2LosicPortNo(1, 3), 0);
        EXPECT_EQ(zqlib_getPhysic2LosicPortNo(1, 7), 4) << "the lower logical port wins";
        EXPECT_EQ(zqlib_getPhysic2LosicPortNo(1, 4), -1);
        EXPECT_EQ(zqlib_getLogic2PhysicPortNo(1, 10), -1);
        EXPECT_EQ(zqlib_getLogic2PhysicPortNo(1, -1), -1);
        // Instance 17 is the chassis: its router 16 does not exist.
        EXPECT_EQ(zqlib_getLogic2PhysicPortNo(17, 0), -1);
        EXPECT_EQ(zqlib_getPhysic2LosicPortNo(17, 3), -1);
        EXPECT_EQ(zqlib_getLogic2PhysicPortNo(0, 0), -1);
    });
}

namespace {
// Waits (bounded) until a file under the root holds `text`.
bool waitForText(const std::string& abs, const std::string& text, int ms = 20000)
{
    for (int i = 0; i < ms / 10; ++i) {
        std::ifstream in(sp::platform::rootPath(abs));
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str().find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}
} // namespace

TEST_F(ProcHelpTest, ResetRequestsRunTheStandInsUnderTheRoot)
{
    const fs::path data = fs::path(sp::test::sourceDir()) / "data";
    for (const char* d : {"usr", "sbin", "etc"})
        fs::copy(data / d, root_.path(std::string("/") + d), fs::copy_options::recursive);
    setenv("SP_TIME_SCALE", "1000", 1);

    EXPECT_EQ(zqlib_pseudo_ac_offon_bg(), 0);
    EXPECT_EQ(zqlib_bmcreset_bg(0x12345), 0);
    EXPECT_TRUE(waitForText("/var/log/pseudo_acoffon.log", "requested by zqlib_pseudo_ac_offon_bg"));
    EXPECT_TRUE(waitForText("/var/log/ipmistack.log", "ipmistack stop"));
    EXPECT_TRUE(waitForText("/var/log/reboot.log", "reboot requested"));

    // The foreground forms never return: the child waits after the request.
    std::remove(root_.path("/var/log/reboot.log").c_str());
    for (int which = 0; which < 2; ++which) {
        pid_t pid = fork();
        if (pid == 0) {
            if (which == 0)
                zqlib_bmcreset(1);
            else
                zqlib_pseudo_ac_offon();
        }
        EXPECT_TRUE(which == 0 ? waitForText("/var/log/reboot.log", "requested \n")
                               : waitForText("/var/log/pseudo_acoffon.log", "by zqlib_pseudo_ac_offon "));
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st)) << "still waiting when killed";
    }
    unsetenv("SP_TIME_SCALE");
}

TEST_F(ProcHelpTest, ResetReasonGoesToTheResetRequestRegister)
{
    const fs::path data = fs::path(sp::test::sourceDir()) / "data";
    for (const char* d : {"usr", "sbin", "etc"})
        fs::copy(data / d, root_.path(std::string("/") + d), fs::copy_options::recursive);
    inProcess(
        [] {
            EXPECT_EQ(zqlib_bmcreset_bg(0x12345), 0);
            uint16_t v = 0;
            ASSERT_EQ(mmap_read16(0xb5ffff00ul, &v), 0);
            EXPECT_EQ(v, 0x2345) << "the low 16 bits of the reason";
        },
        false);
}
