// The resend archive read back at start-up. It is vetted before anything of
// the current resend files is touched: an unreadable archive, or one with
// an absolute or ".." name, a link or a device, is refused whole. Of a
// sound archive only the members its packer writes for the current
// settings (the error-log sync file, ZUG_InfraInfo.bin and the store of
// undelivered requests) are written, under the root prefix; members that
// merely lie outside them (packed before a setting changed) are skipped.

#include "remote/daemons/ApiDaemon.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/RootPath.h"
#include "remote/gateway/ZugInternal.h"

namespace sp::remote::apid {

namespace {

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

ArchivePtr openArchive(const std::string& real)
{
    ArchivePtr a(archive_read_new(), archive_read_free);
    if (!a)
        return a;
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), real.c_str(), 16384) != ARCHIVE_OK)
        a.reset();
    return a;
}

// The member's name as a system path, or empty when it is not a safe
// relative name (absolute, a ".." or "." step, an empty component).
std::string memberPath(const char* name)
{
    if (!name || !name[0] || name[0] == '/')
        return "";
    std::string p = std::string("/") + name;
    size_t at = 1;
    while (at <= p.size()) {
        const size_t next = p.find('/', at);
        const std::string part = p.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (part == ".." || part == "." || (part.empty() && next != std::string::npos))
            return "";
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Whether a member's system path is one of the given files or lies below
// one of the given directories.
bool wanted(const std::string& p, const std::vector<std::string>& files, const std::vector<std::string>& dirs)
{
    for (const std::string& f : files)
        if (p == f)
            return true;
    for (const std::string& d : dirs) {
        const std::string base = d.back() == '/' ? d.substr(0, d.size() - 1) : d;
        if (p == base || p.rfind(base + "/", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

int vetSyncArchive(const std::string& archiveSys)
{
    const char* fn = "Restore_SyncFile";
    ArchivePtr a = openArchive(sp::platform::rootPath(archiveSys));
    if (!a) {
        zug::glog('E', "SCHDMN", fn, zug::fmt("archive(%s) unreadable", archiveSys.c_str()).c_str());
        return -200;
    }
    struct archive_entry* e;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        const mode_t type = archive_entry_filetype(e);
        const char* name = archive_entry_pathname(e);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(e) || memberPath(name).empty()) {
            zug::glog('E', "SCHDMN", fn,
                      zug::fmt("archive(%s) member refused(%s)", archiveSys.c_str(), name ? name : "").c_str());
            return -200;
        }
    }
    if (rc != ARCHIVE_EOF) {
        zug::glog('E', "SCHDMN", fn, zug::fmt("archive(%s) damaged", archiveSys.c_str()).c_str());
        return -200;
    }
    return 0;
}

int extractSyncArchive(const std::string& archiveSys, const std::vector<std::string>& files,
                       const std::vector<std::string>& dirs)
{
    if (vetSyncArchive(archiveSys) != 0)
        return -200;
    ArchivePtr a = openArchive(sp::platform::rootPath(archiveSys));
    if (!a)
        return -200;
    struct archive_entry* e;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        const std::string sys = memberPath(archive_entry_pathname(e));
        if (sys.empty())
            return -200;   // changed since it was vetted
        if (!wanted(sys, files, dirs)) {
            // Packed under other settings, or a file the packer adds for the
            // centre (machine information, communication log): left as is.
            if (archive_entry_filetype(e) == AE_IFREG)
                zug::glog('W', "SCHDMN", "Restore_SyncFile",
                          zug::fmt("archive(%s) member skipped(%s)", archiveSys.c_str(), sys.c_str()).c_str());
            continue;
        }
        const std::string target = sp::platform::rootPath(sys);
        if (archive_entry_filetype(e) == AE_IFDIR) {
            if (!sp::platform::makeDirs(target, 0700))
                return -200;
            continue;
        }
        sp::platform::makeDirs(target.substr(0, target.find_last_of('/')), 0700);
        ::unlink(target.c_str());   // never through a link left in its place
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -200;
        const bool ok = archive_read_data_into_fd(a.get(), fd) == ARCHIVE_OK;
        ::close(fd);
        if (!ok)
            return -200;
    }
    return rc == ARCHIVE_EOF ? 0 : -200;
}

} // namespace sp::remote::apid
