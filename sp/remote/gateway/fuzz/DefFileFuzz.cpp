// The definition-file readers and the keyed writer on arbitrary files: no
// reader goes past a buffer, and a value the writer stored reads back.

#include <string.h>

#include <string>
#include <vector>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = "/opt/zumra/zumra_def/deffile/def/Fuzz.def";
    fuzzRoot();
    writeInput(path, data, size);
    // Each key is read into both sizes, so a value of, say, 100 characters is too long for the
    // first buffer yet fits the second.
    char small[16], big[1024];
    for (const char* key : {"Key", "A", "LibFile", "Chksum"}) {
        GetDefFileData(path, "S", key, sizeof small, small);
        GetDefFileData(path, "S", key, sizeof big, big);
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    Get_KeyData(text.c_str(), "S", "Key", sizeof small, small);
    // The block is larger than the file by 64 bytes, and the reader is told this full size.
    std::vector<char> block(size + 64);
    int lines = 0;
    if (Get_FileData(path, &lines, static_cast<int>(block.size()), block.data()) == 0) {
        // The null pair ends the table. Both calls below share it, the second with no section
        // name.
        zug_keytable t[] = {{"Key", nullptr}, {"A", nullptr}, {"B", nullptr}, {nullptr, nullptr}};
        char* values = nullptr;
        GetKeyTableData("S", block.data(), lines, t, &values);
        free(values);
        // Reset so that the second free cannot release the first block again if the next call
        // stores nothing.
        values = nullptr;
        GetKeyTableData(nullptr, block.data(), lines, t, &values);
        free(values);
    }
    char* names[64];
    int count = 0;
    if (GetDefFileCatName(path, names, &count) == 0)
        for (int i = 0; i < count; ++i)
            free(names[i]);
    // The write comes last because it changes the fuzzed file; the readers above must see the
    // input as it came. A refused write is accepted, but after a 0 the key has to be found again.
    if (SetDefFileData(path, "Fz", "Written", "value-1") == 0) {
        char back[32];
        if (GetDefFileData(path, "Fz", "Written", sizeof back, back) != 0)
            abort();
    }
    return 0;
}
