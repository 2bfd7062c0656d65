// Initialisation, last phase: the PCIe SerDes CFS work-around. Each
// lane's TX and RX CFS value must be at least 0x300; one of 0x400 or above
// is set to the lower median of the sixteen lanes, or refused (switches of
// debug word 41 and word 0 bit 0). The retry numbers above 2 and the
// lanes changed are summed up in CSR 0x61000300.

#include "hap/cpuioc/ioc_init.h"

#include <algorithm>
#include <array>

namespace ioc {

namespace {

using Lanes = std::array<uint32_t, 16>;

int readAll(Init& s, uint32_t word, Lanes& lanes)
{
    const unsigned int in[3] = {0, word, 4};
    unsigned int out[8] = {};
    if (LOCAL_IOC_SERDES_INT(s.info, s.ioc, in, out) < 0 || s.f.failed())
        return -1;
    for (unsigned k = 0; k < 8; ++k) {
        s.f.print(__LINE__, "int_out[%u] = %x", k, out[k]);
        lanes[2 * k] = out[k] & 0xFFFFu;
        lanes[2 * k + 1] = out[k] >> 16;
    }
    return 0;
}

// One side: TX (read 0x487A, set 0x887A, detail 0x87Ax) or RX (0x487B, 0x887B, 0x87Bx).
int side(Init& s, bool tx, uint32_t& update)
{
    const char* name = tx ? "TX" : "RX";
    Lanes v{};
    if (readAll(s, tx ? 0x487Au : 0x487Bu, v) < 0)
        return -1;
    Lanes sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t x : sorted)
        s.f.print(__LINE__, tx ? "tx_cfs_sort[i] = %x" : "rx_cfs_sort[i] = %x", x);
    const uint32_t median = sorted[7];
    if (tx)
        s.f.print(__LINE__, "*=*=*= check TX CFS *=*=*=");
    const unsigned hi = tx ? 12 : 14;
    const bool b0 = s.f.flagBit(DBGW_CPUIOCHAP2, hi), b1 = s.f.flagBit(DBGW_CPUIOCHAP2, hi + 1);
    const bool fl = s.f.flagBit(0, 0);
    const bool refuse = (b0 && b1) || (!b0 && b1 && !fl) || (b0 && !b1 && fl);
    const uint32_t base = tx ? 0x87A00000u : 0x87B00000u;
    for (unsigned i = 0; i < 16; ++i) {
        if (v[i] < 0x300) {
            s.f.print(__LINE__, "*=*=*= return %s CFS ERROR < 0x0300 *=*=*=", name);
            return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, base | 1u << i);
        }
        if (v[i] < 0x400)
            continue;
        update |= (tx ? 1u << 12 : 1u << 13) | 1u << (16 + i);
        // With nine or more lanes this high the median is one of them:
        // no good value to take, so the lane is an error.
        if (refuse || median >= 0x400) {
            s.f.print(__LINE__, "*=*=*= return %s CFS ERROR  >= 0x0400 *=*=*=", name);
            return s.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, (base | 0x10000u) | 1u << i);
        }
        s.f.print(__LINE__, "*=*=*= update %s CFS  >= 0x0400 *=*=*=", name);
        const unsigned int in[3] = {i, median << 16 | (tx ? 0x887Au : 0x887Bu), 5};
        unsigned int out[8] = {};
        if (LOCAL_IOC_SERDES_INT(s.info, s.ioc, in, out) < 0 || s.f.failed())
            return -1;
        s.f.print(__LINE__, "int_out[0] = %x", out[0]);
    }
    return 0;
}

} // namespace

int initCfs(Init& s)
{
    s.f.print(__LINE__, "PCIe SerDes WA2 : 20190724 START");
    if (s.f.flagBit(DBGW_CPUIOCHAP2, 8)) {
        s.f.print(__LINE__, "PCIe SerDes WA2 : 20190724 END");
        return 0;
    }
    uint32_t update = 0;
    if (side(s, true, update) < 0 || side(s, false, update) < 0)
        return -1;
    s.f.print(__LINE__, "before Retry num check : rx/tx CFS update %x", update);
    s.f.print(__LINE__, "*=*=*= Retry_num check *=*=*=");
    Lanes retry{};
    if (readAll(s, 0x489Cu, retry) < 0)
        return -1;
    uint32_t most = 2;
    for (unsigned i = 0; i < 16; ++i)
        if (retry[i] > 2) {
            update |= 1u << (16 + i);
            most = std::max(most, retry[i]);
        }
    update |= (most << 4) & 0xF0u;
    s.f.print(__LINE__, "record rx/tx CFS update %x", update);
    if (csrUpdate(s.f, s.ioc, 0xFF000000u, 0x61000300u, 0, update, 0, 0xFFFFF0F0u) < 0)
        return -1;
    s.f.print(__LINE__, "PCIe SerDes WA2 : 20190724 END");
    return 0;
}

} // namespace ioc
