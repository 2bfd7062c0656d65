// Request parameters of every request id the daemon unpacks, from
// arbitrary bytes: the first byte picks the id, the rest is the block as it
// arrives on the queue or as a stored "RetryParam" holds it.

#include <stdint.h>
#include <string.h>

#include <vector>

#include "GatewayFuzzRoot.h"
#include "remote/daemons/ApiDaemon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sp::remote::zug::fuzz::fuzzRoot();
    static const uint32_t ids[] = {16,      17,      18,      19,      20,      21,      37,      45,
                                   0x40001, 0x4000b, 0x4000c, 0x40017, 0x40101, 0x40102, 0x40109, 0x4010e,
                                   0x40115, 0x40201, 0x40209, 0x40301, 0x40302, 0x50201, 0x40000, 48};
    if (size < 1)
        return 0;
    const uint32_t id = ids[data[0] % (sizeof ids / sizeof ids[0])];
    std::vector<char> block(8 + size - 1);
    memcpy(block.data(), &id, 4);
    memcpy(block.data() + 8, data + 1, size - 1);
    sp::remote::apid::ReqParams p;
    sp::remote::apid::get_ReqParam(id, block.data(), static_cast<int>(block.size()), p);
    return 0;
}
