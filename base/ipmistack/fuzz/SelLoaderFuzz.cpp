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
    } else {
        // What is salvaged from a refused file must store as a file that loads.
        ipmistack::SelImage kept;
        const size_t n = ipmistack::salvageSel(data, size, kept);
        const auto back = ipmistack::serializeSel(kept);
        ipmistack::SelImage again;
        if (n != kept.records.size() || !ipmistack::parseSel(back.data(), back.size(), again) ||
            again.records != kept.records)
            __builtin_trap();
    }
    return 0;
}
