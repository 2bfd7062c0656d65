// The road of an error report on a fresh root: the gateway API, the
// request queue, the API daemon's child running the service
// library, the centre mail as S/MIME through the mail transport to a
// loopback SMTP server, and the result back to the caller.

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "../common/Wait.h"
#include "ApiDaemonRoot.h"
#include "remote/service/ZuService.h"
#include "remote/service/tools/ZusReader.h"

using namespace sp::remote::zug::test;
using namespace sp::remote::zu::centretest;
namespace rd = sp::remote::zu::reader;
namespace fs = std::filesystem;

namespace {

const char* kSettings = "/opt/QZKPrlib/etc/zidurar.dft";
const char* kCommLog = "/var/opt/QZKPrlib/log/zumracom.log";

class SupportReportE2E : public ApiDaemonRoot {
protected:
    void start() { startDaemons(); }
    std::string progressStep()
    {
        const std::string p = "/var/tmp/progress." + std::to_string(getpid());
        if (!root_.exists(p))
            return "(no progress file)";
        const std::string rec = root_.readFile(p);
        return rec.size() >= 40 ? std::string(rec.c_str() + 16, strnlen(rec.c_str() + 16, 24)) : "(short)";
    }
};

} // namespace

TEST_F(SupportReportE2E, ErrorReportReachesTheCentreAndTheResultComesBack)
{
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 1);
    settingsFor(server->port());
    start();

    CommEvent ev(0x201, "disk 3 failed");
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x40201 | 0x100000, ev.rec), 0) << ev.err;
    server.reset();
    const std::string expected = std::string("ZUS9001E-0000 UNITID=") + kDevId + ",disk 3 failed";
    EXPECT_EQ(std::string(ev.evt), expected);

    ASSERT_EQ(inbox.mails.size(), 1u);
    const std::string plain = centre().open(inbox.mails[0]);
    ASSERT_FALSE(plain.empty()) << "the mail is enveloped for the centre";
    const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
    EXPECT_EQ(t.text, expected);
    EXPECT_EQ(t.devId, kDevId);
    EXPECT_TRUE(t.entries.empty());

    EXPECT_EQ(progressStep(), "End");
    const std::string log = root_.exists(kCommLog) ? root_.readFile(kCommLog) : "";
    EXPECT_NE(log.find("INET_MAIL"), std::string::npos) << log;
    EXPECT_NE(log.find("Success"), std::string::npos) << log;
    // The child's working directory goes with it (the child ends after
    // its answer).
    auto workDirs = [this] {
        std::string left;
        for (const auto& e : fs::directory_iterator(root_.path("/var/tmp")))
            if (e.path().filename().string().rfind("zcm_", 0) == 0)
                left += e.path().filename().string() + " ";
        return left;
    };
    EXPECT_TRUE(sp::test::e2e::waitFor("the report's work folders /var/tmp/zcm_* to go", [&] { return workDirs().empty(); }))
        << workDirs() << "(test process " << getpid() << ")";

    // The next report of the device takes the next serial number.
    Inbox second;
    server = std::make_unique<mailtest::ScriptedServer>([&second](Conn& c, int) { second.serve(c); }, 1);
    settingsFor(server->port());
    CommEvent next(0x201, "disk 4 failed");
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 0x40201, next.rec), 0) << next.err;
    EXPECT_EQ(std::string(next.evt).rfind("ZUS9001E-0001 UNITID=", 0), 0u) << next.evt;
}

TEST_F(SupportReportE2E, ServerDownGivesTheTransportsFailureToTheCaller)
{
    settingsFor(mailtest::freePort());
    start();
    CommEvent ev(0x201, "fan 2 stopped");
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 0x40201, ev.rec), -74);
    EXPECT_STRNE(ev.extText, "") << "the transport's detail";
    EXPECT_EQ(ev.pair[0], 1);
    EXPECT_EQ(ev.pair[1], -10);
    EXPECT_STREQ(ev.err, "ZU_Communicate()");
    EXPECT_EQ(write_ssagent_errmsg(-74, &ev.ext, "SCHLIB", "caller"), 0);
    EXPECT_FALSE(logWith("ZUG_2006").empty());
}

TEST_F(SupportReportE2E, SettingsEventStoresTheScheduleUnderTheSettingsLock)
{
    settingsFor(mailtest::freePort());
    start();
    zu_schedule schedule {4, 15, 2, 0};
    void* rec[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, &schedule, nullptr, nullptr};
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 17, rec), 0);
    const std::string text = root_.readFile(kSettings);
    EXPECT_NE(text.find("OpeScheHours=4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpeScheMinutes=15\n"), std::string::npos);
    EXPECT_NE(text.find("OpeScheInterval=2\n"), std::string::npos);
    // Stored with a renewed checksum: the settings read back.
    zu_schedule back {};
    EXPECT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, nullptr, nullptr, nullptr, &back, nullptr, nullptr), 0);
    EXPECT_EQ(back.hours, 4);
    EXPECT_EQ(back.minutes, 15);
    ZU_GuiFree();
}

TEST_F(SupportReportE2E, NewRegistrationThroughTheDaemonReachesTheCentre)
{
    Inbox inbox;
    auto server = std::make_unique<mailtest::ScriptedServer>([&inbox](Conn& c, int) { inbox.serve(c); }, 1);
    settingsFor(server->port());
    // The hardware agent's configuration comes from its plug-in.
    installTestPlugins(root_);
    const std::string plg = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
    setDefValue(root_, plg, "GetHConfig", "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
    setDefValue(root_, plg, "GetHConfig", "API", "tp_MakeConfigFile");
    setDefValue(root_, plg, "GetHConfig", "ExecFlag", "1");
    start();

    char uni[] = "U0001", com[] = "Example Co.", adr[] = "1 Main St", adm[] = "Admin", aml[] = "admin@example",
         tel[] = "0123-456";
    zu_customer2 cus {};
    cus.uni = uni;
    cus.com = com;
    cus.adr = adr;
    cus.adm = adm;
    cus.aml = aml;
    cus.tel = tel;
    char svr[] = "127.0.0.1", from[] = "agent@example";
    zu_email mail {svr, nullptr, from};
    char mnt[] = "MNT01";
    zu_rc_ext2 rc {};
    strcpy(rc.dev_id, kDevId);
    rc.mnt_id = mnt;
    rc.machine_char = 19;
    char extText[1024] = "";
    int32_t pair[2] = {-1, -1};
    zu_extinfo2 ext {6, {extText, nullptr, pair, nullptr, nullptr, nullptr}};
    int32_t kind = 10, size = sizeof extText;
    void* rec[6] = {&kind, &cus, &mail, &rc, &ext, &size};
    ASSERT_EQ(ZUG_APICommunicate(kDevId, 18 | 0x100000, rec), 0) << extText;
    server.reset();
    ASSERT_EQ(inbox.mails.size(), 1u);
    const std::string plain = centre().open(inbox.mails[0]);
    ASSERT_FALSE(plain.empty());
    const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
    EXPECT_EQ(t.text, std::string("ZUS0001I-0000 UNITID=") + kDevId);
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(std::string(t.entries[1].data.begin(), t.entries[1].data.end()),
              "hardware configuration of the test plug-in\n");
    EXPECT_EQ(progressStep(), "End");

    // An update (event 19) without the centre: the transport's failure and
    // the extension record come back.
    settingsFor(mailtest::freePort());
    kind = 11;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 19, rec), -74);
    EXPECT_EQ(pair[0], 1);
    // Event 18 refuses an update kind before anything is queued.
    kind = 2;
    EXPECT_EQ(ZUG_APICommunicate(kDevId, 18, rec), -205);
}
