#include "ipmistack/Sel.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ipmistack::SelImage img;
    if (ipmistack::parseSel(data, size, img)) {
        // What loads must write back to a file that loads the same.
        const auto back = ipmistack::serializeSel(img);
        ipmistack::SelImage again;
        if (!ipmistack::parseSel(back.data(), back.size(), again) || again.nextId != img.nextId ||
            again.records != img.records)
            __builtin_trap();
    }
    return 0;
}
