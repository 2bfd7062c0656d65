// File helpers of the service library: service owner, named lock files,
// copies, exclusion-file record locks; and the shared rewrite helper.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/RegularFile.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

namespace sp::remote::zu {

SigtermBlock::SigtermBlock()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ok_ = pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
}

SigtermBlock::~SigtermBlock()
{
    if (ok_)
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}


int replaceFile(const std::string& sysPath, const std::string& data, int mode)
{
    return replaceRealFile(real(sysPath), data, mode, customerDataFile(sysPath));
}

int replaceRealFile(const std::string& target, const std::string& data, int mode, bool ownerOnly,
                    const std::string& work)
{
    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    std::string tmpl = work.empty() ? target + ".XXXXXX" : work;
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // A named work file is made anew (an old one truncated), never through
    // a link; without a name, a unique one beside the file.
    Fd fd(work.empty() ? ::mkstemp(name.data())
                       : ::open(name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return -1;
    mode_t m = mode >= 0 ? static_cast<mode_t>(mode) : (hadOld ? (old.st_mode & 07777) : 0644);
    if (ownerOnly)
        m &= 0700;
    int err = 0;
    if (::fchmod(fd.get(), m) != 0 || !writeAll(fd.get(), data.data(), data.size()) || ::fsync(fd.get()) != 0)
        err = errno ? errno : EIO;
    if (!err && hadOld && ::geteuid() == 0 && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
        err = errno;
    if (!err && ::close(fd.release()) != 0)
        err = errno;
    if (!err && ::rename(name.data(), target.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(name.data());
        errno = err;
        return -1;
    }
    // Make the rename itself durable.
    std::string dir = target.substr(0, target.rfind('/') == std::string::npos ? 0 : target.rfind('/'));
    Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0)
        ::fsync(dfd.get());
    return 0;
}

namespace {

// Copies `from` to `to` (real paths): regular files with their mode and
// synced, folders with their contents, symbolic links as links. Anything
// else (devices, pipes) is refused with EINVAL.
int copySynced(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(static_cast<size_t>(st.st_size) + 1 > 4096 ? static_cast<size_t>(st.st_size) + 1 : 4096);
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return -1;
        target[static_cast<size_t>(n)] = '\0';
        return ::symlink(target.data(), to.c_str());
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), st.st_mode & 07777) != 0)
            return -1;
        DIR* d = ::opendir(from.c_str());
        if (!d)
            return -1;
        int rc = 0;
        while (const struct dirent* e = ::readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            if ((rc = copySynced(from + "/" + e->d_name, to + "/" + e->d_name)) != 0)
                break;
        }
        const int err = errno;
        ::closedir(d);
        errno = err;
        if (rc == 0) {
            Fd dfd(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dfd.get() < 0 || ::fsync(dfd.get()) != 0)
                return -1;
        }
        return rc;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return -1;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0)
        return -1;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(in.get(), buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        if (!writeAll(out.get(), buf, static_cast<size_t>(r)))
            return -1;
    }
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
        return -1;
    return 0;
}

} // namespace

int moveAcross(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return -1;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    std::error_code ec;
    if (copySynced(from, to) != 0) {
        const int err = errno ? errno : EIO;
        std::filesystem::remove_all(to, ec);
        errno = err;
        return -1;
    }
    // The copy is whole and on disk: only now does the source go. A source
    // that cannot be removed stays where it was (a temporary folder that is
    // cleared anyway); what counts is the copy.
    std::filesystem::remove_all(from, ec);
    return 0;
}

int32_t connectionKind(const char* opeModel, const char* netType, const char* netProtocol)
{
    if (!opeModel)
        return 257;
    int32_t model = static_cast<int32_t>(strtol(opeModel, nullptr, 10));
    if (netType) {
        const long type = strtol(netType, nullptr, 10), proto = netProtocol ? strtol(netProtocol, nullptr, 10) : 0;
        if (type == 1)
            model = proto == 1 ? 288 : 32;
        else if (type == 2)
            model = proto == 1 ? 800 : 544;
        else if (proto == 1)
            model = 257;
    }
    return model;
}

bool connectionKeys(int32_t kind, int& netType, int& netProtocol)
{
    switch (kind) {
    case 1: netType = 0; netProtocol = 0; return true;
    case 32: netType = 1; netProtocol = 0; return true;
    case 257: netType = 0; netProtocol = 1; return true;
    case 288: netType = 1; netProtocol = 1; return true;
    case 544: netType = 2; netProtocol = 0; return true;
    case 800: netType = 2; netProtocol = 1; return true;
    default: return false;
    }
}

int defKeyIndex(const char* key)
{
    for (int i = 0; i < 101; ++i)
        if (strcmp(ZU_Def_Key_Table[i].key, key) == 0)
            return i;
    return -1;
}

bool readWhole(const std::string& sysPath, std::string& out, size_t maxBytes)
{
    // A FIFO or device in the file's place is refused instead of blocking
    // or reading without end (errno says why).
    return sp::platform::readRegularFile(real(sysPath), out, maxBytes) == 0;
}

int directoryOr(int kind, const char* fallback, std::string& out)
{
    char dir[256];
    int rc = ZU_GetDirectory(kind, sizeof dir, dir);
    if (rc == 5) {
        out = fallback;
        return 0;
    }
    if (rc != 0)
        return rc;
    out = dir;
    return 0;
}

int newWorkFile(const char* pattern, int suffix, std::string& sysPath, int& rc, uint32_t location)
{
    char dir[1024];
    rc = ZU_MakeTempDirectory(sizeof dir, dir, "zcm_%d/", static_cast<int>(getpid()));
    if (rc != 0) {
        debug_print("error:ZU_MakeTempDirectory %d\n", rc);
        return -1;
    }
    std::string name = real(std::string(dir) + pattern);
    int fd = ::mkostemps(name.data(), suffix, O_CLOEXEC);
    if (fd < 0) {
        ZU_ErrorLocation = location;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        rc = -28;
        debug_print("error:mkstemps(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -1;
    }
    sysPath = std::string(dir) + name.substr(name.rfind('/') + 1);
    rc = 0;
    return fd;
}

int settingsFilePath(const char* directory, const char* name, std::string& out)
{
    if (directory) {
        out = directory;
    } else {
        int rc = directoryOr(1, "/opt/QZKPrlib/etc/", out);
        if (rc != 0)
            return rc;
    }
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return 0;
}

// Records a failed owner step in the diagnostic words and the debug log
// (not when the file is the debug log itself).
static int ownerFailure(uint32_t location, int code, const char* line, bool quiet)
{
    ZU_ErrorLocation = location;
    ZU_ErrorCode = static_cast<uint32_t>(code);
    if (!quiet)
        debug_print(line, code, ZU_ErrorLocation);
    return -1;
}

// uid and gid of the service owner: the named user, else the owner of the
// settings directory.
static int serviceOwner(const char* owner, uid_t& uid, gid_t& gid, bool quiet)
{
    if (owner) {
        struct passwd pw {}, *res = nullptr;
        char buf[1024];
        int rc = getpwnam_r(owner, &pw, buf, sizeof buf, &res);
        if (rc != 0 || !res)
            return ownerFailure(0x2C0200, rc, "error:ZU_ChgFileOwner() getpwnam_r(%d) E%06x\n", quiet);
        uid = pw.pw_uid;
        gid = pw.pw_gid;
        return 0;
    }
    std::string data;
    if (directoryOr(1, "/opt/QZKPrlib/etc", data) != 0)
        return -1;
    struct stat st {};
    if (::stat(real(data).c_str(), &st) != 0)
        return ownerFailure(0x2C0400, errno, "error:ZU_ChgFileOwner() stat(%d) E%06x\n", quiet);
    uid = st.st_uid;
    gid = st.st_gid;
    return 0;
}

// Gives a file the service owner through `change` (fchown of an open
// descriptor, or lchown of a path: a link in the file's place is never
// followed). Only root changes owners.
static int giveServiceOwner(const char* owner, bool quiet, const std::function<int(uid_t, gid_t)>& change)
{
    struct passwd pw {}, *res = nullptr;
    char buf[128];
    int rc = getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &res);
    if (rc != 0 || !res)
        return ownerFailure(0x2C0100, rc, "error:ZU_ChgFileOwner() getpwuid_r(%d) E%06x\n", quiet);
    if (strcmp(pw.pw_name, "root") != 0)
        return 0;
    // Until the service owner is known: this process's own ids.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (serviceOwner(owner, uid, gid, quiet) != 0)
        return -1;
    if (change(uid, gid) != 0)
        return ownerFailure(0x2C0500, errno, "error:ZU_ChgFileOwner() chown(%d) E%06x\n", quiet);
    return 0;
}

static int chgOwnerFd(int fd, const char* owner, bool quiet)
{
    return giveServiceOwner(owner, quiet, [fd](uid_t u, gid_t g) { return ::fchown(fd, u, g); });
}

} // namespace sp::remote::zu

using namespace sp::remote::zu;

extern "C" {

int ZU_ChgFileOwner(const char* path, const char* owner)
{
    if (!path)
        return -1;
    std::string log;
    if (directoryOr(3, "/var/opt/QZKPrlib/log/", log) != 0)
        return -1;
    const std::string real_ = real(path);
    return giveServiceOwner(owner, log + "zuslog.dft" == path,
                            [&real_](uid_t u, gid_t g) { return ::lchown(real_.c_str(), u, g); });
}

int ZU_LockFile(const char* path, int* fd)
{
    if (!path || !fd)
        return -19;
    std::string tmp;
    int rc = directoryOr(2, "/var/tmp/", tmp);
    if (rc != 0) {
        debug_print("error:ZU_GetDirectory %d\n", rc);
        return -14;
    }
    const char* slash = strrchr(path, '/');
    std::string lock = tmp + "." + (slash ? slash + 1 : path) + ".lock";
    Fd f(::open(real(lock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (f.get() < 0) {
        debug_print("error:open(%d) in ZU_LockFile\n", errno);
        return -27;
    }
    while (::lockf(f.get(), F_LOCK, 0) != 0) {
        if (errno == EINTR)
            continue;
        debug_print("error:lockf(%d) in ZU_LockFile\n", errno);
        return -27;
    }
    chgOwnerFd(f.get(), nullptr, false);
    *fd = f.release();
    return 0;
}

int ZU_UnlockFile(int* fd)
{
    if (fd && *fd >= 0) {
        ::close(*fd);
        *fd = -1;
    }
    return 0;
}

int ZU_RenameFile(int mode, const char* from, const char* to)
{
    if (!from || !to)
        return -27;
    const std::string rf = real(from), rt = real(to);
    struct stat st {};
    if (::stat(rf.c_str(), &st) != 0) {
        ZU_ErrorLocation = 0x450102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:stat(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    std::string data;
    if (!readWhole(from, data)) {
        ZU_ErrorLocation = 0x450302;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:open(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    if (static_cast<off_t>(data.size()) < st.st_size) {
        ZU_ErrorLocation = 0x450402;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:read(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    // The copy keeps the source's permissions: the backup of the settings
    // file holds passwords.
    const mode_t perm = st.st_mode & (customerDataFile(to) ? 0700 : 0777);
    Fd out(::open(rt.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
    if (out.get() < 0) {
        ZU_ErrorLocation = 0x450502;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:open(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    ::fchmod(out.get(), perm);
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = ::write(out.get(), data.data() + off, data.size() - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ZU_ErrorLocation = 0x450602;
            ZU_ErrorCode = static_cast<uint32_t>(errno);
            debug_print("error:write(%d) E%06x\n", errno, ZU_ErrorLocation);
            out.reset();
            ::unlink(rt.c_str());
            return -27;
        }
        off += static_cast<size_t>(w);
    }
    out.reset();
    if (mode & 0x1)
        ::unlink(rf.c_str());
    if (!(mode & 0x2))
        ZU_ChgFileOwner(to, nullptr);
    return 0;
}

int ZU_CreateExclusionFile(const char* path, int* fd)
{
    int f = path ? ::open(real(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644) : -1;
    if (f < 0) {
        ZU_ErrorLocation = 0x4A0102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:open(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -1;
    }
    chgOwnerFd(f, nullptr, false);
    if (fd)
        *fd = f;
    return 1;
}

int ZU_Getlock(int fd, int type)
{
    struct flock fl {};
    fl.l_type = type == 1 ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_SETLK, &fl) == 0)
        return 0;
    const int err = errno;
    struct flock q {};
    q.l_type = F_WRLCK;
    q.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &q) != 0 || q.l_type == F_UNLCK) {
        debug_print("error:unlock failure errno=%d\n", err);
        return 2;
    }
    debug_print("info :locked by PID=%d, errno=%d\n", static_cast<int>(q.l_pid), err);
    return 1;
}

} // extern "C"
