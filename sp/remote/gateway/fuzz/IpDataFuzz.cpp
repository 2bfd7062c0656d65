// The IPv6 address text check on arbitrary texts: the answer is 0 or -200,
// and every accepted address (the part before a zone) is one the system's
// own parser reads.

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "remote/gateway/ZugGateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const int rc = PRMCheck_ipdata(text.c_str());
    if (rc != 0 && rc != -200)
        abort();
    if (rc == 0 && text.find(':') != std::string::npos) {
        const std::string addr = text.substr(0, text.find('%'));
        unsigned char out[16];
        if (inet_pton(AF_INET6, addr.c_str(), out) != 1)
            abort();
    }
    return 0;
}
