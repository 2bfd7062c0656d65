// Trace and dump files from arbitrary bytes: every record read back is
// whole, and formatting it never crashes.
#include "sptrace/sptrace.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<sp::trace::Record> records;
    size_t skipped = sp::trace::parseRecords(data, size, records);
    if (skipped > size) {
        std::abort();
    }
    for (const auto& r : records) {
        if (r.payload.size() > size) {
            std::abort();
        }
        (void)sp::trace::formatRecord(r);
        (void)r.words();
        (void)r.text();
    }
    return 0;
}
