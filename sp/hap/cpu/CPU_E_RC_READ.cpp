/*
 * Turns the error-selection words into a read plan, then reads each planned group through a
 * scratch buffer into the slot the plan gives it. A plan that fails at step 1 is refused before
 * any group is read. Failures at steps 2 to 4 are reported only after the planned groups have been
 * stored.
 */
#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_rc_slots.h"

#include <algorithm>
#include <vector>

// Collects the chip and core capture groups the error-selection words of
// PARA name, one group per 2048-word slot in the fixed order the reader
// decodes by.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_RC_READ");
    Run r(f);
    if (r.captureEntry(para, data, mode) < 0 || r.find({Unit::Cores}) < 0)
        return -1;
    const cpu::rc::ReadPlan plan = cpu::rc::readPlan(para);
    if (plan.failStep == 1)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[0], para[1], para[2], para[3]});
    std::vector<unsigned int> section;
    for (unsigned i = 0; i < plan.count; ++i) {
        const cpu::rc::SlotGroup& g = plan.groups[i];
        // Reallocates to at least 5464 zeroed words for every group, so nothing carries over from
        // the previous one; only g.words of them reach DATA.
        section.assign(std::max(g.words, 5400u) + 64, 0);
        const unsigned int rp[8] = {g.group, 0xFFF80000u, 0xF0000000u, 0xF0000000u};
        if (LCPU_P_RC_READ(info, r.u.cpu, "", rp, section.data()), f.failed())
            return -1;
        unsigned int* slot = data + cpu::rc::kSlotWords * g.slot;
        std::copy(section.begin(), section.begin() + g.words, slot);
        // Group 36 has the kCoreGroupClear bits removed from one word in every 12, at words 7, 19,
        // 31 and so on.
        if (g.group == 36)
            for (unsigned k = 0; k < cpu::err::kPositions; ++k)
                slot[7 + 12 * k] &= ~cpu::rc::kCoreGroupClear;
    }
    // The call still fails here, though DATA already holds the groups read above.
    switch (plan.failStep) {
    case 4:
        return f.fail(HAP_ARG_PARA_CEI, {0, 4, para[0], para[30], para[31], para[32]});
    case 3:
    case 2:
        return f.fail(HAP_ARG_PARA_CEI, {0, plan.failStep, para[0], para[1], para[2], para[3]});
    default:
        break;
    }
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_E_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_RC_READ", body, mode, para, data);
}
