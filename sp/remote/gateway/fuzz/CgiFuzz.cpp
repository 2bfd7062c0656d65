// CGI parameter decoding on arbitrary input: a multipart body and its
// fields and uploads, value search, URL decoding and encoding and HTML
// escaping stay within the caller's buffers and never crash.

#include <stdlib.h>
#include <string.h>

#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    std::string body(reinterpret_cast<const char*>(data), size);
    cgi_prm = body.data();
    setenv("CONTENT_LENGTH", std::to_string(size).c_str(), 1);
    for (const char* name : {"Mode=", "Comment=", "LoginKey=", "ChgAddrFlag="}) {
        std::string out(40, 'G');
        GetCGIMultiData(name, 32, out.data());
        GetCGIMultiDataNum(name, 32, out.data());
        if (out[32] != 'G')
            abort();
        GetCGIMultiFile(name, "/var/tmp/fuzz_upload.bin");
    }
    // The same input as a parameter text (NUL-terminated).
    std::string text = body.substr(0, strnlen(body.c_str(), body.size()));
    cgi_prm = text.data();
    std::string out(72, 'G');
    CGIPrmSrch(text.c_str(), "Key=", 64, out.data());
    CGIPrmSrchNum(text.c_str(), "nextwin=", 2, out.data());
    if (out[64] != 'G')
        abort();
    for (int outSize : {1, 8, 64}) {
        std::string dec(static_cast<size_t>(outSize) + 8, 'G');
        CnvCGIParamToText(text.c_str(), outSize, dec.data());
        CnvDispData(text.c_str(), outSize, dec.data());
        if (dec[static_cast<size_t>(outSize)] != 'G')
            abort();
    }
    if (text.size() < 300) {
        std::string in = text;
        std::string enc(1024 + 8, 'G');
        CnvTextToCGIParam(in.data(), enc.data());
        if (enc[1024] != 'G')
            abort();
    }
    cgi_prm = nullptr;
    return 0;
}
