// The settings reader and writer on arbitrary files: every value the reader
// hands out lies inside its buffer and is a NUL-terminated line part; the
// writer keeps the file readable and the written value is read back.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "FuzzRoot.h"

using namespace sp::remote::zu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    const char* path = "/opt/QZKPrlib/etc/fuzz.dft";
    writeInput(path, data, size);
    for (const char* category : {"Common", static_cast<const char*>(nullptr)}) {
        char* buf = nullptr;
        if (ZU_ReadDefaultFile(category, path, 0, ZU_Def_Key_Table, 101, &buf) == 0) {
            for (const auto& k : ZU_Def_Key_Table)
                if (k.value && (k.value < buf || k.value >= buf + 2 * (size + 16) || strchr(k.value, '\n')))
                    abort();
            free(buf);
        }
    }
    zu_def_key pair[2] = {{"MailTo", const_cast<char*>("fuzz@example")}, {"Pop3Passwd", nullptr}};
    if (ZU_WriteDefaultFile2("Common", path, 0, pair, 2) == 0) {
        zu_def_key k[1] = {{"MailTo", nullptr}};
        char* buf = nullptr;
        if (ZU_ReadDefaultFile("Common", path, 0, k, 1, &buf) != 0 || !k[0].value)
            abort();
        free(buf);
    }
    ZU_DelCatDataFromDefFile(path, "Common");
    uint32_t sum;
    ZU_GetChecksumFromTextFile(path, &sum);
    return 0;
}
