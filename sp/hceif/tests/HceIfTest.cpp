// The engine interface of the host process on the default tree and an
// in-process simulated chassis with the board controller plug-in: a failed
// HAP or table hands back an error record whose RAS code is the one the
// table of HAP error codes gives for the failing unit's kind and the HAP's
// error code; a failure the table does not list keeps the engine's own
// code. The start-up's table wrapper stops its caller only on the codes it
// names.

#include "hceif/HceIf.h"

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "log/eventlog/tests/LogTestSupport.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A table that initialises and checks the chassis controller's RAM, under
// the name of the start-up's I/O enable table and under a name of its own.
const char* kRamCheckTable = "FORMAT,0\nVERSION,1\nLABEL,NUMBER,COMMAND,HAP/TABLE,MODE,ERROR,PARA,RSV1,RSV2\n"
                             ",1,START\n,2,HAP,SBC_BOBC_SBCRAM,INIT,,0\n,3,HAP,SBC_BOBC_SBCRAM,DIAG,,0\n,4,END\n";

class HceIf : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        ASSERT_GE(global_sbcfd_io, 0);
        sp::test::installEnginePlugins(root_.dir(),
                                       {{SBC_PLUGIN, "libzq_hap_SBC.so"}, {BOB_PLUGIN, "libzq_hap_BOB.so"}});
        // Two tables beside the plug-in.
        for (const char* name : {"BOBC_SBCIORW_EN", "T_RAM_CHECK"})
            root_.writeFile(std::string("/sp/etc/tables/") + name + ".csv", kRamCheckTable);
        std::string conf = root_.readFile("/sp/etc/hce.conf");
        const size_t at = conf.find("haptable.number=0\n");
        ASSERT_NE(at, std::string::npos) << conf;
        conf.replace(at, 18,
                     "haptable.number=2\nhaptable.file.0=sp/etc/tables/BOBC_SBCIORW_EN.csv\n"
                     "haptable.file.1=sp/etc/tables/T_RAM_CHECK.csv\n");
        root_.writeFile("/sp/etc/hce.conf", conf);
        fs::create_directories(root_.path("/sp/etc"));
        fs::copy_file(sp::test::sourceDir() + "/data/sp/etc/hap_rascode.csv", root_.path(HCEIF_RAS_TABLE),
                      fs::copy_options::overwrite_existing);
        ASSERT_EQ(zqlib_hce_init(), 0);
    }
    void TearDown() override
    {
        sp_dev_close(global_sbcfd_io);
        global_sbcfd_io = -1;
        vc_.reset();
    }

    void sim(const std::vector<std::string>& args)
    {
        bool ok = false;
        const std::string out = sp::sim::runCommand(vc_->model(), args, ok);
        ASSERT_TRUE(ok) << out;
    }

    struct Result {
        int rc;
        std::string ras;
        int inst;
        uint8_t pos1[6];
    };
    static Result hap(const char* path, const char* name, const char* mode, uint32_t sub = 0)
    {
        uint32_t in[2] = {sub, 0};
        uint32_t data[4] = {};
        splog_info info;
        splog_linkup_info link;
        std::memset(&info, 0xA5, sizeof info);
        std::memset(&link, 0xA5, sizeof link);
        const int rc = zqlib_hce_exechap_noerrlogregist_withlinklog(path, name, mode, in, data, &info, &link);
        Result r{rc, rc == 0 ? std::string() : std::string(info.ras_code, strnlen(info.ras_code, sizeof info.ras_code)),
                 info.BMCInst, {}};
        std::memcpy(r.pos1, info.part1_pos, sizeof r.pos1);
        return r;
    }
    static Result table(const char* path, const char* name)
    {
        splog_info info;
        splog_linkup_info link;
        std::memset(&info, 0, sizeof info);
        std::memset(&link, 0, sizeof link);
        const int rc = zqlib_hce_exechaptbl_noerrlogregist_withlinklog(path, name, &info, &link);
        return {rc, std::string(info.ras_code, strnlen(info.ras_code, sizeof info.ras_code)), info.BMCInst, {}};
    }

    sp::test::ScopedDefaultTree tree_{root_};
    std::unique_ptr<sp::sim::VChassis> vc_;
};

TEST_F(HceIf, FailedHapsTakeTheirRasCodeFromTheTableByUnitKindAndErrorCode)
{
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> faults; // simulator commands before the call
        const char* path;
        const char* hap;
        const char* mode;
        uint32_t sub;
        int rc;
        const char* ras;
        int inst;
    } cases[] = {
        {"node RAM check finds uncorrectable bits", {{"sbc", "node3", "ram-check", "0xa0"}}, "/SYSTEM#0/NODE#3",
         "SBC_NODE_SBCRAM", "DIAG", 0, -5, "HAP_SBCRAM_N_3", 4},
        {"node RAM check finds correctable bits", {{"sbc", "node4", "ram-check", "0x50"}}, "/SYSTEM#0/NODE#4",
         "SBC_NODE_SBCRAM", "DIAG", 0, -5, "HAP_SBCRAM_N_4", 5},
        {"chassis RAM initialisation never done", {{"sbc", "bobc", "engine", "error"}}, "/SYSTEM#0/BOBC#0",
         "SBC_BOBC_SBCRAM", "INIT", 0, -5, "HAP_SBCRAM_B_0", 17},
        {"chassis RAM check finds uncorrectable bits",
         {{"sbc", "bobc", "engine", "ok"}, {"sbc", "bobc", "ram-check", "0xa0"}},
         "/SYSTEM#0/BOBC#0", "SBC_BOBC_SBCRAM", "DIAG", 0, -5, "HAP_SBCRAM_B_3", 17},
        // A mode error names the controller, which the table does not list.
        {"unknown mode", {}, "/SYSTEM#0/BOBC#0", "SBC_BOBC_SBCRAM", "NOPE", 0, -5, HCEIF_RAS_CODE, 17},
        {"clean RAM check", {{"sbc", "bobc", "ram-check", "0"}}, "/SYSTEM#0/BOBC#0", "SBC_BOBC_SBCRAM", "DIAG", 0,
         0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : c.faults)
            sim(f);
        const Result r = hap(c.path, c.hap, c.mode, c.sub);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.ras, c.ras);
        if (c.rc != 0) {
            EXPECT_EQ(r.inst, c.inst);
        }
    }

    // A table whose HAP fails carries the HAP's code the same way (its
    // RAM initialisation passes, the check does not).
    sim({"sbc", "bobc", "ram-check", "0xa0"});
    const Result t = table("/SYSTEM#0/BOBC#0", "T_RAM_CHECK");
    EXPECT_EQ(t.rc, -5);
    EXPECT_EQ(t.ras, "HAP_SBCRAM_B_3");

    // Without the table every such failure keeps the engine's code.
    fs::remove(root_.path(HCEIF_RAS_TABLE));
    sim({"sbc", "node3", "ram-check", "0xa0"});
    EXPECT_EQ(hap("/SYSTEM#0/NODE#3", "SBC_NODE_SBCRAM", "DIAG").ras, HCEIF_RAS_CODE);
}

// A HAP that names its own RAS code keeps it, with the positions of its
// error detail, whatever the table says: the router's power switch 10 %
// high when it is switched on.
TEST_F(HceIf, AFailureNamingItsOwnRasCodeKeepsItAndItsPositions)
{
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    // A row that would catch the same failure code if it were not named.
    root_.writeFile(HCEIF_RAS_TABLE, "*,0x4020007,HAP_NOT_THIS\n");
    const std::vector<std::vector<const char*>> standby = {
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_RESET", "STBYON"},
        {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_RESET", "PON"},
        {"/SYSTEM#0/CMUC#0", "BOB_R_CMUC_RESET", "STBYON"},
        {"/SYSTEM#0/ROUTER#0,/SYSTEM#0/NODE#0", "BOB_R_ROUTERNODE_RESET", "STBYON"},
        {"/SYSTEM#0/ROUTER#1,/SYSTEM#0/NODE#1", "BOB_R_ROUTERNODE_RESET", "STBYON"},
    };
    for (const auto& s : standby)
        ASSERT_EQ(hap(s[0], s[1], s[2]).rc, 0) << s[1] << " " << s[2];
    sim({"power", "rail", "router1.psw", "tol", "1.1"});
    const Result r = hap("/SYSTEM#0/ROUTER#1", "BOB_R_ROUTER_RESET", "PON_BEFORE_CMUC");
    EXPECT_EQ(r.rc, -5);
    EXPECT_EQ(r.ras, "BOB_PSW0401-0");
    EXPECT_EQ(r.inst, 17);
    EXPECT_EQ(r.pos1[0], 10u) << "PSW 10 of the router at position 1";
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

// Rows that do not read as a row are skipped (the rest of the table still
// serves); "*" stands for any unit kind.
TEST_F(HceIf, DamagedRowsOfTheTableAreSkipped)
{
    root_.writeFile(HCEIF_RAS_TABLE, "SBCRAM_N,0x4020003\n"
                                     "SBCRAM_N,0x4020003,HAP_NAME_TOO_LONG_\n"
                                     "SBCRAM_N,0x40200zz,HAP_BAD_CODE\n"
                                     "SBCRAM_N,0x4020003,HAP BLANK\n"
                                     ",0x4020003,HAP_NO_KIND\n"
                                     "\x01\xff,,,\n"
                                     "   # a comment\n"
                                     "*,0x1020001,HAP_ANY_MODE\n"
                                     "SBCRAM_N , 0x4020003 , HAP_RAM_N_UE # spaces\n");
    sim({"sbc", "node2", "ram-check", "0xa0"});
    EXPECT_EQ(hap("/SYSTEM#0/NODE#2", "SBC_NODE_SBCRAM", "DIAG").ras, "HAP_RAM_N_UE");
    EXPECT_EQ(hap("/SYSTEM#0/NODE#2", "SBC_NODE_SBCRAM", "NOPE").ras, "HAP_ANY_MODE");
    EXPECT_EQ(hap("/SYSTEM#0/BOBC#0", "SBC_BOBC_SBCRAM", "NOPE").ras, "HAP_ANY_MODE");
}

// The start-up's table wrapper: the I/O enable table failing on the
// chassis controller's RAM stops its caller; the same failure of another
// table is only buffered. Either way the error is buffered with its code.
TEST_F(HceIf, StartUpTableWrapperStopsOnlyOnTheCodesItsCallerActsOn)
{
    using sp::platinit::Hap_Tbl_Exec;
    const int bobc[] = {COMPO_BOBC, 0};
    const auto buffered = [] {
        std::vector<std::string> codes;
        for (const splog_info& e : bmc_init_error_buffer)
            if (e.ras_code[0])
                codes.emplace_back(e.ras_code, strnlen(e.ras_code, sizeof e.ras_code));
        return codes;
    };
    std::memset(bmc_init_error_buffer, 0, sizeof bmc_init_error_buffer);
    sim({"sbc", "bobc", "ram-check", "0xa0"});
    EXPECT_EQ(Hap_Tbl_Exec(bobc, 0, "BOBC_SBCIORW_EN"), 0) << "a failed check of the chassis RAM is not one of them";
    sim({"sbc", "bobc", "engine", "error"});
    EXPECT_EQ(Hap_Tbl_Exec(bobc, 0, "T_RAM_CHECK"), 0) << "another table";
    EXPECT_EQ(Hap_Tbl_Exec(bobc, 0, "BOBC_SBCIORW_EN"), -1) << "RAM not accessible";
    EXPECT_EQ(buffered(), (std::vector<std::string>{"HAP_SBCRAM_B_3", "HAP_SBCRAM_B_0", "HAP_SBCRAM_B_0"}));
    sim({"sbc", "bobc", "engine", "ok"});
    sim({"sbc", "bobc", "ram-check", "0"});
    EXPECT_EQ(Hap_Tbl_Exec(bobc, 0, "BOBC_SBCIORW_EN"), 0);
}

} // namespace
