// One SerDes micro-controller interrupt: requests at mailbox 0x60 + lane
// (0x03 = 1 sends 0x60's to every lane), answers in 0x70-0x77 (lane 2k low
// half, 2k+1 high half; busy while bit 31 or 16 is set).

#include "hap/cpuioc/cpuioc.h"

namespace {

// Sends one interrupt request and collects the answer, to all lanes in mode 4 or to one lane in
// mode 5. Both modes write register 0x03 before the request, then poll the status registers up to
// kPolls times. A timeout is an error unless the debug flag read into accept lets the last value
// through.
constexpr unsigned kPolls = 100;
constexpr uint32_t kBusy = 0x80010000u;

bool busy(uint32_t half) { return (half & kBusy) != 0; }

} // namespace

int LOCAL_IOC_SERDES_INT(HCEInfo* info, Component* u, const unsigned int* in, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_SERDES_INT.cpp");
    f.trace(__LINE__, in, 12, data, 32, "LOCAL_IOC_SERDES_INT");
    f.fetchFlags();
    const bool accept = f.flagBit(DBGW_CPUIOCHAP, 28);
    const uint64_t request = 0x8000000000000000ull | in[1];
    if (in[2] == 4) {
        if (ioc::write32(f, u, 0x03, 1) < 0 || ioc::write64(f, u, 0x60, request) < 0)
            return -1;
        uint64_t st[8] = {};
        bool clear = false;
        unsigned pass = 0;
        for (; pass < kPolls && !clear; ++pass) {
            f.print(__LINE__, "sbus_chk = %d, SBUS_CHK_LOOP_NUM = %d", pass, kPolls);
            f.print(__LINE__, "i_core_int= 0 chck num = %d", pass);
            // Each pass reads all eight registers again and ends the wait only if the sixteen
            // halves are idle in that same pass.
            clear = true;
            for (unsigned k = 0; k < 8; ++k) {
                if (ioc::read64(f, u, static_cast<uint8_t>(0x70 + k), st[k]) < 0)
                    return -1;
                f.print(__LINE__, "PCS_INT_STS  rdt[%d] = %llx", k, static_cast<unsigned long long>(st[k]));
                clear = clear && !busy(static_cast<uint32_t>(st[k])) && !busy(static_cast<uint32_t>(st[k] >> 32));
            }
        }
        if (!clear)
            f.print(__LINE__, "LOOP expire!");
        // Broadcast is switched off before the result is judged, so a timeout does not leave it
        // on.
        const int rc = ioc::write32(f, u, 0x03, 0);
        if (rc < 0)
            return -1;
        f.print(__LINE__, "sbus_chk = %d, SBUS_CHK_LOOP_NUM = %d", pass, kPolls);
        if (clear || accept) {
            for (unsigned k = 0; k < 8; ++k)
                data[k] = static_cast<unsigned int>((st[k] & 0xFFFFu) | ((st[k] >> 32) & 0xFFFFu) << 16);
            return rc;
        }
        f.print(__LINE__, "%x", f.flag(DBGW_CPUIOCHAP));
        return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0x0F3FFF00u}, u);
    }
    if (in[2] != 5)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0F3FFF04u});
    const unsigned s = in[0];
    // The mask ignores bits 1 and 2, so even accepts 0 to 6 and 8 to 14 in steps of two, and odd
    // the lanes between and 15. A selector of 16 matches neither and is refused.
    const bool even = (s & 0xFFFFFFF9u) == 0 || (s & 0xFFFFFFF9u) == 8;
    const bool odd = (s & 0xFFFFFFF9u) == 1 || (s & 0xFFFFFFF9u) == 9;
    if (ioc::write32(f, u, 0x03, 0) < 0)
        return -1;
    if (!even && !odd)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0F3FFF03u});
    if (ioc::write64(f, u, static_cast<uint8_t>(0x60 + s), request) < 0)
        return -1;
    // Two lanes share a status register: lane 11 is requested at 0x6B and answered in the high
    // half of 0x75.
    const uint8_t statusReg = static_cast<uint8_t>(0x70 + (even ? s / 2 : (s - 1) / 2));
    uint32_t half = 0;
    unsigned reads = 0;
    int rc = 0;
    bool done = false;
    while (reads < kPolls && !done) {
        uint64_t v = 0;
        rc = ioc::read64(f, u, statusReg, v);
        if (rc < 0)
            return -1;
        ++reads;
        f.print(__LINE__, "PCS_INT_STS  rdt[i] = %llx", static_cast<unsigned long long>(v));
        half = even ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v >> 32);
        done = !busy(half);
    }
    if (even)
        f.print(__LINE__, "sbus_chk = %d, SBUS_CHK_LOOP_NUM = %d", reads, kPolls);
    // With accept set, a lane that stayed busy returns the low 16 bits of its last read and counts
    // as success.
    if (done || accept) {
        data[0] = half & 0xFFFFu;
        return rc;
    }
    f.print(__LINE__, "%x", f.flag(DBGW_CPUIOCHAP));
    return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {even ? 0x0F3FFF01u : 0x0F3FFF02u}, u);
}
