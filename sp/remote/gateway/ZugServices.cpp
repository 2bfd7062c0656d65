// Helpers shared by the gateway library's sources (printf-made texts, log
// records with ready parameters, the temporary directory) and the
// hexadecimal digit value.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>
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

} // extern "C"
