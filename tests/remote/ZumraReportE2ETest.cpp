// An error registered on the simulated chassis, end to end: the IPMI host
// process escalates it to the remote support notice, the relay posts it as
// an error event, ZUMRAMain reports it through the gateway and the API
// daemon to a loopback SMTP server (the centre's mail, S/MIME), keeps the
// level on the unit and removes its attachments; the same error again
// within 1800 s is not reported.

#define HOSTE2E_NO_GTEST
#include "../common/HostProcessE2E.h"

#include "ZumraTestSupport.h"

#include <regex>
#include <set>

#include "CentreTestSupport.h"
#include "MailTestSupport.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"
#include "remote/service/ZuService.h"
#include "remote/service/tools/ZusReader.h"

using namespace zumratest;
using namespace sp::remote::zu::centretest;
namespace rd = sp::remote::zu::reader;

namespace {

class ZumraReportE2E : public sp::test::RootedTest, public sp::test::e2e::HostProcess {
protected:
    ZumraReportE2E() : HostProcess(root_) {}
    void SetUp() override
    {
        std::string why;
        if (!mailtest::processesUsable(&why))
            GTEST_SKIP() << why;
        ASSERT_EQ(startChassis(), "");
        // The host process with the log store and the error registration
        // only: no chassis start-up is needed to register an error.
        root_.writeFile("/sp/etc/ipmimain/libraries.conf", "/usr/local/lib/libsp_dataload.so\n"
                                                          "/usr/local/lib/libsp_prochelp.so\n"
                                                          "/usr/local/lib/libzq_hceif.so\n"
                                                          "/usr/local/lib/libsp_eventlog.so\n"
                                                          "/usr/local/lib/libsp_ipmitools.so\n"
                                                          "/usr/local/lib/libipmi_splogger.so\n");
        installZumraGateway(root_);
        installZumraFiles(root_);
    }
    void TearDown() override
    {
        zumra_.reset();
        relay_.reset();
        for (const char* n : {"ZUG_Daemon", "ZUG_DevStatus", "ZUG_Scheduler", "ZUG_CheckInfra", "ZUG_APIDaemon"}) {
            std::ifstream in(root_.path(std::string("/var/run/zug/") + n + ".pid"));
            pid_t p = -1;
            if (in >> p && p > 0)
                kill(p, SIGKILL);
        }
        removeZumraIpc(root_);
        sp::sysobj::Component::deleteAll();
        stopChassis();
    }
    std::unique_ptr<sp::remote::zug::test::Daemon> relay_;
    std::unique_ptr<ZumraProcess> zumra_;
};

} // namespace

TEST_F(ZumraReportE2E, RegisteredErrorArrivesAsAReportMailWithItsFiles)
{
    Inbox inbox;
    mailtest::ScriptedServer server([&inbox](Conn& c, int) { inbox.serve(c); }, 64);
    mailToCentre(root_, server.port());
    const std::string started = startHost();
    ASSERT_NE(started.find("IPMIMain: ready"), std::string::npos) << started;
    relay_ = std::make_unique<sp::remote::zug::test::Daemon>(sp::test::binaryDir() + "/base/zumrapeers/zumra-relay",
                                                             "zumra-relay");
    zumra_ = std::make_unique<ZumraProcess>();
    ASSERT_TRUE(eventually([] { return !takeReadyMessage().empty(); })) << zumraTrace();

    EXPECT_EQ(ctl({"ras", "BFW_PSU_FAIL", "17"}), "rc=0\n");
    // The report: its event text, then its files (other errors of the
    // start-up may be reported as well).
    std::string reportText;
    std::vector<std::string> names;
    auto scan = [&] {
        std::lock_guard<std::mutex> g(inbox.mu);
        reportText.clear();
        names.clear();
        for (const std::string& mail : inbox.mails) {
            const std::string plain = centre().open(mail);
            if (plain.empty())
                continue;
            const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
            if (t.text.find("PSU failure") != std::string::npos && reportText.empty()) {
                reportText = t.text;
                EXPECT_EQ(t.devId, kDevId);
            }
            if (!reportText.empty() && !t.entries.empty() && names.empty())
                for (const auto& e : t.entries)
                    names.push_back(e.name);
        }
        return !reportText.empty() && !names.empty();
    };
    ASSERT_TRUE(eventually(scan)) << zumraTrace();
    ASSERT_TRUE(eventually([] { return !zumraRecords(0x0702, 0x02).empty(); }));
    // Level, host, unit (serial number), description, message, latches.
    const std::regex layout("Alarm:[^:]*PSU[^:(]*\\([^)]*\\)::[^:]*:PSU failure(:[0-9A-F]{8}( [0-9A-F]{8}){7})$");
    EXPECT_TRUE(std::regex_search(reportText, layout)) << reportText;
    std::string all;
    for (const std::string& n : names)
        all += n + " ";
    EXPECT_TRUE(std::regex_search(all, std::regex("^[0-9a-f]{20}\\.zip "))) << "the error log archive: " << all;
    EXPECT_NE(all.find("error_sellog.zip"), std::string::npos) << all;
    EXPECT_NE(all.find("zu_showhardconf.txt"), std::string::npos) << all;
    for (const auto& e : fs::directory_iterator(root_.path("/var/zumra/hardap")))
        EXPECT_NE(e.path().extension(), ".zip") << "attachments removed: " << e.path();
    EXPECT_FALSE(root_.exists("/var/zumra/hardap/zu_showhardconf.txt"));

    // The level and time of the report on the unit.
    sp::test::startDefaultTree();
    sp::sysobj::Component* psu = sp::sysobj::Component::getRoot()->getComponent(COMPO_PSU, 0);
    ASSERT_NE(psu, nullptr);
    current_common_info_t info {};
    psu->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    EXPECT_EQ(info.zumra_status & 0xff, 128u);
    EXPECT_NEAR(static_cast<double>(info.zumra_time), static_cast<double>(time(nullptr)), 600);

    // The same error again within 1800 s: not reported.
    const size_t suppressed = zumraRecords(0x0702, 0x04).size();
    EXPECT_EQ(ctl({"ras", "BFW_PSU_FAIL", "17"}), "rc=0\n");
    ASSERT_TRUE(eventually([&] { return zumraRecords(0x0702, 0x04).size() > suppressed; })) << zumraTrace();
    // Reports of the error, by their event time: a mail the gateway sent
    // again (a reply wait that ran out on a loaded machine keeps the event
    // for the resend) is the same report.
    std::set<std::string> reports;
    std::string texts;
    std::lock_guard<std::mutex> g(inbox.mu);
    for (const std::string& mail : inbox.mails) {
        const std::string plain = centre().open(mail);
        if (plain.empty())
            continue;
        const rd::TransferFile t = rd::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
        if (t.text.find("PSU failure") != std::string::npos) {
            reports.insert(t.time);
            texts += t.time + " " + t.text + " [" + std::to_string(t.entries.size()) + " files]\n";
        }
    }
    EXPECT_EQ(reports.size(), 1u) << texts;
}
