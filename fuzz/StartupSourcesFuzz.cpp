// The start-up error sources from arbitrary bytes: the boot loader's
// interface file (the first 1024 bytes, zero-padded) and a start-up
// script's result file. Never crashes; at most 29 boot loader errors, each
// RAS code ending inside its 16 bytes; a script result's RAS code is 1 to
// 15 characters long.
#include "platform/init/StartupSources.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace sp::platinit;
    std::vector<unsigned char> file(1024, 0);
    std::memcpy(file.data(), data, size < file.size() ? size : file.size());
    UbootError errors[29];
    const int n = ubootErrors(file.data(), file.size(), errors);
    if (n < 0 || n > 29)
        std::abort();
    for (int i = 0; i < n; ++i)
        if (!std::memchr(errors[i].ras, '\0', sizeof errors[i].ras))
            std::abort();
    // Only a file of exactly 1024 bytes is decoded (the length is checked
    // before any byte is read).
    if (size != 1024 && ubootErrors(file.data(), size, errors) != -1)
        std::abort();

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string unit, ras;
    if (scriptResult(in, unit, ras) && (ras.empty() || ras.size() > 15))
        std::abort();
    return 0;
}
