// The length-prefixed properties form from arbitrary bytes.
#include "common/CppProperties.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Loads the bytes as the binary form, lists the keys and writes the result, then passes the same
// bytes, on a fresh stream, to the static get. Nothing is compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sp::util::config::CppProperties p;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    p.load(in);
    std::vector<std::string> keys;
    p.getKeys(keys);
    std::ostringstream out;
    p.write(out);
    std::istringstream raw(std::string(reinterpret_cast<const char*>(data), size));
    std::string s;
    sp::util::config::CppProperties::get(raw, s);
    return 0;
}
