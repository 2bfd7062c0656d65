// The formatter of the printf-style trace calls: any format with any words
// gives a bounded text and never reads beyond its arguments.
#include "sptrace/sptrace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 32) {
        return 0;
    }
    uint32_t words[8];
    std::memcpy(words, data, sizeof words);
    std::string format(reinterpret_cast<const char*>(data) + 32, size - 32);
    std::string text = sp::trace::formatText(format.c_str(), (size & 1) ? "str" : nullptr, words,
                                             static_cast<int>(size % 9));
    if (text.size() >= SP_TRACE_TEXT_MAX) {
        std::abort();
    }
    return 0;
}
