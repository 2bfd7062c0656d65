// The settings import on arbitrary exchange files: 0 or a failure code,
// and after an import the settings file still reads with its checksum.

#include <stdint.h>

#include <fstream>
#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        std::ofstream(fuzzRoot() + "/opt/QZKPrlib/etc/zidurar.dft") << "[Common]\nMachineID=X\nMailTo=a@b\n";
        return true;
    }();
    (void)ready;
    writeInput("/var/tmp/import.def", data, size);
    const int32_t mode = size ? data[0] & 0xF : 0;
    const int rc = ZU_ImportEnv(nullptr, "/var/tmp/import.def", 0, mode, nullptr, nullptr);
    if (rc == 0) {
        uint32_t sum = 0;
        if (ZU_GetChecksumFromTextFile("/opt/QZKPrlib/etc/zidurar.dft", &sum) != 0)
            __builtin_trap();
    }
    return 0;
}
