// Cookie reading on arbitrary cookie texts: session ids, named values and
// the session-name check stay within their buffers and never crash.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "WebFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    webFuzzRoot();
    std::string cookie(reinterpret_cast<const char*>(data), size);
    // Cutting at the first NUL makes size() equal the C string's length, which the end-of-text
    // check on next below relies on.
    cookie = cookie.substr(0, strnlen(cookie.c_str(), cookie.size()));
    const char* pos = cookie.c_str();
    for (int i = 0; i < 8 && pos; ++i) {
        std::string id(48, 'G');
        const char* next = nullptr;
        if (Get_SessionID(pos, id.data(), &next) != 0)
            break;
        // An id is at most 40 characters plus its NUL, filling id[0] to id[40], so id[41] must
        // still hold the filler. next may equal the end of the text, where it points at the
        // terminator.
        if (id[41] != 'G' || strlen(id.c_str()) > 40 || !next || next < cookie.c_str() ||
            next > cookie.c_str() + cookie.size())
            abort();
        pos = next;
    }
    for (int outSize : {1, 8, 41}) {
        std::string out(static_cast<size_t>(outSize) + 8, 'G');
        Get_KeyDataFromCookie(cookie.c_str(), "ZUGOTHER", outSize, out.data());
        // The first byte past the stated size is the guard: with outSize 8 the reader may fill
        // out[0] to out[7], and out[8] must stay 'G'.
        if (out[static_cast<size_t>(outSize)] != 'G')
            abort();
    }
    int count = 0;
    char names[5][26];
    Check_SessionKey(cookie.c_str(), &count, names);
    if (count < 0 || count > 5)
        abort();
    return 0;
}
