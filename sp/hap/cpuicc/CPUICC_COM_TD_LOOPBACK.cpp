// Loopback of router ports' transfer layer. PARA[0]: bits 0-9 the ports,
// bits 22-31 the optional steps; PARA[1] the wait (that many 1 ms waits
// after each step, none when 0 or less); DATA[0] bits 0-2 the loopback
// type. DATA words 2p, 2p+1 receive each port's TD status at the end.
//
// A failure that the CSR or SerDes routine records without an API failure
// does not stop the sequence: the interrupt masks and 0xA3 are still put
// back, and the entry then ends with -1 and that error.

#include "hap/cpuicc/rnr_linkup.h"

namespace {

using namespace rnrlinkup;

// SBus addresses of lane 0 and lane 1 of each port.
constexpr unsigned kLaneAddress[kPorts][2] = {{1, 2},   {3, 4},   {5, 6},   {7, 8},  {13, 14},
                                              {15, 16}, {17, 18}, {19, 20}, {9, 10}, {11, 12}};

struct Loop {
    Loop(Up& up, uint32_t c, int w) : u(up), f(up.s.f), ctl(c), ports(c & kPortMask), waits(w) {}
    Up& u;
    icc::Frame& f;
    const uint32_t ctl, ports;
    const int waits;

    bool bit(unsigned b) const { return (ctl >> b) & 1u; }
    int wait()
    {
        for (int i = 0; i < waits; ++i) {
            f.api->hapi_wait(f.info, f.file, __LINE__, 1);
            if (f.failed())
                return -1;
        }
        return 0;
    }
    // A TD register write; the routine's own failure is carried to the end.
    int csrWrite(uint64_t a, uint64_t v)
    {
        const unsigned long long req[9] = {a, 1};
        unsigned long long d = v, m = 0;
        const int rc = CPUICC_COM_CSR_RW(f.info, u.s.rnr, "WRITE", req, &d, &m);
        if (f.ends())
            return -1;
        f.goOn(rc);
        return 0;
    }
    int pair(int p, uint32_t v)
    {
        const uint64_t w = static_cast<uint64_t>(v) << 32;
        return csrWrite(td(p, 0x1008), w) < 0 || csrWrite(td(p, 0x1010), w) < 0 ? -1 : 0;
    }
    // The pair write of v to every selected port, then the wait.
    int pairAll(uint32_t v)
    {
        for (int p = 0; p < kPorts; ++p)
            if ((ports & (1u << p)) && pair(p, v) < 0)
                return -1;
        return wait();
    }
    int lanes(uint32_t c, uint32_t d)
    {
        for (int p = 0; p < kPorts; ++p) {
            if (!(ports & (1u << p)))
                continue;
            for (unsigned addr : kLaneAddress[p]) {
                const unsigned int req[8] = {addr, c, 0, 0, 1, 0, 0, 1};
                unsigned int w[2] = {d, 0};
                const int rc = CPUICC_COM_LINKREG_RW(f.info, u.s.rnr, "WRITE", req, w);
                if (f.ends())
                    return -1;
                f.goOn(rc);
            }
        }
        return wait();
    }
    int typeSteps(uint32_t t);
};

int Loop::typeSteps(uint32_t t)
{
    switch (t) {
    case 0:
    case 1:
    case 5:
    case 6: {
        static const uint32_t kFirst[8] = {0x80101, 0x80210, 0, 0, 0, 0x300010, 0x300000, 0};
        if (pairAll(kFirst[t]) < 0)
            return -1;
        if (t == 5 || t == 6) {
            if (pairAll(t == 5 ? 0x80210 : 0x80200) < 0)
                return -1;
        } else if (wait() < 0) {
            return -1;
        }
        if ((bit(25) && pairAll(0x170000) < 0) || (bit(23) && pairAll(0xA0000) < 0) ||
            (bit(26) && pairAll(0x110003) < 0))
            return -1;
        return wait();
    }
    case 2: return lanes(1, 5);
    case 3: return lanes(1, 8);
    case 4: return lanes(0, 0x20);
    default: return wait();
    }
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Up u(info, para, "CPUICC_COM_TD_LOOPBACK.cpp");
    icc::Frame& f = u.s.f;
    f.trace(__LINE__, para, 8, data, 4, mode);
    if (selectHandedRouter(u) < 0)
        return -1;
    Loop l(u, para[0], static_cast<int>(para[1]));
    const uint32_t t = data[0] & 7;
    if (!f.mode(mode, "WRITE"))
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {});
    Component* rnr = u.s.rnr;

    uint32_t a3 = 0;
    uint32_t imr[kPorts] = {};
    if (l.bit(28) && (f.read32(rnr, 0xA3, a3) < 0 || f.write32(rnr, 0xA3, a3 & 0xE007FFFFu) < 0))
        return -1;
    for (int p = 0; p < kPorts; ++p) {
        if (!(l.ports & (1u << p)))
            continue;
        const uint8_t imrCmd = static_cast<uint8_t>((0x3A + p) | 0x80);
        if (l.bit(28) && (f.read32(rnr, imrCmd, imr[p]) < 0 || f.write32(rnr, imrCmd, 0) < 0))
            return -1;
        if (l.bit(24) && l.csrWrite(td(p, 0x18), 0x10) < 0)
            return -1;
        if (l.bit(30) && l.pair(p, 0x10000) < 0)
            return -1;
    }
    if (l.wait() < 0 || l.typeSteps(t) < 0)
        return -1;
    if (l.bit(31) && (l.pairAll(0x10001) < 0 || l.pairAll(l.bit(22) ? 0x10003 : 0x10007) < 0))
        return -1;
    if (l.bit(27) && (f.write32(rnr, 0xA7, 0x1FF80000u) < 0 || f.write32(rnr, 0xA8, 0x1FF80000u) < 0))
        return -1;
    for (int p = 0; p < kPorts; ++p) {
        if (!(l.ports & (1u << p)))
            continue;
        if (l.bit(27) && (f.write32(rnr, static_cast<uint8_t>((0x62 + p) | 0x80), 0x3FF) < 0 ||
                          f.write32(rnr, static_cast<uint8_t>((0x6C + p) | 0x80), 0x3FF) < 0))
            return -1;
        if (l.bit(28) && f.write32(rnr, static_cast<uint8_t>((0x3A + p) | 0x80), imr[p]) < 0)
            return -1;
    }
    if (l.bit(28) && f.write32(rnr, 0xA3, a3) < 0)
        return -1;
    for (int p = 0; p < kPorts; ++p)
        if (l.bit(29) && (l.ports & (1u << p)) && l.csrWrite(td(p, 0x18), 0x31) < 0)
            return -1;
    for (int p = 0; p < kPorts; ++p) {
        const unsigned long long req[9] = {td(p, 0x10), 1};
        unsigned long long v = 0, m = 0;
        const int rc = CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, &v, &m);
        if (f.ends())
            return -1;
        f.goOn(rc);
        if (rc != 0)
            v = 0;
        data[2 * p] = static_cast<unsigned int>(v >> 32);
        data[2 * p + 1] = static_cast<unsigned int>(v);
    }
    f.trace(__LINE__, para, 4, data, 80, mode);
    return f.finish();
}

} // namespace

extern "C" int CPUICC_COM_TD_LOOPBACK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TD_LOOPBACK", body, mode, para, data);
}
