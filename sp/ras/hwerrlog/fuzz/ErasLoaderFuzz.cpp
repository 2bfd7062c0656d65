// The ERAS data files are installed data read at start-up: the reader
// takes any bytes of any length, refuses an incomplete last record and
// reads nothing outside the file's bytes.

#include "ras/hwerrlog/HLogERASTreeDB.h"

#include <cstddef>
#include <cstdint>

using sp::hardlog::HLogERASTreeDB;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HLogERASTreeDB::Tables t;
    const bool tree = HLogERASTreeDB::parseTree(data, size, t);
    const bool ras = HLogERASTreeDB::parseRas(data, size, t);
    const bool hap = HLogERASTreeDB::parseHap(data, size, t);
    if (tree != (size % sp::hardlog::kTreeRecordSize == 0) || ras != (size % sp::hardlog::kRasRecordSize == 0) ||
        hap != (size % sp::hardlog::kHapRecordSize == 0)) {
        __builtin_trap();
    }
    size_t n = 0;
    for (const auto& [key, m] : t.ras) {
        for (const auto& code : m.rasCodes) {
            if (code.empty() || code.size() > sp::hardlog::kRasCodeSize) {
                __builtin_trap();
            }
            n += code.size() + key;
        }
    }
    return n == 1 ? 1 : 0;
}
