// The firmware list and generation files the download component writes,
// read with arbitrary content (first byte: which reader and whether a site
// and volume are asked for): the readers never fail on content, count only
// lines that name what was asked, and never hand out more names than lines.

#include "FuzzRoot.h"

#include "remote/service/ZuInternal.h"

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sp::remote::zu;
    if (size < 1)
        return 0;
    fuzz::fuzzRoot();
    const char* path = "/var/tmp/ZUDfuzz.LST";
    fuzz::writeInput(path, data + 1, size - 1);
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
    const char* site = (data[0] & 2) ? "SITE0001" : nullptr;
    const char* volume = (data[0] & 4) ? "VOL" : nullptr;
    if (data[0] & 1) {
        std::vector<std::pair<std::string, std::string>> gens;
        const int n = ZU_ReadDzusGenFile(path, site, volume, &gens);
        if (n < 0 || static_cast<size_t>(n) != gens.size() || gens.size() > lines)
            abort();
        for (const auto& g : gens)
            if (volume && g.first != volume)
                abort();
    } else {
        std::vector<std::string> names;
        const int n = ZU_ReadDzusFile(path, site, volume, &names);
        if (n < 0 || static_cast<size_t>(n) != names.size() || names.size() > lines)
            abort();
        for (const std::string& name : names)
            if (name.empty())
                abort();
    }
    return 0;
}
