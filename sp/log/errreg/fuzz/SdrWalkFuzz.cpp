// Bytes: the SDR repository file of the chassis instance, walked as the
// sensor list walks it (the sensors' live state from a small table).
#include "log/errreg/Splogger.h"

#include "ipmistack/IpmiStack.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

namespace {

bool setUp()
{
    char tmpl[] = "/tmp/sdrwalkfuzz.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("SP_ROOT", root.c_str(), 1);
    mkdir((root + "/sp").c_str(), 0700);
    mkdir((root + "/sp/etc").c_str(), 0700);
    mkdir((root + "/sp/etc/ipmistack").c_str(), 0700);
    FILE* f = fopen((root + "/sp/etc/ipmistack/sensors_inst17.txt").c_str(), "w");
    if (!f)
        return false;
    fputs("0x01 0 0x01 0x01 0x00 1 Inlet_Temp 1 1 0 0 0 30 0 5 10 40 45 50\n"
          "0x02 0 0xC1 0x6F 0x00 0 Unit_FRU 0 0 0 0 0 0x0001\n",
          f);
    fclose(f);
    return ipmistack_attach() == 0;
}

void ignore(const char*, void*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready)
        return 0;
    // A copy of exactly the input's length, so a read past it is caught.
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size)
        memcpy(copy, data, size);
    sp::splogipmi::sensorListLines(copy, size, 17, ignore, nullptr);
    free(copy);
    return 0;
}
