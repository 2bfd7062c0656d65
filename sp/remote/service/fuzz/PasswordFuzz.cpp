// The password decoder on arbitrary texts, and encoding followed by
// decoding gives the input back.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "FuzzRoot.h"

using namespace sp::remote::zu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    char* out = nullptr;
    if (ZU_EncodeDecodeString(1, text.c_str(), &out) == 0)
        free(out);
    char* enc = nullptr;
    char* dec = nullptr;
    if (ZU_EncodeDecodeString(0, text.c_str(), &enc) != 0 || ZU_EncodeDecodeString(1, enc, &dec) != 0
        || text != dec)
        abort();
    free(enc);
    free(dec);
    return 0;
}
