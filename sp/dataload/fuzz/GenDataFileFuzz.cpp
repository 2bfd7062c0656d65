// Feeds arbitrary bytes to the generation data file reader and, when they
// parse, runs the generation selection and reads every key form on them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataload/GenDataFile.h"
#include "dataload/GenDataLoader.h"
#include "testsupport/TestRoot.h"

// Missing keys leave trace records: keep them under a root of the run's own
// (removed at its end), never in the machine's /var.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static sp::test::TempRoot root;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto file = sp::dataload::GenDataFile::parse(text, "fuzz.gendata");
        int n = 0;
        try {
            n = sp::dataload::GenDataLoader::getGenNum(*file);
        } catch (const SPException&) {
            return 0;
        }
        for (unsigned short type : {static_cast<unsigned short>(0), static_cast<unsigned short>(0xffff)}) {
            int i = sp::dataload::GenDataLoader::getDataNo(*file, "cpu", n, type, 0x0120);
            if (i >= 0)
                sp::dataload::GenDataLoader::getHEX(*file, sp::dataload::GenDataLoader::makeKey("cpu", i, "opsr", 0));
        }
    } catch (const SPException&) {
        // Only a file above the size limit is refused.
    }
    return 0;
}
