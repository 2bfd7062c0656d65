// Drains the four packet and status histories of the I/O controller into
// one list: DATA[0] its length in bytes, then each entry high word first.
// Every read of a history window returns its next entry; a history ends
// with the entry that meets its last-entry test, or with a forced end
// marker once its read limit is used up.

#include "hap/cpuioc/cpuioc.h"

namespace {

struct History {
    const char* name;
    uint32_t window;
    unsigned reads;       // reads before the forced end marker
    uint32_t lastMask;    // last entry: high word AND mask equals mask
    uint32_t marker;      // low word of the forced end marker
};

constexpr History kHistories[4] = {
    {"PCIE PACKET HISTORY", 0x63000080u, 12499, 0x3FFFFFC0u, 0xFFFFFFF0u},
    {"PCIE STATUS HISTORY", 0x63000180u, 2099, 0x3FFFFF00u, 0xFFFFFFF1u},
    {"RT-IF CMD PACKET HISTORY", 0x63000280u, 2099, 0x3FFFFFFFu, 0xFFFFFFF2u},
    {"RT-IF DATA PACKET HISTORY", 0x63000288u, 2099, 0x3FFFFFFFu, 0xFFFFFFF3u},
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_HISTORY_READ.cpp");
    f.trace(__LINE__, para, 0, data, 4, mode);
    data[0] = 0;
    ioc::Units u;
    if (ioc::selectIoNode(f, "CPUIOC_HISTORY_READ nodeMax = %d", 0x009FFF00u, 0x009FFF01u, 0x009FFF02u, u) < 0)
        return -1;
    Component* io = u.iocs[0];
    if (ioc::csrUpdate(f, io, 0xFF000000u, 0x63000300u, 0, 2, 0, 0xFFFFFFFFu) < 0)
        return -1;
    unsigned entries = 0;
    for (const History& h : kHistories) {
        f.print(__LINE__, "%s", h.name);
        if (ioc::write64(f, io, 0x20, 0xFF000000ull << 32 | h.window) < 0)
            return -1;
        bool last = false;
        for (unsigned r = 0; r < h.reads && !last; ++r) {
            uint64_t v = 0;
            if (ioc::read64(f, io, 0x40, v) < 0)
                return -1;
            ++entries;
            data[2 * entries - 1] = static_cast<unsigned int>(v >> 32);
            data[2 * entries] = static_cast<unsigned int>(v);
            last = (static_cast<uint32_t>(v >> 32) & h.lastMask) == h.lastMask;
        }
        if (!last) {
            ++entries;
            data[2 * entries - 1] = 0xFFFFFFFFu;
            data[2 * entries] = h.marker;
        }
    }
    data[0] = 4 + 8 * entries;
    return 0;
}

} // namespace

extern "C" int CPUIOC_HISTORY_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_HISTORY_READ", body, mode, para, data);
}
