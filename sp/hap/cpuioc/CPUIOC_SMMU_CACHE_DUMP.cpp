// Dumps the translation caches and TLBs of the I/O controller's SMMU: 25
// memories, 3152 words. A memory is selected through the debug select CSR;
// then each read of the mailbox data register returns its next entry,
// stored low word first.

#include "hap/cpuioc/cpuioc.h"

namespace {

struct Memory {
    const char* name;
    uint32_t select;
    unsigned entries;
};

constexpr Memory kMemories[25] = {
    {"TBU-TLB Tag", 0xC0000000u, 8},      {"TBU-TLB key", 0xC0010000u, 8},
    {"TBU-TLB Data", 0xC0020000u, 8},     {"TBU-Cache Tag", 0xC0040000u, 128},
    {"TBU-Cache Key", 0xC0050000u, 128},  {"TBU-Cache Data", 0xC00E0000u, 128},
    {"CFG-TLB Tag", 0xC0400000u, 8},      {"CFG-TLB Data0", 0xC0410000u, 8},
    {"CFG-TLB Data1", 0xC0420000u, 8},    {"CFG-TLB Data2", 0xC0430000u, 8},
    {"CFG-Cache Tag", 0xC0440000u, 64},   {"CFG-Cache Data0", 0xC04D0000u, 64},
    {"CFG-Cache Data1", 0xC04E0000u, 64}, {"CFG-Cache Data2", 0xC04F0000u, 64},
    {"S1T-TLB Tag0", 0xC0800000u, 16},    {"S1T-TLB Tag1", 0xC0810000u, 16},
    {"S1T-TLB Data", 0xC0820000u, 16},    {"S2T-TLB Tag", 0xC0900000u, 32},
    {"S2T-TLB Data", 0xC0910000u, 32},    {"TTC-Cache0 Tag0", 0xC0C00000u, 64},
    {"TTC-Cache0 Tag1", 0xC0C10000u, 64}, {"TTC-Cache0 Data", 0xC0C80000u, 256},
    {"TTC-Cache1 Tag0", 0xC0C40000u, 64}, {"TTC-Cache1 Tag1", 0xC0C50000u, 64},
    {"TTC-Cache1 Data", 0xC0CC0000u, 256},
};

constexpr unsigned words()
{
    unsigned n = 0;
    for (const Memory& m : kMemories)
        n += 2 * m.entries;
    return n;
}
static_assert(words() == 3152, "the dump's DATA layout");

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_SMMU_CACHE_DUMP.cpp");
    f.trace(__LINE__, para, 0, data, 4, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    data[0] = 0;
    ioc::Units u;
    if (ioc::selectNode(f, "CPUIOC_SMMU_CACHE_DUMP nodeMax = %d", 0x0F8FFF00u, u) < 0)
        return -1;
    f.print(__LINE__, "node_number:%d", static_cast<int>(u.nodes[0]->getNo()));
    if (ioc::selectCpuIoc(f, 0x0F8FFF02u, u) < 0)
        return -1;
    if (f.modeIndex(mode, {"READ", "read"}) < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0x0F8FFF03u});
    Component* io = u.iocs[0];
    unsigned at = 0;
    for (const Memory& m : kMemories) {
        if (ioc::csrWrite(f, io, 0xFF000000u, 0x2EF02100u, 0, m.select) < 0)
            return -1;
        f.print(__LINE__, "%s", m.name);
        if (ioc::write64(f, io, 0x20, 0xFF000000ull << 32 | 0x2EF02108u) < 0)
            return -1;
        for (unsigned i = 0; i < m.entries; ++i, at += 2) {
            uint64_t v = 0;
            if (ioc::read64(f, io, 0x40, v) < 0)
                return -1;
            data[at] = static_cast<unsigned int>(v);
            data[at + 1] = static_cast<unsigned int>(v >> 32);
        }
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_SMMU_CACHE_DUMP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_SMMU_CACHE_DUMP", body, mode, para, data);
}
