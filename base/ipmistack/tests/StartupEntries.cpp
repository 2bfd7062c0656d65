// Start-up entries as the platform libraries export them; each call is
// appended to a file under the root, so the host process's order shows.

#include "platform/RootPath.h"

#include <stdio.h>

namespace {

void note(const char* what)
{
    const std::string path = sp::platform::rootPath("/var/log/startup_calls.txt");
    if (FILE* f = fopen(path.c_str(), "a")) {
        fprintf(f, "%s\n", what);
        fclose(f);
    }
}

} // namespace

extern "C" {
#ifdef WITH_PLATFORM_INIT
int ZQPDK_PlatformInit(void)
{
    note("ZQPDK_PlatformInit");
    return 0;
}
#endif
int zqlib_hce_init(void)
{
    note("zqlib_hce_init");
    return 0;
}
int ZQAPI_MemSensorAreaInit(void)
{
    note("ZQAPI_MemSensorAreaInit");
    return 0;
}
int zqpdklib_log_start(void)
{
    note("zqpdklib_log_start");
    return 0;
}
}
