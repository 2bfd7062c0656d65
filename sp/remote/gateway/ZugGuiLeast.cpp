// The least of the web interface's entry check, timed-out session end and
// certificate link that the gateway's requests and the active switch call.
// Kept in this file alone: the web interface's sources replace it.

#include "remote/gateway/ZugGuiLeast.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugInternal.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug;
using sp::remote::zu::real;

namespace {

const char* kDefaultCert = "zusmscmd1.def";

std::string dirOf(const std::string& path)
{
    const size_t s = path.rfind('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

} // namespace

extern "C" {

// A web request may go on while somebody is logged in (the login record
// exists); the key is handed on unchanged.
int ZUG_CheckUrl(int32_t, int32_t key, int32_t* newKey)
{
    std::string tmp;
    if (!tempDir(tmp))
        return -200;
    if (!pathExists((tmp + "ZUG_LoginInfo.bin").c_str()))
        return -200;
    if (newKey)
        *newKey = key;
    return 0;
}

// Without a login record there is no session to end.
int ZUG_GuiSessionTO(const char* sessionId)
{
    if (!sessionId || !*sessionId)
        return -200;
    return 0;
}

int Recovery_Cert(const char* link, const char* record)
{
    if (!link || !record)
        return -200;
    const std::string dir = dirOf(link);
    std::string name;
    bool rewrite = true;
    struct stat st {};
    if (::stat(real(record).c_str(), &st) == 0 && st.st_size == 24) {
        std::string bytes;
        if (sp::remote::zu::readWhole(record, bytes) && bytes.size() == 24) {
            name.assign(bytes.c_str(), strnlen(bytes.c_str(), 24));
            rewrite = name.empty() || name.find('/') != std::string::npos || !pathExists((dir + name).c_str());
        }
    }
    if (rewrite)
        name = kDefaultCert;
    char current[4096];
    const ssize_t n = ::readlink(real(link).c_str(), current, sizeof current - 1);
    if (!rewrite && n >= 0 && std::string(current, static_cast<size_t>(n)) == name)
        return 11;
    const std::string tmpLink = std::string(link) + ".new";
    ::unlink(real(tmpLink).c_str());
    if (::symlink(name.c_str(), real(tmpLink).c_str()) != 0 || ::rename(real(tmpLink).c_str(), real(link).c_str()) != 0) {
        glog('E', "SCHLIB", "Recovery_Cert", fmt("symlink(%s) errno=%d", link, errno).c_str());
        ::unlink(real(tmpLink).c_str());
        return -200;
    }
    if (!rewrite)
        return 10;
    std::string rec(24, '\0');
    memcpy(&rec[0], kDefaultCert, strlen(kDefaultCert));
    if (sp::remote::zu::replaceFile(record, rec, 0600) != 0) {
        glog('E', "SCHLIB", "Recovery_Cert", fmt("write(%s) errno=%d", record, errno).c_str());
        return -200;
    }
    ZU_ChgFileOwner(record, nullptr);
    return 12;
}

} // extern "C"
