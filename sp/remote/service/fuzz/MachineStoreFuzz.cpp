// The machine information store on arbitrary files: an access either works
// on the records or sets the file aside, and the store it leaves is sound.

#include <stdint.h>
#include <stdlib.h>

#include "FuzzRoot.h"

using namespace sp::remote::zu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    static bool open = [] {
        static char mnt[] = "FUZZ";
        static zu_env_site2 site {nullptr, mnt, 0, 0, nullptr};
        return ZU_InitMachineInfo(&site, 1, nullptr) == 0;
    }();
    if (!open)
        abort();
    writeInput("/opt/QZKPrlib/etc/zusmidif.dft", data, size);
    uint32_t v = 0;
    char text[32] = "2026/01/01 00:00:00";
    ZU_AccessMachineInfo(1, "M1", &v, -1);
    ZU_AccessMachineInfo(3, "M2", text, 0);
    if (ZU_AccessMachineInfo(257, "M1", &v, -1) != 0)
        abort();
    uint8_t* image = nullptr;
    long n = 0;
    if (ZU_AMInfoReadFile("/opt/QZKPrlib/etc/zusmidif.dft", &image, &n) != 0)
        abort();
    free(image);
    return 0;
}
