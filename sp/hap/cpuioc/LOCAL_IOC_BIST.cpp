// The PE core built-in self test: for each selected target word (BIST
// target register 0x62008218) each selected start word (start register
// 0x62008220), then the status (0x62008228: bits 47-44 busy, bit 63 failed).
// The routine form for a known IOC unit, and the sequence the HAP runs.

#include "hap/cpuioc/ioc_bist.h"

namespace {

// Runs the PE core self test as a nested walk over target and start words, with the access lambda
// as the one path to the CSRs through LOCAL_IOC_REG_RW. Each selected pair is started and polled
// before the next, and the first reported error ends the walk. LOCAL_IOC_BIST supplies its own
// frame and calls the shared sequence with hap false.
constexpr uint32_t kHigh = 0xFF000000u, kTarget = 0x62008218u, kStart = 0x62008220u, kStatus = 0x62008228u;
constexpr unsigned kPolls = 100;
const uint32_t kTargetWords[10][2] = {{1, 0xFF048001u}, {0, 0xFF088001u}, {1, 0xFF028001u}, {0, 0xFF012001u},
                                      {0, 0x3F014001u}, {0, 0x7F018001u}, {0, 0x3F10C001u}, {3, 0xFF104001u},
                                      {0, 0x7F108001u}, {0, 0xFF102A01u}};
const uint32_t kStartWords[7] = {0x00000000u, 0x00000180u, 0x0000008Fu, 0x0000032Fu,
                                 0x000003AFu, 0x0000010Fu, 0x00001005u};

} // namespace

namespace ioc {

int bist(icc::Frame& f, Component* u, const unsigned int* in, bool hap)
{
    f.fetchFlags();
    const uint32_t w40 = f.flag(DBGW_CPUIOCHAP);
    f.print(__LINE__, "debugFlags.debug_flag[DBGW_CPUIOCHAP_N(0)]= %x = %x", w40, 0x10);
    // Bit 4 of the debug word skips the test and reports success before a register is touched.
    if (w40 & 0x10u) {
        f.print(__LINE__, "PEcor BIST END");
        return 0;
    }
    int last = 0;
    auto access = [&](bool write, uint32_t lo, uint32_t& vh, uint32_t& vl) {
        const unsigned int rw[3] = {kHigh, lo, write ? 1u : 2u};
        // Carries the value in for a write and out for a read, while last keeps the raw return
        // code for the end of bist.
        unsigned int d[2] = {vh, vl};
        last = LOCAL_IOC_REG_RW(f.info, u, rw, d);
        vh = d[0];
        vl = d[1];
        if (!hap)
            f.print(__LINE__, "debug %s %s AD: 0x%08x 0x%08x DT: 0x%08x 0x%08x rtn:%d", "CPUIOC_REG_RW",
                    write ? "WRITE" : "READ", kHigh, lo, vh, vl, last);
        return last < 0 || f.failed() ? -1 : 0;
    };
    auto put = [&](uint32_t lo, uint32_t vh, uint32_t vl) { return access(true, lo, vh, vl); };
    if (put(kTarget, 0, 2) < 0 || wait(f, 1) < 0)
        return -1;
    for (unsigned t = 0; t < 10; ++t) {
        // Bit t picks row t, so in[1] = 0x5 runs rows 0 and 2; in[0] picks the start words the
        // same way.
        if (!(in[1] & (1u << t)))
            continue;
        if (put(kTarget, kTargetWords[t][0], kTargetWords[t][1]) < 0)
            return -1;
        for (unsigned g = 0; g < 7; ++g) {
            if (!(in[0] & (1u << g)))
                continue;
            if (put(kStart, 0, kStartWords[g]) < 0)
                return -1;
            uint32_t sh = 0, sl = 0;
            bool done = false;
            for (unsigned i = 0; i < kPolls && !done; ++i) {
                if (access(false, kStatus, sh, sl) < 0)
                    return -1;
                // sh is the upper half of the status, so register bits 47-44 sit in its bits 15-12
                // and bit 63 in its bit 31.
                done = ((sh >> 12) & 0xFu) == 0;
            }
            // Bit 5 still waits for the test but ignores both a timeout and a failure.
            if (w40 & 0x20u)
                continue;
            f.print(__LINE__, "BIST ERROR CHECK Enable");
            if (!done)
                return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {hap ? 0x0FEFFF01u : 0x0F7FFF01u}, u);
            if (sh & 0x80000000u) {
                if (hap)
                    f.print(__LINE__, "HIST FAIL");
                // The second word names the pair: start word 3 on target 2 gives 0x00020003.
                return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {hap ? 0x0FEEEE00u : 0x0F7EEE00u, g | t << 16}, u);
            }
        }
        if (hap && (put(kTarget, 0, 2) < 0 || wait(f, 1) < 0))
            return -1;
    }
    // Reached only when no selected pair reported an error.
    if (put(kTarget, 0, 0) < 0 || put(kStart, 0, 0) < 0)
        return -1;
    f.print(__LINE__, "PEcor BIST END");
    return last;
}

} // namespace ioc

int LOCAL_IOC_BIST(HCEInfo* info, Component* u, const unsigned int* in, unsigned int* data)
{
    icc::Frame f(info, "LOCAL_IOC_BIST.cpp");
    f.trace(__LINE__, in, 8, data, 8, "LOCAL_IOC_BIST");
    return ioc::bist(f, u, in, false);
}
