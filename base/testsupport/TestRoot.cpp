#include "testsupport/TestRoot.h"

#include "platform/RootPath.h"

#include <cerrno>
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
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fds[0]);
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
