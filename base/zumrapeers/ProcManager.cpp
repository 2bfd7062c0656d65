// The process manager stand-in (see ProcManager.h).

#include "zumrapeers/ProcManager.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/RootPath.h"

namespace {
void record(const std::string& line)
{
    sp::platform::makeDirs(sp::platform::rootPath("/var/log"), 0755);
    std::ofstream(sp::platform::rootPath(PROCMANAGER_LOG), std::ios::app) << line << "\n";
}
} // namespace

extern "C" int ProcRegister(pid_t pid, const char* path, int, int, ...)
{
    if (!path)
        return -1;
    if (access(sp::platform::rootPath(PROCMANAGER_REFUSE).c_str(), F_OK) == 0)
        return -1;
    record("register " + std::to_string(pid) + " " + path);
    return 0;
}

extern "C" int ProcMonitorDeRegister(const char* path)
{
    if (!path)
        return -1;
    record(std::string("deregister ") + path);
    return 0;
}
