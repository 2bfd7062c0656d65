#pragma once
// Router port start and stop of the modules shared by the two routers of a
// CMU board: module registers through the one-byte window entries on the
// board's CMU controller, the coordination byte (page 2, 0xCB) and the
// side-band entries.

#include "hap/aoc/aoc_frame.h"

namespace aoc {

// Port bit of module n in the port mask.
constexpr uint32_t kPortBit[AOC_MODULES] = {0x80, 0x20, 0x02};
constexpr uint32_t AOC_REG_COORD = 0xCB;

inline bool portSelected(uint32_t portMask, Component* module)
{
    const int n = module->getNo();
    return n >= 0 && n < static_cast<int>(AOC_MODULES) && (portMask & kPortBit[n]) != 0;
}

struct Port {
    Frame& f;
    AocUnits cmucs;
    bool sideA = true;

    // One register through the window; the entry's result (0 or -1).
    int read(int n, uint32_t reg, uint8_t& value);
    int write(int n, uint32_t reg, uint8_t value);
    // Page 2, then 5 ms.
    int page2(int n);
    // A side-band or alarm entry on the CMU controllers.
    int run(const char* hap, const char* mode, std::initializer_list<unsigned int> para, unsigned int* out = nullptr);
};

// The installed modules of the router's CMU, through its CMU controller
// (sorted by number); the count.
int modulesOf(Port& p, AocUnits& out);

// The start of the stop entries on a router: own units, mode "WRITE", the
// side from the first own unit (even: side A), the CMU controllers and the
// installed modules. -1 on a wrong mode.
int stopStart(Port& p, const char* mode, AocUnits& modules);

// The stop handshake of module n: this side's stop bit set; when both are
// set they are cleared. `flag` is the byte written; `both` whether both
// sides have stopped. Each failed access is handed to `onFail` with its
// HAP error code; onFail returning true ends the handshake with -1.
template <class OnFail>
int stopHandshake(Port& p, int n, uint8_t& flag, bool& both, OnFail onFail)
{
    const uint8_t s = p.sideA ? 0x10 : 0x20;
    both = false;
    auto check = [&](int rc) {
        if (rc == 0)
            return false;
        HAP_ERR_T e{};
        p.f.api->getHAPErr(p.f.info, &e);
        p.f.noteCode(e.code);
        return onFail(e.code);
    };
    if (check(p.page2(n)))
        return -1;
    uint8_t v = 0;
    if (check(p.read(n, AOC_REG_COORD, v)))
        return -1;
    flag = static_cast<uint8_t>(s | v);
    if (check(p.write(n, AOC_REG_COORD, flag)))
        return -1;
    if ((flag & 0x30) == 0x30) {
        both = true;
        if (check(p.read(n, AOC_REG_COORD, v)))
            return -1;
        if (check(p.write(n, AOC_REG_COORD, static_cast<uint8_t>(v & 0xCF))))
            return -1;
    }
    return 0;
}

} // namespace aoc
