// The six DMA monitor registers of a TC.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Reads six consecutive 64-bit registers of one TC in a single CSR burst, then prints each and
// splits it into two DATA words, so the caller must provide room for 12 words. The mode is traced
// but selects nothing.
constexpr uint64_t kMonitor = 0xC08;
// The order is the register order: entry i names the register at 0xC08 + 8 * i. DMA_AEX_PA, entry
// 2, is therefore at 0xC18 and lands in DATA words 4 and 5.
constexpr const char* kNames[6] = {"DMA_MARKED_UE_PA", "DMA_MARKED_UE_EID", "DMA_AEX_PA",
                                   "DMA_AEX_REQ_SRC",  "DMA_AEX_MRQ_PRQ",   "DMA_AEX_CQID"};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_MON_REG_READ.cpp");
    f.err = HAP_ERR_T{};
    f.trace(__LINE__, para, 4, data, 44, mode);
    IccUnits cpus, rnis;
    if (icc::tc::select(f, cpus, rnis) < 0)
        return -1;
    const uint32_t n = para[0];
    if (icc::tc::refused(f, __LINE__, n, {0, n}, rnis))
        return -1;
    const unsigned long long base = icc::tc::address(n, kMonitor);
    unsigned long long v[6] = {};
    if (f.csr(rnis[0], "READ", {base, 6, 1}, v) < 0)
        return -1;
    f.print(__LINE__, "Read RNI%d Monitor Register", n);
    for (unsigned i = 0; i < 6; ++i) {
        f.print(__LINE__, " %-20s 0x%016llx @ 0x%010llx", kNames[i], v[i], base + 8 * i);
        SUB_CPUICC_uint64to32(v[i], data + 2 * i);
    }
    f.trace(__LINE__, para, 4, data, 44, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TC_MON_REG_READ(HCEInfo* info, const char* mode, const unsigned int* para,
                                          unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_MON_REG_READ", body, mode, para, data);
}
