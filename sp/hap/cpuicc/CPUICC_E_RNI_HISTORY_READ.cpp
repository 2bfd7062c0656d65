// Freezes the network interface's history, dumps six history RAMs of one
// TC into one record and releases the history again. The record keeps its
// full size whatever is selected: a RAM not read holds zeros.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

#include <vector>

namespace {

using namespace icc::rni;

// Works in three steps: set bit 31 of the history control register, copy the RAMs to fixed places
// in the record, clear bit 31. Two bits of para[0] can leave out the first or the last step, so
// several calls can share one freeze. For TCs 0, 1 and 2 in turn, para[0] would be 0x10000,
// 0x30001 and 0x20002.
struct HistoryRam {
    unsigned ram, depth;
};
// In record order (selection bit k).
constexpr HistoryRam kRams[6] = {{11, 1024}, {8, 1024}, {6, 128}, {3, 128}, {2, 128}, {9, 256}};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNI_HISTORY_READ.cpp");
    f.trace(__LINE__, para, 8, data, 32, mode);
    f.print(__LINE__, "phase 0:main");
    Component* rni = nullptr;
    if (select(f, rni) < 0)
        return -1;
    f.print(__LINE__, "RNILIST %p", static_cast<void*>(rni));
    const uint32_t p0 = para[0], p1 = para[1];
    uint32_t h = 0;
    if (p0 & 0x20000u) {
        f.print(__LINE__, "HISTORY FREEZE Skipped.");
    } else {
        f.print(__LINE__, "################## phase 1:main");
        if (goOnRead(f, rni, kHisCtrl, h) < 0)
            return -1;
        f.print(__LINE__, "################## phase 2:main");
        if (goOnWrite(f, rni, kHisCtrl, h | 0x80000000u) < 0)
            return -1;
    }

    // Stays 0 until the RAMs are stored, so a read that stops among them leaves a size of 0.
    data[0] = 0;
    data[1] = p0;
    // A set bit in para[1] leaves a RAM out, so the low six bits are flipped to show which were
    // read: 0x3E reads only RAM 11 and is stored as 0x01.
    data[2] = p1 ^ 0x3Fu;
    data[3] = 4;
    unsigned w = 4, b = 16;
    std::vector<unsigned long long> buffer(32768 / 8, 0);
    for (unsigned k = 0; k < 6; ++k) {
        const HistoryRam& r = kRams[k];
        if (p1 & (1u << k)) {
            for (unsigned i = 0; i < 5 * r.depth; ++i)
                data[w + i] = 0;
        } else {
            const unsigned long long req[9] = {p0 & 7u, r.ram, 0, 0, 0, r.depth, 3, 0, 0};
            if (goOnRamc(f, rni, req, buffer.data()) < 0)
                return -1;
            storeRamPasses(buffer.data(), 3, r.depth, data + w);
        }
        // Three passes make 5 words per entry. The depths add up to 2688, so the record is 16 + 20
        // * 2688 = 53776 bytes whatever was left out.
        w += 5 * r.depth;
        b += 20 * r.depth;
    }
    data[0] = b;

    if (p0 & 0x10000u) {
        f.print(__LINE__, "HISTORY RELEASE Skipped.");
    } else {
        f.print(__LINE__, "################## phase 3:main");
        // Read afresh, because h is still 0 when the freeze was skipped, and writing that back
        // would wipe the register's other bits.
        if (goOnRead(f, rni, kHisCtrl, h) < 0)
            return -1;
        f.print(__LINE__, "################## phase 4:main");
        if (goOnWrite(f, rni, kHisCtrl, h & 0x7FFFFFFFu) < 0)
            return -1;
    }
    f.trace(__LINE__, para, 8, data, 32, "HAP_OUT");
    return f.finish();
}

} // namespace

extern "C" int CPUICC_E_RNI_HISTORY_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNI_HISTORY_READ", body, mode, para, data);
}
