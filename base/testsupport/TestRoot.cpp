/*
 * Gives tests a temporary root, the source and build trees, child processes and a small tmpfs to
 * fill. runProgram starts its child through startOnce and startProgram, where programCommand puts
 * the emulator's words in front. Tree lookups prefer the environment and fall back to a cached
 * search upward from the running executable. Helpers that act as another user fork, drop root's
 * rights in the child and report back by exit status or a pipe.
 */
#include "testsupport/TestRoot.h"

#include "platform/RootPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sp::test {

TempRoot::TempRoot()
{
    const char* old = std::getenv("SP_ROOT");
    if (old != nullptr) {
        hadRoot_ = true;
        oldRoot_ = old;
    }
    std::string tmpl = (fs::temp_directory_path() / "sproot.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary root");
    }
    dir_ = tmpl;
    for (const char* sub : {"/sp/etc", "/conf", "/var", "/logs", "/tmp", "/dev", "/run"}) {
        fs::create_directories(dir_ + sub);
    }
    // Switched last, so a throw while the folders are made leaves the process on its former root.
    sp::platform::changeRoot(dir_.c_str());
}

TempRoot::~TempRoot()
{
    // The root is switched back before the tree goes, so later lookups do not land in a deleted
    // folder.
    sp::platform::changeRoot(hadRoot_ ? oldRoot_.c_str() : nullptr);
    if (std::getenv("SP_KEEP_ROOT") == nullptr) {
        removeTree(dir_);
    }
}

void TempRoot::writeFile(const std::string& abs, const std::string& content) const
{
    // path() joins plain strings, so abs must begin with a slash: "/conf/a" becomes
    // "/tmp/sproot.Ab12Cd/conf/a", while "conf/a" would name something beside the root.
    fs::path p(path(abs));
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempRoot::readFile(const std::string& abs) const
{
    std::ifstream in(path(abs), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempRoot::exists(const std::string& abs) const
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as existing; an error
    // gives false.
    return fs::exists(fs::symlink_status(path(abs), ec));
}

void removeTree(const std::string& dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::vector<std::string> programCommand(const std::string& program)
{
    std::vector<std::string> cmd;
    const char* emu = std::getenv("SP_TEST_EMULATOR");
    if (emu != nullptr) {
        std::istringstream words(emu);
        for (std::string w; words >> w;) {
            cmd.push_back(w);
        }
    }
    cmd.push_back(program);
    return cmd;
}

bool underEmulator()
{
    const char* emu = std::getenv("SP_TEST_EMULATOR");
    return emu != nullptr && *emu != '\0';
}

pid_t startProgram(const std::vector<std::string>& argv, const ProgramOutput& out, const ProgramOutput& err,
                   bool leakCheck)
{
    if (argv.empty()) {
        return -1;
    }
    std::vector<std::string> cmd = programCommand(argv[0]);
    cmd.insert(cmd.end(), argv.begin() + 1, argv.end());
    // These pointers reach into the strings of cmd, so cmd must be complete here and stay
    // unchanged until the spawn.
    std::vector<char*> cargv;
    for (auto& a : cmd) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    std::string noLeaks = "ASAN_OPTIONS=detect_leaks=0";
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        // Without leakCheck an inherited ASAN_OPTIONS is left out, so the child sees just the
        // entry added below; the other options in it are lost too. 13 is the length of the name
        // with its equals sign.
        if (leakCheck || std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) {
            envp.push_back(*e);
        }
    }
    if (!leakCheck) {
        envp.push_back(noLeaks.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    // A descriptor wins over a file name, and with neither no action is added. The dup2 copy does
    // not carry close-on-exec, so a pipe end made with O_CLOEXEC still reaches the program as its
    // output.
    const auto route = [&actions](const ProgramOutput& o, int target) {
        if (o.fd >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions, o.fd, target);
        } else if (!o.file.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, target, o.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    };
    route(out, 1);
    // Opening the same file twice would give two offsets that overwrite each other, so descriptor
    // 2 copies 1. Actions run in the order added, hence the output is routed first.
    if (err.fd < 0 && !err.file.empty() && out.fd < 0 && err.file == out.file) {
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        route(err, 2);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

namespace {

// One start of the program: its pid, with its standard output on *outFd, or
// 0 when its child never reached the program's start within `patience`
// (the child is killed and reaped then), -1 when it could not be started.
// A close-on-exec pipe tells: the child's end closes at the exec. Under the
// user-mode emulator the start of a process with threads now and then
// leaves the child hung in the emulator before it gets to the exec.
pid_t startOnce(const std::vector<std::string>& argv, int* outFd, int patienceMs)
{
    int fds[2];
    int execFds[2];
    // Close-on-exec on both pipes keeps stray copies out of the program: a leftover write end of
    // execFds would make a good start look hung.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    ProgramOutput out;
    out.fd = fds[1];
    const pid_t pid = startProgram(argv, out);
    ::close(fds[1]);
    ::close(execFds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        ::close(execFds[0]);
        return -1;
    }
    // Nothing is written to this pipe. Its last write end closing shows up as POLLHUP, which poll
    // reports unasked, so a result above 0 means the child reached its exec or died before it.
    struct pollfd p = {execFds[0], POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, patienceMs)) < 0 && errno == EINTR) {
    }
    ::close(execFds[0]);
    if (rc == 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(fds[0]);
        return 0;
    }
    *outFd = fds[0];
    return pid;
}

} // namespace

int runProgram(const std::vector<std::string>& argv, std::string* out)
{
    if (argv.empty()) {
        return -1;
    }
    int fd = -1;
    pid_t pid = 0;
    // A child that never got to its program is started again: the program
    // itself has not run.
    for (int attempt = 0; attempt < 3 && pid == 0; ++attempt) {
        pid = startOnce(argv, &fd, 30000);
        if (pid == 0) {
            fprintf(stderr, "runProgram: %s did not start within 30 s; starting it again\n", argv[0].c_str());
        }
    }
    if (pid < 0) {
        return 127;
    }
    if (pid == 0) {
        return -1;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    // Read to the end before waiting: a child with more output than the pipe holds would block in
    // write and never exit. The end comes once every holder of the write end has closed it,
    // children of the program included.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (out != nullptr) {
        *out = text;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

namespace {

const char kSourceDirFile[] = "sp-source-dir";

// The build tree above this program's own file (see binaryDir()).
const std::string& locatedBinaryDir()
{
    static const std::string dir = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            for (fs::path d = exe.parent_path(); !d.empty(); d = d.parent_path()) {
                if (fs::exists(d / kSourceDirFile, ec)) {
                    return d.string();
                }
                // The parent of the root is the root itself, so without this the climb would never
                // end. From /b/sp/test/prog the folders tried are /b/sp/test, /b/sp, /b and /.
                if (d == d.root_path()) {
                    break;
                }
            }
        }
        throw std::runtime_error("no build tree (a folder with " + std::string(kSourceDirFile) + ") above " +
                                 (ec ? std::string("this program") : exe.string()) + "; set SP_BINARY_DIR");
    }();
    return dir;
}

// The source tree the build tree was configured from.
const std::string& configuredSourceDir()
{
    static const std::string dir = [] {
        // Uses the located tree and not binaryDir(), so SP_BINARY_DIR has no say in which source
        // tree is found.
        const std::string file = locatedBinaryDir() + "/" + kSourceDirFile;
        std::ifstream in(file);
        std::string line;
        if (!std::getline(in, line) || line.empty()) {
            throw std::runtime_error("cannot read the source tree's folder from " + file);
        }
        return line;
    }();
    return dir;
}

// Keeps a path for the rest of the program and returns it.
const char* keepPath(const std::string& dir, const char* rel)
{
    static std::mutex lock;
    // Nodes of a set never move, so pointers handed out earlier survive later inserts, and equal
    // paths share one. The set is never deleted, which keeps them valid while static objects are
    // destroyed.
    static auto* kept = new std::set<std::string>;
    std::string path = dir;
    if (rel != nullptr && *rel != '\0' && std::strcmp(rel, ".") != 0) {
        path.append("/").append(rel);
    }
    std::lock_guard<std::mutex> hold(lock);
    return kept->insert(std::move(path)).first->c_str();
}

} // namespace

std::string sourceDir()
{
    const char* d = std::getenv("SP_SOURCE_DIR");
    return d != nullptr ? d : configuredSourceDir();
}

const char* buildPath(const char* rel)
{
    return keepPath(binaryDir(), rel);
}

const char* sourcePath(const char* rel)
{
    return keepPath(sourceDir(), rel);
}

void installTreeConfiguration(const std::string& rootDir)
{
    namespace fs = std::filesystem;
    const fs::path from = fs::path(sourceDir()) / "data" / "sp" / "etc";
    const fs::path to = fs::path(rootDir) / "sp" / "etc";
    fs::create_directories(to);
    for (const char* f :
         {"sysobj.prop", "compo_sysobj.csv", "action_sysobj_init.csv", "sysobj_res.prop", "setup_default.csv"})
        fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
}

std::string binaryDir()
{
    const char* d = std::getenv("SP_BINARY_DIR");
    return d != nullptr ? d : locatedBinaryDir();
}

} // namespace sp::test

namespace sp::test {

bool canActAsOtherUser()
{
    return ::geteuid() == 0;
}

pid_t stayAsOtherUser(const std::function<int()>& fn)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // The groups must go before the user id, since setuid takes away the right to change them.
        // The byte is sent only after fn has returned 0.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0 || fn() != 0 ||
            ::write(ready[1], "R", 1) != 1)
            _exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    // read gives 0 when the child exits without sending its byte; the parent's own write end must
    // be closed by now, or this would wait forever.
    const bool up = pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    // A failed fork must not get through: kill with pid -1 would signal every process it may
    // reach.
    if (!up && pid > 0)
        endOtherUser(pid);
    return up ? pid : -1;
}

void endOtherUser(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int asOtherUser(const std::function<int()>& fn)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            _exit(125);
        // _exit skips the exit handlers and stdio buffers copied from the parent. The status keeps
        // eight bits, so a result of 256 arrives as 0.
        _exit(fn());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SmallFileSystem::SmallFileSystem(const std::string& dir, const char* size) : dir_(dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (mount("sptest", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        why_ = "no file system of its own size can be mounted on " + dir_ + ": " + strerror(errno);
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH takes the mount off the tree even while files on it are open; the folder itself
    // stays.
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::fill()
{
    const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ENOSPC;
    std::vector<char> block(65536, 'x');
    size_t chunk = block.size();
    int err = 0;
    // Each ENOSPC halves the block, from 65536 down to 1 and then 0, so room too small for a big
    // write is filled too. A short write goes round again with the same size. Another error ends
    // the loop and gives false.
    while (chunk > 0) {
        if (write(fd, block.data(), chunk) < 0) {
            err = errno;
            if (err != ENOSPC)
                break;
            chunk /= 2;
        }
    }
    close(fd);
    return err == ENOSPC;
}

void SmallFileSystem::drain()
{
    unlink((dir_ + "/filler").c_str());
}

} // namespace sp::test
