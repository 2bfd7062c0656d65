// Shift-JIS to EUC-JP on arbitrary files: never more output than input.

#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "FuzzRoot.h"

using namespace sp::remote::zu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    writeInput("/var/tmp/sjis.in", data, size);
    if (ZU_CnvSJtoEUC("/var/tmp/sjis.in", "/var/tmp/euc.out") == 0) {
        struct stat st {};
        if (stat((fuzzRoot() + "/var/tmp/euc.out").c_str(), &st) != 0 || static_cast<size_t>(st.st_size) > size)
            abort();
    }
    return 0;
}
