// The address compare-stop of a TC: the setting register (valid bit 63,
// SPSEL 56-59, ADSEL 48-55) and the address register after it.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Arms, disarms or reads back the compare-stop register pair of one TC. body selects the units,
// refuses a bad TC number, turns the mode into an index and then runs one of three branches on the
// first RNI. DATA is input for the two ENABLE modes, output for READ and untouched by DISABLE.
// PARA words 1 and 2 (ADSEL and SPSEL) matter only when enabling. Enabling writes the address
// register before the setting register, and that order has to stay.
constexpr uint64_t kSetting = 0x1080, kAddress = 0x1088;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_CMP_STP_SET.cpp");
    f.trace(__LINE__, para, 12, data, 0, mode);
    IccUnits cpus, rnis;
    if (icc::tc::select(f, cpus, rnis) < 0)
        return -1;
    const uint32_t n = para[0];
    if (icc::tc::refused(f, __LINE__, n, {0, n}, rnis))
        return -1;
    const int m = f.modeIndex(mode, {"ENABLE", "ENABLE_AS_IS", "DISABLE", "READ"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, &rnis);
    const unsigned long long s = icc::tc::address(n, kSetting), a = icc::tc::address(n, kAddress);
    Component* rni = rnis[0];

    if (m == 3) {
        unsigned long long v[2] = {};
        // The two registers are 8 bytes apart, so one burst of two from the setting register fills
        // v[0] with the setting and v[1] with the address.
        if (f.csr(rni, "READ", {s, 2, 1}, v) < 0)
            return -1;
        f.print(__LINE__, "READ TC%d_ADRS_COMPARE_STOP_SETTING = 0x%016llx @ 0x%010llx", n, v[0], s);
        f.print(__LINE__, "READ TC%d_ADRS_COMPARE_STOP_ADDRESS = 0x%016llx @ 0x%010llx", n, v[1], a);
        const uint32_t valid = static_cast<uint32_t>(v[0] >> 63);
        const uint32_t spsel = static_cast<uint32_t>((v[0] >> 56) & 0xFu);
        const uint32_t adsel = static_cast<uint32_t>((v[0] >> 48) & 0xFFu);
        // Packed result: ADSEL in bits 0-7, SPSEL in bits 8-11, valid in bit 15. ADSEL 2 with
        // SPSEL 3 and valid set gives 0x8302.
        data[0] = adsel | spsel << 8 | valid << 15;
        f.print(__LINE__, "Valid              %d", valid);
        f.print(__LINE__, "SPSEL              0x%x", spsel);
        f.print(__LINE__, "ADSEL              0x%02x", adsel);
        if (adsel == 1 || adsel == 2) {
            // The low 8 address bits are dropped so that the rest fits one word: 0x1234567800 is
            // returned as 0x12345678, the form ENABLE takes back.
            data[1] = static_cast<uint32_t>((v[1] >> 8) & 0xFFFFFFFFu);
            f.print(__LINE__, "IPA/PA             0x%010llx", v[1] & 0xFFFFFFFF00ull);
        } else if (adsel == 3 || adsel == 4) {
            data[1] = static_cast<uint32_t>((v[1] >> 40) & 0x3FFFFu);
            f.print(__LINE__, "RSTAG/LSTAG         0x%05x", data[1]);
        } else {
            // Only this branch fills DATA word 2; the other two leave it as the caller had it.
            data[1] = static_cast<uint32_t>((v[1] >> 32) & 0xFFu);
            data[2] = static_cast<uint32_t>(v[1]);
            f.print(__LINE__, "TOQ/Session Offset 0x%012llx", v[1] & 0xFFFFFFFFFFull);
        }
    } else if (m <= 1) {
        const uint32_t adsel = para[1], spsel = para[2];
        // Wider values would run into SPSEL, the reserved bits and the valid bit.
        if (adsel > 0xFF || spsel > 0xF)
            return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, n, adsel, spsel}, &rnis);
        unsigned long long value = 0;
        // ENABLE shifts DATA word 0 into place according to ADSEL. ENABLE_AS_IS, and ENABLE with
        // any ADSEL outside 1-4, take the whole 64-bit register value from DATA instead, so the
        // caller must then supply two words.
        if (m == 0 && (adsel == 1 || adsel == 2))
            value = static_cast<unsigned long long>(data[0]) << 8;
        else if (m == 0 && (adsel == 3 || adsel == 4))
            value = static_cast<unsigned long long>(data[0] & 0xFFFFFFu) << 40;
        else
            value = SUB_CPUICC_uint32to64(data);
        f.print(__LINE__, "Write TC%d_ADRS_COMPARE_STOP_ADDRESS @ 0x%010llx", n, a);
        f.print(__LINE__, "Write DATA 0x%016llx", value);
        f.print(__LINE__, "Mask  DATA 0x%016llx", 0ull);
        // The address goes in first: the write that sets the valid bit follows only if this one
        // succeeded, so the new setting never becomes valid over a stale address.
        if (f.csr(rni, "WRITE", {a, 1}, &value) < 0)
            return -1;
        // ADSEL 1 with SPSEL 2 gives 0x8201000000000000.
        unsigned long long setting = 1ull << 63 | static_cast<unsigned long long>(spsel) << 56 |
                                     static_cast<unsigned long long>(adsel) << 48;
        f.print(__LINE__, "Write TC%d_ADRS_COMPARE_STOP_SETTING @ 0x%010llx", n, s);
        f.print(__LINE__, "Write DATA 0x%016llx", setting);
        f.print(__LINE__, "Mask  DATA 0x%016llx", 0ull);
        if (f.csr(rni, "WRITE", {s, 1}, &setting) < 0)
            return -1;
    } else {
        unsigned long long zero = 0, valid = 1ull << 63;
        f.print(__LINE__, "Write TC%d_ADRS_COMPARE_STOP_SETTING @ 0x%010llx", n, s);
        f.print(__LINE__, "Write DATA 0x%016llx", zero);
        f.print(__LINE__, "Mask  DATA 0x%016llx", valid);
        // Masked write: the mask holds bit 63 alone, so only the valid bit drops, while SPSEL,
        // ADSEL and the address register keep their contents.
        if (f.csr(rni, "WRITE", {s, 1, 0, 0, 1}, &zero, &valid) < 0)
            return -1;
    }
    f.trace(__LINE__, para, 12, data, 0, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TC_CMP_STP_SET(HCEInfo* info, const char* mode, const unsigned int* para,
                                         unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_CMP_STP_SET", body, mode, para, data);
}
