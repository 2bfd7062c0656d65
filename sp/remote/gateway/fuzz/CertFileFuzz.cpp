// Certificate files of arbitrary content: reading (PEM by its first line,
// else DER) and verification answer a result and never crash.

#include <stdlib.h>

#include <openssl/x509.h>

#include "WebFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"

using namespace sp::remote::zug::fuzz;

extern "C" X509* Read_X509_CertFile(const char* path, int size, char* error);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        webFuzzRoot();
        std::ofstream(fuzzRoot() + "/opt/zumra/zumra_def/deffile/def/ZUG_CAC.def") << "\n";
        return true;
    }();
    (void)once;
    writeInput("/var/tmp/cert.in", data, size);
    char error[64];
    X509* cert = Read_X509_CertFile("/var/tmp/cert.in", sizeof error, error);
    X509_free(cert);
    const int rc = Verify_Cert("/var/tmp/cert.in");
    if (rc != 0 && rc != 11 && rc != -200 && rc != -233 && rc != -234)
        abort();
    return 0;
}
