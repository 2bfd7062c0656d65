#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_phy_reg.h"

#include <vector>

// Soft or hard post-package repair of the caller's row vectors (DATA, no
// start bit) on one HBM channel of the stacks of the MACs of PARA[0], in one
// I2C block with the fast wrapper routines; the status logs, and for a hard
// repair of the vendors other than 1 the read-back of each vector, judged
// once the block has run.
namespace {

using namespace cpu::mem;

// The logs the entry owns, as the test-mode entry's. A vector takes at
// most six wrapper records (two writes and a read-back); the instruction
// loads before and after the list four more.
constexpr size_t kIeeeLogWords = 8192 / 4, kSbusLogWords = 65536 / 4;
constexpr uint32_t kMaxVectors = ((kIeeeLogWords - 1) / StatusLog::kRecordWords - 4) / 6;

struct Repair {
    MemFrame& f;
    Request r;
    StatusLog* ieee;
    StatusLog* sbus;
    const current_cpu_hard_info_t* hard;

    int wir(uint32_t channel, uint32_t instruction)
    {
        Request q = r;
        q[2] = 1;
        q[3] = channel;
        q[4] = instruction;
        LCPU_M_IEEE_WIR_WRITE_FAST(f.info, f.cpu, "", q.data(), nullptr, ieee, sbus, hard);
        return f.failed() ? -1 : 0;
    }
    int wdr(uint32_t bits, uint32_t value)
    {
        Request q = r;
        q[2] = bits;
        q[3] = 0;
        unsigned int d[10] = {value};
        LCPU_M_IEEE_WDR_WRITE_FAST(f.info, f.cpu, "", q.data(), d, ieee, sbus, hard);
        return f.failed() ? -1 : 0;
    }
    int readBack(uint32_t channel, uint32_t* out)
    {
        Request q = r;
        q[2] = 24;
        q[3] = 0;
        q[4] = channel;
        LCPU_M_IEEE_WDR_READ_FAST(f.info, f.cpu, "", q.data(), out, ieee, sbus, hard);
        return f.failed() ? -1 : 0;
    }
    // Bit 3 of the PHY's wrapper control (wrapper 1's reset) low for 1 ms.
    int resetPulse()
    {
        Request q = r;
        q[2] = 1;
        q[3] = 0;
        for (unsigned int v : {0x37u, 0x3Fu}) {
            LCPU_M_SBUS_WR_FAST(f.info, f.cpu, "", q.data(), &v, sbus, hard);
            if (f.failed() || (v == 0x37 && f.wait(1) < 0))
                return -1;
        }
        return 0;
    }
    int wait(uint32_t ms) { return f.wait(ms); }
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    phyreg::Entry e(info, "CPU_M_HBM_REPAIR_FAST");
    e.f.api->hapi_trace_hap_arg(info, e.f.at(), __LINE__, para, 28, nullptr, 0, mode ? mode : "");
    const unsigned int macOnly[2] = {para[0], 0};
    if (e.open(macOnly) < 0)
        return -1;
    MemFrame f(info, "CPU_M_HBM_REPAIR_FAST", e.cpu);
    const uint32_t n = para[3], channel = para[2];
    if (n > kMaxVectors)
        return f.refuse(n);
    if (channel > 7)
        return f.refuse(channel);
    const uint32_t mask = e.mask;
    const gen_cpu_info_t& g = e.hard->gendata;
    const uint8_t vendor = e.hard->fru_intnl_use_area.mem[0].cpuHBMVendor;
    const uint8_t part = e.hard->fru_intnl_use_area.mem[0].cpuHBMPart;
    const bool hard = para[1] != 0, hardAllowed = (g.hbm_rescue_setting[0] & (1u << 14)) != 0;
    const bool sec = vendor == 1, pulse = para[4] != 0;
    if (para[5] && phyreg::fastPre(f, mask) < 0)
        return -1;
    // Read-back words 4k + m; the read routine prints ten words from its slot.
    std::vector<uint32_t> ieeeWords(kIeeeLogWords, 0), sbusWords(kSbusLogWords, 0), back(4 * n + 10, 0);
    StatusLog ieeeLog(ieeeWords.data(), ieeeWords.size()), sbusLog(sbusWords.data(), sbusWords.size());
    if (f.block(true) < 0 || phyreg::fastSelect(f, mask) < 0)
        return -1;
    Request r{};
    r[0] = mask | 0x10000;
    r[1] = 0x10000;
    Repair x{f, r, &ieeeLog, &sbusLog, e.hard.get()};
    auto print = [&](const char* kind, uint32_t v) {
        f.api->hapi_print(info, f.at(), __LINE__, "%s HBM %s: MAC-SEL=%1x, HBM-CH=%d, VECTOR=%08x\n",
                          sec ? "SEC" : "SKH", kind, para[0], channel, v);
    };
    bool end = true;   // the end instruction after the list
    if (hard && !hardAllowed) {
        end = false;
    } else if (sec && hard) {
        for (uint32_t k = 0; k < n; ++k) {
            // Every vector under instruction 8: the end of the one before
            // (instruction 0 or the wrapper's reset) left the wrapper in bypass.
            if (x.wir(channel, 8) < 0)
                return -1;
            print("hPPR", data[k]);
            if (x.wdr(21, data[k] | 0x100000u) < 0 || x.wait(1000) < 0)
                return -1;
            if (pulse ? x.resetPulse() < 0 : (x.wdr(21, 0) < 0 || x.wir(channel, 0) < 0))
                return -1;
        }
        if (n == 0 && x.wir(channel, 8) < 0)
            return -1;
        end = n == 0 && !pulse;
        if (n == 0 && pulse && x.resetPulse() < 0)
            return -1;
    } else if (sec) {
        if (x.wir(channel, 7) < 0)
            return -1;
        for (uint32_t k = 0; k < n; ++k) {
            print("sPPR", data[k]);
            for (unsigned t = 0; t < (part == 0x22 ? 2u : 1u); ++t)
                if (x.wdr(21, data[k] | 0x100000u) < 0 || x.wait(1) < 0)
                    return -1;
        }
        if (pulse) {
            if (x.resetPulse() < 0)
                return -1;
            end = false;
        } else if (x.wdr(21, 0) < 0) {
            return -1;
        }
    } else {
        if (x.wir(channel, hard ? 8 : 7) < 0)
            return -1;
        for (uint32_t k = 0; k < n; ++k) {
            print(hard ? "hPPR" : "sPPR", data[k]);
            const uint32_t bits = hard ? 24 : 22;
            if (x.wdr(bits, data[k] | (hard ? 0x800000u : 0x200000u)) < 0 || x.wait(hard ? 200 : 1) < 0)
                return -1;
            if (hard && x.readBack(channel, &back[4 * k]) < 0)
                return -1;
            if (x.wdr(bits, data[k]) < 0)
                return -1;
        }
    }
    if (end && x.wir(channel, 0) < 0)
        return -1;
    if (f.block(false) < 0)
        return -1;
    if (para[6] && phyreg::fastPost(f, mask) < 0)
        return -1;
    if (phyreg::fastJudge(f, ieeeLog, sbusLog, mask, g.dbgr_m[0], e.f.flag(20)) < 0)
        return -1;
    if (!sec && hard && hardAllowed) {
        uint32_t failed = 0;
        for (uint32_t k = 0; k < n; ++k)
            for (unsigned m = 0; m < kMacs; ++m)
                if ((mask & (1u << m)) && !(back[4 * k + m] & 1u))
                    failed |= 1u << m;
        if (failed)
            return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, 2, failed});
    }
    f.traceIn(nullptr, 0, nullptr, 0, "CPU_M_HBM_REPAIR_FAST_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_M_HBM_REPAIR_FAST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_HBM_REPAIR_FAST", body, mode, para, data);
}
