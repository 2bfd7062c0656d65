// A router port's history: PARA[0] bits 0-3 the port (10-15: none), bit 16
// keeps the history frozen after the read, bit 17 says it is frozen
// already. DATA: a four-word header, then the 1024 rows of the two record
// streams in five blocks of 1024 words, each stream from its own row
// pointer of the history status.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

#include <vector>

namespace {

// Copies a port's history rows out of the router and rearranges them into data. The history is
// frozen first unless the caller says it already is, the status and all rows are read, and the two
// streams are then unrolled from their own start rows. Release comes last and is skipped when the
// caller wants the history kept frozen. For ports 0-9 the caller's buffer must hold 4 + 5 * 1024 =
// 5124 words.
constexpr unsigned kRows = 1024;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_HISTORY_READ.cpp");
    f.trace(__LINE__, para, 10, data, 10, mode);
    Component* rnr = nullptr;
    if (rnrerr::conditionUnits(f, "RNR_RC_READ", rnr) < 0)
        return -1;
    // With 0x2000F only the release is done, with 0x1000F only the freeze: port 15 skips the copy
    // and leaves data untouched.
    const bool keepFrozen = (para[0] >> 16) & 1u, frozen = (para[0] >> 17) & 1u;
    // Bit 30 of the history control: set freezes, clear releases.
    auto history = [&](bool freeze) {
        // Read, change and write back, so the other bits of the control register survive.
        uint32_t v = 0;
        if (f.read32(rnr, 0x8C, v) < 0 || f.write32(rnr, 0x8C, freeze ? (v | 0x40000000u) : (v & ~0x40000000u)) < 0) {
            if (!f.failed())
                f.print(__LINE__, "HAP ERR");
            return -1;
        }
        return 0;
    };
    if (!frozen && history(true) < 0)
        return -1;
    const unsigned p = para[0] & 0xF;
    if (p < 10) {
        const uint64_t port = static_cast<uint64_t>(p) << 20;
        auto csr = [&](const char* m, uint64_t a, unsigned count, unsigned long long* v) {
            if (f.csr(rnr, m, {a | port, count, 1}, v) < 0) {
                if (!f.failed())
                    f.print(__LINE__, "HAP ERR");
                return -1;
            }
            return 0;
        };
        unsigned long long snapshot = 0, status = 0, setup = 0x8000000000090000ull;
        if (csr("READ", 0x49000280, 1, &snapshot) < 0)
            return -1;
        f.print(__LINE__, "###INFO:HistorySnapshot=%08x", static_cast<unsigned>(snapshot));
        if (csr("READ", 0x49000288, 1, &status) < 0)
            return -1;
        f.print(__LINE__, "###INFO:HistoryStatus=%08x", static_cast<unsigned>(status));
        if (csr("WRITE", 0x49001088, 1, &setup) < 0)
            return -1;
        std::vector<unsigned long long> rows(3 * kRows);
        // The address stays the same for all 1024 reads; a row is known only by its place in the
        // read order.
        for (unsigned i = 0; i < kRows; ++i)
            if (csr("READ", 0x49001090, 3, &rows[3 * i]) < 0)
                return -1;
        // Both pointers are masked to 0-1023. A status of 0x0005000003FF0000 gives a = 1023 and b
        // = 5, so output row 0 takes rows 1023 and 5, and output row 1 takes rows 0 (wrapped) and
        // 6.
        const unsigned a = static_cast<unsigned>(status >> 16) & 0x3FF, b = static_cast<unsigned>(status >> 48) & 0x3FF;
        data[0] = 0x5010;
        data[1] = para[0];
        data[2] = 1;
        data[3] = 5;
        for (unsigned k = 0; k < kRows; ++k) {
            const unsigned long long* ra = &rows[3 * ((k + a) % kRows)];
            const unsigned long long* rb = &rows[3 * ((k + b) % kRows)];
            data[4 + k] = static_cast<unsigned>(ra[0]);
            data[0x404 + k] = static_cast<unsigned>(ra[0] >> 32);
            // This word joins both streams: an ra[1] ending in 0x78 and an rb[1] low half of
            // 0xAABBCCDD give 0xAABBCC78.
            data[0x804 + k] = (static_cast<unsigned>(ra[1]) & 0xFFu) | (static_cast<unsigned>(rb[1]) & 0xFFFFFF00u);
            data[0xC04 + k] = static_cast<unsigned>(rb[1] >> 32);
            data[0x1004 + k] = static_cast<unsigned>(rb[2] >> 32) & 0xFFFFFu;
        }
    }
    if (!keepFrozen && history(false) < 0)
        return -1;
    f.print(__LINE__, "END");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_HISTORY_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_HISTORY_READ", body, mode, para, data);
}
