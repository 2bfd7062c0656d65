// Properties text in both comment modes: never crashes, and what it reads
// survives a write and a second read unchanged.
#include "common/CppProperties.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool lineCommentsOnly : {false, true}) {
        sp::util::config::CppProperties p(lineCommentsOnly);
        std::istringstream in(text);
        p.read(in);
        std::vector<std::string> keys;
        p.getKeys(keys);
        for (const auto& k : keys) {
            (void)p.getInt(k);
            (void)p.getHEX(k);
            (void)p.isOn(k);
            (void)p.exist(k);
        }
        // The binary form restores exactly what was read.
        std::ostringstream bin;
        p.save(bin);
        sp::util::config::CppProperties q;
        std::istringstream binIn(bin.str());
        q.load(binIn);
        std::vector<std::string> keys2;
        q.getKeys(keys2);
        if (keys2 != keys) {
            std::abort();
        }
        for (const auto& k : keys) {
            if (q.getProperty(k) != p.getProperty(k)) {
                std::abort();
            }
        }
    }
    return 0;
}
