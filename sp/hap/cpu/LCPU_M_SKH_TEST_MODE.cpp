#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

// The test-mode records of the SKH devices (vendor code 2) through the
// stack's wrapper: instruction 0xFD on every channel, each 80-bit record of
// the generation data, then a pulse of the wrapper's reset bit.
int LCPU_M_SKH_TEST_MODE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_SKH_TEST_MODE");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t* t = s.gen().hbm_tmrs_parameter[2];
    const uint32_t n = t[0];
    if (n == 0)
        return s.end();
    // Record j ends at word 6 + 4j of the 256-word table.
    if (n > 63)
        return f.refuse(n);
    const uint32_t mac = para[0] & 0xFFFF;
    if (mac >= kMacs)
        return f.refuse(para[0]);
    const bool printing = (s.gen().dbgr_m[0] & (1u << 22)) != 0;
    if (printing)
        f.api->hapi_print(info, f.at(), __LINE__, "SKH TEST MODE: MAC=%d\n", static_cast<int>(mac));
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    if (f.mode(mode, "INIT"))
        return s.end();
    if (!f.mode(mode, "IEEE"))
        return f.argFail(HAP_ARG_MODE_CEI, {1, RC_SKH_TEST_MODE, 0});
    if (f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;
    const Request base = limitsRequest(mac, s.flag(20), s.gen());
    Request w = nested(base.data(), 1);
    w[3] = 15;
    w[4] = kWirSkh;
    LCPU_M_IEEE_WIR_WRITE(info, s.cpu(), "", w.data(), nullptr);
    if (f.failed())
        return -1;
    if (printing)
        f.api->hapi_print(info, f.at(), __LINE__, "  WIR   =0x%x%02x\n", 15u, kWirSkh);
    for (uint32_t j = 0; j < n; ++j) {
        Request r = nested(base.data(), 80);
        r[3] = 0;
        unsigned int d[10] = {t[4 + 4 * j], t[5 + 4 * j], t[6 + 4 * j]};
        LCPU_M_IEEE_WDR_WRITE(info, s.cpu(), "", r.data(), d);
        if (f.failed() || f.wait(1) < 0)
            return -1;
        if (printing) {
            f.api->hapi_print(info, f.at(), __LINE__, "  LENGTH=%d\n", 80);
            f.api->hapi_print(info, f.at(), __LINE__, "  WDR   =0x%08x_%08x_%08x\n", d[2], d[1], d[0]);
        }
    }
    Request rd = nested(base.data(), 1);
    rd[3] = 0;
    unsigned int v = 0;
    LCPU_M_SBUS_RD(info, s.cpu(), "", rd.data(), &v);
    if (f.failed())
        return -1;
    unsigned int low = v & 0x77, high = v | 8;
    LCPU_M_SBUS_WR(info, s.cpu(), "", rd.data(), &low);
    if (f.failed() || f.wait(1) < 0)
        return -1;
    LCPU_M_SBUS_WR(info, s.cpu(), "", rd.data(), &high);
    return f.failed() ? -1 : s.end();
}
