// Services of the web-interface support used by the gateway: the shared
// log and text helpers of the library's sources, the hexadecimal digit
// value and the language switch of the definition files.

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

namespace sp::remote::zug {

std::string fmt(const char* format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

void glog(char level, const char* component, const char* function, const char* key,
          const std::vector<std::string>& params)
{
    const char* p[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < params.size() && i < 4; ++i)
        p[i] = params[i].c_str();
    ZUG_Log(level, component, function, key, p[0], p[1], p[2], p[3]);
}

bool tempDir(std::string& out)
{
    return directoryOr(2, "/var/tmp/", out) == 0;
}

} // namespace sp::remote::zug

extern "C" {

int ChgCode(int c)
{
    const unsigned char b = static_cast<unsigned char>(c & 0xFF);
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return 48;
}

int Set_LangData(int lang)
{
    if (lang != 0 && lang != 1)
        return -205;
    const int current = CheckLang(ZUG_DEFLINK);
    if (current < 0)
        return -200;
    int lockFd = -1;
    int rc = ZU_LockFile("deffile.lock", &lockFd);
    if (rc != 0)
        return rc;
    const char* target[2] = {"deffile_JP", "deffile_ENG"};
    auto setLink = [&](int l) {
        const std::string link = real(ZUG_DEFLINK), tmp = link + ".new";
        ::unlink(tmp.c_str());
        if (::symlink(target[l], tmp.c_str()) != 0)
            return false;
        if (::rename(tmp.c_str(), link.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        return true;
    };
    const bool switched = current != lang;
    if (switched) {
        if (!setLink(lang)) {
            ZU_UnlockFile(&lockFd);
            return -200;
        }
        std::string data;
        if (directoryOr(1, "/opt/zumra/gui/file/", data) != 0) {
            setLink(current);
            ZU_UnlockFile(&lockFd);
            return -200;
        }
        const std::string cnt = data + "ZUG_Cnt.def";
        rc = SetDefFileData_Multi(cnt.c_str(), "DevEnv", "Lang", lang == 0 ? "JP" : "ENG");
        if (rc != 0) {
            setLink(current);
            ZU_UnlockFile(&lockFd);
            return rc;
        }
    }
    ZU_UnlockFile(&lockFd);
    if (!switched)
        return 11;
    char machine[64] = {0};
    std::string data;
    const char* devid = nullptr;
    if (directoryOr(1, "/opt/QZKPrlib/etc/", data) == 0
        && GetDefFileData((data + "ZUG_MachineID.def").c_str(), "DevEnv", "MachineID", sizeof machine, machine) == 0
        && strlen(machine) == 40)
        devid = machine;
    int32_t order = 40;
    void* record[2] = {&order, nullptr};
    call_APICommunicate(devid, 0x2001A, record);
    call_APICommunicate(devid, 0x2001B, record);
    return 10;
}

} // extern "C"
