// Message composition on arbitrary text and name files: the composed
// message never passes the caller's size, and lookups never crash.

#include <string.h>

#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    // First byte: where the input splits into the name file and the text.
    const size_t cut = size ? (data[0] * size) / 256 : 0;
    writeInput(ZUG_MSGKEY_DEF, data + (size ? 1 : 0), cut > 0 ? cut - 1 : 0);
    std::string msg = "[ZumraMsg]\nZUG_9000=" + std::string(reinterpret_cast<const char*>(data) + cut, size - cut) + "\n";
    writeInput(ZUG_MSG_DEF, reinterpret_cast<const uint8_t*>(msg.data()), msg.size());
    char name[1024];
    for (int n : {0, 1, -1, 200, -200, 99999})
        GetMsgKeyData(n, name);
    char p1[] = "-200", p2[] = "abc\r\n", p3[] = "7";
    char* params[] = {p1, p2, p3};
    for (int outSize : {1, 16, 300}) {
        std::string out(static_cast<size_t>(outSize) + 8, 'G');
        const int rc = SetMessage("ZUG_9000", params, 3, outSize, out.data());
        if (out[static_cast<size_t>(outSize)] != 'G' || (rc == 0 && strlen(out.c_str()) >= static_cast<size_t>(outSize)))
            abort();
    }
    return 0;
}
