// The receive-buffer history pattern of a TC: the data and enable words of
// TC%d_RBF_HISTORY_DATA, after the RAM controller is idled.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Zeroes the TC's RAM controller register, then moves two 64-bit words, pattern data and enable,
// between the registers from window offset 0x1090 and four DATA words. Mode and TC number are
// checked before the first CSR write, so a refused call changes neither register. The controller
// write comes first in both modes, and if it fails the pattern is not touched.
constexpr uint64_t kPattern = 0x1090;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_RX_HIS_PTN_SET.cpp");
    f.err = HAP_ERR_T{};
    f.trace(__LINE__, para, 4, data, 16, mode);
    Component* rni = nullptr;
    if (icc::rni::select(f, rni) < 0)
        return -1;
    // The failure helpers take a list of units, so the single selected one is wrapped for them.
    IccUnits errUnits{rni};
    const int m = f.modeIndex(mode, {"READ", "WRITE"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, &errUnits);
    const uint32_t n = para[0];
    if (icc::tc::refused(f, __LINE__, n, {0, n}, errUnits))
        return -1;

    f.fetchFlags();
    f.print(__LINE__, "Debug_flags[%02d] = %08x", 28, f.flag(28));
    f.print(__LINE__, "RAMC Initialize");
    const unsigned long long ctrl = icc::tc::address(n, icc::tc::kRamcCtrl);
    // This request field is 1 unless bit 30 of debug flag word 28 is set, the same bit that lets
    // CPUICC_COM_TC_OPSR_RMW tolerate a mismatch.
    const unsigned long long wrc = f.flagBit(28, 30) ? 0 : 1;
    unsigned long long zero = 0, mask = 0;
    // The request leaves its fifth field, the masked-write switch, at zero, so this is a plain
    // write of the whole register and the zero mask does not hold it back.
    if (f.csr(rni, "WRITE", {ctrl, 1, 0, wrc}, &zero, &mask) < 0)
        return -1;
    f.print(__LINE__, "CSR WRITE adrs:TC%d_RAMC_CTRL(%016llx) Burst:%x(%x) Data:%016llx Mask:%016llx OP(WRC %x,RMW %x)",
            n, ctrl, 1u, 0u, zero, mask, static_cast<unsigned>(wrc), 0u);

    const unsigned long long addr = icc::tc::address(n, kPattern);
    unsigned long long words[2] = {}, masks[2] = {};
    if (m == 0) {
        f.print(__LINE__, "RBF History Pattern Match Read");
        // A burst of two: words[0] comes from 0x1090 and words[1] from 0x1098.
        if (f.csr(rni, "READ", {addr, 2, 1}, words, masks) < 0)
            return -1;
        f.print(__LINE__,
                "CSR READ adrs:TC%d_RBF_HISTORY_DATA(%016llx) Burst:%x(%x) Data:%016llx Enable:%016llx Mask:%016llx "
                "OP(WRC %x,RMW %x)",
                n, addr, 2u, 1u, words[0], words[1], masks[0], 0u, 0u);
        // DATA words 0-1 carry the pattern data and words 2-3 the enable bits; the write branch
        // uses the same split.
        SUB_CPUICC_uint64to32(words[0], data);
        SUB_CPUICC_uint64to32(words[1], data + 2);
    } else {
        f.print(__LINE__, "RBF History Pattern Match Write");
        words[0] = SUB_CPUICC_uint32to64(data);
        words[1] = SUB_CPUICC_uint32to64(data + 2);
        if (f.csr(rni, "WRITE", {addr, 2, 1}, words, masks) < 0)
            return -1;
        f.print(__LINE__,
                "CSR WRITE adrs:TC_RBF_HISTORY_DATA(%016llx) Burst:%x(%x) Data:%016llx Enable:%016llx Mask:%016llx "
                "OP(WRC %x,RMW %x)",
                addr, 2u, 1u, words[0], words[1], masks[0], 0u, 0u);
    }
    f.trace(__LINE__, para, 4, data, 16, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TC_RX_HIS_PTN_SET(HCEInfo* info, const char* mode, const unsigned int* para,
                                            unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_RX_HIS_PTN_SET", body, mode, para, data);
}
