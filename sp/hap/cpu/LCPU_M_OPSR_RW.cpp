#include "hap/cpu/cpu_mem_steps.h"

// The 26 operation registers of MAC PARA[0] & 0xFF (PARA[0] bit 16: the
// MAC is selected already): OPSR PARA[1] or all (0xFFFFFFFF) read into or
// written from DATA ("READ", "WRITE"), or loaded from the generation data's
// row of vendor code PARA[2] and frequency code PARA[3] and checked by
// reading one back ("INIT"). Other modes only select.
int LCPU_M_OPSR_RW(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_OPSR_RW");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    const unsigned mac = para[0] & 0xFF;
    const uint32_t sel = para[1];
    // The numbers index the MAC selection, the registers and the table rows.
    if (mac >= kMacs)
        return f.refuse(para[0]);
    if (sel != 0xFFFFFFFFu && sel > 25)
        return f.refuse(para[1]);
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    const bool all = sel == 0xFFFFFFFFu;
    const uint32_t first = all ? 0 : sel, last = all ? 25 : sel;
    if (f.mode(mode, "READ") || f.mode(mode, "WRITE")) {
        const bool read = f.mode(mode, "READ");
        if (s.block(true) < 0)
            return -1;
        for (uint32_t k = first; k <= last; ++k) {
            unsigned int* slot = &data[all ? k : 0];
            if ((read ? f.sense(static_cast<uint8_t>(0x20 + k), slot) : f.load(static_cast<uint8_t>(0xA0 + k), *slot)) < 0)
                return -1;
        }
        if (s.block(false) < 0)
            return -1;
        return s.end();
    }
    if (!f.mode(mode, "INIT"))
        return s.end();
    if (para[2] >= kVendorCodes)
        return f.refuse(para[2]);
    if (para[3] >= kFreqCodes)
        return f.refuse(para[3]);
    uint32_t v[26] = {};
    opsrInit(s.hard(), s.flag(20), s.flag(21), sel, para[2], para[3], v);
    uint32_t back = 0;
    if (s.block(true) < 0)
        return -1;
    for (uint32_t k = first; k <= last; ++k)
        if (f.load(static_cast<uint8_t>(0xA0 + k), v[k]) < 0)
            return -1;
    if (f.sense(static_cast<uint8_t>(0x20 + first), &back) < 0 || s.block(false) < 0)
        return -1;
    if (!((s.flag(20) | s.gen().dbgr_m[0]) & 1u) && back != v[first])
        return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, RC_OPSR_RW, 0, first, v[first], back});
    return s.end();
}
