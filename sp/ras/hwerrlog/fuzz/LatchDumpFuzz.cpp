// A register dump (scan_rc_rt) read for the latch codes of an error: any
// bytes, any RCB list and data kind. The reader stays inside the dump,
// writes at most eight codes and every code names a listed RCB.

#include "ras/hwerrlog/HLogAnalyzer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using sp::hardlog::HLogAnalyzer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader's trace records need a root of their own.
    static const bool rooted = [] {
        char tmpl[] = "/tmp/latchfuzz.XXXXXX";
        const char* dir = mkdtemp(tmpl);
        return dir != nullptr && setenv("SP_ROOT", dir, 1) == 0;
    }();
    if (!rooted) {
        return 0;
    }
    if (size < 2) {
        return 0;
    }
    // First byte: the data kind (a value above 7 matches no category's
    // kind); second: how many of the next bytes are RCB numbers.
    const int kind = data[0] > 7 ? -1 : data[0];
    const size_t n = data[1] % 8;
    if (size < 2 + n) {
        return 0;
    }
    const std::vector<unsigned char> rcbs(data + 2, data + 2 + n);
    // The dump in a buffer of its own size, so that a read past it is seen.
    const std::vector<unsigned char> dump(data + 2 + n, data + size);
    uint32_t codes[9];
    codes[8] = 0xA5A5A5A5;
    const int found = HLogAnalyzer::scanLatchCodes(dump.data(), dump.size(), rcbs, kind, codes);
    if (found < 0 || found > 8 || codes[8] != 0xA5A5A5A5 || (kind < 0 && found != 0)) {
        __builtin_trap();
    }
    for (int i = 0; i < found; ++i) {
        bool listed = false;
        for (unsigned char r : rcbs) {
            listed = listed || (codes[i] >> 16) == (0x9C00u | r);
        }
        if (!listed) {
            __builtin_trap();
        }
    }
    return 0;
}
