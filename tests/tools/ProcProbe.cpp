// A process of the system that starts up through the process utilities and
// runs HAPs and tables by unit path. Built twice: as "prochelp_probe" (its
// own engine) and as "IPMIMain_probe" (the IPMI host process, where the
// engine interface library runs the requests).
//   probe HAP PATH [MODE]   -> prints "result=%d data=%08x %08x %08x %08x"
//   probe -t TABLE PATH     -> prints "result=%d"

#include "hceif/HceIf.h"
#include "prochelp/zqlib_util.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s HAP PATH [MODE] | -t TABLE PATH\n", argv[0]);
        return 2;
    }
    zqlib_proc_initialize();
    if (std::strstr(argv[0], "IPMIMain"))
        zqlib_hce_init(); // what the platform start-up does in the host process
    if (std::string(argv[1]) == "-t") {
        if (argc < 4)
            return 2;
        printf("result=%d\n", zqlib_notipmi_exechaptbl(argv[3], argv[2]));
        return 0;
    }
    unsigned para[4] = {0x11, 0, 0, 0};
    unsigned data[8] = {};
    int r = zqlib_notipmi_exechap(argv[2], argv[1], argc > 3 ? argv[3] : "", para, data);
    printf("result=%d data=%08x %08x %08x %08x\n", r, data[0], data[1], data[2], data[3]);
    return 0;
}
