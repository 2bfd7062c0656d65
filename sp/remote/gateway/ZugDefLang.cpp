// Which language variant the definition-file link points to.

#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugDefLang.h"
#include "platform/RootPath.h"

extern "C" int CheckLang(const char* path)
{
    if (!path)
        return -205;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    char target[PATH_MAX];
    ssize_t n = ::readlink(sp::platform::rootPath(p).c_str(), target, sizeof target - 1);
    if (n <= 0)
        return -205;
    target[n] = '\0';
    std::string t = target;
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    auto ends = [&](const char* s) {
        const size_t l = strlen(s);
        return t.size() >= l && t.compare(t.size() - l, l, s) == 0;
    };
    if (ends("_JP"))
        return 0;
    if (ends("_ENG"))
        return 1;
    return -205;
}
