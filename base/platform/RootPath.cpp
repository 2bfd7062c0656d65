/*
 * Puts the SP_ROOT prefix in front of absolute paths and creates folders. The environment is read
 * at each call and nothing of it is kept here; the only state is a counter of root changes. In a
 * simulator build a missing prefix ends the process inside rootPrefix, so rootPath and
 * sp_root_path do not return for an absolute path then.
 */
#include "platform/RootPath.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sp::platform {

namespace {

std::atomic<unsigned> g_rootChanges {0};

std::string givenPrefix()
{
    const char* root = std::getenv("SP_ROOT");
    if (root == nullptr || *root == '\0') {
        return {};
    }
    std::string prefix(root);
    // "/r//" becomes "/r", so that "/r" + "/etc" has one slash at the joint. "//" shrinks to "/",
    // which counts as no root.
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    if (prefix == "/") {
        return {};
    }
    return prefix;
}

// Ends the process before it reads or writes anything of the machine it
// runs on: trace files, databases, semaphore record files, device nodes.
[[noreturn]] void refuseWithoutRoot()
{
    std::string line = missingRootMessage() + "\n";
    // A plain write followed by _exit runs no exit handlers or static destructors, which could
    // still touch files.
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    (void)n;
    ::_exit(1);
}

} // namespace

bool simulatorBuild()
{
    return SP_SIMULATOR_BUILD != 0;
}

bool rootGiven()
{
    return !givenPrefix().empty();
}

std::string missingRootMessage()
{
    // Set to "/" (or "//"...) is said as it is: the root was given, and it
    // is the machine's own.
    const char* root = std::getenv("SP_ROOT");
    const std::string what = root != nullptr && *root != '\0'
                                 ? "SP_ROOT=" + std::string(root) + " is the machine's own root"
                                 : std::string("SP_ROOT is not set");
    return std::string(program_invocation_short_name) + ": " + what +
           "; a simulator build never touches the machine's own paths "
           "(work inside scripts/spenv, or set SP_ROOT to a root folder)";
}

std::string rootPrefix()
{
    std::string prefix = givenPrefix();
    if (prefix.empty() && simulatorBuild()) {
        refuseWithoutRoot();
    }
    return prefix;
}

std::string rootPath(const std::string& path)
{
    if (path.empty() || path[0] != '/') {
        return path;
    }
    return rootPrefix() + path;
}

void changeRoot(const char* root)
{
    if (root == nullptr || *root == '\0') {
        ::unsetenv("SP_ROOT");
    } else {
        ::setenv("SP_ROOT", root, 1);
    }
    // Counted after the environment is changed, so a thread that sees the new count also finds the
    // new root.
    g_rootChanges.fetch_add(1, std::memory_order_release);
}

unsigned rootChanges()
{
    return g_rootChanges.load(std::memory_order_acquire);
}

bool makeDirs(const std::string& dir, unsigned mode)
{
    if (dir.empty()) {
        errno = EINVAL;
        return false;
    }
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // "/a/b" is made as "/a", then "/a/b"; the last round has next at npos, which takes the
        // whole string and ends the loop.
        size_t next = dir.find('/', pos + 1);
        partial = dir.substr(0, next);
        pos = next;
        if (partial.empty() || partial == "/") {
            continue;
        }
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also comes for a plain file of that name, so the end result is checked to be a
    // folder.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace sp::platform

extern "C" int sp_root_path(const char* path, char* buf, size_t len)
{
    if (buf == nullptr || len == 0) {
        return -1;
    }
    buf[0] = '\0';
    if (path == nullptr) {
        return -1;
    }
    std::string full = sp::platform::rootPath(path);
    // Room for the NUL is needed too: "/r/a" is 4 characters and takes a len of at least 5.
    if (full.size() + 1 > len) {
        return -1;
    }
    std::memcpy(buf, full.c_str(), full.size() + 1);
    return static_cast<int>(full.size());
}
