// A bit field of one of the 15 operation-status registers of a TC, by
// software read-modify-write with a read-back check.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Replaces one bit field of a register from icc::tc::kOpsr, giving the rest of the register back
// as it was read. The read, merge, write and read-back all run in one callback of
// icc::tc::bracketed; the written and read-back values live outside it, so they are compared after
// the bracket has ended. A debug flag decides whether a mismatch fails the call.
// CPUICC_COM_TC_HIS_SET reaches its fields through this entry.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_OPSR_RMW.cpp");
    f.fetchFlags();
    f.trace(__LINE__, para, 12, data, 8, mode);
    IccUnits cpus, rnis;
    if (icc::tc::select(f, cpus, rnis) < 0)
        return -1;
    // DATA word 0 is the new value and word 1 the field width. The value has only 32 bits, so in a
    // wider field the bits above them are written as zero.
    const uint32_t tc = para[0], opsr = para[1], lsb = para[2], width = data[1];
    HAP_ERR_T probe{};
    // lsb is checked before the width, so 64 - lsb cannot wrap; lsb 60 allows widths up to 4.
    // Comparing this way also avoids an overflowing lsb + width.
    if (SUB_CPUICC_IS_INVALID_TC_NO(tc, &probe) || opsr > 14 || lsb > 63 || width > 64 - lsb)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, tc, opsr, lsb, width}, &rnis);

    const icc::tc::Reg& reg = icc::tc::kOpsr[opsr];
    const unsigned long long addr = icc::tc::address(tc, reg.offset);
    Component* rni = rnis[0];
    if (reg.extended)
        f.print(__LINE__, "TC%d_OPSR%d uses extended indirect access IF", tc, opsr);
    unsigned long long written = 0, back = 0;
    const int rc = icc::tc::bracketed(f, rni, tc, reg.extended, [&]() {
        unsigned long long old = 0;
        if (f.csr(rni, "READ", {addr, 1}, &old) < 0)
            return -1;
        f.print(__LINE__, "Read  TC%d_OPSR%d 0x%016llx @ 0x%010llx", tc, opsr, old, addr);
        // Width 64, possible only with lsb 0, has its own case because a shift by 64 is undefined.
        // Width 0 gives an empty mask, so the old value is written back. lsb 36 with width 4 gives
        // 0xF000000000.
        const unsigned long long mask =
            width == 64 ? ~0ull : width == 0 ? 0ull : ((1ull << width) - 1) << lsb;
        f.print(__LINE__, "final replace_bitmap 0x%016llx", mask);
        // The value is cut to the field: wider values would spill into the
        // neighbouring fields of the register.
        written = (old & ~mask) | ((static_cast<unsigned long long>(data[0]) << lsb) & mask);
        f.print(__LINE__, "Write TC%d_OPSR%d 0x%016llx @ 0x%010llx", tc, opsr, written, addr);
        unsigned long long v = written;
        if (f.csr(rni, "WRITE", {addr, 1}, &v) < 0)
            return -1;
        return f.csr(rni, "READ", {addr, 1}, &back);
    });
    if (rc < 0)
        return -1;
    // The whole register is compared, not just the field, so a neighbouring bit that reads back
    // differently also counts as a mismatch.
    if (back != written) {
        f.print(__LINE__, "Compare Check Error");
        f.print(__LINE__, "Write Data 0x%016llx", written);
        f.print(__LINE__, "Read Data  0x%016llx", back);
        // With bit 30 of debug flag word 28 set, the mismatch is only printed and the call still
        // succeeds.
        if (!f.flagBit(28, 30))
            return f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE,
                          {static_cast<uint32_t>(written), static_cast<uint32_t>(written >> 32),
                           static_cast<uint32_t>(back), static_cast<uint32_t>(back >> 32)},
                          &rnis);
    }
    f.trace(__LINE__, para, 12, data, 8, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TC_OPSR_RMW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_OPSR_RMW", body, mode, para, data);
}
