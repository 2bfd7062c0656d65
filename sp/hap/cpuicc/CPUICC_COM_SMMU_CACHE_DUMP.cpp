// Dumps the internal RAMs (TLBs, caches, their tags, keys and data) of one
// SMMU of the CPU: per region a selector to the SMMU's debug control
// register, then the mailbox pointed at the debug data register, whose
// every read gives the next word. Values are stored low word first.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"


namespace {

using namespace icc::rni;

// Walks a table of 25 internal RAM regions and appends what it reads to the caller's data. For
// each region body() writes the selector to the control register, points the mailbox at the data
// register and reads as many 64-bit values as the table says. The order matters, as the reads
// carry no index of their own: the selector decides what they return. Before that, exactly one
// node, one CPU and one RNI must be found, and the mode and SMMU number must be valid.
struct Region {
    const char* label;
    unsigned long long selector;
    unsigned reads;
};
// The order and read counts fix the layout of the dump. They add up to 1576 reads of two words
// each, so data must have room for 3152 words. The first region fills words 0 to 15, the second 16
// to 31.
constexpr Region kRegions[25] = {
    {"TBU-TLB Tag", 0xC0000000, 8},       {"TBU-TLB key", 0xC0010000, 8},       {"TBU-TLB Data", 0xC0020000, 8},
    {"TBU-Cache Tag", 0xC0040000, 128},   {"TBU-Cache Key", 0xC0050000, 128},   {"TBU-Cache Data", 0xC00E0000, 128},
    {"CFG-TLB Tag", 0xC0400000, 8},       {"CFG-TLB Data0", 0xC0410000, 8},     {"CFG-TLB Data1", 0xC0420000, 8},
    {"CFG-TLB Data2", 0xC0430000, 8},     {"CFG-Cache Tag", 0xC0440000, 64},    {"CFG-Cache Data0", 0xC04D0000, 64},
    {"CFG-Cache Data1", 0xC04E0000, 64},  {"CFG-Cache Data2", 0xC04F0000, 64},  {"S1T-TLB Tag0", 0xC0800000, 16},
    {"S1T-TLB Tag1", 0xC0810000, 16},     {"S1T-TLB Data", 0xC0820000, 16},     {"S2T-TLB Tag", 0xC0900000, 32},
    {"S2T-TLB Data", 0xC0910000, 32},     {"TTC-Cache0 Tag0", 0xC0C00000, 64},  {"TTC-Cache0 Tag1", 0xC0C10000, 64},
    {"TTC-Cache0 Data", 0xC0C80000, 256}, {"TTC-Cache1 Tag0", 0xC0C40000, 64},  {"TTC-Cache1 Tag1", 0xC0C50000, 64},
    {"TTC-Cache1 Data", 0xC0CC0000, 256},
};
// One SMMU per TC.
constexpr unsigned kSmmus = 6;
// Used as the top byte of the I2C register address, as in 0xFF000000.
constexpr uint8_t kMailboxAddress = 0xFF, kMailboxData = 0xFD;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_SMMU_CACHE_DUMP.cpp");
    f.trace(__LINE__, para, 0, data, 4, mode);
    f.err = HAP_ERR_T{};
    // A run refused by the checks below leaves 0 in the first word.
    data[0] = 0;
    IccUnits nodes, cpus, rnis;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    f.print(__LINE__, "CPUICC_COM_SMMU_CACHE_DUMP nodeMax = %d", nn);
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0F8FFF00});
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    int nr = 0;
    // The RNI is looked up only when there is exactly one CPU; otherwise nr stays 0 and the check
    // below refuses the run.
    if (nc == 1 && (nr = f.units("RNI", cpus[0], rnis)) < 0)
        return -1;
    f.print(__LINE__, "cpulist=%d , icclist=%d ", nc, nr);
    if (nc != 1 || nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0x0F8FFF02});
    if (f.modeIndex(mode, {"READ", "read"}) < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0x0F8FFF03});
    // The number becomes address bits 20 and up: only the six SMMUs' blocks.
    if (para[0] >= kSmmus)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0F8FFF04, para[0]});
    Component* rni = rnis[0];

    const unsigned long long block = static_cast<unsigned long long>(para[0]) << 20;
    // For SMMU 3 the block is 0x300000, giving 0x2E302100 for control and 0x2E302108 for data.
    const unsigned long long c = block | 0x2E002100, d = block | 0x2E002108;
    f.print(__LINE__, "csr_para[0]_64=0x%016llx", c);
    // Result of the latest mailbox transfer, shared by the two lambdas below and tested once more
    // at the end.
    int last = 0;
    // A negative transfer result goes to f.goOn() and the lambda still returns 0, so the dump
    // carries on. Only an error seen by f.failed() ends it.
    auto mailbox = [&](unsigned long long address) {
        unsigned long long v = address;
        last = f.api->hapi_i2c_write64(info, f.file, __LINE__, rni, 0, static_cast<unsigned>(kMailboxAddress) << 24, 1,
                                       &v, 8, ICC_SP_FLAGS);
        if (f.failed())
            return -1;
        f.goOn(last < 0 ? -1 : 0);
        return 0;
    };
    // Each call takes the next word of the region, so an extra or dropped read would shift all the
    // values after it.
    auto readData = [&](unsigned long long& v) {
        last = f.api->hapi_i2c_read64(info, f.file, __LINE__, rni, 0, static_cast<unsigned>(kMailboxData) << 24, 1, &v,
                                      8, ICC_SP_FLAGS);
        if (f.failed())
            return -1;
        f.goOn(last < 0 ? -1 : 0);
        return 0;
    };
    auto choose = [&](const Region& r) {
        unsigned long long sel = r.selector, mask = 0;
        return goOnCsr(f, rni, "WRITE", {c, 1, 0, 0, 0, 0, 0x3F}, &sel, &mask);
    };

    unsigned w = 0;
    for (unsigned i = 0; i < 25; ++i) {
        const Region& r = kRegions[i];
        if (choose(r) < 0)
            return -1;
        // Once per dump the control register is read back for the log. This leaves the mailbox on
        // the control register, so it has to be pointed at the data register below before any
        // region data is read.
        if (i == 0) {
            unsigned long long v = 0;
            if (mailbox(c) < 0 || readData(v) < 0)
                return -1;
            f.print(__LINE__, "rdt64[0]=0x%016llx", v);
        }
        f.print(__LINE__, "%s", r.label);
        if (i == 0)
            f.print(__LINE__, "csr_addr[0]=0x%08x , csr_addr[1]=0x%08x", static_cast<unsigned>(d >> 32),
                    static_cast<unsigned>(d));
        // Set once per region; the reads that follow do not send the address again.
        if (mailbox(d) < 0)
            return -1;
        for (unsigned k = 0; k < r.reads; ++k) {
            unsigned long long v = 0;
            if (readData(v) < 0)
                return -1;
            // A value of 0x1111111122222222 is stored as 0x22222222, then 0x11111111. w runs on
            // across the regions, so there is no gap or header between them.
            data[w++] = static_cast<uint32_t>(v);
            data[w++] = static_cast<uint32_t>(v >> 32);
        }
    }
    return last < 0 || f.finish() != 0 ? -1 : 0;
}

} // namespace

extern "C" int CPUICC_COM_SMMU_CACHE_DUMP(HCEInfo* info, const char* mode, const unsigned int* para,
                                          unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_SMMU_CACHE_DUMP", body, mode, para, data);
}
