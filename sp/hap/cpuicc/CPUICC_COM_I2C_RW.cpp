// Raw access to the registers of the interconnect controller's service
// port (through the first router unit of the CPU).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

// The order must match the mode list in body, whose index is compared with these values.
enum { READ, WRITE, AWRITE, OWRITE, DUMP };

// Stores register r in DATA[r] and needs 140 words of DATA. Words of the skipped registers keep
// what the caller left there.
int dump(icc::Frame& f, Component* rnr, unsigned int* data)
{
    uint32_t v = 0;
    for (unsigned r = 1; r <= 117; ++r) {
        if (r == 14 || r == 15 || r == 21 || r == 22 || r == 31)
            continue;
        if (f.read32(rnr, static_cast<uint8_t>(0x80 + r), v) < 0)
            return -1;
        data[r] = v;
    }
    if (f.read32(rnr, 0xFA, v) < 0)
        return -1;
    data[122] = v;
    // DATA[123] takes what the register returns after 0xFFFF0000 was written, not its earlier
    // value. Afterwards the upper half of the saved value is written back, with the lower half 0.
    uint32_t s = 0;
    if (f.read32(rnr, 0xFB, s) < 0 || f.write32(rnr, 0xFB, 0xFFFF0000u) < 0 || f.read32(rnr, 0xFB, v) < 0)
        return -1;
    data[123] = v;
    if (f.write32(rnr, 0xFB, s & 0xFFFF0000u) < 0)
        return -1;
    // Register 0x84 bit 31 opens the dump window of register 0xFC.
    if (f.write32(rnr, 0x84, (data[4] & 0x0FFFFFFFu) | 0x80000000u) < 0)
        return -1;
    // One command is read six times, and the results fill DATA[128..139]. The last write then puts
    // back the value of register 0x84 that the loop above saved in DATA[4].
    for (unsigned i = 0; i < 6; ++i) {
        uint64_t w = 0;
        if (f.read64(rnr, 0xFC, w) < 0)
            return -1;
        SUB_CPUICC_uint64to32(w, &data[128 + 2 * i]);
    }
    return f.write32(rnr, 0x84, data[4]);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_I2C_RW.cpp");
    f.trace(__LINE__, para, 4, data, 8, mode);
    IccUnits cpus, rnrs;
    if (rnrerr::needRouterCpus(f, cpus) < 0)
        return -1;
    if (f.needUnits("RNR", ICC_CHK_RNR, cpus, rnrs) < 0)
        return -1;
    Component* rnr = rnrs[0];
    const int m = f.modeIndex(mode, {"READ", "WRITE", "AWRITE", "OWRITE", "DUMP"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, &rnrs);

    if (m == DUMP) {
        if (dump(f, rnr, data) < 0)
            return -1;
        f.trace(__LINE__, para, 4, data, 560, mode);
        return 0;
    }
    // Bit 8 of PARA[0] selects commands without bit 7: 0x10C gives command 0x0C with flags 2,
    // while 0x0C gives 0x8C with the default flags.
    const bool low = para[0] & 0x100u;
    const uint8_t cmd = static_cast<uint8_t>(low ? (para[0] & 0x7Fu) : ((para[0] & 0xFFu) | 0x80u));
    const unsigned char flags = low ? 2 : ICC_SP_FLAGS;
    // Registers 0x7C to 0x7F are 64 bits wide and use both words of DATA; the others use DATA[0]
    // alone.
    if ((para[0] & 0x7Cu) == 0x7Cu) {
        uint64_t v = SUB_CPUICC_uint32to64(data);
        if (m != WRITE) {
            uint64_t r = 0;
            if (f.read64(rnr, cmd, r, 0, flags) < 0)
                return -1;
            v = m == READ ? r : m == AWRITE ? (r & v) : (r | v);
        }
        if (m != READ && f.write64(rnr, cmd, v, 0, flags) < 0)
            return -1;
        SUB_CPUICC_uint64to32(v, data);
    } else {
        uint32_t v = data[0];
        if (m != WRITE) {
            uint32_t r = 0;
            if (f.read32(rnr, cmd, r, 0, flags) < 0)
                return -1;
            // AWRITE and OWRITE combine the register with DATA: 0x3C and 0x0F give 0x0C or 0x3F.
            // That result is written and also returned in DATA.
            v = m == READ ? r : m == AWRITE ? (r & v) : (r | v);
        }
        if (m != READ && f.write32(rnr, cmd, v, 0, flags) < 0)
            return -1;
        data[0] = v;
    }
    f.trace(__LINE__, para, 4, data, 8, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_I2C_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_I2C_RW", body, mode, para, data);
}
