#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_rc_arrays.h"

#include <array>

// One capture group of a frozen CPU laid out as its section: a four-word
// header, then the group's records at fixed words. The core groups hold
// every selected core's AS word and capture record (group 4 also the CMG
// banks' capture registers); group 7 the chip's own capture registers.
// Layout tables (bits 15..0 byte offset, bits 31..24 record kind: 0x90 a
// core record, 0xFF the end):
//   core groups: 0x00000110, 0x90000200 + 0x20 k (k = 0..51), 0xFF000900
//   group 7:     0x00000010, 0xFF000070
// The array groups (33, 34, 36, 37, 39 to 42) are laid out by the tables
// of cpu_rc_layout.h.
namespace {

using namespace cpu::err;

constexpr uint32_t kTestData = 0x20000;

struct Header {
    unsigned group;
    uint32_t words[4];
};
constexpr Header kHeaders[] = {
    {4, {4096, 22, 256, 2}}, {5, {4096, 18, 256, 2}}, {6, {4096, 20, 256, 2}}, {7, {256, 16, 240, 2}}};

void zero(unsigned int* data, unsigned from, unsigned to)
{
    for (unsigned w = from; w <= to; ++w)
        data[w] = 0;
}

int coreGroup(Run& r, const char* mode, unsigned group, const cpu::rc::CoreSelection& sel, unsigned int* data)
{
    cpu::Frame& f = r.f;
    if (!(sel.para1 & 0xFFF80000u))
        return f.fail(HAP_ARG_PARA_CEI, {0, 3, group});
    if (group == 4) {
        for (unsigned i = 0; i < 8; ++i) {
            unsigned int* b = data + 68 + 12 * (i / 2) + 4 * (i % 2);
            if (r.select(0x0B000000u | (0x00800000u >> i)) < 0 || r.sense(0x78, &b[0]) < 0 || r.sense(0x79, &b[1]) < 0)
                return -1;
            b[2] = b[3] = 0;
            if (i % 2)
                zero(data, 68 + 12 * (i / 2) + 8, 68 + 12 * (i / 2) + 11);
        }
    } else if (group == 6) {
        zero(data, 68, 115);
    }
    const bool test = f.flag(18) & kTestData;
    const uint32_t missing = group == 4 ? 0x502 : group == 5 ? 0x506 : 0x50A;
    for (unsigned k = 0; k < kPositions; ++k) {
        const unsigned g = k / 13, j = k % 13;
        if (!sel.selected(k))
            continue;
        if (!sel.table[k])
            return f.fail(HAP_ARG_PARA_CEI, {0, missing, group});
        const CpuUnits one{sel.table[k]};
        const unsigned int kind[8] = {group}, none[8] = {};
        unsigned int* rec = data + 128 + 8 * k;
        unsigned int* as = data + 4 + 16 * g + j;
        if (LCPU_C_RC_READ(f.info, one, mode, kind, rec), f.failed())
            return -1;
        if (LCPU_C_AS_RR(f.info, one, "READ", none, as), f.failed())
            return -1;
        if (test) {
            zero(rec, 0, 7);
            rec[0] = k + 1;
            if (group != 6)
                rec[1] = k + 1;
            *as = k + 1;
        }
        for (unsigned w : {17u, 33u, 49u, 65u})
            zero(data, w, w + 2);
    }
    if (group == 5)
        zero(data, 68, 115);
    return 0;
}

int chipGroup(Run& r, unsigned int* data)
{
    if (r.select(0) < 0 || r.sense(0x19, &data[4]) < 0)
        return -1;
    zero(data, 5, 11);
    for (unsigned i = 0; i < 5; ++i) {
        uint32_t w = 0;
        if (r.read(static_cast<uint8_t>(0xB8 + i), w) < 0)
            return -1;
        data[12 + i] = w;
    }
    zero(data, 17, 19);
    for (unsigned i = 0; i < 2; ++i) {
        uint32_t w = 0;
        if (r.select(0x01000000u << i) < 0 || r.read(0xBF, w) < 0)
            return -1;
        data[20 + i] = w;
    }
    zero(data, 22, 23);
    return 0;
}

} // namespace

int LCPU_P_RC_READ(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_P_RC_READ");
    f.fetchFlags();
    f.traceIn(para, 0, data, 0, "LCPU_P_RC_READ IN");
    f.traceIn(para, 4, data, 4, mode);
    Run r(f);
    CpuUnits given{unit};
    r.u.cpus = given;
    if (r.find({Unit::Cores}) < 0)
        return -1;
    Component* cpu = nullptr;
    CpuUnits macs;
    if (f.oneCpu(r.u.cores, cpu) < 0)
        return -1;
    r.u.cpu = cpu;
    r.u.cpus = CpuUnits{cpu};
    if (f.units("MAC", r.u.cpus, macs) < 0)
        return -1;
    if (macs.size() != 4)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 3});
    const unsigned group = para[0];
    if (group > 255)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, group});
    unsigned int status[8] = {};
    const unsigned int none[8] = {};
    if (r.select(0) < 0 || (LCPU_SUB_CORE_STS(info, cpu, mode, none, status), f.failed()))
        return -1;
    cpu::rc::CoreSelection sel;
    sel.para1 = para[1];
    sel.para2 = para[2];
    sel.para3 = para[3];
    for (unsigned g = 0; g < 4; ++g)
        if (para[2] & (0x80000000u >> g))
            sel.mask[g] = status[g] & para[1] & 0xFFF80000u;
    // Core numbers of 52 and above are never entered.
    if (sel.mask[0] | sel.mask[1] | sel.mask[2] | sel.mask[3])
        for (Component* c : r.u.cores) {
            const int n = c->getNo();
            if (n >= 0 && static_cast<unsigned>(n) < kPositions)
                sel.table[static_cast<size_t>(n)] = c;
        }
    if (cpu::rc::isArrayGroup(group)) {
        if (cpu::rc::arrayGroup(r, sel, mode, group, data) < 0)
            return -1;
    } else {
        const Header* h = nullptr;
        for (const Header& c : kHeaders)
            if (c.group == group)
                h = &c;
        if (!h)
            return f.fail(HAP_ARG_PARA_CEI, {0, 2, group});
        for (unsigned w = 0; w < 4; ++w)
            data[w] = h->words[w];
        if ((group == 7 ? chipGroup(r, data) : coreGroup(r, mode, group, sel, data)) < 0)
            return -1;
    }
    f.traceIn(para, 4, data, 4, "LCPU_P_RC_READ OUT");
    return 0;
}
