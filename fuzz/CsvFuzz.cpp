// CSV tables from arbitrary text: never crashes, every row index inside the
// table answers, and no cell holds a separator or a line end.
#include "common/CommaSeparatedValues.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sp::util::config::CommaSeparatedValues t;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    t.load(in);
    for (int r = 0; r < t.rowCount(); ++r) {
        auto* row = t[r];
        if (row == nullptr || t.columnCount(r) != static_cast<int>(row->size())) {
            std::abort();
        }
        for (const auto& cell : *row) {
            if (cell.find_first_of(",\r\n") != std::string::npos) {
                std::abort();
            }
        }
    }
    if (t[t.rowCount()] != nullptr || t[-1] != nullptr) {
        std::abort();
    }
    return 0;
}
