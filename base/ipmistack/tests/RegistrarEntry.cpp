// A registration entry for the host process's control test: each call is
// one line "<RAS code> <BMCInst>" in /var/log/ras_calls.txt under the root.
#include "platform/RootPath.h"
#include "splogger/SplogTypes.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" int zqpdklib_log_save_sel_error_log(splog_info* info, splog_linkup_info* link)
{
    if (!info || !link)
        return -255;
    const std::string path = sp::platform::rootPath("/var/log/ras_calls.txt");
    sp::platform::makeDirs(path.substr(0, path.rfind('/')));
    FILE* f = fopen(path.c_str(), "a");
    if (!f)
        return -254;
    fprintf(f, "%.*s %u\n", static_cast<int>(strnlen(info->ras_code, SPLOG_RAS_CODE_SIZE)), info->ras_code,
            info->BMCInst);
    fclose(f);
    return 0;
}
