/*
 * Supplies error entries with unit lookup, instruction scans, calls of other HAPs and control of
 * the capture logic. find fills u, which the other methods rely on: Unit::Cpu has to come before
 * System, Cores and Macs, which are searched from u.cpus, and before any scan. coreStatus fills
 * the words that the cores walk tests.
 */
#include "hap/cpu/cpu_err.h"

namespace cpu::err {

int Run::find(std::initializer_list<Unit> order)
{
    for (Unit which : order) {
        CpuUnits found;
        int n = 0;
        uint32_t check = 0;
        switch (which) {
        case Unit::Cpu:
            n = f.target("CPU", found);
            check = 1;
            break;
        case Unit::System:
            n = f.units("SYSTEM", u.cpus, found);
            check = 4;
            break;
        case Unit::Cores:
            n = f.units("CORE", u.cpus, found);
            check = 2;
            break;
        case Unit::Macs:
            n = f.units("MAC", u.cpus, found);
            check = 3;
            break;
        case Unit::Node:
            n = f.target("NODE", found);
            check = 5;
            break;
        case Unit::Router:
            n = f.target("ROUTER", found);
            check = 6;
            break;
        }
        if (n < 0)
            return -1;
        // Cores and MACs may be several; the others must be single, as found[0] is stored below
        // for most of them.
        const bool ok = which == Unit::Cores || which == Unit::Macs ? n >= 1 : n == 1 && found.size() == 1;
        if (!ok)
            return f.fail(HAP_ARG_UNIT_CEI, {0, check});
        switch (which) {
        case Unit::Cpu:
            u.cpus = found;
            u.cpu = found[0];
            break;
        case Unit::Cores:
            u.cores = found;
            break;
        case Unit::Node:
            u.node = found[0];
            break;
        case Unit::Router:
            u.router = found[0];
            break;
        // Checked for presence only; nothing is kept in u.
        case Unit::System:
        case Unit::Macs:
            break;
        }
    }
    return 0;
}

// Call this before cores(): status_ starts as zero, and with that the walk visits no position and
// still returns 0.
int Run::coreStatus()
{
    const unsigned int zero[8] = {};
    LCPU_SUB_CORE_STS(f.info, u.cpu, "", zero, status_);
    return f.failed() ? -1 : 0;
}

int Run::captureEntry(const unsigned int* para, unsigned int* data, const char* mode)
{
    f.traceIn(para, 4, data, 4, mode);
    if (find({Unit::Cpu}) < 0)
        return -1;
    // The CPU's version word is read first; its value is not used.
    const unsigned int none[8] = {};
    unsigned int version[8] = {};
    LCPU_SUB_VER_READ(f.info, u.cpu, "", none, version);
    return f.failed() ? -1 : 0;
}

int Run::sense(uint8_t instruction, unsigned int* out)
{
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    LCPU_SUB_JTAG_RW(f.info, u.cpu, "SENSE", &p, out);
    return f.failed() ? -1 : 0;
}

int Run::load(uint8_t instruction, uint32_t v)
{
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    unsigned int d = v;
    LCPU_SUB_JTAG_RW(f.info, u.cpu, "LOAD", &p, &d);
    return f.failed() ? -1 : 0;
}

// Runs the named HAP with zeroed PARA and DATA buffers of 64 words. On failure, out keeps its old
// value.
int Run::exec(CpuUnits units, const char* name, uint32_t& out)
{
    unsigned int para[64] = {};
    unsigned int data[64] = {};
    f.api->hapi_exec_hap(f.info, units, name, "", para, data);
    if (f.failed())
        return -1;
    out = data[0];
    return 0;
}

} // namespace cpu::err

namespace cpu::err {

int Run::captureControl(const unsigned int* para, bool freeze)
{
    if (select(0) < 0)
        return -1;
    // At least one of the three scope bits must be set; higher bits of para[0] are ignored.
    if (!(para[0] & 7u))
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    const uint32_t hold = freeze ? 0x80000000u : 0;
    if (para[0] & 1u) {
        // A freeze tests more bits than a release: para[1] = 0x02000000 loads both 0x19 and 0x1A
        // when freezing, but only 0x19 when releasing.
        const uint32_t second = freeze ? 0x0E300000u : 0x00300000u;
        if ((para[1] & 0x8EC00000u) && (select(0x89F00000u) < 0 || load(0x19, hold) < 0))
            return -1;
        if ((para[1] & second) && (select(0x89F00000u) < 0 || load(0x1A, hold) < 0))
            return -1;
    }
    // Each scope: its PARA bit, its word, the bits of the first and the
    // second pair of loads.
    struct Scope {
        uint32_t bit;
        uint32_t word;
        uint32_t first;
        uint32_t second;
    };
    const Scope scopes[] = {{2u, para[2], 0xC0C00000u, 0x00300000u}, {4u, para[3], 0x80800000u, 0x00200000u}};
    // Here freeze and release differ in the instruction, not in the data, which is 0 for both.
    const uint8_t x = freeze ? 0x20 : 0x21, y = freeze ? 0x22 : 0x23;
    for (const Scope& s : scopes) {
        if (!(para[0] & s.bit))
            continue;
        for (const auto& pair : {std::make_pair(s.first, x), std::make_pair(s.second, y)}) {
            if (!(s.word & pair.first))
                continue;
            // Loads the same instruction twice, the second time under 0x08F00000, which covers all
            // four CMGs. With para[0] = 2 and para[2] = 0x00100000, a freeze skips 0x20 and loads
            // 0x22 twice.
            if (load(pair.second, 0) < 0 || select(0x08F00000u) < 0 || load(pair.second, 0) < 0)
                return -1;
        }
    }
    return 0;
}

} // namespace cpu::err
