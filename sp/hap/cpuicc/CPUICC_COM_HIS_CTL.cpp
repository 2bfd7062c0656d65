// The History Control Register (service-port register 0x0C, command 0x8C):
// bit 31 network-interface history, bit 30 router history, bit 29 crossbar
// history freeze.

#include "hap/cpuicc/cpuicc.h"

namespace {

constexpr uint8_t kHcr = 0x8C;

// Resolves the targets first, then reads the register through one unit or merges the masked bits
// into it. A WRITE with PARA[0] = 0 touches no register and succeeds, but still needs exactly one
// CPU target.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_HIS_CTL.cpp");
    f.trace(__LINE__, para, 4, data, 4, mode);
    IccUnits nodes, routers, cpus, units;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    const int nr = f.target("ROUTER", routers);
    if (nr < 0)
        return -1;
    f.print(__LINE__, "TARGET : NODE=%x ROUTER=%x", nn, nr);
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});

    // The unit list for the access: the network interface, replaced by the
    // router when that is asked for too.
    auto collect = [&](const char* kind, uint32_t check) {
        const int n = f.units(kind, cpus, units);
        if (n < 0)
            return -1;
        if (n != 1)
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, check});
        return 0;
    };

    const int m = f.modeIndex(mode, {"READ", "WRITE"});
    if (m == 0) {
        // With both a node and a router targeted the second call replaces the list, so the read
        // goes through the RNR.
        if (nn == 1 && collect("RNI", ICC_CHK_RNI) < 0)
            return -1;
        if (nr == 1 && collect("RNR", ICC_CHK_RNR) < 0)
            return -1;
        // Neither a node nor a router: nothing to read through.
        if (units.empty())
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE});
        f.print(__LINE__, "History Control Register READ");
        f.print(__LINE__, "I2C_READ32 : cmd=%x target=%x", kHcr, units[0]->getNo());
        uint32_t v = 0;
        if (f.read32(units[0], kHcr, v) < 0)
            return -1;
        data[0] = v;
        f.trace(__LINE__, para, 4, data, 4, "HAP_OUT");
        return 0;
    }
    if (m != 1)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {});

    const uint32_t mask = para[0];
    if (mask != 0) {
        // A mask that is not zero must name at least one of bits 31 to 29: 0x10000000 is refused.
        // Lower bits beside a valid one are ignored.
        if (!(mask & 0xE0000000u))
            return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0});
        if (mask & 0x80000000u) {
            if (nn != 1)
                return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE});
            if (collect("RNI", ICC_CHK_RNI) < 0)
                return -1;
        }
        // This must come after the RNI lookup. A mask of 0xC0000000 needs both a node and a
        // router, and the RNR then carries the access for both bits.
        if (mask & 0x60000000u) {
            if (nr != 1)
                return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
            if (collect("RNR", ICC_CHK_RNR) < 0)
                return -1;
        }
        Component* u = units[0];
        f.print(__LINE__, "History Control Register WRITE");
        f.print(__LINE__, "I2C_READ32 : cmd=%x target=%x", kHcr, u->getNo());
        uint32_t r = 0;
        if (f.read32(u, kHcr, r) < 0)
            return -1;
        // Masked bits come from DATA[0], the other two keep their value and bits 28 to 0 are
        // written as 0. With mask and DATA[0] 0x80000000 and r = 0x60000000, w becomes 0xE0000000.
        uint32_t w = 0;
        for (uint32_t b : {31u, 30u, 29u}) {
            const uint32_t bit = 1u << b;
            w |= (mask & bit) ? (data[0] & bit) : (r & bit);
        }
        f.print(__LINE__, "I2C_WRITE32 : cmd=%x write_data=%08x target=%x", kHcr, w, u->getNo());
        if (f.write32(u, kHcr, w) < 0)
            return -1;
        // Bit 0 of DATA[0] is no register bit here: it asks for a read-back of the whole word.
        if (data[0] & 1u) {
            f.print(__LINE__, "I2C_READ32 : cmd=%x target=%x", kHcr, u->getNo());
            uint32_t back = 0;
            if (f.read32(u, kHcr, back) < 0)
                return -1;
            if (back != w) {
                // The mismatch is only recorded, so the closing trace is still written before the
                // error is reported. The last detail counts the differing bits: 0xC0000000 against
                // 0xE0000000 gives 1.
                f.err = HAP_ERR_T{};
                f.err.code = HAP_HW_UNEXP_DATA_UE;
                const uint32_t d[] = {0, 2, back, w, kHcr, static_cast<uint32_t>(__builtin_popcount(back ^ w))};
                for (unsigned i = 0; i < 6; ++i)
                    f.err.detail[i] = d[i];
            }
        }
    }
    f.trace(__LINE__, para, 4, nullptr, 0, "HAP_OUT");
    return f.err.code ? f.report(__LINE__) : 0;
}

} // namespace

extern "C" int CPUICC_COM_HIS_CTL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_HIS_CTL", body, mode, para, data);
}
