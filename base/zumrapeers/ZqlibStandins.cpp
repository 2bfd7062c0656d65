// safe_system, touch and zqlib_change_sequence as stand-ins (see
// ZqlibStandins.h).

#include "zumrapeers/ZqlibStandins.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/RootPath.h"

namespace {

void record(const std::string& line)
{
    sp::platform::makeDirs(sp::platform::rootPath("/var/log"), 0755);
    std::ofstream(sp::platform::rootPath(ZQLIB_LOG), std::ios::app) << line << "\n";
}

bool shellSyntax(const std::string& word)
{
    return word.find_first_of("|;&$`<>(){}*?[]~\\'\"\n") != std::string::npos;
}

} // namespace

extern "C" int safe_system(const char* command)
{
    if (!command)
        return -1;
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    bool quiet = false;
    if (words.size() >= 3 && words[words.size() - 3] == ">" && words[words.size() - 2] == "/dev/null" &&
        words.back() == "2>&1") {
        quiet = true;
        words.resize(words.size() - 3);
    }
    if (words.empty() || words[0][0] != '/')
        return -1;
    for (const std::string& w : words)
        if (shellSyntax(w))
            return -1;
    std::vector<std::string> args;
    for (size_t i = 0; i < words.size(); ++i)
        args.push_back(words[i][0] == '/' ? sp::platform::rootPath(words[i]) : words[i]);
    if (access(args[0].c_str(), X_OK) != 0)
        args[0] = words[0];
    // The argument list is made before the fork: the caller's other threads
    // may hold the allocator's lock at that moment, and the child, a copy
    // of this thread only, would wait for it forever. The child calls
    // nothing but what is safe after a fork.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (quiet) {
            const int fd = open("/dev/null", O_WRONLY);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

extern "C" int touch(const char* path)
{
    if (!path)
        return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    futimens(fd, nullptr);
    close(fd);
    record(std::string("touch ") + path);
    return 0;
}

extern "C" int zqlib_change_sequence(int kind, void* rec, int mode, int value)
{
    uint32_t w[2] = {0, 0};
    if (rec)
        memcpy(w, rec, sizeof w);
    record("sequence " + std::to_string(kind) + " " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " +
           std::to_string(mode) + " " + std::to_string(value));
    int rc = 0;
    std::ifstream(sp::platform::rootPath(ZQLIB_SEQUENCE_RC)) >> rc;
    return rc;
}
