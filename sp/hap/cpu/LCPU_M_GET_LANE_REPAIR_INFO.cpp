#include "hap/cpu/cpu_mem_steps.h"

#include <algorithm>
#include <memory>

// The lane-repair codes of stack PARA[0] & 0xFFFF: 18 words, one nibble per
// channel (channel ch in bits 4ch to 4ch + 3). The 72-bit lane register of a
// channel gives nibbles 0 to 7 to words 0 to 7, nibble 8 to word 16, nibble
// 9 to word 17, nibbles 10 to 15 to words 8 to 13 and 16, 17 to 14, 15.
// PARA[0] bit 16: the MAC is selected already.
int LCPU_M_GET_LANE_REPAIR_INFO(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                unsigned int* data)
{
    using namespace cpu::mem;
    static const uint8_t kWordOfNibble[18] = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 8, 9, 10, 11, 12, 13, 14, 15};
    MemFrame f(info, "LCPU_M_GET_LANE_REPAIR_INFO", cpu);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_GET_LANE_REPAIR_INFO_IN");
    f.traceIn(para, 8, nullptr, 0, mode ? mode : "");
    const unsigned mac = para[0] & 0xFFFF;
    if (mac >= kMacs)
        return f.refuse(para[0]);
    f.fetchFlags();
    auto hard = hardData(f);
    if (!hard)
        return -1;
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    if (f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;
    Request r = limitsRequest(mac, f.flag(20), hard->gendata);
    r[1] = 0x10000;
    std::fill(data, data + 18, 0u);
    for (uint32_t ch = 0; ch < 8; ++ch) {
        Request q = wrapperAccess(r, 1, ch, 0x13, 72);
        uint32_t words[kMaxWdrBits / 32] = {};
        LCPU_M_IEEE_REG_READ(info, cpu, "", q.data(), words);
        if (f.failed())
            return -1;
        for (unsigned i = 0; i < 18; ++i)
            data[kWordOfNibble[i]] |= ((words[i / 8] >> (4 * (i % 8))) & 0xFu) << (4 * ch);
    }
    f.traceIn(nullptr, 0, data, 72, "LCPU_M_GET_LANE_REPAIR_INFO_OUT");
    return 0;
}
