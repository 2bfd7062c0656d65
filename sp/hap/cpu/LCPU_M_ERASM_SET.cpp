#include "hap/cpu/cpu_mem_steps.h"

// The error mask of the generation data, adjusted by debug word 20, loaded
// into every available MAC at once. No MAC available: no access.
int LCPU_M_ERASM_SET(HCEInfo* info, Component* cpu, const char* mode, const unsigned int*, unsigned int*)
{
    cpu::mem::Step s(info, "LCPU_M_ERASM_SET");
    if (s.begin(cpu, mode, cpu::mem::Step::Units::None) < 0)
        return -1;
    const uint32_t macs = s.available();
    if (macs != 0) {
        cpu::mem::MemFrame& f = s.mem();
        if (f.select(cpu::mem::selectOf(macs)) < 0 ||
            f.load(0x92, cpu::mem::errorMask(s.gen().erasm_m[0], s.flag(20))) < 0)
            return -1;
    }
    return s.end();
}
