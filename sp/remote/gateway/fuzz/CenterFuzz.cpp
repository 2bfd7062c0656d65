// The support centre list reader on arbitrary files: records stay within
// the table, every address text is freed, and lookups never crash.

#include <stdlib.h>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    writeInput("/var/tmp/centres.1st", data, size);
    ZugCenterInfo table[4];
    int count = 0;
    const int rc = GetCenterListFileData("/var/tmp/centres.1st", table, 4, &count);
    if (count < 0 || count > 4)
        abort();
    const int n = rc == 0 ? count : 0;
    for (int i = 0; i < n; ++i)
        if (table[i].addrCount < 0 || table[i].addrCount > ZUG_CENTER_ADDR_MAX)
            abort();
    char name[128];
    GetCenterFromAddr(table, n, "a@b", name);
    CenterInfoFree(table, n);
    return 0;
}
