// The zone-file reader on arbitrary /etc/localtime contents: 0 with a
// level 1 or 2 record whose texts lie in the caller's buffer, or -200 with
// "+0000"; never a read past the file.

#include <string.h>

#include <filesystem>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugSupport.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::filesystem::create_directories(fuzzRoot() + "/etc");
    // The magic is given most of the time so that the counts are reached.
    std::string file = size > 0 && (data[0] & 1) ? std::string("TZif") : std::string();
    file.append(reinterpret_cast<const char*>(data), size);
    writeInput("/etc/localtime", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    char buffer[32];
    zu_timezone tz {};
    const int rc = Get_tzinfo(buffer, &tz);
    if (rc != 0 && rc != -200)
        __builtin_trap();
    if (!tz.std_gmt_off || (tz.tz_level != 1 && tz.tz_level != 2) || strnlen(tz.std_gmt_off, 6) != 5)
        __builtin_trap();
    if (tz.tz_level == 2 && (!tz.dst_rule || strlen(tz.dst_rule) != 19))
        __builtin_trap();
    return 0;
}
