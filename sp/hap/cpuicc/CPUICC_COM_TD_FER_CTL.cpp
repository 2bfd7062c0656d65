// Frame-error counting of the router ports' transfer layer: PARA[0] bits
// 0-9 the ports, bits 16-17 the counter selector of "GET"/"GETCLR", bit 24
// the start option. "START" writes 2 or 3 to each port's counter control,
// "STOP" 0 or 1; "GET" reads each port's counter pair (or counter C twice)
// and its two FCS counters into DATA words 8p..8p+7; "GETCLR" reads as
// "GET", then restarts the counters of the ports read.

#include "hap/cpuicc/rnr_linkup.h"

namespace {

using namespace rnrlinkup;

uint64_t counterC(int p)
{
    return 0x46000080ull + static_cast<uint64_t>(p) * 0x1000;
}

uint64_t fcs(int p, uint32_t r)
{
    return 0x46000000ull + static_cast<uint64_t>(p) * 0x1000 + r;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Up u(info, para, "CPUICC_COM_TD_FER_CTL.cpp");
    icc::Frame& f = u.s.f;
    f.trace(__LINE__, para, 4, data, 0, mode);
    if (selectHandedRouter(u) < 0)
        return -1;
    const uint32_t ports = para[0] & kPortMask, selector = (para[0] >> 16) & 3, option = (para[0] >> 24) & 1;
    const int m = f.modeIndex(mode, {"START", "STOP", "GET", "GETCLR"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, u.s.rnr);
    auto write = [&](int p, uint64_t v) {
        unsigned long long d = v;
        return f.csr(u.s.rnr, "WRITE", {td(p, 0x080), 1}, &d);
    };
    auto read = [&](uint64_t a, unsigned int* out) {
        unsigned long long v = 0;
        if (f.csr(u.s.rnr, "READ", {a, 1}, &v) < 0)
            return -1;
        out[0] = static_cast<unsigned int>(v >> 32);
        out[1] = static_cast<unsigned int>(v);
        return 0;
    };
    if (m <= 1) {
        for (int p = 0; p < kPorts; ++p)
            if ((ports & (1u << p)) && write(p, (m == 0 ? 2u : 0u) + option) < 0)
                return -1;
    } else {
        for (int p = 0; p < kPorts; ++p) {
            unsigned int* w = data + 8 * p;
            for (int i = 0; i < 8; ++i)
                w[i] = 0;
            if (!(ports & (1u << p)))
                continue;
            if (read(fcs(p, 0x1A0), w + 4) < 0 || read(fcs(p, 0x1A8), w + 6) < 0)
                return -1;
            if (selector == 1 || selector == 3) {
                if (read(counterC(p), w) < 0)
                    return -1;
                w[2] = w[0];
                w[3] = w[1];
            } else {
                const uint32_t first = selector == 0 ? 0x210 : 0x220;
                if (read(td(p, first), w) < 0 || read(td(p, first + 8), w + 2) < 0)
                    return -1;
            }
        }
        if (m == 3)
            for (int p = 0; p < kPorts; ++p)
                if ((ports & (1u << p)) && write(p, 3) < 0)
                    return -1;
    }
    f.trace(__LINE__, para, 4, data, 352, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TD_FER_CTL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TD_FER_CTL", body, mode, para, data);
}
