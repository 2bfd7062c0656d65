// Router link take-down of the ports in PARA[0] with the steps in PARA[1]:
// error interrupts closed (0), crossbar-to-link interface offline (1), MLD
// link-down started (2); bits 17-19 stop the per-port clocks, assert the
// per-port resets and stop the MLD and the SerDes receivers. A port whose
// link status already shows the taken-down state is left out.

#include "hap/cpuicc/rnr_dump.h"
#include "hap/cpuicc/rnr_linkup.h"

#include <cstring>

namespace {

using namespace rnrlinkup;

// SBus receivers of lane 0 and lane 1 of each port.
constexpr unsigned kReceiver[kPorts][2] = {{0x27, 0x28}, {0x25, 0x26}, {0x23, 0x24}, {0x21, 0x22}, {0x1B, 0x1C},
                                           {0x19, 0x1A}, {0x17, 0x18}, {0x15, 0x16}, {0x1F, 0x20}, {0x1D, 0x1E}};
// Byte offset of erasm_tl[0] in the RNR unit's record.
constexpr unsigned kErasmTl = 104;

// A link status that shows the taken-down state: not trained, and of the
// link state field (bits 27:17) only bit 18.
bool takenDown(uint64_t v)
{
    // Bits 4 and 5 must both be set to count as trained. So 0x40010 is taken down, 0x40030 is not
    // because it is trained, and 0x60000 is not because bit 17 is also set.
    return (v & 0x30) != 0x30 && (v & 0x0FFE0000u) == 0x40000u;
}

// Holds references to the caller's Up and its frame, so it must not outlive them. The body fills
// check, erasmTl and linkCtl first; statusCheck then derives down and close, which steps and
// serdesStop rely on.
struct Down {
    explicit Down(Up& up) : u(up), f(up.s.f) {}
    Up& u;
    icc::Frame& f;
    // check holds the ports whose status is read. close selects ports for the interrupt, crossbar
    // and link-down steps, while down selects them for the clock, reset, MLD and SerDes steps. The
    // two differ only when allPorts is set.
    uint32_t check = 0, down = 0, close = 0, linkCtl = 0;
    uint32_t erasmTl[kPorts] = {};

    // An I2C read or write of a step; -1 when the entry ends.
    int i2c(int rc, int line, uint32_t at)
    {
        // A negative rc ends the entry even when goOn is set; goOn forgives just the positive
        // results.
        if (rc < 0)
            return -1;
        return rc && !u.goOn ? u.accessFail(line, at) : 0;
    }
    int statusCheck();
    int steps();
    int serdesStop(uint32_t flags);
};

int Down::statusCheck()
{
    f.print(__LINE__, "Status Check");
    uint32_t excluded = 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!(check & (1u << p)))
            continue;
        // Starting at 0 matters when goOn lets a failed read pass: if v is left untouched,
        // takenDown(0) is false and the port stays in the work list.
        unsigned long long v = 0;
        const int rc = u.csr("READ", {td(p, 0x10), 1}, &v);
        if (rc < 0)
            return -1;
        if (rc && !u.goOn)
            return u.accessFail(__LINE__, 0x2001);
        if (takenDown(v))
            excluded |= 1u << p;
    }
    // With allPorts, down starts from the full port mask and close from PARA[0]. For PARA[0] = 0x5
    // with port 0 already down, close is 0x4 while down is the whole mask without bit 0. Ports
    // outside PARA[0] had no status read, so they stay in down. Without allPorts both are 0x4.
    const uint32_t base = u.allPorts ? kPortMask : u.para[0];
    down = base & ~excluded & kPortMask;
    close = u.allPorts ? (u.para[0] & ~excluded & kPortMask) : down;
    f.print(__LINE__, "PARA %08x EXCLUDE %08x DOWN %08x CLOSE %08x", u.para[0], excluded, down, close);
    // An empty close skips the clear but is no error. With allPorts, down can still hold ports,
    // and the body then goes on to steps.
    if (!close)
        return 0;
    f.print(__LINE__, "General Purpos1 Clear");
    for (int p = 0; p < kPorts; ++p) {
        if (!(close & (1u << p)))
            continue;
        // Zero data under mask 3 with RMW on clears bits 0 and 1 and leaves the rest of the
        // register alone.
        unsigned long long v = 0, m = 3;
        f.print(__LINE__, "General_purpos 1 PARA %016llx DATA %016llx MASK %016llx",
                static_cast<unsigned long long>(td(p, 0xC0)), v, m);
        const int rc = u.csr("WRITE", {td(p, 0xC0), 1, 0, 0, 1}, &v, &m);
        if (rc < 0)
            return -1;
        if (rc && !u.goOn)
            return u.accessFail(__LINE__, 0x2002);
    }
    return 0;
}

// Works through both lanes of the ports in down and folds the lane failures into one error record,
// raised after the loop. The return is -1 if any lane failure was noted.
int Down::serdesStop(uint32_t flags)
{
    f.print(__LINE__, "SerDes stop");
    uint32_t failed = 0;
    HAP_ERR_T rec{};
    for (int p = 0; p < kPorts; ++p) {
        if (!(down & (1u << p)))
            continue;
        for (int k = 0; k < 2; ++k) {
            const unsigned rcv = kReceiver[p][k];
            f.print(__LINE__, "PORT %d ReceiverAddress %08x", p, rcv);
            const unsigned int req[8] = {rcv, 3, 2, 1, 1, 0, 1, flags};
            unsigned int d[2] = {0x10000, 0};
            // A lane whose stop fails is noted and the others still stop.
            f.api->setAutoErrRtn(f.info, 0);
            const int rc = CPUICC_COM_LINKREG_RW(f.info, u.s.rnr, "WRITE", req, d);
            // Switched back on before rc is looked at, so no path out of the loop leaves the
            // automatic return off.
            f.api->setAutoErrRtn(f.info, 1);
            if (rc == 0 || u.goOn)
                continue;
            HAP_ERR_T e{};
            f.api->getHAPErr(f.info, &e);
            // Just these two codes count as a lane that would not stop. Any other code ends the
            // entry at once, and the lanes noted so far are not reported.
            if (e.code != HAP_HW_UNEXP_STATE_UE && e.code != HAP_HW_UNEXP_DATA_UE) {
                // An access failure of the API: the entry ends with it.
                f.info->setAPIRtnValue(-1);
                return -1;
            }
            // Lane 0 of port p uses bit p and lane 1 uses bit 16 + p, so port 3 lane 1 is 0x80000.
            failed |= k ? (1u << (16 + p)) : (1u << p);
            // The first failing lane fixes the code and details 1 to 7. Detail 8 is refreshed at
            // each failure and ends up naming all failed lanes.
            if (rec.code == 0) {
                rec.code = e.code;
                rec.detail[1] = e.detail[1] | 0x2400;
                for (int i = 2; i <= 6; ++i)
                    rec.detail[i] = e.detail[i];
                rec.detail[7] = down;
            }
            rec.detail[8] = failed;
        }
    }
    if (rec.code == 0)
        return 0;
    // The lane's own code (unexpected state or data) with the failed lanes.
    f.err = rec;
    IccUnits units;
    f.api->addUnit(units, u.s.rnr);
    f.api->setHAPErr(f.info, f.file, __LINE__, &f.err);
    f.api->pushErrUnit(f.info, units);
    return -1;
}

// Each bit of the step mask is tested on its own, so any subset may run, but always in this order.
// A failure that goOn does not cover leaves the remaining steps undone.
int Down::steps()
{
    const uint32_t mask = u.stepMask;
    if (mask & 0x1) {
        f.print(__LINE__, "Rilo-Link IMR Close");
        int rc = u.blockStart();
        if (rc < 0)
            return -1;
        // Positive failures are collected rather than returned here, so that the I2C block is
        // still closed by blockEnd before the error is raised.
        bool bad = rc != 0;
        for (int p = 0; p < kPorts; ++p) {
            if (!(close & (1u << p)))
                continue;
            // One command per port, 0xBA for port 0 upwards; only bits 0 and 5 of the port's
            // generation word are let through.
            if ((rc = u.s.write(static_cast<uint8_t>(0xBA + p), erasmTl[p] & 0x21)) < 0)
                return -1;
            bad |= rc != 0;
        }
        if ((rc = u.blockEnd()) < 0)
            return -1;
        if ((bad || rc) && !u.goOn)
            return u.accessFail(__LINE__, 0x2101);
    }
    if (mask & 0x2) {
        f.print(__LINE__, "XB-TD Interface Offline");
        // The upper half is kept except for the bits of the closed ports, and the lower half is
        // written as 0. With close = 0x4, a read of 0x03FF1234 is written as 0x03FB0000.
        uint32_t v = 0;
        if (i2c(u.s.read(0x86, v), __LINE__, 0x2102) < 0 ||
            i2c(u.s.write(0x86, v & 0xFFFF0000u & ~(close << 16)), __LINE__, 0x2102) < 0)
            return -1;
    }
    if (mask & 0x4) {
        f.print(__LINE__, "Rilo-Link Linkdown Start MLD");
        for (int p = 0; p < kPorts; ++p) {
            if (!(close & (1u << p)))
                continue;
            unsigned long long v = linkCtl;
            f.print(__LINE__, "Rilo-Link Linkdown PORT%d ,%016llx", p, v);
            const int rc = u.csr("WRITE", {td(p, 0x18), 1}, &v);
            if (rc < 0)
                return -1;
            if (rc && !u.goOn)
                return u.accessFail(__LINE__, 0x2103);
        }
    }
    if (mask & 0x8)
        f.print(__LINE__, "Reseve");
    if (mask & 0x10000)
        f.print(__LINE__, "Reserved");
    struct Clear {
        uint32_t bit;
        uint8_t cmd;
        const char* name;
    };
    // The order of the table is the order of work: the clocks are stopped through 0x89 before the
    // resets are asserted through 0x88. Both clear the bits of the ports in down and keep the
    // others.
    static const Clear kClears[2] = {{0x20000, 0x89, "RILO-LINK Gated Clock Stop"},
                                     {0x40000, 0x88, "RILO-LINK Gated Reset Assert"}};
    for (const Clear& c : kClears) {
        if (!(mask & c.bit))
            continue;
        f.print(__LINE__, "%s", c.name);
        uint32_t v = 0;
        if (i2c(u.s.read(c.cmd, v), __LINE__, 0x2200u | c.cmd) < 0)
            return -1;
        const uint32_t w = v & ~down;
        f.print(__LINE__, "%s READ %08x WRITE %08x", c.name, v, w);
        if (i2c(u.s.write(c.cmd, w), __LINE__, 0x2200u | c.cmd) < 0)
            return -1;
    }
    if (mask & 0x80000) {
        f.print(__LINE__, "MLD stop");
        // Two bits per port, so port 2 gives 0x30.
        uint32_t s = 0, v = 0;
        for (int p = 0; p < kPorts; ++p)
            if (down & (1u << p))
                s |= 3u << (2 * p);
        if (i2c(u.s.read(0x87, v), __LINE__, 0x2187) < 0)
            return -1;
        // Bits 20-27 are kept, 0xA0000000 is fixed, and the port bits come from s alone, not from
        // the read. With down = 0x4, a read of 0x01212345 becomes 0xA1200030.
        const uint32_t w = (v & 0x0FF00000u) | 0xA0000000u | s;
        f.print(__LINE__, "MLD stop READ %08x WRITE %08x", v, w);
        if (i2c(u.s.write(0x87, w), __LINE__, 0x2187) < 0)
            return -1;
        return serdesStop(rnrdump::linkregFlags(f));
    }
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Up u(info, para, "CPUICC_T_RNR_LINK_DOWN.cpp");
    icc::Frame& f = u.s.f;
    f.trace(__LINE__, para, 8, data, 0, mode);
    if (selectHandedRouter(u) < 0)
        return -1;
    u.readModes();
    Down d(u);
    d.check = para[0] & kPortMask;
    // With allPorts an empty PARA[0] is still valid work, because down is then built from the full
    // mask.
    if (!u.allPorts && d.check == 0) {
        f.trace(__LINE__, para, 8, data, 0, mode);
        return 0;
    }
    const unsigned char* rec = u.rnrRecord(__LINE__);
    if (!rec)
        return -1;
    std::memcpy(d.erasmTl, rec + kErasmTl, sizeof d.erasmTl);
    uint64_t opsr2 = 0;
    // Word 2 of the 64-bit TD words; bits 0 and 4 of it become the value written in the link-down
    // step.
    std::memcpy(&opsr2, rec + rnrpwr::kTdOpsrOffset + 8 * 2, sizeof opsr2);
    d.linkCtl = static_cast<uint32_t>(opsr2) & 0x11u;
    // Without any of bits 0-3 or 16-19 the status is not even read. Bits 3 and 16 do pass this
    // test; they just print a line in steps, but the status check and the general-purpose clear
    // still run for them.
    if ((u.stepMask & 0xF000Fu) == 0) {
        f.trace(__LINE__, para, 8, data, 0, mode);
        return 0;
    }
    if (d.statusCheck() < 0)
        return -1;
    if (d.down != 0 && d.steps() < 0)
        return -1;
    f.trace(__LINE__, para, 8, data, 0, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNR_LINK_DOWN(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNR_LINK_DOWN", body, mode, para, data);
}
