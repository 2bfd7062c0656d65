// One SBus command on the PCIe SerDes ring through mailbox registers 0x56
// (state), 0x57 (command; bit 56 busy) and 0x58 (result; completion code
// in bits 36-32).

#include "hap/cpuioc/cpuioc.h"

namespace {
// Issues one SBus command and waits for it in two stages, first for the busy bit to drop and then
// for the expected completion code, with at most kPolls reads each. The code to expect depends on
// the operation and on the state read beforehand.
constexpr unsigned kPolls = 100;
}

int LOCAL_IOC_SBUS_RW(HCEInfo* info, Component* u, const unsigned int* in, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_SBUS_RW.cpp");
    f.trace(__LINE__, in, 8, data, 4, "LOCAL_IOC_SBUS_RW");
    uint64_t state = 0, result = 0;
    if (ioc::read64(f, u, 0x56, state) < 0 || ioc::read64(f, u, 0x58, result) < 0)
        return -1;
    const bool plain = (state & 1u) && ((result >> 35) & 1u);
    unsigned op = 0, expected = 0;
    switch (in[1]) {
    case 2: op = 0x22; expected = 4; break;
    case 1: op = 0x21; expected = 1; break;
    case 3: op = 0x20; expected = 0; break;
    default: return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x0F1FFF03u});
    }
    // A read expects code 4 in the plain state and 12 otherwise.
    if (!plain)
        expected += 8;
    const unsigned which = in[1] == 2 ? 0 : in[1] == 1 ? 1 : 2;
    // Reading address 0xFD05 gives 0x01FD0522; the leading 1 is bit 56 of the register, the busy
    // bit polled below.
    const uint32_t high = 0x01000000u | ((in[0] << 8) & 0x00FFFF00u) | op;
    if (ioc::write64(f, u, 0x57, static_cast<uint64_t>(high) << 32 | data[0]) < 0)
        return -1;
    bool done = false;
    for (unsigned i = 0; i < kPolls && !done; ++i) {
        uint64_t v = 0;
        if (ioc::read64(f, u, 0x57, v) < 0)
            return -1;
        done = !((v >> 56) & 1u);
    }
    if (!done)
        return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0x0F1FFF00u + which}, u);
    unsigned code = 0;
    for (unsigned i = 0; i < kPolls; ++i) {
        uint64_t v = 0;
        if (ioc::read64(f, u, 0x58, v) < 0)
            return -1;
        code = static_cast<unsigned>(v >> 32) & 0x1Fu;
        if (code == expected) {
            if (in[1] == 2)
                data[0] = static_cast<unsigned int>(v);
            return 0;
        }
    }
    // A write that ends with code 2 reports 0x0F1FF202.
    return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {(0x0F1FF100u + 0x100u * which) | code}, u);
}
