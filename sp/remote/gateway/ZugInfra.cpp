// Infrastructure-down and resend files: the settings of the check, the
// resend entries under "<PPWSaveDir>/ppwarranty/", the archive
// InfraDown.tar.gz (gzip tar written here with libarchive, members named
// by their system paths without the leading "/", as /bin/tar names them),
// dropping the oldest resend entries first until it fits, its hand-over to
// the gateway, the state file and the synchronisation records of the error
// log. Settings such as ErrLogFile and PPWSaveDir are plain paths: nothing
// here goes through a shell.

#include "remote/gateway/ZugInfra.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;
using sp::remote::zu::real;
namespace fs = std::filesystem;

namespace {

void infraLog(const char* fn, const std::string& text) { glog('E', "SCHLIB", fn, text.c_str()); }

std::string infraDir(int kind, const char* fallback)
{
    std::string d;
    if (sp::remote::zu::directoryOr(kind, fallback, d) != 0)
        d = fallback;
    if (!d.empty() && d.back() != '/')
        d += '/';
    return d;
}

std::string joinPath(const std::string& dir, const char* name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool onDisk(const std::string& sysPath)
{
    struct stat st {};
    return ::lstat(real(sysPath).c_str(), &st) == 0;
}

std::string archivePath() { return infraDir(1, "/opt/zumra/scheduler/file/") + "InfraDown.tar.gz"; }
std::string commLogPath() { return infraDir(3, "/var/opt/QZKPrlib/log/") + "zumracom.log"; }
std::string midifPath() { return infraDir(1, "/opt/QZKPrlib/etc/") + "zusmidif.dft"; }
std::string infraInfoPath() { return infraDir(1, "/opt/zumra/scheduler/file/") + "ZUG_InfraInfo.bin"; }
std::string syncInfoPath() { return infraDir(2, "/var/tmp/zumra/") + "SyncInfraInfo.bin"; }

// ---- the archive ---------------------------------------------------------------------------

class TarGz {
public:
    explicit TarGz(const std::string& sysPath) : path_(sysPath)
    {
        a_ = archive_write_new();
        if (!a_ || archive_write_add_filter_gzip(a_) != ARCHIVE_OK || archive_write_set_format_gnutar(a_) != ARCHIVE_OK)
            return;
        ok_ = archive_write_open_filename(a_, real(sysPath).c_str()) == ARCHIVE_OK;
        if (ok_)
            ::chmod(real(sysPath).c_str(), 0600);
    }
    ~TarGz()
    {
        if (a_) {
            if (!closed_)
                archive_write_close(a_);
            archive_write_free(a_);
        }
    }
    bool ok() const { return ok_; }
    // Writes what the compressor and the block buffer still hold and closes
    // the file, then syncs it: false when any of it failed (a full file
    // system shows here, as a truncated archive would otherwise be handed
    // over as good).
    bool close()
    {
        if (!a_ || closed_)
            return false;
        closed_ = true;
        if (archive_write_close(a_) != ARCHIVE_OK)
            return false;
        const int fd = ::open(real(path_).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return synced;
    }
    const char* error() const
    {
        const char* e = a_ ? archive_error_string(a_) : "no memory";
        return e ? e : "unknown";
    }

    // A file or a directory tree at a system path, named without the
    // leading "/".
    bool add(const std::string& sysPath)
    {
        const std::string rp = real(sysPath);
        struct stat st {};
        if (::lstat(rp.c_str(), &st) != 0)
            return false;
        std::string name = sysPath;
        while (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        archive_entry* e = archive_entry_new();
        if (!e)
            return false;
        archive_entry_copy_stat(e, &st);
        archive_entry_set_pathname(e, S_ISDIR(st.st_mode) ? (name + "/").c_str() : name.c_str());
        bool good = true;
        if (S_ISREG(st.st_mode)) {
            const int fd = ::open(rp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            good = fd >= 0 && archive_write_header(a_, e) == ARCHIVE_OK;
            char buf[65536];
            for (ssize_t n; good && (n = ::read(fd, buf, sizeof buf)) != 0;)
                good = n > 0 && archive_write_data(a_, buf, static_cast<size_t>(n)) == n;
            if (fd >= 0)
                ::close(fd);
        } else if (S_ISDIR(st.st_mode)) {
            good = archive_write_header(a_, e) == ARCHIVE_OK;
            for (const std::string& c : children(sysPath))
                good = good && add(c);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(rp.c_str(), target, sizeof target - 1);
            if (n >= 0) {
                target[n] = '\0';
                archive_entry_set_symlink(e, target);
            }
            good = archive_write_header(a_, e) == ARCHIVE_OK;
        }
        archive_entry_free(e);
        return good;
    }

    // The entries of a directory as a shell's "dir/*" lists them: sorted,
    // without the hidden ones.
    static std::vector<std::string> children(const std::string& sysDir)
    {
        std::vector<std::string> out;
        DIR* d = ::opendir(real(sysDir).c_str());
        if (!d)
            return out;
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(joinPath(sysDir, e->d_name));
        ::closedir(d);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
    archive* a_ = nullptr;
    bool ok_ = false;
    bool closed_ = false;
};

bool hasPart(const char* path, const char* part) { return strstr(path, part) != nullptr; }

// Runs `step` for every "_1" entry with files ("_S.") and the name of its
// copy without them (every "_S" taken out); the first failure is logged
// and ends the walk with -200.
template <class Step> int eachEventCopy(const char* fn, const char* verb, const ZugPPWEntry* list, Step step)
{
    for (const ZugPPWEntry* e = list; e && e->path[0]; ++e) {
        if (!hasPart(e->path, "_S.") || !hasPart(e->path, "_1"))
            continue;
        std::string copy = e->path;
        for (size_t at; (at = copy.find("_S")) != std::string::npos;)
            copy.erase(at, 2);
        const std::error_code ec = step(std::string(e->path), copy);
        if (ec) {
            infraLog(fn, fmt("%s(%s) error=%d", verb, copy.c_str(), ec.value()));
            return -200;
        }
    }
    return 0;
}

} // namespace

extern "C" {

long ZUG_PPWSortKey(const char* path)
{
    if (!path)
        return 0;
    const char* dot = strrchr(path, '.');
    long key = dot ? strtol(dot + 1, nullptr, 10) : 0;
    if (strstr(path, "_2"))
        ++key;
    return key;
}

int qsort_PPWarranty(const void* a, const void* b)
{
    const long ka = ZUG_PPWSortKey(static_cast<const ZugPPWEntry*>(a)->path);
    const long kb = ZUG_PPWSortKey(static_cast<const ZugPPWEntry*>(b)->path);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int GetInfraInfo(const char* devid, ZugInfraSettings* info)
{
    const char* fn = "GetInfraInfo";
    if (!info)
        return -200;
    memset(info, 0, sizeof *info);
    info->errlog.filename = info->ErrLogFile;
    info->ppw.savedir = info->PPWSaveDir;
    int32_t modes[2] = {8, 10};
    void* records[2] = {&info->errlog, &info->ppw};
    for (int i = 0; i < 2; ++i) {
        void* rec[3] = {&modes[i], records[i], nullptr};
        const int rc = call_APICommunicate(devid, 0x30017, rec);
        if (rc != 0) {
            glog('E', "SCHLIB", fn, "ZUG_0150", {fmt("%d", rc)});
            return -200;
        }
    }
    const std::string list = infraDir(1, "/opt/QZKPrlib/etc/") + "zuschkevent.list";
    std::string text;
    if (!sp::remote::zu::readWhole(list, text)) {
        infraLog(fn, fmt("access_File(read:%s) error=%d", list.c_str(), -200));
        return -200;
    }
    snprintf(info->EventList, sizeof info->EventList, "%s", text.c_str());
    zu_def_key keys[4] = {{"SyncInfraPanelSize", nullptr}, {"SyncInfraDecSize", nullptr}, {"SyncEvent", nullptr},
                          {"SyncInterval", nullptr}};
    char* buffer = nullptr;
    const int rc = ZU_ReadDefaultFile("Component", ZUG_SCHEDULER_DEF, 0, keys, 4, &buffer);
    if (rc != 0) {
        free(buffer);
        infraLog(fn, fmt("ZU_ReadDefaultFile(%s) error=%d", ZUG_SCHEDULER_DEF, rc));
        return -200;
    }
    int32_t* out[4] = {&info->SyncInfraPanelSize, &info->SyncInfraDecSize, &info->SyncEvent, &info->SyncInterval};
    for (int i = 0; i < 4; ++i)
        *out[i] = keys[i].value ? static_cast<int32_t>(strtol(keys[i].value, nullptr, 10)) : 0;
    free(buffer);
    return 0;
}

int GetPPWarrantyFileInfo(const char* savedir, ZugPPWEntry** list)
{
    const char* fn = "GetPPWarrantyFileInfo";
    if (!list)
        return -200;
    size_t cap = 10, n = 0;
    auto* l = static_cast<ZugPPWEntry*>(calloc(cap + 1, sizeof(ZugPPWEntry)));
    if (!l) {
        infraLog(fn, fmt("calloc() errno=%d", errno));
        return -200;
    }
    *list = l;
    if (!savedir || !*savedir)
        return 0;
    const std::string dir = joinPath(savedir, "ppwarranty/");
    DIR* d = ::opendir(real(dir).c_str());
    if (!d) {
        if (errno == ENOENT)
            return 0;
        infraLog(fn, fmt("opendir(%s) errno=%d", dir.c_str(), errno));
        free(l);
        *list = nullptr;
        return -200;
    }
    long long total = 0;
    auto fail = [&](const std::string& text) {
        infraLog(fn, text);
        ::closedir(d);
        free(*list);
        *list = nullptr;
        return -200;
    };
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        const std::string entry = dir + e->d_name;
        if (entry.size() >= ZUG_INFRA_PATH)
            return fail(fmt("opendir(%s) errno=%d", entry.c_str(), ENAMETOOLONG));
        long long size = 0;
        DIR* sub = ::opendir(real(entry).c_str());
        if (!sub)
            return fail(fmt("opendir(%s) errno=%d", entry.c_str(), errno));
        while (dirent* f = ::readdir(sub)) {
            if (!strcmp(f->d_name, ".") || !strcmp(f->d_name, ".."))
                continue;
            struct stat st {};
            const std::string file = entry + "/" + f->d_name;
            if (::stat(real(file).c_str(), &st) != 0) {
                ::closedir(sub);
                return fail(fmt("stat(%s) errno=%d", file.c_str(), errno));
            }
            size += st.st_size;
        }
        ::closedir(sub);
        if (n == cap) {
            auto* grown = static_cast<ZugPPWEntry*>(realloc(*list, (cap + 11) * sizeof(ZugPPWEntry)));
            if (!grown)
                return fail(fmt("realloc() errno=%d", errno));
            memset(grown + cap, 0, 11 * sizeof(ZugPPWEntry));
            *list = grown;
            cap += 10;
        }
        snprintf((*list)[n].path, ZUG_INFRA_PATH, "%s", entry.c_str());
        (*list)[n].size = static_cast<int32_t>(std::min<long long>(size, 0x7FFFFFFF));
        total += size;
        ++n;
        errno = 0;
    }
    if (errno != 0)
        return fail(fmt("readdir_r() errno=%d", errno));
    ::closedir(d);
    if (total != 0)
        qsort(*list, n, sizeof(ZugPPWEntry), qsort_PPWarranty);
    return static_cast<int>(std::min<long long>(total, 0x7FFFFFFF));
}

int CheckSyncInfradown(const ZugInfraSettings* info, const char* path)
{
    if (!info || !path)
        return -200;
    if (!onDisk(path))
        return ZUG_INFRA_DUE;
    std::string data;
    if (!sp::remote::zu::readWhole(path, data) || data.size() < 4)
        return -200;
    int32_t stored;
    memcpy(&stored, data.data(), 4);
    const long long age = static_cast<long long>(time(nullptr)) - stored;
    return age >= static_cast<long long>(info->SyncInterval) * 3600 ? ZUG_INFRA_DUE : ZUG_INFRA_NOTDUE;
}

int AccessInfraInfoFile(int mode, void* record)
{
    const char* fn = "AccessInfraInfoFile";
    if (!record || (mode != 0 && mode != 1)) {
        glog('E', "SCHLIB", fn, "ZUG_0150", {fmt("%d", -205)});
        return -200;
    }
    const std::string path = infraInfoPath();
    if (mode == 0) {
        if (!onDisk(path)) {
            memset(record, 0, ZUG_INFRA_RECORD);
            return 0;
        }
        std::string data;
        if (!sp::remote::zu::readWhole(path, data) || data.size() != ZUG_INFRA_RECORD) {
            glog('E', "SCHLIB", fn, "ZUG_0150", {fmt("%d", -200)});
            return -200;
        }
        memcpy(record, data.data(), ZUG_INFRA_RECORD);
        return 0;
    }
    if (sp::remote::zu::replaceFile(path, std::string(static_cast<const char*>(record), ZUG_INFRA_RECORD), 0600) != 0) {
        glog('E', "SCHLIB", fn, "ZUG_0150", {fmt("%d", -200)});
        return -200;
    }
    return 0;
}

int write_SyncRecToErrLog(const char* file, const char* text)
{
    const char* fn = "write_SyncRecToErrLog";
    if (!file || !text)
        return -200;
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y.%m.%d %H:%M:%S", &tm);
    const int fd = ::open(real(file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        infraLog(fn, fmt("fopen(%s) errno = %d", file, errno));
        return -200;
    }
    const std::string line = fmt("%s,%s\n", stamp, text);
    const bool ok = sp::remote::zu::writeAll(fd, line.data(), line.size());
    const int err = errno;
    ::close(fd);
    if (!ok) {
        infraLog(fn, fmt("fprintf() errno = %d", err));
        return -200;
    }
    return 0;
}

int delete_SyncRecToErrLog(const char* file)
{
    const char* fn = "delete_SyncRecToErrLog";
    if (!file)
        return -200;
    struct stat st {};
    if (::stat(real(file).c_str(), &st) != 0) {
        infraLog(fn, fmt("stat(%s) errno=%d", file, errno));
        return -200;
    }
    std::string data;
    try {
        data.reserve(static_cast<size_t>(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
        infraLog(fn, fmt("calloc() errno=%d", ENOMEM));
        return -213;
    }
    if (!sp::remote::zu::readWhole(file, data)) {
        infraLog(fn, fmt("access_File(read, %s) error=%d", file, -200));
        return -200;
    }
    // At least two LF-terminated lines; the last one is looked at.
    size_t lines = 0;
    for (char c : data)
        lines += c == '\n';
    if (lines < 2 || data.back() != '\n') {
        infraLog(fn, fmt("format error(%s)", file));
        return -200;
    }
    const size_t start = data.rfind('\n', data.size() - 2) + 1;
    const std::string last = data.substr(start);
    if (last.size() <= 20 || last.compare(20, 15, "SYNCHRO-REQUEST") != 0)
        return 0;
    // The shortened log goes to a work copy renamed over the file.
    if (sp::remote::zu::replaceFile(file, data.substr(0, start)) != 0) {
        infraLog(fn, fmt("access_File(write, %s) error=%d", file, -200));
        return -200;
    }
    return 0;
}

int create_EvtErrorSyncData(const ZugPPWEntry* list)
{
    return eachEventCopy("create_EvtErrorSyncData", "copy", list, [](const std::string& entry, const std::string& copy) {
        std::error_code ec;
        fs::create_directory(real(copy), ec);
        if (!ec)
            fs::copy_file(real(joinPath(entry, "RetryParam")), real(joinPath(copy, "RetryParam")),
                          fs::copy_options::overwrite_existing, ec);
        return ec;
    });
}

int delete_EvtErrorSyncData(const ZugPPWEntry* list)
{
    return eachEventCopy("delete_EvtErrorSyncData", "remove", list, [](const std::string&, const std::string& copy) {
        std::error_code ec;
        if (onDisk(copy))
            fs::remove_all(real(copy), ec);
        return ec;
    });
}

int SyncInfradownFile(const ZugInfraSettings* info, int flags)
{
    const char* fn = "SyncInfradownFile";
    if (!info)
        return -200;
    if (info->SyncInfraPanelSize == 0)
        return 0;
    if (!(flags & 1)) {
        const int due = CheckSyncInfradown(info, syncInfoPath().c_str());
        if (due == ZUG_INFRA_NOTDUE)
            return 0;
        if (due != ZUG_INFRA_DUE) {
            infraLog(fn, fmt("CheckSyncInfradown() error=%d", due));
            return -200;
        }
    }
    ZugPPWEntry* list = nullptr;
    int rc = GetPPWarrantyFileInfo(info->PPWSaveDir, &list);
    if (rc < 0) {
        infraLog(fn, fmt("GetPPWarrantyFileInfo() error=%d", rc));
        return -200;
    }
    if (info->SyncEvent == 0) {
        if ((rc = create_EvtErrorSyncData(list)) != 0) {
            free(list);
            infraLog(fn, fmt("create_EvtErrorSyncData() error=%d", rc));
            return -200;
        }
        ZugPPWEntry* again = nullptr;
        if ((rc = GetPPWarrantyFileInfo(info->PPWSaveDir, &again)) < 0) {
            delete_EvtErrorSyncData(list);
            free(list);
            infraLog(fn, fmt("GetPPWarrantyFileInfo() error=%d", rc));
            return -200;
        }
        free(list);
        list = again;
    }
    const std::string archive = archivePath(), commLog = commLogPath();
    int lock = -1;
    if ((rc = ZU_LockFile(commLog.c_str(), &lock)) != 0) {
        free(list);
        infraLog(fn, fmt("ZU_LockFile() error=%d", rc));
        return -200;
    }
    enum { Failed, GaveUp, Packed } outcome = Failed;
    bool recordWritten = false;
    const std::string errLog = info->ErrLogFile;
    long long budget = 0;
    for (;;) {
        bool added = false;
        bool good;
        {
            TarGz tar(archive);
            good = tar.ok();
            if (!good)
                infraLog(fn, fmt("archive(%s) error=%s", archive.c_str(), tar.error()));
            good = good && tar.add(midifPath());
            if (good && onDisk(infraInfoPath()))
                good = tar.add(infraInfoPath());
            if (good && !errLog.empty() && onDisk(errLog)) {
                if (!recordWritten) {
                    if (write_SyncRecToErrLog(errLog.c_str(), "SYNCHRO-REQUEST") != 0)
                        glog('W', "SCHLIB", fn, fmt("write_SyncRecToErrLog(%s) error", errLog.c_str()).c_str());
                    else
                        recordWritten = true;
                }
                good = tar.add(errLog);
            }
            long long skipped = 0;
            for (const ZugPPWEntry* e = list; good && e && e->path[0]; ++e) {
                if ((info->SyncEvent == 0 && hasPart(e->path, "_S.")) || !onDisk(e->path))
                    continue;
                if (budget - skipped >= 1) {
                    skipped += e->size;
                    continue;
                }
                for (const std::string& c : TarGz::children(e->path))
                    good = good && tar.add(c);
                added = true;
            }
            good = good && tar.add(commLog);
            if (!good)
                infraLog(fn, fmt("archive(%s) error=%s", archive.c_str(), tar.error()));
            else if (!(good = tar.close()))
                infraLog(fn, fmt("archive(%s) close error=%s", archive.c_str(), tar.error()));
        }
        struct stat st {};
        if (good && ::stat(real(archive).c_str(), &st) != 0) {
            infraLog(fn, fmt("stat(%s) errno=%d", archive.c_str(), errno));
            good = false;
        }
        if (!good)
            break;
        if (st.st_size <= info->SyncInfraPanelSize) {
            outcome = Packed;
            break;
        }
        if (!added) {
            outcome = GaveUp;
            break;
        }
        budget += info->SyncInfraDecSize > 0 ? info->SyncInfraDecSize : 1;
    }
    if (info->SyncEvent == 0 && (rc = delete_EvtErrorSyncData(list)) != 0) {
        infraLog(fn, fmt("delete_EvtErrorSyncData() error=%d", rc));
        outcome = Failed;
    }
    free(list);
    ZU_UnlockFile(&lock);
    auto undo = [&] {
        if (recordWritten)
            delete_SyncRecToErrLog(errLog.c_str());
        ::unlink(real(archive).c_str());
    };
    if (outcome == Failed) {
        undo();
        return -200;
    }
    if (outcome == GaveUp) {
        infraLog(fn, "Panel size is too small.");
        undo();
        return 0;
    }
    SemHold sem(108);
    if (!sem.held()) {
        infraLog(fn, fmt("set_SemLock() error=%d", sem.result()));
        undo();
        return -200;
    }
    rc = call_ZumraOrder(nullptr, archive.c_str(), 0x3001E);
    ::unlink(real(archive).c_str());
    if (rc != 0) {
        sem.release();
        infraLog(fn, fmt("call_ZumraOrder() error=%d", rc));
        if (recordWritten)
            delete_SyncRecToErrLog(errLog.c_str());
        return -200;
    }
    const int32_t now = static_cast<int32_t>(time(nullptr));
    if (sp::remote::zu::replaceFile(syncInfoPath(), std::string(reinterpret_cast<const char*>(&now), 4), 0600) != 0)
        glog('W', "SCHLIB", fn, fmt("access_File(write %s) error=%d", syncInfoPath().c_str(), -200).c_str());
    return 0;
}

int GetConnectWithDelPPWarrantyFile(const char* devid, const ZugInfraSettings* info)
{
    const char* fn = "GetConnectWithDelPPWarrantyFile";
    if (!info)
        return -200;
    const int c = ZUG_GetConnect(devid);
    int kind;
    if (c == 0 || c == 1)
        kind = c;
    else if (c >= 2 && c <= 5)
        kind = 2;
    else {
        infraLog(fn, fmt("ZUG_GetConnect() error=%d", c));
        return -200;
    }
    if (kind == 2 && info->PPWSaveDir[0] && info->ppw.PPWSaveDirMax != 0)
        return 2;
    const std::string dir = joinPath(info->PPWSaveDir, "ppwarranty");
    std::error_code ec;
    if (info->PPWSaveDir[0] && onDisk(dir))
        fs::remove_all(real(dir), ec);
    if (ec) {
        infraLog(fn, fmt("remove(%s) error=%d", dir.c_str(), ec.value()));
        return -200;
    }
    int32_t rec[3];
    if (AccessInfraInfoFile(0, rec) != 0) {
        infraLog(fn, fmt("AccessInfraInfoFile(ZUG_READ) error=%d", -200));
        return -200;
    }
    rec[1] = rec[2] = 0;
    if (AccessInfraInfoFile(1, rec) != 0) {
        infraLog(fn, fmt("AccessInfraInfoFile(ZUG_WRITE) error=%d", -200));
        return -200;
    }
    const int rc = SyncInfradownFile(info, 0);
    if (rc != 0) {
        infraLog(fn, fmt("SyncInfradownFile() error=%d", rc));
        return -200;
    }
    return kind;
}

int DeleteInfraFile(const ZugInfraSettings* info, int all)
{
    const char* fn = "DeleteInfraFile";
    if (!info)
        return -200;
    std::vector<std::string> paths = {infraInfoPath()};
    if (info->ErrLogFile[0])
        paths.push_back(info->ErrLogFile);
    if (info->PPWSaveDir[0])
        paths.push_back(joinPath(info->PPWSaveDir, "ppwarranty/"));
    if (all == 1)
        paths.push_back(archivePath());
    for (const std::string& p : paths) {
        std::error_code ec;
        fs::remove_all(real(p), ec);
        if (ec) {
            infraLog(fn, fmt("remove(%s) error=%d", p.c_str(), ec.value()));
            return -200;
        }
    }
    return 0;
}

} // extern "C"
