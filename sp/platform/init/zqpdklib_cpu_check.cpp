// CPU configuration check before a node is initialised: from the working
// cores the CMU's FRU data lists, either accept the CPU, record a
// configuration error, or make some working cores unusable so that every
// core memory group offers the same number; the result goes into the core
// components and the CPU's hardware information.

#include "platform/init/CmuFru.h"
#include "platform/init/CpuCheck.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/zqlib_util.h"

#include <cstring>
#include <vector>

using sp::sysobj::Component;

namespace sp::platinit {

namespace {

// The masks hold core j of a group at bit 15 - j, so a group with all 13 cores reads 0xfff8 and
// core 12 is its lowest used bit.
constexpr uint16_t ASSIST_CORE = 0x8; // core 12
constexpr uint32_t DEBUG_IGNORE_CORES = 1u << 9;
// Has an effect only together with the brand check in Config_Check_CPU.
constexpr uint32_t DEBUG_FIFTY_CORES = 1u << 31;

int popcount16(uint16_t v)
{
    return __builtin_popcount(v);
}

// Working cores to leave in each group at a clock-up frequency: 2600 gives 6, hence 24 over the
// four groups. Any other value, 0 included, gives 0, which decide() takes as not being clock-up
// mode.
int clockUpCores(uint16_t mhz)
{
    switch (mhz) {
    case 2800:
        return 4;
    case 2600:
        return 6;
    case 2400:
        return 8;
    default:
        return 0;
    }
}

// Per-group check of normal mode: every group needs 12 working cores.
bool groupsShort(const uint16_t masks[4], unsigned long traceId, int nodeno)
{
    // The loop does not stop at the first short group, so each one gets its own trace record.
    bool shortOf = false;
    for (int i = 0; i < 4; ++i) {
        const int n = popcount16(masks[i]);
        if (n < 12) {
            trace(ERR, traceId, "[HW_INIT_CPU]:NODE#%d availabe core in CMG(%d) under 12. (%d)",
                  static_cast<unsigned long>(nodeno), static_cast<unsigned long>(i), static_cast<unsigned long>(n));
            shortOf = true;
        }
    }
    return shortOf;
}

int total(const uint16_t masks[4])
{
    int t = 0;
    for (int i = 0; i < 4; ++i)
        t += popcount16(masks[i]);
    return t;
}

// Chooses between three rules: normal, fifty cores, and clock-up, which wins over the fifty-core
// rule when the frequency asks for it. The masks are not changed; cores to give up are returned in
// unuse, the verdict in error and the number of error records in records.
CoreDecision decide(const uint16_t masks[4], uint16_t mhz, bool fifty, bool ignore, int nodeno)
{
    CoreDecision d;
    const unsigned long node = static_cast<unsigned long>(nodeno);
    const int c = clockUpCores(mhz);
    if (c == 0 && !fifty) {
        if (groupsShort(masks, 0x3138015, nodeno)) {
            if (ignore) {
                trace(ERR, 0x3138016, "[HW_INIT_CPU]:ignore core config check for debug.");
            } else {
                d.error = 1;
                d.records = 1;
            }
            return d;
        }
        for (int i = 0; i < 4; ++i) {
            // All groups have at least 12 cores here, so only a full one has to give up a core:
            // 0xfff8 loses 0x8 and keeps 0xfff0. A group with 12 stays as it is, even if core 12
            // is among them.
            if (popcount16(masks[i]) == 13) {
                trace(INFO, 0x3138008, "[HW_INIT_CPU]:NODE#%d set unusable CMG#%d assist core.", node,
                      static_cast<unsigned long>(i));
                d.unuse[i] = ASSIST_CORE;
            }
        }
        return d;
    }
    if (c == 0) {
        if (groupsShort(masks, 0x3139015, nodeno)) {
            if (ignore) {
                trace(ERR, 0x3139016, "[HW_INIT_CPU]:ignore core config check for debug.");
            } else {
                d.error = 1;
                d.records = 1;
            }
            return d;
        }
        // Every group has 12 or 13 cores at this point, so the total lies between 48 and 52. 48
        // and 49 are refused, 50 needs no change, and 51 and 52 are brought down to 50.
        const int t = total(masks);
        if (t < 50) {
            trace(ERR, 0x3139005, "[HW_INIT_CPU]:NODE#%d availabe core count under 50. (%d)", node,
                  static_cast<unsigned long>(t));
            if (ignore) {
                trace(INFO, 0x3139006, "[HW_INIT_CPU]:ignore core config check for debug.");
            } else {
                d.error = 1;
                d.records = 1;
            }
        } else if (t == 51) {
            trace(INFO, 0x3139007, "[HW_INIT_CPU]:NODE#%d availabe core count is 51.", node);
            // With 51 cores exactly one group has 12. If that is group 3, group 2 is full and
            // gives up its core: 13, 13, 13, 12 becomes 13, 13, 12, 12. Otherwise group 3 is full
            // and gives up its own.
            if (popcount16(masks[3]) == 12) {
                trace(INFO, 0x3139008, "[HW_INIT_CPU]:NODE#%d set unusable CMG#2 assist core.", node);
                d.unuse[2] = ASSIST_CORE;
            } else {
                trace(INFO, 0x3139009, "[HW_INIT_CPU]:NODE#%d set unusable CMG#3 assist core.", node);
                d.unuse[3] = ASSIST_CORE;
            }
        } else if (t == 52) {
            trace(INFO, 0x313900a, "[HW_INIT_CPU]:NODE#%d availabe core count is full.", node);
            trace(INFO, 0x313900b, "[HW_INIT_CPU]:NODE#%d set unusable CMG#2/3 assist core.", node);
            d.unuse[2] = ASSIST_CORE;
            d.unuse[3] = ASSIST_CORE;
        }
        return d;
    }
    trace(INFO, 0x3138814, "[HW_INIT_CPU]:NODE#%d clockup mode (%d core in CMG)", node, static_cast<unsigned long>(c));
    for (int j = 0; j < 4; ++j) {
        const int n = popcount16(masks[j]);
        if (n < c) {
            trace(ERR, 0x3138815, "[HW_INIT_CPU]:NODE#%d availabe core in CMG(%d) under %d. (%d)", node,
                  static_cast<unsigned long>(j), static_cast<unsigned long>(c), static_cast<unsigned long>(n));
            d.error = 1;
        }
        if (d.error == 1) {
            // An error of this group, or one left by an earlier group: the
            // group keeps all its cores.
            if (ignore) {
                trace(INFO, 0x3138816, "[HW_INIT_CPU]:ignore core config check for debug.");
                // Cleared so that the next group is judged on its own count; the short group keeps
                // all its cores.
                d.error = 0;
            } else {
                // Counts the short group and each one after it: if group 1 is the first short one,
                // groups 1, 2 and 3 make 3 records.
                ++d.records;
            }
            continue;
        }
        // Gives up one core per round until c are left. With c = 4 and a mask of 0xfff8, nine
        // rounds leave 0xf000 usable and unuse at 0x0ff8. The group has at least c cores here, so
        // it ends at exactly c.
        for (;;) {
            const uint16_t usable = static_cast<uint16_t>(masks[j] & ~d.unuse[j]);
            if (popcount16(usable) <= c)
                break;
            d.unuse[j] = static_cast<uint16_t>(d.unuse[j] | (usable & -usable)); // highest-numbered core
        }
        trace(INFO, 0x313880a, "[HW_INIT_CPU]:NODE#%d CMU%d real/unused core is %4.4x/%4.4x.", node,
              static_cast<unsigned long>(j), masks[j], d.unuse[j]);
    }
    return d;
}

// Works on the stored bytes, so the result does not depend on the host's byte order: bytes ff f8
// give 0xfff8.
uint16_t bigEndian16(const uint16_t& stored)
{
    uint8_t b[2];
    std::memcpy(b, &stored, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

} // namespace

// Gives the same decision without the component tree. The node number -1 appears in the trace
// records and has no part in the result.
CoreDecision decideCores(const uint16_t masks[4], uint16_t baseFrequency, bool fiftyCoreRule, bool ignoreErrors)
{
    return decide(masks, baseFrequency, fiftyCoreRule, ignoreErrors, -1);
}

} // namespace sp::platinit

using namespace sp::platinit;

extern "C" int Config_Check_CPU(int nodeno)
{
    const unsigned long node = static_cast<unsigned long>(nodeno);
    // Two nodes share a CMU: node 5 is CPU 1 of CMU 2.
    Component* cmu = component(COMPO_CMU, nodeno / 2);
    Component* cpu = component(COMPO_CPU, nodeno % 2, cmu);
    trace(INFO, 0x3130000, "[HW_INIT_CPU]:NODE#%d Config_Check_CPU start.", node);
    if (!cmu || !cpu)
        return 0;
    cmu_intnl_use_area_info_t area;
    readCmuArea(cmu, area);
    // Without this area there are no masks to judge, so the function leaves before touching any
    // status and reports no error.
    if (!hasInternalArea(area)) {
        trace(ERR, 0x3130003, "[HW_INIT_CPU]:NODE#%d no FRU internal-use area. cores left as they are.", node);
        return 0;
    }
    // The packed area holds the CPU part unaligned: work on a copy.
    intnl_use_area_cpu_t soc;
    std::memcpy(&soc, &area.cpu[nodeno % 2].cpu, sizeof soc);
    uint16_t masks[4];
    for (int i = 0; i < 4; ++i)
        masks[i] = bigEndian16(soc.cpuAvailableCore[i]);
    trace(INFO, 0x3130001, "[HW_INIT_CPU]:NODE#%d availabe core CMG#0=%8.8x CMG#1=%8.8x", node, masks[0], masks[1]);
    trace(INFO, 0x3130002, "[HW_INIT_CPU]:NODE#%d availabe core CMG#2=%8.8x CMG#3=%8.8x", node, masks[2], masks[3]);
    const bool fifty = zqlib_brand_check(0x8000) != 0 && (bmc_init_debug_flag & DEBUG_FIFTY_CORES);
    const CoreDecision d = decide(masks, bigEndian16(soc.BaseFrequency), fifty,
                                  (bmc_init_debug_flag & DEBUG_IGNORE_CORES) != 0, nodeno);
    if (d.records > 0) {
        uint8_t detail[16] = {};
        // The first 8 bytes carry the four masks as read, before any core is given up; the other 8
        // stay 0.
        std::memcpy(detail, masks, sizeof masks);
        for (int r = 0; r < d.records; ++r)
            zqpdklib_Set_Error_Buffer_compos("BFW_INITCPU_02", nodeno + 1, cpu, nullptr, detail, nullptr);
    }
    try {
        // One lock covers the CPU status, the core states and the hardware information, which all
        // come from the same decision.
        Component::WriteLock lock(cpu);
        setStatusLocked(cpu, STATUS_INSTALLED | (d.error ? 0x1u : 0u));
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 13; ++j) {
                // Cores are numbered through the CPU in steps of 13 per group: core 5 of group 2
                // is number 31, tested with bit 10 (0x400).
                Component* core = component(COMPO_CORE, 13 * i + j, cpu);
                const uint16_t bit = static_cast<uint16_t>(1u << (15 - j));
                // Cleared first, so that a core no longer in the mask does not stay installed from
                // an earlier run. A core given up remains installed and gets 0x1 in addition.
                setStatusLocked(core, 0, STATUS_INSTALLED);
                if (masks[i] & bit)
                    setStatusLocked(core, STATUS_INSTALLED);
                if (d.unuse[i] & bit)
                    setStatusLocked(core, 0x1);
            }
        }
        current_cpu_hard_info_t hard;
        std::memset(&hard, 0, sizeof hard);
        // Read before the change because the whole structure is written back: the fields not set
        // here keep their values.
        cpu->getProperty(PROP_CURRENT_HARD_INFO, &hard, sizeof hard);
        for (int i = 0; i < 4; ++i)
            hard.fru_intnl_use_area_updt.cpuAvailableCore[i] = static_cast<uint16_t>(masks[i] & ~d.unuse[i]);
        cpu->setProperty(PROP_CURRENT_HARD_INFO, &hard, sizeof hard);
    } catch (...) {
    }
    trace(INFO, 0x31300ff, "[HW_INIT_CPU]:NODE#%d Config_Check_CPU end. result=%d", node,
          static_cast<unsigned long>(d.error));
    // 1 for a configuration error, else 0. Giving up cores is not an error.
    return d.error;
}
