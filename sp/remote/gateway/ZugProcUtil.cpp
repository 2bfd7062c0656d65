// Process and file utilities of the gateway: running a program or a shell
// command, finding a process by name, whole-file read and write, line-end
// conversion, file comparison and a random number in a range.

#include "platform/DaemonPid.h"
#include "platform/RootPath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

extern "C" {

int Exec_Command(const char* program, char* const* args, int count)
{
    if (!program || count < 0 || count > 22 || (count > 0 && !args))
        return -200;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (int i = 0; i < count; ++i)
        argv.push_back(args[i]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -200;
    if (pid == 0) {
        ::close(0);
        ::close(1);
        ::close(2);
        execvp(program, argv.data());
        _exit(1);
    }
    // Only our own child: the caller's other children are not ours to reap.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -200;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -200;
}

int Exec_System(const char* command, int size, char* out)
{
    if (out && size > 0)
        memset(out, 0, static_cast<size_t>(size));
    if (!command)
        return -200;
    char dir[1024];
    int rc = ZU_MakeTempDirectory(sizeof dir, dir, "zcm_%d/", static_cast<int>(getpid()));
    if (rc != 0) {
        glog('E', "SCHLIB", "Exec_System", fmt("ZU_MakeTempDirectory() ret=%d", rc).c_str());
        return -200;
    }
    std::string pattern = real(std::string(dir) + "stdmsgfile.XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        glog('E', "SCHLIB", "Exec_System", fmt("mkstemp() filename=%s errno=%d", name.data(), errno).c_str());
        ZU_DeleteTempDirectory(2, dir);
        return -200;
    }
    ::close(fd);
    ::unlink(name.data());
    const std::string outFile = name.data();
    std::string line = std::string(command) + " > " + outFile + " 2>&1";
    std::string failure;
    int status = system(line.c_str());
    if (status == -1) {
        failure = fmt("system() errno=%d cmd=%s", errno, command);
    } else if (WIFSIGNALED(status)) {
        failure = fmt("system() cmd=%s signal number=%d", command, WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        std::string output;
        readWhole(outFile.substr(sp::platform::rootPrefix().size()), output);
        if (output.empty()) {
            failure = fmt("system() cmd=%s cmd_ret=%d", command, WEXITSTATUS(status));
        } else {
            failure = fmt("system() cmd=%s cmd_ret=%d\n", command, WEXITSTATUS(status)) + output;
            if (out && size > 0) {
                const size_t n = std::min(output.size(), static_cast<size_t>(size - 1));
                memcpy(out, output.data(), n);
                out[n] = '\0';
            }
        }
    }
    ::unlink(outFile.c_str());
    rc = ZU_DeleteTempDirectory(2, dir);
    if (rc != 0 && failure.empty())
        failure = fmt("ZU_DeleteTempDirectory(%s) ret=%d", dir, rc);
    if (!failure.empty()) {
        glog('E', "SCHLIB", "Exec_System", failure.c_str());
        return -200;
    }
    return 0;
}

int GetProcID(const char* name, const char* exclude)
{
    if (!name)
        return -200;
    const long skip = exclude ? atol(exclude) : 0;
    // A simulated chassis finds its daemons by the pid files they leave
    // under its root: a daemon of the same name under another root is not
    // this chassis' daemon.
    if (sp::platform::simulatorBuild()) {
        const pid_t pid = sp::platform::daemonPid(name);
        return pid > 0 && pid != skip ? static_cast<int>(pid) : -203;
    }
    // The process table of the system, never under the root prefix.
    DIR* d = opendir("/proc");
    if (!d) {
        glog('E', "SCHLIB", "GetProcID", fmt("opendir() error(%d)", errno).c_str());
        return -200;
    }
    const std::string want = std::string("Name:\t") + name + "\n";
    int found = -203;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (!*n || strspn(n, "0123456789") != strlen(n))
            continue;
        const std::string status = std::string("/proc/") + n + "/status";
        int fd = ::open(status.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR && errno != ESRCH)
                glog('E', "SCHLIB", "GetProcID", fmt("open() error(%d)", errno).c_str());
            continue;
        }
        char buf[1024];
        ssize_t r = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (r < 0) {
            if (errno != ESRCH)
                glog('E', "SCHLIB", "GetProcID", fmt("read() error(%d)", errno).c_str());
            continue;
        }
        buf[r] = '\0';
        const long pid = atol(n);
        if (strstr(buf, want.c_str()) && pid != skip) {
            found = static_cast<int>(pid);
            break;
        }
    }
    closedir(d);
    return found;
}

int access_File(int mode, int size, char* buf, const char* path)
{
    if (!path || !buf || size < 0)
        return -200;
    const std::string rp = real(path);
    if (mode == 0) {
        Fd fd(::open(rp.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_size == 0 || st.st_size > size)
            return -200;
        memset(buf, 0, static_cast<size_t>(size));
        size_t off = 0;
        while (off < static_cast<size_t>(st.st_size)) {
            ssize_t r = ::read(fd.get(), buf + off, static_cast<size_t>(st.st_size) - off);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return -200;
            off += static_cast<size_t>(r);
        }
        return 0;
    }
    if (mode == 1) {
        if (size == 0)
            return -200;
        Fd fd(::open(rp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            return -200;
        return ::write(fd.get(), buf, static_cast<size_t>(size)) == size ? 0 : -200;
    }
    return -200;
}

long get_fileSize(const char* path)
{
    if (!path)
        return -205;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0)
        return -200;
    return static_cast<long>(st.st_size);
}

int create_file(const char* path, const char* owner)
{
    if (!path)
        return -200;
    struct stat st {};
    if (::stat(real(path).c_str(), &st) == 0)
        return 0;
    if (errno != ENOENT)
        return -200;
    Fd fd(::open(real(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return -200;
    return ZU_ChgFileOwner(path, owner) == 0 ? 0 : -200;
}

int chg_lineCode(int mode, const char* path)
{
    if (!path || (mode != 0 && mode != 1) || ::access(real(path).c_str(), R_OK | W_OK) != 0)
        return -205;
    std::string data;
    if (!readWhole(path, data))
        return -200;
    if (data.empty())
        return 0;
    std::string out;
    out.reserve(data.size() * 2);
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) {
            // A last line without a line end stays as it is.
            out += data.substr(pos);
            break;
        }
        size_t end = nl;
        if (end > pos && data[end - 1] == '\r')
            --end;
        out += data.substr(pos, end - pos);
        out += mode == 0 ? "\n" : "\r\n";
        pos = nl + 1;
    }
    return access_File(1, static_cast<int>(out.size()), out.data(), path);
}

int Compare_File(const char* path1, const char* path2)
{
    std::string a, b;
    struct stat s1 {}, s2 {};
    if (!path1 || !path2 || ::stat(real(path1).c_str(), &s1) != 0 || ::stat(real(path2).c_str(), &s2) != 0) {
        glog('E', "SCHLIB", "Compare_File", fmt("stat(%s) error(%d)", path1 ? path1 : "", errno).c_str());
        return -200;
    }
    if (!readWhole(path1, a) || !readWhole(path2, b)) {
        glog('E', "SCHLIB", "Compare_File", fmt("fread(%s) error(%d)", path1, errno).c_str());
        return -200;
    }
    return a == b ? 11 : 10;
}

int set_random(int lo, int hi)
{
    if (static_cast<long>(hi) - lo < 1)
        return lo;
    srand(static_cast<unsigned>(time(nullptr)));
    return lo + static_cast<int>(rand() % (static_cast<long>(hi) - lo + 1));
}

} // extern "C"
