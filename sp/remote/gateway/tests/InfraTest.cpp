// The infrastructure-down and resend files on a fresh root: the resend
// list and its order, the archive as /bin/tar and libarchive read it, the
// oldest entries dropped until it fits, giving up, the interval, the
// hand-over to the agent's plug-in, the state file and the error-log
// records; settings paths with shell characters stay plain paths.

#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "GatewayTestSupport.h"
#include "remote/gateway/ZugInfra.h"
#include "testsupport/TestRoot.h"

using namespace sp::remote::zug::test;
namespace fs = std::filesystem;

namespace {

// Runs the collection of infrastructure-down and resend files against a temporary root and checks
// what is left on disk. The fixture prepares definition files, a test plug-in for the order call
// and one settings record, which a test adjusts before it plants resend entries and starts a run.
// The archive is built under /opt/QZKPrlib/etc and turns up at this path once the plug-in has had
// it, so its presence here tells a completed hand-over from a run that stopped earlier. The error
// log, the gateway log and the interval stamp in /var/tmp show the rest of the outcome.
const char* kHandedArchive = "/var/opt/zumra/peers/handed.tar.gz";

// GoogleTest builds a new fixture object for each test, so a test may change info_ freely without
// affecting the next one.
class InfraTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // The installed definition files must be in place before setDefValue can edit the plug-in
        // file among them.
        installGatewayData(root_);
        installTestPlugins(root_);
        const char* plg = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
        setDefValue(root_, plg, "ZUMRAOrder", "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
        setDefValue(root_, plg, "ZUMRAOrder", "API", "tp_Order");
        setDefValue(root_, plg, "ZUMRAOrder", "ExecFlag", "1");
        root_.writeFile("/opt/QZKPrlib/etc/zusmidif.dft", "machine interface\n");
        root_.writeFile("/var/opt/QZKPrlib/log/zumracom.log", "comm log\n");
        fs::create_directories(root_.path("/var/opt/zumra/peers"));
        // The quote would end a quoted shell argument and the substitution would then create a
        // file named pwned, which the archive test looks for. The trailing slash is needed because
        // entry() appends "ppwarranty/" directly.
        setSaveDir("/var/opt/zumra/save dir ';$(touch pwned)/");
        setErrLog("/var/opt/zumra/err log ';$(touch pwned2).log");
        // 1 << 20 is 1048576, far above the few kilobytes the other tests archive, so entries are
        // dropped only where a test lowers this limit.
        info_.SyncInfraPanelSize = 1 << 20;
        info_.SyncInfraDecSize = 10000;
        info_.SyncEvent = 1;
        info_.SyncInterval = 24;
    }
    // snprintf cuts a path that is too long for the field and still terminates it.
    void setSaveDir(const std::string& d) { snprintf(info_.PPWSaveDir, sizeof info_.PPWSaveDir, "%s", d.c_str()); }
    void setErrLog(const std::string& f) { snprintf(info_.ErrLogFile, sizeof info_.ErrLogFile, "%s", f.c_str()); }
    // A resend entry directory with one file of `size` bytes.
    std::string entry(const std::string& name, size_t size, const std::string& file = "data")
    {
        // The path is kept without the root's prefix: callers pass it to root_.exists() or strip
        // its first slash to get the archive member name.
        const std::string dir = std::string(info_.PPWSaveDir) + "ppwarranty/" + name;
        fs::create_directories(root_.path(dir));
        std::string content(size, 'r');
        // Random bytes keep the gzip archive about as large as the entries themselves, which the
        // size limits in the dropping test rely on.
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>(rand() & 0xFF);   // does not compress
        root_.writeFile(dir + "/" + file, content);
        return dir;
    }
    // The members of a gzip tar by libarchive.
    std::set<std::string> members(const std::string& sysPath) const
    {
        // The set ignores member order. An archive that is missing or unreadable gives an empty
        // set, so a check that a name is absent needs another check that some name is present.
        std::set<std::string> out;
        archive* a = archive_read_new();
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
        if (archive_read_open_filename(a, root_.path(sysPath).c_str(), 10240) == ARCHIVE_OK) {
            archive_entry* e;
            // The entry belongs to the reader and is reused by the next header call, so its path
            // is copied into the set at once.
            while (archive_read_next_header(a, &e) == ARCHIVE_OK)
                out.insert(archive_entry_pathname(e));
        }
        archive_read_free(a);
        return out;
    }
    ZugInfraSettings info_ {};
};

} // namespace

TEST_F(InfraTest, ResendListSortedByTime)
{
    ZugPPWEntry* list = nullptr;
    // Even with nothing to list the call allocates a list, which holds just its end mark, an entry
    // with an empty path. The caller frees it in either case.
    EXPECT_EQ(GetPPWarrantyFileInfo(info_.PPWSaveDir, &list), 0) << "no ppwarranty/ yet";
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].path[0], '\0');
    free(list);
    entry("evA_1.10", 100);
    entry("evB_2.3", 200);
    entry("evC_1.3", 300);
    entry("evD_1.2", 400);
    for (int i = 0; i < 12; ++i)   // past the first block of ten
        entry("more_1." + std::to_string(100 + i), 1);
    // The result is the total size of the files, not the number of entries: 100 + 200 + 300 + 400
    // + 12 x 1 = 1012.
    ASSERT_EQ(GetPPWarrantyFileInfo(info_.PPWSaveDir, &list), 1012);
    std::vector<std::string> names;
    // The list carries no count; the entry with the empty path ends the walk.
    for (ZugPPWEntry* e = list; e->path[0]; ++e)
        names.push_back(fs::path(e->path).filename().string());
    free(list);
    ASSERT_EQ(names.size(), 16u);
    // The order is by number and not by text, or evA_1.10 would come before evD_1.2. The keys are
    // 2, 3, 4 and 10: evB_2.3 counts as 4, so it follows evC_1.3 although both end in .3.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string> {"evD_1.2", "evC_1.3", "evB_2.3", "evA_1.10"}));
    EXPECT_EQ(ZUG_PPWSortKey("/x/a_2.3"), 4);
    EXPECT_EQ(ZUG_PPWSortKey("/x/a_1.3"), 3);
    // A name without a dot gives key 0 and is not treated as an error.
    EXPECT_EQ(ZUG_PPWSortKey("/x/nodot"), 0);
}

TEST_F(InfraTest, ArchiveIsHandedOverAndReadsWithTar)
{
    root_.writeFile(info_.ErrLogFile, "2026.12.01 10:00:00,first\n");
    root_.writeFile("/opt/QZKPrlib/etc/ZUG_InfraInfo.bin", std::string(12, '\1'));
    const std::string a = entry("ev_1.100", 1000);
    // With SyncEvent at 1 an _S. entry is archived under its own name; the next test sets it to 0
    // and gets a copy instead.
    const std::string s = entry("ev_1_S.200", 1000, "RetryParam");
    ASSERT_EQ(SyncInfradownFile(&info_, 1), 0);
    // Handed to the agent's plug-in and gone from the data directory.
    EXPECT_FALSE(root_.exists("/opt/QZKPrlib/etc/InfraDown.tar.gz"));
    ASSERT_TRUE(root_.exists(kHandedArchive));
    // Archive members carry no leading slash, hence substr(1) on each absolute path. The
    // comparison is exact, so an extra member fails the test as well as a missing one.
    const std::set<std::string> want = {"opt/QZKPrlib/etc/zusmidif.dft", "opt/QZKPrlib/etc/ZUG_InfraInfo.bin",
                                        std::string(info_.ErrLogFile).substr(1), a.substr(1) + "/data",
                                        s.substr(1) + "/RetryParam", "var/opt/QZKPrlib/log/zumracom.log"};
    EXPECT_EQ(members(kHandedArchive), want);
    // /bin/tar lists the same members.
    if (access("/bin/tar", X_OK) == 0 && !sp::test::underEmulator()) {
        const std::string list = root_.path("/var/tmp/list.txt");
        const std::string cmd = "/bin/tar tzf '" + root_.path(kHandedArchive) + "' > '" + list + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::set<std::string> listed;
        std::string text = root_.readFile("/var/tmp/list.txt");
        // Each pass takes the text up to the next newline and moves past it.
        for (size_t p = 0, n; (n = text.find('\n', p)) != std::string::npos; p = n + 1)
            listed.insert(text.substr(p, n - p));
        EXPECT_EQ(listed, want);
    }
    // The run is recorded in the error log and stamped.
    EXPECT_NE(root_.readFile(info_.ErrLogFile).find(",SYNCHRO-REQUEST\n"), std::string::npos);
    // This is the stamp that CheckSyncInfradown reads to decide whether the next run is due.
    EXPECT_TRUE(root_.exists("/var/tmp/SyncInfraInfo.bin"));
    EXPECT_NE(root_.readFile("/var/opt/zumra/peers/plugin.log").find("order - 50 /opt/QZKPrlib/etc/InfraDown.tar.gz"),
              std::string::npos);
    // The shell characters of the settings did nothing.
    EXPECT_FALSE(root_.exists("/var/opt/zumra/pwned"));
    // The names are relative, so a command started by this process would have left the files in
    // its working directory, outside the root.
    for (const char* f : {"pwned", "pwned2"})
        EXPECT_FALSE(fs::exists(f)) << f;
}

TEST_F(InfraTest, OldestEntriesDroppedUntilItFits)
{
    info_.SyncEvent = 0;
    // The three large entries add up to about 180000 against the limit of 140000. Dropping the one
    // with the lowest time, 100, leaves about 120000, which fits, so the entries at 120, 150 and
    // 200 stay.
    entry("old_1.100", 60000);
    entry("mid_2.150", 60000);
    entry("new_1.200", 60000);
    const std::string s = entry("evt_1_S.120", 100, "RetryParam");
    info_.SyncInfraPanelSize = 140000;
    info_.SyncInfraDecSize = 50000;
    ASSERT_EQ(SyncInfradownFile(&info_, 1), 0);
    std::set<std::string> names;
    // The folder above each member is the entry name: .../ppwarranty/mid_2.150/data gives
    // mid_2.150.
    for (const std::string& m : members(kHandedArchive))
        names.insert(fs::path(m).parent_path().filename().string());
    // An empty archive would pass this check too; the two after it rule that out.
    EXPECT_EQ(names.count("old_1.100"), 0u);
    EXPECT_EQ(names.count("mid_2.150"), 1u);
    EXPECT_EQ(names.count("new_1.200"), 1u);
    EXPECT_EQ(names.count("evt_1_S.120"), 0u) << "the _S. entries stay out";
    EXPECT_EQ(names.count("evt_1.120"), 1u) << "but their retry parameters go as a copy";
    EXPECT_FALSE(root_.exists(std::string(info_.PPWSaveDir) + "ppwarranty/evt_1.120")) << "the copy is removed";
    EXPECT_TRUE(root_.exists(s));

    // Too small even without any entry: given up, nothing left behind.
    root_.writeFile(info_.ErrLogFile, "2026.12.01 10:00:00,first\n2026.12.01 11:00:00,second\n");
    ::unlink(root_.path(kHandedArchive).c_str());
    info_.SyncInfraPanelSize = 100;
    // The first run has already stamped the interval file, so it is the 1 that lets this run go
    // ahead. Giving up over the size still returns 0.
    EXPECT_EQ(SyncInfradownFile(&info_, 1), 0);
    EXPECT_FALSE(root_.exists("/opt/QZKPrlib/etc/InfraDown.tar.gz"));
    EXPECT_FALSE(root_.exists(kHandedArchive));
    // A request record left behind by the abandoned run would show up as a third line.
    EXPECT_EQ(root_.readFile(info_.ErrLogFile), "2026.12.01 10:00:00,first\n2026.12.01 11:00:00,second\n");
    EXPECT_FALSE(logWith("Panel size is too small.").empty());
    // Switched off.
    info_.SyncInfraPanelSize = 0;
    EXPECT_EQ(SyncInfradownFile(&info_, 1), 0);
    EXPECT_FALSE(root_.exists(kHandedArchive));
}

TEST_F(InfraTest, ArchiveCutShortByAFullFileSystemIsNotHandedOver)
{
    root_.writeFile(info_.ErrLogFile, "2026.12.01 10:00:00,first\n");
    entry("ev_1.100", 2000);
    // The data folder (where the archive is made) on a small file system of
    // its own, filled up: the archive is small enough that every byte of it
    // is written by the final flush.
    const std::string etc = root_.path("/opt/QZKPrlib/etc");
    const std::string saved = root_.path("/var/tmp/etc.saved");
    // The mount hides the folder's contents, so they are saved first and copied back onto the new
    // file system afterwards.
    fs::copy(etc, saved, fs::copy_options::recursive);
    const TmpfsMount full(etc, "size=1m,mode=0755");
    if (!full.mounted())
        GTEST_SKIP() << "a full file system needs the private mount namespace of the test launcher";
    fs::copy(saved, etc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        FILE* f = fopen((etc + "/filler").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Without a buffer each write reaches the file system immediately and a full disk shows in
        // its return value. Blocks of 4096 bytes fill most of the space, then single bytes take up
        // the rest.
        setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(4096, 'f');
        while (fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (fputc('f', f) != EOF) {
        }
        fclose(f);
    }
    // A failed write is an error, unlike an archive that is too large, which returns 0. The logs
    // lie outside the full file system and can still be written.
    EXPECT_EQ(SyncInfradownFile(&info_, 1), -200);
    EXPECT_FALSE(root_.exists(kHandedArchive));
    EXPECT_FALSE(root_.exists("/opt/QZKPrlib/etc/InfraDown.tar.gz"));
    EXPECT_EQ(root_.readFile(info_.ErrLogFile), "2026.12.01 10:00:00,first\n");
    bool closeFailed = false;
    // A message without a number arrives in key and a numbered one has its parameters in text, so
    // both are searched.
    for (const LogLine& l : gatewayLog())
        closeFailed = closeFailed || (l.key + l.text).find("close error") != std::string::npos;
    EXPECT_TRUE(closeFailed);
}

TEST_F(InfraTest, IntervalBetweenRuns)
{
    // The stamp is a bare 32-bit time in the machine's own byte order.
    auto stamp = [this](long ago) {
        const int32_t t = static_cast<int32_t>(time(nullptr) - ago);
        root_.writeFile("/var/tmp/SyncInfraInfo.bin", std::string(reinterpret_cast<const char*>(&t), 4));
    };
    EXPECT_EQ(CheckSyncInfradown(&info_, "/var/tmp/SyncInfraInfo.bin"), ZUG_INFRA_DUE);
    stamp(23 * 3600);
    EXPECT_EQ(CheckSyncInfradown(&info_, "/var/tmp/SyncInfraInfo.bin"), ZUG_INFRA_NOTDUE);
    // With 0 the interval is respected: a run that is not due returns 0 and does nothing, so only
    // the missing archive shows that it was skipped.
    EXPECT_EQ(SyncInfradownFile(&info_, 0), 0);
    EXPECT_FALSE(root_.exists(kHandedArchive));
    // An age of exactly 24 hours already counts as due, and seconds passing during the test only
    // add to it.
    stamp(24 * 3600);
    EXPECT_EQ(CheckSyncInfradown(&info_, "/var/tmp/SyncInfraInfo.bin"), ZUG_INFRA_DUE);
    EXPECT_EQ(SyncInfradownFile(&info_, 0), 0);
    EXPECT_TRUE(root_.exists(kHandedArchive));
}

TEST_F(InfraTest, StateFileRecordsAndRemoval)
{
    // The sevens make sure that the zeros below were written by the call and were not there
    // before.
    int32_t rec[3] = {7, 7, 7};
    ASSERT_EQ(AccessInfraInfoFile(0, rec), 0);
    EXPECT_EQ(rec[0] | rec[1] | rec[2], 0) << "no file reads as zeros";
    int32_t set[3] = {1, 2, 3};
    ASSERT_EQ(AccessInfraInfoFile(1, set), 0);
    ASSERT_EQ(AccessInfraInfoFile(0, rec), 0);
    EXPECT_EQ(rec[2], 3);

    // The last record goes only when it is the synchronisation request.
    const std::string log = info_.ErrLogFile;
    root_.writeFile(log, "2026.12.01 10:00:00,first\n");
    EXPECT_EQ(delete_SyncRecToErrLog(log.c_str()), -200) << "one line is not enough";
    ASSERT_EQ(write_SyncRecToErrLog(log.c_str(), "SYNCHRO-REQUEST"), 0);
    ASSERT_EQ(delete_SyncRecToErrLog(log.c_str()), 0);
    EXPECT_EQ(root_.readFile(log), "2026.12.01 10:00:00,first\n");
    root_.writeFile(log, "2026.12.01 10:00:00,first\n2026.12.01 10:00:01,an error\n");
    // The call returns 0 here as well although it removes nothing, so 0 does not mean that a
    // record went.
    ASSERT_EQ(delete_SyncRecToErrLog(log.c_str()), 0);
    EXPECT_EQ(root_.readFile(log), "2026.12.01 10:00:00,first\n2026.12.01 10:00:01,an error\n");

    // Discarding the resend data when the connection is not point to point.
    entry("ev_1.5", 10);
    EXPECT_EQ(GetConnectWithDelPPWarrantyFile(kDevId, &info_), 1);
    EXPECT_FALSE(root_.exists(std::string(info_.PPWSaveDir) + "ppwarranty"));
    ASSERT_EQ(AccessInfraInfoFile(0, rec), 0);
    EXPECT_EQ(rec[0], 1);
    // The file held 1, 2, 3 before, so these two zeros, rather than the leading 1, show that it
    // was rewritten.
    EXPECT_EQ(rec[1] | rec[2], 0);
    // Removing the stored files.
    entry("ev_1.6", 10);
    ASSERT_EQ(DeleteInfraFile(&info_, 1), 0);
    EXPECT_FALSE(root_.exists(log));
    EXPECT_FALSE(root_.exists("/opt/QZKPrlib/etc/ZUG_InfraInfo.bin"));
    EXPECT_FALSE(root_.exists(std::string(info_.PPWSaveDir) + "ppwarranty"));
    // The save folder itself outlives the removal; only the ppwarranty folder inside it goes.
    EXPECT_TRUE(root_.exists(info_.PPWSaveDir));
}

TEST_F(InfraTest, SettingsOfTheCheck)
{
    ZugInfraSettings info {};
    ASSERT_EQ(GetInfraInfo(kDevId, &info), 0);
    EXPECT_EQ(info.SyncInfraPanelSize, 1048576);
    EXPECT_EQ(info.SyncInterval, 24);
    EXPECT_EQ(info.errlog.filename, info.ErrLogFile);
    EXPECT_EQ(info.ppw.savedir, info.PPWSaveDir);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(info.EventList).rfind("ZUS9001E,1\n", 0), 0u);
    // The error-log and store settings of the service library: as shipped,
    // the error-log sync and the store are on (the store keeps reports on a
    // point-to-point connection only).
    EXPECT_STREQ(info.ErrLogFile, "/var/opt/QZKPrlib/log/zuerrlog.txt");
    EXPECT_EQ(info.errlog.ErrLogMode, 1);
    EXPECT_STREQ(info.PPWSaveDir, "/var/opt/QZKPrlib/save/");
    EXPECT_EQ(info.ppw.PPWSaveDirMax, 10240);
    const char* settings = "/opt/QZKPrlib/etc/zidurar.dft";
    addSettings(root_, settings, "Common",
                {{"ErrLogFile", "/var/opt/zumra/sync/errlog.txt"}, {"ErrLogMode", "1"},
                 {"PPWSaveDir", "/var/opt/zumra/save/"}, {"PPWSaveDirMax", "2048"}});
    // The same record is filled again, so the new values must replace those of the first call.
    ASSERT_EQ(GetInfraInfo(kDevId, &info), 0);
    EXPECT_STREQ(info.ErrLogFile, "/var/opt/zumra/sync/errlog.txt");
    EXPECT_EQ(info.errlog.ErrLogMode, 1);
    EXPECT_STREQ(info.PPWSaveDir, "/var/opt/zumra/save/");
    EXPECT_EQ(info.ppw.PPWSaveDirMax, 2048);
    ::unlink(root_.path("/opt/QZKPrlib/etc/zuschkevent.list").c_str());
    // A missing event list fails the whole call even though the other settings can still be read.
    EXPECT_EQ(GetInfraInfo(kDevId, &info), -200);
}
