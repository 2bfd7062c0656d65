// Initialisation, second step of each attempt: SerDes out of reset, the
// generation data's interrupt checks, PCS interrupts on, and the lane
// width the PHY reports ready (mailbox 0x50, bit L set while lane L is not).

#include "hap/cpuioc/ioc_init.h"

namespace ioc {

namespace {

constexpr unsigned kPhyTries = 100;

// Runs the table's interrupts in index order. Bit 31 of the mode only decides whether the answer
// is judged; the interrupt is issued and logged either way. The low four bits are passed on as the
// operation and also pick the comparison: 4 needs all eight words equal, 5 only the low half of
// word 0. With mode 0x80000005, an expected 0x12340001 accepts an answer of 0x00000001.
int interruptChecks(Init& s)
{
    const gen_ioc_info_t& g = *s.g;
    for (unsigned i = 0; i < bounded(g.int_reg_setting_num, kIocIntRegSlots); ++i) {
        const uint32_t mode = g.int_reg_setting_mode[i];
        const unsigned int in[3] = {g.int_reg_setting_sernum[i], g.int_reg_setting_data[i], mode & 0xFu};
        unsigned int out[8] = {};
        if (LOCAL_IOC_SERDES_INT(s.info, s.ioc, in, out) < 0 || s.f.failed())
            return -1;
        const uint32_t exp[8] = {g.int_reg_setting_exp01[i], g.int_reg_setting_exp23[i], g.int_reg_setting_exp45[i],
                                 g.int_reg_setting_exp67[i], g.int_reg_setting_exp89[i], g.int_reg_setting_expab[i],
                                 g.int_reg_setting_expcd[i], g.int_reg_setting_expef[i]};
        for (unsigned k = 0; k < 8; ++k)
            s.f.print(__LINE__, "int_exp[%u] = %x  : int_out[%u] = %x", k, exp[k], k, out[k]);
        if (!(mode & 0x80000000u))
            continue;
        if ((mode & 0xFu) == 4) {
            for (unsigned k = 0; k < 8; ++k)
                if (out[k] != exp[k])
                    return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, kInitInt4);
        } else if ((mode & 0xFu) == 5 && (out[0] & 0xFFFFu) != (exp[0] & 0xFFFFu)) {
            return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, kInitInt5);
        }
    }
    return 0;
}

// Tries the widest group first, and each group starts at lane 0, so ready lanes above a gap do not
// count. For notReady 0x0010 the 0xFF test fails and the 0xF test passes, giving 4. If lane 0
// itself is not ready the result is 0.
unsigned shrink(Init& s, uint32_t notReady)
{
    static const struct {
        uint32_t mask;
        unsigned width;
        const char* text;
    } groups[] = {{0xFF, 8, "** 8 lane "}, {0xF, 4, "** 4 lane "}, {0x3, 2, "** 2 lane "}, {0x1, 1, "** 1 lane "}};
    for (const auto& g : groups)
        if (!(notReady & g.mask)) {
            s.f.print(__LINE__, "%s", g.text);
            return g.width;
        }
    return 0;
}

} // namespace

// Sets width only on the paths that return 0; after -1 the caller's value is unchanged.
int initLanes(Init& s, unsigned& width)
{
    s.f.print(__LINE__, "RESET_N = 1");
    if (write32(s.f, s.ioc, 0x00, 0x87000000u) < 0 || interruptChecks(s) < 0)
        return -1;
    s.f.print(__LINE__, "SerDes interrupt enable ");
    if (!s.f.flagBit(DBGW_CPUIOCHAP, 30)) {
        s.f.print(__LINE__, "wdt = %8x", 0);
        if (write32(s.f, s.ioc, 0x02, 0) < 0)
            return -1;
    } else {
        for (unsigned k = 0; k < 16; ++k) {
            // Clears one more mask bit per write from lane 0 upwards: 0xFFFE, 0xFFFC, and so on to
            // 0 at k = 15. Both branches therefore end with the same register value.
            const uint32_t v = (0xFFFEu << k) & 0xFFFFu;
            s.f.print(__LINE__, "wdt = %8x", v);
            if (write32(s.f, s.ioc, 0x02, v) < 0)
                return -1;
        }
    }
    uint32_t notReady = 0xFFFF;
    for (unsigned t = 0; t < kPhyTries; ++t) {
        uint64_t v = 0;
        if (read64(s.f, s.ioc, 0x50, v) < 0)
            return -1;
        s.f.print(__LINE__, "times %d : rdt64 =%llx ", t, static_cast<unsigned long long>(v));
        notReady = static_cast<uint32_t>(v) & 0xFFFFu;
        if (notReady == 0)
            break;
        if (wait(s.f, 10) < 0)
            return -1;
    }
    // Judges the last poll only, so a lane that was ready earlier but has dropped out again counts
    // as not ready.
    if (notReady == 0) {
        s.f.print(__LINE__, "** 16 lane ");
        width = 16;
    } else if (!s.f.flagBit(DBGW_CPUIOCHAP, 3)) {
        s.f.print(__LINE__, "NG !!!! PHY_STATUS_CHECK  ");
        return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, kInitPhy);
    } else if (s.f.flagBit(DBGW_CPUIOCHAP, 27)) {
        // Bit 27 matters only with bit 3 set: the full width is kept although some lanes never
        // reported ready.
        s.f.print(__LINE__, "NG !!!! PHY_STATUS_CHECK Shrink lane , but shrink disable ");
        s.f.print(__LINE__, "** 16 lane ");
        width = 16;
    } else {
        s.f.print(__LINE__, "NG !!!! PHY_STATUS_CHECK Shrink lane ");
        width = shrink(s, notReady);
    }
    // The expected width is only logged beside the result; a difference is not an error here.
    s.f.print(__LINE__, "exp_width = %x , neg_width = %x", s.g->exp_width, width);
    return 0;
}

} // namespace ioc
