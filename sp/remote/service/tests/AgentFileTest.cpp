// The agent information file: what the centre is told of this agent.

#include <string>
#include <vector>

#include "ServiceTestSupport.h"

using namespace sp::remote::zu::test;

namespace {

// Seen from the service root; the fixture's root_ turns it into the real path.
const char* const kAgent = "/var/tmp/agent.def";

// Shared settings whose values differ from what the tests pass in, such as MachineID and MntID, so
// that a replaced value can be told from one carried over. It also holds logins, passwords and
// local paths that must not reach the agent file.
const std::string kSettingsText =
    "[Common]\nMachineID=OLD\nMntID=OLDMNT\nHttpSvr=h.example.com\nHttpUID=hu\nHttpPasswd=aGlkZGVu\n"
    "MailSvr=mail.example.com\nMailPort=2525\nPop3UID=pu\nPop3Passwd=cHc=\nAuthUID=au\nAuthPasswd=YXA=\n"
    "LogFile=/var/log/x\nLogSize=10\nSsvrVl=3\nSwHtPort=8\nOpeModel=1\nNetType=0\nNetProtocol=0\n"
    "OpeScheHours=7\nSmtpCert=3\nPPWSaveDir=/var/x\nErrLogFile=/var/y\nIPv4mapped=1\nTzLevel=1\n";

// Supplies the device description both tests pass in, and a lookup for the written file. The tests
// change site_ and tz_ in place to produce refused input.
class AgentFileTest : public ServiceTest {
protected:
    // The file's lines as key -> value ("<none>" for an absent key).
    std::string get(const char* key)
    {
        const std::string text = read(kAgent);
        // The newline in front and the "=" behind make the match cover a whole key: "LogFile"
        // isn't found within "ErrLogFile", nor "PPWSaveDir" within "PPWSaveDirMax". The text gets
        // a newline in front too, so its first line can match.
        const std::string k = std::string("\n") + key + "=";
        const std::string t = "\n" + text;
        const size_t at = t.find(k);
        if (at == std::string::npos)
            return "<none>";
        const size_t v = at + k.size();
        // Without a closing newline, find gives npos and the count becomes huge; substr then stops
        // at the end of the text.
        return t.substr(v, t.find('\n', v) - v);
    }
    zu_timezone tz_ {0, nullptr, nullptr, nullptr, nullptr};
    char machine_[8] = "M1";
    char mnt_[8] = "MNT1";
    // Points at the members above, so a later change of tz_ is seen through site_.
    zu_env_site2 site_ {machine_, mnt_, 16, 19, &tz_};
};

} // namespace

// Checks where each value comes from: the call's arguments, the device's own category, the common
// settings or the writer itself. The last group of the table lists keys that must be missing
// although most of them stand in the settings.
TEST_F(AgentFileTest, SettingsAreReplacedAndSecretsLeftOut)
{
    // The device's category wins over [Common]: OpeScheHours is expected as 4, not 7.
    // FirmScheHours is taken from it as well, while FirmSchedule=1 comes out as 0.
    writeSettings(kSettingsText + "[M1]\nOpeScheHours=4\nFirmSchedule=1\nFirmScheHours=2\n");
    const int32_t kind = 257;   // a registration of kind 10: OpeModel 1, NetType 0, NetProtocol 1
    // Expected as PartitionNo "0003", padded to four digits, and MainPartiton "1".
    zu_env_extend part {3, 1};
    // The values 2 and 77 are looked for below under LogMonLvl and DiskThresholdWarn, so the item
    // named "Other" isn't written under that name. The third item has no value at all.
    zu_extitem items[3] = {{const_cast<char*>("LogMonLvl"), 0, const_cast<char*>("2")},
                           {const_cast<char*>("Other"), 0, const_cast<char*>("77")},
                           {const_cast<char*>("DiskMonLvl"), 0, nullptr}};
    zu_extagentinfo mon {3, items};
    ASSERT_EQ(ZU_MakeAgentFile2(nullptr, kAgent, &site_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &kind, &part, nullptr, "AP text", &mon),
              0);
    struct Expect {
        const char *key, *value;
    } expect[] = {
        {"OpeModel", "1"}, {"NetType", "0"}, {"NetProtocol", "1"}, {"FirmSchedule", "0"}, {"FirmScheHours", "2"},
        {"PartitionNo", "0003"}, {"MainPartiton", "1"}, {"MachineID", "M1"}, {"MntID", "MNT1"},
        {"CharacterCode", "2"}, {"MachineChar", "0x0013"}, {"FmtLvl", "0x0003"}, {"ALvl", "0x0902"},
        {"OpeScheHours", "4"}, {"SmtpCert", "3"}, {"APInfo", "AP text"}, {"LogMonLvl", "2"},
        {"DiskThresholdWarn", "77"}, {"PowerEvent", "1"}, {"DelegateType", "0"}, {"SMTPoverSSLMode", "0"},
        {"IPPriority", "1"}, {"IPConnectTarget", "1"}, {"PPWSaveDirMax", "0"}, {"ErrLogMode", "0"},
        {"TzLevel", "0"}, {"HttpSvr", "h.example.com"},
        // never written
        {"HttpUID", "<none>"}, {"HttpPasswd", "<none>"}, {"Pop3UID", "<none>"}, {"Pop3Passwd", "<none>"},
        {"AuthUID", "<none>"}, {"AuthPasswd", "<none>"}, {"MailPort", "<none>"}, {"LogFile", "<none>"},
        {"LogSize", "<none>"}, {"SsvrVl", "<none>"}, {"SwHtPort", "<none>"}, {"PPWSaveDir", "<none>"},
        {"ErrLogFile", "<none>"}, {"IPv4mapped", "<none>"}, {"LibMode", "<none>"},
    };
    // The key is printed with a mismatch, since the loop gives all rows the same source line.
    for (const Expect& e : expect)
        EXPECT_EQ(get(e.key), e.value) << e.key;
    EXPECT_EQ(read(kAgent).find('['), std::string::npos);   // no category line
}

// Writes the same file three times with different records, then tries input that must be refused.
// Each successful call has to replace the file as a whole, as the later checks for absent keys
// would otherwise meet old lines.
TEST_F(AgentFileTest, RecordsScheduleAndPartitionCases)
{
    writeSettings(kSettingsText);   // no category of the device
    // The last four numbers are the schedule: 9 is expected as OpeScheHours, 2 is the interval,
    // and 5 is the day, which is written out with interval 3 further down.
    zu_env_operate ope {800, 31, {9, 10, 2, 5}};
    zu_env_firm firm {1, 0};
    // A partition number of -1 leaves out both partition keys.
    zu_env_extend none {-1, 0};
    ASSERT_EQ(ZU_MakeAgentFile2(nullptr, kAgent, &site_, nullptr, nullptr, nullptr, &ope, nullptr, &firm, nullptr,
                                nullptr, &none, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(get("NetType"), "2");
    EXPECT_EQ(get("OpeScheHours"), "9");
    EXPECT_EQ(get("OpeScheDay"), "");             // interval 2: the key with an empty value
    EXPECT_EQ(get("FirmSchedule"), "0");          // NetProtocol 1
    EXPECT_EQ(get("PartitionNo"), "<none>");
    EXPECT_EQ(get("MainPartiton"), "<none>");
    // Changes the first number from 800 to 32 and the interval from 2 to 3, so the day appears and
    // the firmware schedule is no longer forced to 0.
    ope = {32, 31, {9, 10, 3, 5}};
    zu_firmsche fs {1, 1, 2, 1, 3};
    zu_extinfo2 ext {};
    // The firmware schedule travels in the fourth slot of the extension; its last number, 3, is
    // expected as FirmScheDay.
    ext.para[3] = &fs;
    ASSERT_EQ(ZU_MakeAgentFile2(nullptr, kAgent, &site_, nullptr, nullptr, nullptr, &ope, nullptr, &firm, nullptr,
                                nullptr, nullptr, &ext, nullptr, nullptr),
              0);
    EXPECT_EQ(get("OpeScheDay"), "5");
    EXPECT_EQ(get("FirmSchedule"), "1");
    EXPECT_EQ(get("FirmScheDay"), "3");
    // Without records the device gets no schedule keys of its own.
    ASSERT_EQ(ZU_MakeAgentFile2(nullptr, kAgent, &site_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    // The common settings do hold OpeScheHours=7, but that value isn't passed on to a device
    // without a category or a record.
    EXPECT_EQ(get("OpeScheHours"), "<none>");
    EXPECT_EQ(get("NetProtocol"), "0");           // as read

    struct Refused {
        const char* what;
        int32_t kind, charCode, tzLevel;
        int rc;
    } refused[] = {{"kind 2", 2, 16, 0, -19}, {"character code 3", 257, 3, 0, -19}, {"zone level 4", 257, 16, 4, -19}};
    // The file is removed before each call, so its absence afterwards proves that a refused call
    // wrote nothing. Both fields are set anew for each row, so a bad value doesn't carry over to
    // the next.
    for (const Refused& r : refused) {
        ::unlink(root_.path(kAgent).c_str());
        site_.character_code = r.charCode;
        tz_.tz_level = r.tzLevel;
        EXPECT_EQ(ZU_MakeAgentFile2(nullptr, kAgent, &site_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &r.kind, nullptr, nullptr, nullptr, nullptr),
                  r.rc)
            << r.what;
        EXPECT_FALSE(root_.exists(kAgent)) << r.what;
    }
    site_.mnt_id = nullptr;
    EXPECT_EQ(ZU_MakeAgentFile2(nullptr, kAgent, &site_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              -19);
}
