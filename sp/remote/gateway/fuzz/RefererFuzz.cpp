// Referring addresses on arbitrary input: the host part stays within its
// buffer, and the address check answers one of its results without ever
// looking a name up.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "WebFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    webFuzzRoot();
    std::string referer(reinterpret_cast<const char*>(data), size);
    referer = referer.substr(0, strnlen(referer.c_str(), referer.size()));
    for (int outSize : {1, 16, 1024}) {
        std::string out(static_cast<size_t>(outSize) + 8, 'G');
        const int rc = ZUG_RefererHost(referer.c_str(), out.data(), outSize);
        if (out[static_cast<size_t>(outSize)] != 'G' || (rc == 0 && strlen(out.c_str()) >= static_cast<size_t>(outSize)))
            abort();
    }
    char list[ZUG_MYIP_MAX][47] = {};
    snprintf(list[0], 47, "127.0.0.1");
    snprintf(list[1], 47, "fe80::1");
    ZugLoginRecord rec {};
    const int rc = Check_Referer(referer.c_str(), &rec, 2, list);
    if (rc != 0 && rc != 10 && rc != -200)
        abort();
    return 0;
}
