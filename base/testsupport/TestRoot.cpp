#include "testsupport/TestRoot.h"

#include "platform/RootPath.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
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
    ::setenv("SP_ROOT", dir_.c_str(), 1);
}

TempRoot::~TempRoot()
{
    if (hadRoot_) {
        ::setenv("SP_ROOT", oldRoot_.c_str(), 1);
    } else {
        ::unsetenv("SP_ROOT");
    }
    if (std::getenv("SP_KEEP_ROOT") == nullptr) {
        removeTree(dir_);
    }
}

void TempRoot::writeFile(const std::string& abs, const std::string& content) const
{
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

namespace {

// One start of the program: its pid, with its standard output on *outFd, or
// 0 when its child never reached the program's start within `patience`
// (the child is killed and reaped then), -1 when it could not be forked.
// A close-on-exec pipe tells: the child's end closes at the exec, or at the
// child's end when the exec failed. Under the user-mode emulator a fork of
// a process with threads now and then leaves the child hung in the
// emulator before it gets to the exec.
pid_t startOnce(std::vector<char*>& cargv, int* outFd, int patienceMs)
{
    int fds[2];
    int execFds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {fds[0], fds[1], execFds[0], execFds[1]}) {
            ::close(fd);
        }
        return -1;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(execFds[0]);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(execFds[1]);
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
    std::vector<std::string> cmd = programCommand(argv[0]);
    cmd.insert(cmd.end(), argv.begin() + 1, argv.end());
    std::vector<char*> cargv;
    for (auto& a : cmd) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    int fd = -1;
    pid_t pid = 0;
    // A child that never got to its program is started again: the program
    // itself has not run.
    for (int attempt = 0; attempt < 3 && pid == 0; ++attempt) {
        pid = startOnce(cargv, &fd, 30000);
        if (pid == 0) {
            fprintf(stderr, "runProgram: %s did not start within 30 s; starting it again\n", argv[0].c_str());
        }
    }
    if (pid <= 0) {
        return -1;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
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

std::string sourceDir()
{
    const char* d = std::getenv("SP_SOURCE_DIR");
    return d != nullptr ? d : SP_SOURCE_DIR_DEFAULT;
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
    return d != nullptr ? d : SP_BINARY_DIR_DEFAULT;
}

} // namespace sp::test
