// The block decoder on arbitrary payloads (first byte: the stored flag),
// and every input coded and decoded back to itself.

#include "remote/service/Vsqt4.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and reused by later ones, as the codec's work area is meant to
    // serve many blocks.
    static vsqt4_work* work = [] {
        auto* w = new vsqt4_work;
        vsqt4_init(w);
        return w;
    }();
    if (size < 1)
        return 0;
    std::vector<uint8_t> out(VSQT4_BLOCK_MAX);
    // The decoder takes a 16-bit length, so longer payloads are cut to 65535 bytes.
    const size_t payload = size - 1 > 0xFFFF ? 0xFFFF : size - 1;
    uint16_t n = 0;
    int rc = vsqt4_decode(data + 1, out.data(), static_cast<uint16_t>(payload), &n, (data[0] & 1) ? 1 : 0, work);
    if (rc == VSQT4_DONE && n > VSQT4_BLOCK_MAX)
        abort();

    // The round trip codes the input from its first byte, the flag byte included, up to one block.
    const size_t length = size > VSQT4_BLOCK_MAX ? VSQT4_BLOCK_MAX : size;
    std::vector<uint8_t> coded(VSQT4_CODED_MAX);
    uint16_t codedLength = 0;
    // Coding may add at most 2 bytes: 10 input bytes may become 12.
    if (vsqt4_encode(data, coded.data(), static_cast<uint16_t>(length), &codedLength, work) != VSQT4_DONE ||
        codedLength > length + 2)
        abort();
    // The top bit of the first coded byte tells whether the block is stored. The decoder gets it
    // as an argument, and the data after the 2 leading bytes.
    const bool stored = coded[0] & 0x80;
    if (vsqt4_decode(coded.data() + 2, out.data(), static_cast<uint16_t>(codedLength - 2), &n, stored ? 1 : 0,
                     work) != VSQT4_DONE ||
        n != length || memcmp(out.data(), data, length) != 0)
        abort();
    return 0;
}
