// PSU redundancy end to end: the IPMI host process brought up at an AC-on on
// vchassisd with the default chassis data, whose IORC record gives three PSU
// slots watched by this BoB. vchassis pulls a supply and takes another's AC;
// the check called through the control socket registers the loss and the
// shortage on the chassis (SEL record, redundancy sensor 0x81) and the trap
// reaches the system's trap daemon (snmptrapd) on a loopback port; mode 3
// registers the recovery (a notice, trapped as well).

#include "platform/init/PlatInit.h"
#include "../common/HostProcessE2E.h"
#include "../common/Wait.h"
#include "platform/init/tests/PlatInitTestIpc.h"
#include "snmp/tests/TrapDaemon.h"

#include "ipmistack/IpmiStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kChassis = 17;
constexpr uint8_t kPsuRedundancy = 0x81;

class SuperviseE2E : public sp::test::e2e::HostProcessE2E {
protected:
    SuperviseE2E() { childLeakCheck_ = false; }

    void SetUp() override
    {
        HostProcessE2E::SetUp();
        if (HasFatalFailure())
            return;
        if (!snmp_test::TrapDaemon::available()) {
            GTEST_SKIP() << snmp_test::TrapDaemon::kProgram
                         << " is not installed (Debian package snmptrapd, see scripts/setup)";
        }
        // The system's trap daemon on a loopback port of its own.
        ASSERT_TRUE(trapd_.start(root_.path("/tmp"), "public")) << trapd_.log();
        root_.writeFile("/sp/etc/snmp_service.conf", "service=on\ncommunity=public\ndestination=127.0.0.1:" +
                                                         std::to_string(trapd_.port()) + "\n");
    }
    void TearDown() override
    {
        trapd_.stop();
        HostProcessE2E::TearDown();
    }

    // A model command of the simulated chassis (as vchassis sends it).
    static void vchassis(const std::vector<std::string>& args)
    {
        std::string text;
        ASSERT_EQ(model(args, text), 0) << text;
    }
    // The host process handles an inserted supply in its power-log task:
    // until that task has initialised it, the supply's FRU status in the
    // PSU controller is still the "unknown" its removal left, and a check
    // counts the supply as missing. Waits for the slot's nibble (slots 0
    // to 8: group slot / 3, nibble slot % 3 of the group's word).
    void waitInitialised(int slot)
    {
        std::string show;
        EXPECT_TRUE(sp::test::e2e::waitFor("PSU#" + std::to_string(slot) + "'s FRU status after its insertion", [&] {
            show = shown({"psu", "show"});
            const size_t at = show.find("FRUStatus ");
            unsigned word[3] = {0, 0, 0};
            return at != std::string::npos &&
                   std::sscanf(show.c_str() + at, "FRUStatus %x %x %x", &word[0], &word[1], &word[2]) == 3 &&
                   (word[slot / 3] >> (4 * (slot % 3)) & 0x7) != 0;
        }, sp::test::e2e::hangBound(), std::chrono::milliseconds(50))) << show;
    }
    // The check's result through the control socket.
    int check(int mode)
    {
        const std::string out = ctl({"call", "zqpdklib_check_psu_redundancy", std::to_string(mode)});
        if (out.compare(0, 3, "rc=") != 0)
            return 0x7fffffff;
        return static_cast<int>(std::strtoll(out.c_str() + 3, nullptr, 0));
    }
    static uint16_t sensor() { return GetSensorInfo(kPsuRedundancy, 0, kChassis)->SensorReading; }
    static std::vector<SELEventRecord_T> redundancyRecords()
    {
        std::vector<SELEventRecord_T> out;
        for (const auto& r : platinit_test::selRecords(kChassis))
            if (r.SensorNum == kPsuRedundancy)
                out.push_back(r);
        return out;
    }
    // The traps the daemon logged after the first `seen`, waiting up to
    // `ms` for one more.
    std::vector<std::string> traps(size_t seen, int ms)
    {
        std::vector<std::string> all = trapd_.waitTraps(seen + 1, ms);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    }

    snmp_test::TrapDaemon trapd_;
};

TEST_F(SuperviseE2E, PulledSupplyAndLostAcGiveLossShortageAndRecovery)
{
    root_.writeFile("/tmp/.boot/.acon", "");
    // Every process reports ready: a start-up wait that timed out would raise
    // its own error, whose trap may reach the daemon after the count below.
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const std::string out = startHost();
    ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
    ASSERT_EQ(ipmistack_attach(), 0);
    size_t seen = trapd_.traps().size();

    struct Step {
        const char* what;
        std::vector<std::vector<std::string>> changes;
        int mode;
        int result;
        uint16_t sensor;
        int newRecords;     // chassis SEL records
        uint8_t offset;     // of the last new record
        const char* trap;   // the trap text up to its latch codes, "" for none
    };
    const Step steps[] = {
        {"every supply in", {}, 3, 0, 0x0002, 0, 0, ""},
        {"supply 1 pulled", {{"psu", "1", "pull"}}, 2, 1, 0x0004, 1, 0x02, "Alarm:PSU backplane(-)::PSU backplane:PSU redundancy lost:"},
        {"supply 2 without AC as well", {{"psu", "2", "acoff"}}, 2, 2, 0x0008, 1, 0x03,
         "Warning:PSU backplane(-)::PSU backplane:PSU redundancy shortage:"},
        {"both back, mode 2: no recovery", {{"psu", "1", "insert"}, {"psu", "2", "acon"}}, 2, 0, 0x0008, 0, 0, ""},
        {"mode 3 registers the recovery", {}, 3, 0, 0x0002, 1, 0x01,
         "Notice:PSU backplane(-)::PSU backplane:PSU redundancy recovered from shortage:"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (const auto& c : s.changes)
            vchassis(c);
        for (const auto& c : s.changes)
            if (c[2] == "insert")
                waitInitialised(std::stoi(c[1]));
        // Only the redundancy sensor's records count: the power log also
        // registers the supply's own event (pulled, AC lost) when it comes.
        const size_t before = redundancyRecords().size();
        EXPECT_EQ(check(s.mode), s.result) << root_.readFile("/tmp/IPMIMain.err");
        EXPECT_EQ(sensor(), s.sensor);
        const auto sel = redundancyRecords();
        ASSERT_EQ(sel.size(), before + static_cast<size_t>(s.newRecords));
        if (s.newRecords > 0) {
            EXPECT_EQ(sel.back().SensorType, 0xC2);
            EXPECT_EQ(sel.back().EvtData1 & 0x0F, s.offset);
        }
        const auto got = traps(seen, std::string(s.trap).empty() ? 300 : 5000);
        seen += got.size();
        if (std::string(s.trap).empty()) {
            EXPECT_TRUE(got.empty()) << got.size() << " traps, the first:\n" << (got.empty() ? "" : got[0]);
        } else {
            ASSERT_EQ(got.size(), 1u);
            // The whole text: the installation's remote support identifier
            // from the setup data, the severity, the first FRU (the PSU
            // backplane has no serial number: "-") with no second unit, so
            // two ':' follow, the suspected part, the message and the eight
            // latch codes.
            const std::string head =
                std::string("STRING: \"UNITID=ABSERIES000001FACT00000001IASERIAL000001,") + s.trap;
            const size_t at = got[0].find(head);
            ASSERT_NE(at, std::string::npos) << got[0];
            EXPECT_TRUE(std::regex_match(got[0].substr(at + head.size()), std::regex("([0-9A-F]{8} ){7}[0-9A-F]{8}\"")))
                << got[0];
        }
    }
}

} // namespace
