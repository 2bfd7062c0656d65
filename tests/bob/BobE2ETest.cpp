// hapinvoke on the BoB plug-in against a simulated chassis run by
// vchassisd: the PSU controller's register image, a write that changes it,
// adding and removing a supply, a removal whose power-good stays up, the
// supplies' PMBus settings; fan speeds, temperatures and thermal sensors.

#include "../common/ChassisE2E.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using sp::test::e2e::has;
using sp::test::e2e::ToolRun;

namespace {

class BobE2E : public sp::test::e2e::ChassisE2E {
protected:
    BobE2E()
        : ChassisE2E({BOB_HAPINVOKE, BOB_VCHASSISD, BOB_PLUGIN, "libzq_hap_BOB.so", "1000"})
    {
    }
};

TEST_F(BobE2E, ReadPrintsTheControllersRegisterImageAndSeesAPulledSupply)
{
    ToolRun r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "READ", "-P", "0x1FFF,0x1FFF,0x1FFF,0xFF", "-D", "0", "bc"});
    ASSERT_EQ(r.code, 0) << r.out;
    // Words 8-11: CheckEnabe, FRUStatus, PSONCntl, PSONAndCntl of group 0;
    // 36-39 end with PresentSts; 40-43 ACOKSts, PWOKSts, PSONSts, PWOKCompare;
    // 44-46 PWOKFilter, Version, BobId.
    EXPECT_TRUE(has(r.out, "DATA[0008-0011]: 00000000 00000000 00000000 00000077")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0036-0039]: 00000000 00000077 00000000 00777777")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0044-0046]: 0000000a 00000103 00000000")) << r.out;

    ASSERT_EQ(vchassis({"psu", "4", "pull"}).code, 0);
    r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "READ", "-P", "0,0,0,0x3", "-D", "0", "bc"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0036-0039]: 00000000 00000000 00000000 00777577")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0040-0043]: 00777577 00000000 00000000 00000000")) << r.out;
}

TEST_F(BobE2E, WriteChangesTheControllerAndAddSwitchesASupplyOn)
{
    ToolRun r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "WRITE", "-P", "0x100,0,0,0", "-D",
                       "0,0,0,0,0,0,0,0,0x33", "bc"});
    ASSERT_EQ(r.code, 0) << r.out;
    r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "READ_SPECIFIC", "-P", "0x08,1", "-D", "0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 00000033")) << r.out;

    ASSERT_EQ(hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "ADD", "-P", "0x4"}).code, 0);
    ToolRun show = vchassis({"psu", "show"});
    EXPECT_TRUE(has(show.out, "PSONSts 0x00000004")) << show.out;
    EXPECT_TRUE(has(show.out, "PSONCntl 0x000004")) << show.out;
}

TEST_F(BobE2E, RemoveOfASupplyWhosePowerGoodStaysUpFailsWithItsRasCode)
{
    ASSERT_EQ(hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "ADD", "-P", "0x2"}).code, 0);
    ASSERT_EQ(vchassis({"psu", "1", "pwok-stuck"}).code, 0);
    ToolRun r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "REMOVE", "-P", "0x2"});
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "0x04020007")) << r.out;
    // The detail starts with the RAS code "BOB_PSU0109", four characters a
    // word, the first in the low byte.
    EXPECT_TRUE(has(r.out, "5f424f42 30555350 00393031")) << r.out;

    ASSERT_EQ(vchassis({"psu", "1", "pwok-ok"}).code, 0);
    r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_PSUC", "-m", "REMOVE", "-P", "0x2"});
    EXPECT_EQ(r.code, 0) << r.out;
    ToolRun show = vchassis({"psu", "show"});
    EXPECT_TRUE(has(show.out, "PSONSts 0x00000000")) << show.out;
}

// The PMBus reads of the plug-in on a simulated supply: a voltage setting
// through the standard table, manufacturer words by their byte count.
TEST_F(BobE2E, PmbusReadsPrintTheSupplysSettingsAndManufacturerWords)
{
    fs::create_symlink(BOBT_PLUGIN, root_.path("/sp/lib/libzq_hap_BOBT.so"));
    std::string conf;
    {
        std::ifstream in(root_.path("/sp/etc/hce.conf"));
        std::stringstream ss;
        ss << in.rdbuf();
        conf = ss.str();
    }
    // The test plug-in goes after the plug-ins the configuration lists.
    const std::string key = "hapmodule.number=";
    const size_t at = conf.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = conf.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const int n = std::stoi(conf.substr(at + key.size(), end - at - key.size()));
    conf.replace(at, end - at + 1,
                 key + std::to_string(n + 1) + "\nhapmodule.file." + std::to_string(n) +
                     "=sp/lib/libzq_hap_BOBT.so\n");
    std::ofstream(root_.path("/sp/etc/hce.conf")) << conf;
    ToolRun r = hapinvoke({"/BOBC#0", "BOBT_CALL", "-m", "PMBUS_READ", "-P", "0,0x23", "-D", "0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 00000005")) << r.out;   // VOUT_CAL_OFFSET
    r = hapinvoke({"/BOBC#0", "BOBT_CALL", "-m", "PMBUS_READ", "-P", "2,0x26", "-D", "0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 000016cd")) << r.out;   // VOUT_MARGIN_LOW
    r = hapinvoke({"/BOBC#0", "BOBT_CALL", "-m", "PMBUS_READ_MFR", "-P", "1,0xfe,2", "-D", "0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 00005101")) << r.out;
    ASSERT_EQ(vchassis({"psu", "0", "pwok-fail"}).code, 0);
    r = hapinvoke({"/BOBC#0", "BOBT_CALL", "-m", "PMBUS_READ_MFR", "-P", "0,0xfc,2", "-D", "0"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0000]: 00000002")) << r.out;   // power-good failing

    // A supply that fails the PEC twice more than the plug-in retries
    // gives the access error.
    ASSERT_EQ(vchassis({"dev", "sp", "2", "0x3c", "pec", "0x23", "4"}).code, 0);
    r = hapinvoke({"/BOBC#0", "BOBT_CALL", "-m", "PMBUS_READ", "-P", "0,0x23", "-D", "0"});
    EXPECT_NE(r.code, 0) << r.out;
}

} // namespace

namespace {

// Speed words of fan j of controller i in READ_FANSPEED's data[i + 4j].
std::string speeds(const char* word)
{
    std::string w(word);
    return "DATA[0000-0003]: " + w + " " + w + " " + w + " " + w;
}

// Runs hapinvoke until its output holds `want` (the fans' tach counts move
// on the scaled clock), at most 50 times.
bool eventually(const std::function<ToolRun()>& run, const std::string& want, std::string& last)
{
    for (int i = 0; i < 50; ++i) {
        ToolRun r = run();
        last = r.out;
        if (r.code == 0 && has(r.out, want))
            return true;
    }
    return false;
}

} // namespace

// 31457280 / (2 * count): count 0x620 (table step 2 at 25 degrees) gives
// 10031 rpm (0x272f), the full-speed count 800 gives 19660 (0x4ccc).
TEST_F(BobE2E, FanSpeedsFollowTheTachModelThroughMaximumAndRestore)
{
    auto readSpeeds = [this] {
        return hapinvoke({"/BOBC#0", "BOB_R_BOBC_FANC", "-m", "READ_FANSPEED", "-P", "0xFF", "-D", "0", "24"});
    };
    std::string out;
    EXPECT_TRUE(eventually(readSpeeds, speeds("0000272f"), out)) << out;
    EXPECT_TRUE(has(out, "DATA[0008-0008]: 00000000")) << out;
    ASSERT_EQ(hapinvoke({"/BOBC#0", "BOB_R_BOBC_FANC", "-m", "MAX_FANSPEED", "-D", "0"}).code, 0);
    EXPECT_TRUE(eventually(readSpeeds, speeds("00004ccc"), out)) << out;
    ASSERT_EQ(hapinvoke({"/BOBC#0", "BOB_R_BOBC_FANC", "-m", "RESTORE_FANSPEED", "-D", "0"}).code, 0);
    EXPECT_TRUE(eventually(readSpeeds, speeds("0000272f"), out)) << out;

    // A stopped fan reads 0; a controller that does not answer sets its
    // bit of the error mask and reads 0xffffffff, the others are read.
    ASSERT_EQ(vchassis({"env", "fanc", "0", "1", "stop"}).code, 0);
    ASSERT_EQ(vchassis({"dev", "sp", "5", "0x2e", "nak", "-1", "1000"}).code, 0);
    ToolRun r = readSpeeds();
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0003]: 0000272f ffffffff 0000272f 0000272f")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0004-0007]: 00000000 ffffffff 0000272f 0000272f")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0008-0008]: 00000002")) << r.out;
}

TEST_F(BobE2E, BaseSettingWritesTheTableOfTheAltitude)
{
    // Step 0's threshold of each table, read back from the controllers.
    const struct {
        unsigned altitude;
        const char* threshold;
    } cases[] = {{0, "00000015"}, {5, "00000015"}, {6, "00000012"}, {10, "00000012"}, {11, "0000000f"},
                 {15, "0000000f"}, {16, "00000008"}, {30, "00000008"}, {31, "00000015"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altitude);
        uint8_t setup[768] = {};
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        root->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        setup[256] = static_cast<uint8_t>(c.altitude);
        root->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
        ToolRun r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_FANC", "-m", "BASE_SETTING", "-D", "0"});
        ASSERT_EQ(r.code, 0) << r.out;
        r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_FANC", "-m", "READ", "-P", "0x52", "-D", "0", "14"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has(r.out, std::string("DATA[0000-0003]: ") + c.threshold + " 00000000 00000000 00000000"))
            << r.out;
    }
}

TEST_F(BobE2E, InletAndRouterTemperaturesAreCompensated)
{
    // Inlet -0.125 degrees less 2: sign 1, magnitude 2; diode 2 at 30.
    ASSERT_EQ(vchassis({"env", "fanc", "0", "inlet", "-0.125"}).code, 0);
    ToolRun r = hapinvoke({"/BOBC#0", "BOB_R_BOBC_FANC", "-m", "READ_TEMPERATURE", "-P", "3", "-D", "0", "44"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0003]: 00000001 00000002 00000000 0000001e")) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0016-0016]: 00000000")) << r.out;

    // The CPU diode at 50 degrees reads 33, the switch's unpowered 25.
    ASSERT_EQ(vchassis({"env", "thrm", "0", "0", "temp", "50"}).code, 0);
    r = hapinvoke({"/ROUTER#0", "BOB_R_ROUTER_THRM", "-m", "READ_TEMPERATURE", "-P", "3", "-D", "0", "10"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0003]: 00000000 00000021 00000000 00000019")) << r.out;
    // Unpowered, both status registers hold the out-of-range bit.
    r = hapinvoke({"/ROUTER#0", "BOB_R_ROUTER_THRM", "-m", "READ_STATUS", "-P", "3", "-D", "0", "8"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "DATA[0000-0001]: 00000004 00000004")) << r.out;
    ToolRun show = vchassis({"env", "show"});
    EXPECT_TRUE(has(show.out, "FANC#0 inlet -0.125")) << show.out;
}
