// The resend archive read back at start-up: the packer's members land under
// the root, members outside the current settings are skipped, and an unsafe
// member refuses the whole archive before a byte is written.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "GatewayTestSupport.h"
#include "remote/daemons/ApiDaemon.h"

using namespace sp::remote::apid;
using namespace sp::remote::zug::test;

namespace {

// For types other than a regular file or a symbolic link, writeArchive ignores `data`, so those
// rows leave it empty.
struct Member {
    std::string name;
    mode_t type;
    std::string data;   // contents, or the link target
};

// Builds a gzip-compressed pax archive at a path of the real file system, so callers pass
// root_.path(). Members are stored in the order given, which the refusal test relies on. The
// function returns void because the ASSERT macros need that.
void writeArchive(const std::string& real, const std::vector<Member>& members)
{
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, real.c_str()), ARCHIVE_OK);
    for (const Member& m : members) {
        struct archive_entry* e = archive_entry_new();
        // The name is stored as given, with a leading slash or ".." kept, so that the refusal test
        // can build its bad archives.
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (m.type == AE_IFLNK)
            archive_entry_set_symlink(e, m.data.c_str());
        // This only fills the entry's header. No device node is made on the test machine.
        if (m.type == AE_IFCHR)
            archive_entry_set_rdev(e, makedev(1, 3));
        // The size has to be set before the header is written: tar records it there, and data
        // beyond it is not stored.
        if (m.type == AE_IFREG)
            archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        archive_write_header(a, e);
        if (m.type == AE_IFREG)
            archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// These settings are absolute paths, while a packed member has no leading slash. A file must match
// in full; a directory, given with its trailing slash, covers what lies below it.
const std::vector<std::string> kFiles = {"/var/opt/zumra/sync/errlog.txt",
                                         "/opt/zumra/scheduler/file/ZUG_InfraInfo.bin"};
const std::vector<std::string> kDirs = {"/var/opt/zumra/save/ppwarranty/"};
const std::string kArchive = "/opt/zumra/scheduler/file/InfraDown.tar.gz";

class ApiSyncArchive : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
};

} // namespace

TEST_F(ApiSyncArchive, PackersMembersAreRestoredUnderTheRoot)
{
    // libarchive creates the archive file but no missing directories above it, so the path is
    // first made through the test root.
    root_.writeFile(kArchive, "");
    writeArchive(root_.path(kArchive), {
                                           {"var/opt/zumra/sync/errlog.txt", AE_IFREG, "2026.01.01 00:00:00,\"x\"\n"},
                                           {"opt/zumra/scheduler/file/ZUG_InfraInfo.bin", AE_IFREG, std::string(12, '\1')},
                                           {"var/opt/zumra/save/ppwarranty/", AE_IFDIR, ""},
                                           {"var/opt/zumra/save/ppwarranty/ZUS0001E-0001_1.5/", AE_IFDIR, ""},
                                           {"var/opt/zumra/save/ppwarranty/ZUS0001E-0001_1.5/RetryParam", AE_IFREG, "RP"},
                                       });
    ASSERT_EQ(extractSyncArchive(kArchive, kFiles, kDirs), 0);
    EXPECT_EQ(root_.readFile("/var/opt/zumra/sync/errlog.txt"), "2026.01.01 00:00:00,\"x\"\n");
    EXPECT_EQ(root_.readFile("/opt/zumra/scheduler/file/ZUG_InfraInfo.bin"), std::string(12, '\1'));
    EXPECT_EQ(root_.readFile("/var/opt/zumra/save/ppwarranty/ZUS0001E-0001_1.5/RetryParam"), "RP");
    // The members were packed with mode 0644, so 0600 here shows that extraction does not take the
    // mode from the archive.
    struct stat st {};
    ASSERT_EQ(::stat(root_.path("/var/opt/zumra/sync/errlog.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ApiSyncArchive, MembersOutsideTheSettingsAreSkipped)
{
    // Packed while the sync file and the store had other names.
    root_.writeFile(kArchive, "");
    writeArchive(root_.path(kArchive), {
                                           {"var/opt/zumra/sync/old.txt", AE_IFREG, "old\n"},
                                           {"var/opt/zumra/old/ppwarranty/", AE_IFDIR, ""},
                                           {"var/opt/zumra/old/ppwarranty/E_1.5/RetryParam", AE_IFREG, "RP"},
                                           {"opt/zumra/scheduler/file/ZUG_InfraInfo.bin", AE_IFREG, std::string(12, '\2')},
                                           {"var/opt/zumra/sync/errlog.txt.more", AE_IFREG, "x"},
                                       });
    // Vetting knows nothing of the current settings: a member that will be skipped is still no
    // reason to refuse the archive.
    EXPECT_EQ(vetSyncArchive(kArchive), 0);
    ASSERT_EQ(extractSyncArchive(kArchive, kFiles, kDirs), 0);
    EXPECT_EQ(root_.readFile("/opt/zumra/scheduler/file/ZUG_InfraInfo.bin"), std::string(12, '\2'));
    // The last name starts with an allowed file's full name, so it would be restored if files were
    // matched by prefix. The old directory must not be created either.
    for (const char* skipped : {"/var/opt/zumra/sync/old.txt", "/var/opt/zumra/old", "/var/opt/zumra/sync/errlog.txt.more"})
        EXPECT_FALSE(root_.exists(skipped)) << skipped;
}

TEST_F(ApiSyncArchive, UnsafeArchiveIsRefusedWhole)
{
    // Always packed ahead of the bad member: an extraction that wrote as it read would leave this
    // file behind before it met the bad one.
    const Member good {"var/opt/zumra/sync/errlog.txt", AE_IFREG, "line\n"};
    // The first two fail by name. The second begins with an allowed directory, so a prefix check
    // alone would let it through. The other three have acceptable names in that same directory and
    // fail only by their type.
    const std::vector<Member> bad = {
        {"/etc/passwd", AE_IFREG, "root::0:0\n"},
        {"var/opt/zumra/save/ppwarranty/../../../../etc/passwd", AE_IFREG, "x"},
        {"var/opt/zumra/save/ppwarranty/link", AE_IFLNK, "/etc"},
        {"var/opt/zumra/save/ppwarranty/null", AE_IFCHR, ""},
        {"var/opt/zumra/save/ppwarranty/fifo", AE_IFIFO, ""},
    };
    for (const Member& m : bad) {
        // Each round replaces the archive, so each bad member is judged with only the good one
        // beside it.
        root_.writeFile(kArchive, "");
        writeArchive(root_.path(kArchive), {good, m});
        EXPECT_EQ(vetSyncArchive(kArchive), -200) << m.name;
        EXPECT_EQ(extractSyncArchive(kArchive, kFiles, kDirs), -200) << m.name;
        EXPECT_FALSE(root_.exists("/var/opt/zumra/sync/errlog.txt")) << m.name;
        EXPECT_FALSE(root_.exists("/etc/passwd")) << m.name;
    }
    // Unreadable input gives the same -200 as a bad member, from both functions.
    root_.writeFile(kArchive, "not an archive");
    EXPECT_EQ(vetSyncArchive(kArchive), -200);
    EXPECT_EQ(extractSyncArchive(kArchive, kFiles, kDirs), -200);
}
