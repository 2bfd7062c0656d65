/*
 * Forwards loader events to sp_trace_write under one region and module, as a fixed 16-byte record
 * of four words or as a zero-terminated copy of a string.
 */
#include "dataload/GenDataTrace.h"

#include <cstring>
#include <vector>

#include "sptrace/sptrace.h"

namespace sp::dataload::trace {

void words(uint32_t level, uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept
{
    const uint32_t w[4] = {a, b, c, d};
    sp_trace_write(kRegion, level, kModule, id, w, static_cast<int>(sizeof w));
}

void text(uint32_t level, uint32_t id, const std::string& s, size_t maxChars) noexcept
{
    try {
        size_t n = s.size();
        if (maxChars != 0 && n > maxChars)
            n = maxChars;
        // The extra zeroed byte ends the text, so a cut to 31 characters gives a 32-byte record.
        std::vector<char> buf(n + 1, '\0');
        std::memcpy(buf.data(), s.data(), n);
        sp_trace_write(kRegion, level, kModule, id, buf.data(), static_cast<int>(buf.size()));
    } catch (...) {
        // Tracing never fails its caller.
    }
}

} // namespace sp::dataload::trace
