#include "hap/cpu/cpu_mac_err.h"

CPU_MAC_ERR_ENTRY(CPU_E_MAC_RC_RELEASE, 8, Whole, 132, 0)

// Releases the captures of the MACs of PARA[0] by their condition words
// PARA[32 - i]; with the re-arm switch of the generation data (dbgr_m[3]
// bit 0) the capture registers of channels 0, 2, 4 and 6 are re-armed.
namespace {

// One re-arm group: the condition bits that call for it, the value of
// 0xC0, the registers loaded with the arm word, those loaded with 0x10
// after 0x9E.
struct Rearm {
    uint32_t condition;
    uint32_t c0;
    uint32_t arm;
    uint8_t armed[4];
    uint8_t closing[2];
};
constexpr uint8_t kNone = 0;
const Rearm kRearm[] = {
    {0x00C888B8, 0xC080C080, 0x20200000, {0xDB, 0x9E, 0xFA, kNone}, {0xFA, kNone}},
    {0x02373230, 0x33403340, 0x80800000, {0xDB, 0x9E, 0xF8, 0xF9}, {0xF8, 0xF9}},
};

int rearm(cpu::mem::MemFrame& f, uint32_t condition)
{
    using namespace cpu::macerr;
    for (uint32_t n = 0; n < 8; n += 2)
        for (const Rearm& r : kRearm) {
            if (!(condition & r.condition))
                continue;
            if (f.load(CHANNEL, n << 28) < 0 || f.load(0xC0, r.c0) < 0)
                return -1;
            for (uint8_t reg : r.armed)
                if (reg != kNone && f.load(reg, r.arm) < 0)
                    return -1;
            if (f.load(0x9E, 0x10) < 0)
                return -1;
            for (uint8_t reg : r.closing)
                if (reg != kNone && f.load(reg, 0x10) < 0)
                    return -1;
        }
    return 0;
}

int work(cpu::macerr::MacRun& run, const unsigned int* para, unsigned int*)
{
    using namespace cpu::macerr;
    cpu::mem::MemFrame& f = run.mac();
    const bool rearmOn = (run.hard().gendata.dbgr_m[3] & 1u) != 0;
    for (unsigned i = 0; i < cpu::mem::kMacs; ++i) {
        if (!run.visits(i))
            continue;
        const uint32_t condition = para[paraIndex(i)];
        if (run.wholeBlock() < 0 || run.select(i) < 0 || f.load(RELEASE, captureCommand(condition)) < 0)
            return -1;
        if (rearmOn && rearm(f, condition) < 0)
            return -1;
    }
    return run.endWholeBlock();
}

} // namespace
