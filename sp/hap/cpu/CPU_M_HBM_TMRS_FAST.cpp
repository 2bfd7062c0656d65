#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_phy_reg.h"

#include <vector>

// A caller's list of test-mode codes (DATA[j]: channel mask in bits 23-16,
// code in 15-0) written to the stacks of the MACs of PARA[0] in one I2C
// block through their wrappers, the mode registers cleared after them; the
// status logs judged once the block has run.
namespace {

// The logs the entry owns: 8192 bytes of wrapper status, 65536 of SBus
// status. A code takes four wrapper records (two handshakes); the last
// one's end action and the mode-register write take eight more.
constexpr size_t kIeeeLogWords = 8192 / 4, kSbusLogWords = 65536 / 4;
constexpr uint32_t kMaxCodes = ((kIeeeLogWords - 1) / cpu::mem::StatusLog::kRecordWords - 8) / 4;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    phyreg::Entry e(info, "CPU_M_HBM_TMRS_FAST");
    e.f.api->hapi_trace_hap_arg(info, e.f.at(), __LINE__, para, 32, data,
                                4 * (para[1] < kMaxCodes ? para[1] : kMaxCodes), mode ? mode : "");
    const unsigned int macOnly[2] = {para[0], 0};
    if (e.open(macOnly) < 0)
        return -1;
    MemFrame f(info, "CPU_M_HBM_TMRS_FAST", e.cpu);
    const uint32_t n = para[1];
    if (n > kMaxCodes)
        return f.refuse(n);
    const uint32_t w = e.mask;
    if (para[2] && phyreg::fastPre(f, w) < 0)
        return -1;
    std::vector<uint32_t> ieeeWords(kIeeeLogWords, 0), sbusWords(kSbusLogWords, 0);
    StatusLog ieeeLog(ieeeWords.data(), ieeeWords.size()), sbusLog(sbusWords.data(), sbusWords.size());
    if (f.block(true) < 0 || phyreg::fastSelect(f, w) < 0)
        return -1;
    Request r{};
    r[0] = w | 0x10000;
    r[1] = 0x10000;
    for (uint32_t j = 0; j < n; ++j) {
        r[2] = (data[j] >> 16) & 0xFF;
        r[3] = j + 1 == n ? 1 : 0;
        unsigned int code = data[j] & 0xFFFF;
        LCPU_M_SET_HBM_TMR_IEEE_FAST(info, e.cpu, "", r.data(), &code, &ieeeLog, &sbusLog, e.hard.get());
        if (f.failed())
            return -1;
    }
    r[2] = 0xFF;
    r[3] = 1;
    unsigned int zeros[16] = {};
    LCPU_M_SET_HBM_MR_IEEE_FAST(info, e.cpu, "", r.data(), zeros, &ieeeLog, &sbusLog, e.hard.get());
    if (f.failed() || f.block(false) < 0)
        return -1;
    if (para[3] && phyreg::fastPost(f, w) < 0)
        return -1;
    return phyreg::fastJudge(f, ieeeLog, sbusLog, w, e.hard->gendata.dbgr_m[0], e.f.flag(20));
}

} // namespace

extern "C" int CPU_M_HBM_TMRS_FAST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_HBM_TMRS_FAST", body, mode, para, data);
}
