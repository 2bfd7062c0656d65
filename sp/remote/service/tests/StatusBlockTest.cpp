// Status blocks of the settings file: defaults and range checks on read,
// checks before any write, backup and checksum after a write.

#include "ServiceTestSupport.h"

#include "remote/service/ZuStatus.h"

#include <cstring>
#include <string>
#include <vector>

namespace sp::remote::zu::test {
namespace {

class StatusBlockTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // Has to run first: it resets the library and sets up the directories the settings file
        // and its backup live in.
        ServiceTest::SetUp();
        // Mixes values in and out of range: ErrLogSize 5000 and IPPriority 7 must be replaced by
        // defaults on read, while SMTPoverSSLMode 2 must come back as it is.
        writeSettings("[Common]\nMachineID=x\nErrLogSize=5000\nIPPriority=7\nSMTPoverSSLMode=2\n"
                      "APInfo=level-3\nLogMonLvl=0123456789\n[Firm]\nFirmSchedule=1\nFirmScheHours=3\n");
    }
};

TEST_F(StatusBlockTest, ReadsWithDefaultsAndRanges)
{
    zu_firmsche fs{};
    // An unknown category is no error here. The record is filled with the values of a schedule
    // that is not set: -1 for mode and hours, 0 for the rest.
    ASSERT_EQ(0, ZU_GetStatusZuslib("NoSuchCategory", ZU_MODE_FIRMSCHEDULE, &fs, nullptr));
    EXPECT_EQ(-1, fs.mode);
    EXPECT_EQ(-1, fs.hours);
    EXPECT_EQ(0, fs.minutes + fs.interval + fs.day);
    ASSERT_EQ(0, ZU_GetStatusZuslib("Firm", ZU_MODE_FIRMSCHEDULE, &fs, nullptr));
    EXPECT_EQ(1, fs.mode);
    EXPECT_EQ(3, fs.hours);

    // Filled with "z" so that the empty name checked below must have been written by the call.
    std::vector<char> name(ZU_STATUS_PATH_MAX, 'z');
    zu_errloginfo el{name.data(), 0, 0, 0};
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_ERRLOGINFO, &el, nullptr));
    EXPECT_EQ(1024, el.ErrLogSize) << "5000 is out of range";
    EXPECT_STREQ("", el.filename);
    EXPECT_EQ(24, el.InfraChkInt);

    zu_ipinfo ip{};
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_IPV6INFO, &ip, nullptr));
    // The stored 7 is out of range and gives way to 1; IPConnectTarget is not in the file and gets
    // its default, also 1.
    EXPECT_EQ(1, ip.IPPriority);
    EXPECT_EQ(1, ip.IPConnectTarget);
    int32_t ssl = -1;
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_SSLINFO, &ssl, nullptr));
    EXPECT_EQ(2, ssl);

    char ap[ZU_MAX_AGENTLV];
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_APINFO, ap, nullptr));
    EXPECT_STREQ("level-3", ap);

    // Four bytes hold three characters and the terminating null, so "0123456789" is cut to "012"
    // without an error.
    char small[4];
    zu_extitem item{const_cast<char*>("LogMonLvl"), 4, small};
    zu_extagentinfo ext{1, &item};
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_EXTAGENT, &ext, nullptr));
    EXPECT_STREQ("012", small);
    // The array still has one item, so the count alone has to be enough for the refusal.
    ext.num = 7;
    EXPECT_EQ(-19, ZU_GetStatusZuslib(nullptr, ZU_MODE_EXTAGENT, &ext, nullptr));

    for (int mode : {3, 6, 13})
        EXPECT_EQ(-19, ZU_GetStatusZuslib(nullptr, mode, &ssl, nullptr)) << mode;
    EXPECT_EQ(-19, ZU_GetStatusZuslib(nullptr, ZU_MODE_SSLINFO, nullptr, nullptr));
}

TEST_F(StatusBlockTest, WritesKeepABackupAndRenewTheChecksum)
{
    const std::string before = read(kSettings);
    // An EventDivision outside 64 to 512 is moved to the nearer limit and not refused: 10 is
    // stored as 64, and 4096 further down as 512.
    zu_mailformat mf{2, 10, 0};
    ASSERT_EQ(0, ZU_SetStatusZuslib(nullptr, ZU_MODE_MAILFORMAT, &mf, nullptr));
    EXPECT_EQ(before, read("/opt/QZKPrlib/etc/zidurar.bak"));
    const std::string after = read(kSettings);
    EXPECT_NE(std::string::npos, after.find("EventDivision=64\n"));
    // The renewed checksum is the last line.
    ASSERT_NE(std::string::npos, after.rfind("Chksum="));
    // The first newline after the last "Chksum=" is also the last character of the file, so
    // nothing follows that line.
    EXPECT_EQ(after.size() - 1, after.find('\n', after.rfind("Chksum=")));
    zu_mailformat back{};
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_MAILFORMAT, &back, nullptr));
    EXPECT_EQ(2, back.parttype);
    EXPECT_EQ(64, back.EventDivision);
    EXPECT_EQ(0, back.crypttype);
    mf = {0, 4096, 1};
    ASSERT_EQ(0, ZU_SetStatusZuslib(nullptr, ZU_MODE_MAILFORMAT, &mf, nullptr));
    EXPECT_NE(std::string::npos, read(kSettings).find("EventDivision=512\n"));

    // A schedule written without a record reads back as not set.
    ASSERT_EQ(0, ZU_SetStatusZuslib("Firm", ZU_MODE_FIRMSCHEDULE, nullptr, nullptr));
    zu_firmsche fs{};
    ASSERT_EQ(0, ZU_GetStatusZuslib("Firm", ZU_MODE_FIRMSCHEDULE, &fs, nullptr));
    EXPECT_EQ((std::vector<int>{-1, -1, 0, 0, 0}), (std::vector<int>{fs.mode, fs.hours, fs.minutes, fs.interval, fs.day}));
    // Hour 23, minute 59 and day 31 are accepted; the next test shows hour 24 refused.
    zu_firmsche on{1, 23, 59, 2, 31};
    ASSERT_EQ(0, ZU_SetStatusZuslib("Firm", ZU_MODE_FIRMSCHEDULE, &on, nullptr));
    ASSERT_EQ(0, ZU_GetStatusZuslib("Firm", ZU_MODE_FIRMSCHEDULE, &fs, nullptr));
    EXPECT_EQ(31, fs.day);
}

TEST_F(StatusBlockTest, RejectedRecordsLeaveTheFileUntouched)
{
    const std::string before = read(kSettings);
    std::vector<char> longName(ZU_STATUS_PATH_MAX + 10, 'n');
    longName.back() = '\0';
    // The same 5000 that the reader replaces with 1024 is an error when a caller tries to write
    // it.
    zu_errloginfo big{nullptr, 5000, 0, 24};
    zu_errloginfo longer{longName.data(), 100, 0, 24};
    // Each field of oneSmime is acceptable by itself: crypttype 1 was written above with parttype
    // 0. It is the pairing with parttype 1 that is refused.
    zu_mailformat oneSmime{1, 100, 1}, badPart{3, 100, 0}, badCrypt{0, 100, 2};
    zu_ppwarranty pp{nullptr, 1000, 5, 120, 15, 1440, 28};
    zu_ipinfo ip{0, 3, 1};
    int32_t ssl = 3;
    char key[] = "NotAMonitorKey";
    char value[] = "1";
    zu_extitem item{key, 2, value};
    zu_extagentinfo ext{1, &item};
    // Mode -1 is what a read returns for a schedule that is not set, yet it cannot be written
    // back; a null record does that.
    zu_firmsche badTime{1, 24, 0, 1, 0}, unset{-1, 0, 0, 0, 0};
    // As many characters as the reader's whole buffer, which leaves no room for the terminating
    // null.
    std::string agent(ZU_MAX_AGENTLV, 'a');
    struct Case {
        int mode;
        const void* record;
    } cases[] = {
        {ZU_MODE_ERRLOGINFO, &big},       {ZU_MODE_ERRLOGINFO, &longer}, {ZU_MODE_MAILFORMAT, &oneSmime},
        {ZU_MODE_MAILFORMAT, &badPart},   {ZU_MODE_MAILFORMAT, &badCrypt}, {ZU_MODE_PPWARRANTY, &pp},
        {ZU_MODE_IPV6INFO, &ip},          {ZU_MODE_SSLINFO, &ssl},       {ZU_MODE_EXTAGENT, &ext},
        {ZU_MODE_FIRMSCHEDULE, &badTime}, {ZU_MODE_FIRMSCHEDULE, &unset}, {ZU_MODE_APINFO, agent.c_str()},
        {6, &ssl},                        {ZU_MODE_MAILFORMAT, nullptr},
    };
    // The file is compared after each case, so a record that was partly written before its refusal
    // would show up under its own mode.
    for (const auto& c : cases) {
        EXPECT_EQ(-19, ZU_SetStatusZuslib("Firm", c.mode, c.record, nullptr)) << c.mode;
        EXPECT_EQ(before, read(kSettings)) << c.mode;
    }
    // The checks come before the backup too: a refused record must not replace the last good copy.
    EXPECT_FALSE(root_.exists("/opt/QZKPrlib/etc/zidurar.bak"));
}

TEST_F(StatusBlockTest, OverlongPathValuesAreRefusedOnRead)
{
    // Exactly ZU_STATUS_PATH_MAX characters, one too many once the null is counted. A path is
    // refused, not cut like the monitor item above, since a shortened path would name another
    // place.
    writeSettings("[Common]\nPPWSaveDir=" + std::string(ZU_STATUS_PATH_MAX, 'd') + "\n");
    std::vector<char> dir(ZU_STATUS_PATH_MAX, 'x');
    zu_ppwarranty pp{dir.data(), 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(-19, ZU_GetStatusZuslib(nullptr, ZU_MODE_PPWARRANTY, &pp, nullptr));
    // The caller's buffer must be left as an empty string, not with its old content or part of the
    // path.
    EXPECT_EQ('\0', dir[0]);
    writeSettings("[Common]\nPPWSaveDir=/var/ppw\nPPWSaveDirMax=0\nPPWShortIntvl=99\n");
    ASSERT_EQ(0, ZU_GetStatusZuslib(nullptr, ZU_MODE_PPWARRANTY, &pp, nullptr));
    EXPECT_STREQ("/var/ppw", pp.savedir);
    EXPECT_EQ(0, pp.PPWSaveDirMax) << "0 is in range";
    // The stored 99 is out of range, so the default 5 is returned, while the 0 above is a real
    // value and not taken for a missing one.
    EXPECT_EQ(5, pp.PPWShortIntvl);
}

} // namespace
} // namespace sp::remote::zu::test
