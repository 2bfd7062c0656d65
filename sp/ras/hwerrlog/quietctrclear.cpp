// quietctrclear: clears the hardware-log quiet counters of one node by hand,
// with the same clearing the job handlers run after a router link set-up,
// a CPU start or a port's link-up.
//
//   quietctrclear node mode [port]

#include "platform/Help.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogQuiet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void usage(const char* self, int code = 1)
{
    printf("Usage:%s node mode <port>\n", self);
    puts("      node    : Node Number(0-15)");
    puts("      mode    : Reset Mode(ROUTER/NODE/LINKUP)");
    printf("      <port>  : Port Number[if mode = LINKUP]");
    fflush(stdout);
    exit(code);
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        usage(argv[0], 0);
    }
    if (sp::platform::optionRefused(argc, argv, "quietctrclear")) {
        return 2;
    }
    if (argc < 3 || argc > 5) {
        usage(argv[0]);
    }
    const long node = strtol(argv[1], nullptr, 10);
    if (node < 0 || node > 15) {
        usage(argv[0]);
    }
    const long port = argc == 4 ? strtol(argv[3], nullptr, 10) : -1;
    zqlib_proc_initialize();

    const char* mode = argv[2];
    const int n = static_cast<int>(node);
    int ret;
    if (strstr(mode, "ROUTER") != nullptr || strstr(mode, "NODE") != nullptr) {
        ret = zqpdklib_clearQuietCounter(n, strstr(mode, "ROUTER") != nullptr ? 0 : 1);
        if (ret == 0) {
            printf("Success clear /NODE#%d|/CMU#%d.CurrentHardInfo.quiet_info(mode=%s)\n", n, n / 2, mode);
        } else {
            printf("Failed clear /NODE#%d|/CMU#%d.CurrentHardInfo.quiet_info ret=%d(mode=%s)\n", n, n / 2, ret, mode);
        }
    } else if (strstr(mode, "LINKUP") != nullptr) {
        // A port outside 0-9 (or none given) is refused by the clearing
        // itself; the exit status tells the failure like the other modes.
        const unsigned p = port < 0 || port > 9 ? 0xFFFFFFFFu : static_cast<unsigned>(port);
        ret = zqpdklib_clearQuietCounter_linkup(static_cast<unsigned>(n), p);
        printf("%s clear /NODE#%d.CurrentHardInfo.quiet_info port=%ld ret=%d(mode=%s)\n",
               ret == 0 ? "Success" : "Failed", n, port, ret, mode);
    } else {
        usage(argv[0]);
    }
    fflush(stdout);
    return ret;
}
