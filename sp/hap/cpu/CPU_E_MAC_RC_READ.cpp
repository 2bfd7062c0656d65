/*
 * Checks the arguments and the MAC count, then fills DATA in two passes that share one scratch
 * buffer and one running slot number. The first pass reads each capture group once for all MACs
 * whose error words ask for it. The second appends one slot for each enabled MAC with a capture
 * bit in its error word. Any failed read ends the call.
 */
#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_rc_layout.h"

#include <algorithm>
#include <vector>

// Collects the memory-controller capture groups the MAC error words name
// (each split into stable and varying bits by its mask table) and the
// memory subsystem's own capture of each MAC PARA[0] enables, one group
// per 2048-word slot in the fixed order the reader decodes by.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_MAC_RC_READ");
    Run r(f);
    if (r.captureEntry(para, data, mode) < 0)
        return -1;
    CpuUnits macs;
    const int n = f.units("MAC", r.u.cpu, macs);
    if (n < 0)
        return -1;
    if (n != 4)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 3});
    if (!(para[0] & 0xF0000000u))
        return f.fail(HAP_ARG_PARA_CEI, {1, 7, para[0]});
    // Advances only when a slot is filled, so skipped groups leave no gap: after two groups the
    // first MAC capture goes to slot 2.
    unsigned slot = 0;
    std::vector<unsigned int> section(cpu::rc::kSlotWords, 0);
    for (const cpu::rc::MacGroup& g : cpu::rc::kMacGroups) {
        uint32_t enables = 0;
        // MAC m maps to bit 31 - m; MACs 0 and 2 together give 0xA0000000.
        for (unsigned m = 0; m < 4; ++m)
            if (para[cpu::rc::macErrorWord(m)] & g.mask)
                enables |= 0x80000000u >> m;
        if (!enables)
            continue;
        std::fill(section.begin(), section.end(), 0);
        const unsigned int rp[8] = {g.group, 0xFFF80000u, 0xF0000000u, enables};
        if (LCPU_P_RC_READ(info, r.u.cpu, "", rp, section.data()), f.failed())
            return -1;
        section[2] = cpu::rc::kMacSizeWord;
        unsigned int* s = data + cpu::rc::kSlotWords * slot++;
        // The two halves share no bits, so ORing them restores the word: 0xF0F0 under mask 0xFF00
        // splits into 0xF000 and 0x00F0.
        for (unsigned j = 0; j < g.words; ++j) {
            const uint32_t mask = cpu::rc::macMask(g, j);
            s[j] = section[j] & mask;
            s[cpu::rc::kMacSplit + j] = section[j] & ~mask;
        }
    }
    bool cleared = false;
    for (unsigned k = 0; k < 4; ++k) {
        if (!(para[0] & (0x80000000u >> k)) || !(para[cpu::rc::macErrorWord(k)] & cpu::rc::kMacCaptureMask))
            continue;
        // Drops what the group pass left in the shared buffer.
        if (!cleared)
            std::fill(section.begin(), section.end(), 0);
        cleared = true;
        unsigned int* s = data + cpu::rc::kSlotWords * slot++;
        // The second header word tells the MACs apart, 82 for MAC 2; the capture itself follows
        // from word 4.
        const uint32_t header[4] = {8192, 80 + k, 0, 3};
        std::copy(header, header + 4, s);
        const unsigned int mp[8] = {k, 0, 0, 0};
        if (LCPU_M_RC_READ(info, r.u.cpu, "", mp, section.data()), f.failed())
            return -1;
        std::copy(section.begin(), section.begin() + cpu::rc::kMacCaptureWords, s + 4);
    }
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_MAC_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_MAC_RC_READ", body, mode, para, data);
}
