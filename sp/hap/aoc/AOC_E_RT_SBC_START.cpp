// A port of a router came up: this side's finding of the module's init flag
// goes into the coordination byte; when both routers found it set, the
// module's alarms and IntL are re-armed and its initial receive power kept.

#include "hap/aoc/aoc_port.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    f.ownUnits();
    AocUnits routers;
    f.target("ROUTER", routers);
    f.fetchFlags();
    if (f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    aoc::Port p{f, {}, true};
    f.target("CMUC", p.cmucs);
    // The node's CPU: the parent of the router's own router block.
    AocUnits blocks, cpus, rnrs, modules;
    f.target("RNR", blocks);
    const int c = blocks.empty() ? 0 : f.units("CPU", blocks, cpus, true);
    const int r = cpus.empty() ? 0 : f.units("RNR", cpus, rnrs);
    const int a = aoc::modulesOf(p, modules);
    const int routerNo = routers.empty() ? 0 : routers[0]->getNo();
    p.sideA = routerNo % 2 == 0;
    if (a <= 0)
        return 0;

    uint32_t errWord[AOC_MODULES] = {};
    int lastFail = -1;
    auto fatal = [&](int rc) { return f.fatal(rc); };
    for (Component* m : modules) {
        if (!aoc::portSelected(para[0], m))
            continue;
        const int n = m->getNo();
        f.print(__LINE__, "cpu = %d, rnr = %d, aocinst = %d, aocno = %d", c, r, a, n);
        if (c != 1) {
            f.print(__LINE__, "cpu_not_install");
            return 0;
        }
        // The init flags are kept by the router block of the node's CPU.
        if (rnrs.empty()) {
            f.print(__LINE__, "rnr_not_install");
            return 0;
        }
        uint8_t flag = 0;
        if (AOC_INIT_FLAG_READ(info, rnrs[0], static_cast<uint8_t>(n), &flag) != 0)
            return -1;
        f.print(__LINE__, "icc_initflag_read = %d", flag);
        const uint8_t own = p.sideA ? (flag ? 0x01 : 0x02) : (flag ? 0x04 : 0x08);
        uint8_t byte = 0;
        if (fatal(p.page2(n)) || f.failed())
            return -1;
        if (fatal(p.read(n, aoc::AOC_REG_COORD, byte)) || f.failed())
            return -1;
        const uint8_t value = static_cast<uint8_t>(own | (byte & (p.sideA ? 0xFC : 0xF3)));
        if (fatal(p.write(n, aoc::AOC_REG_COORD, value)) || f.failed())
            return -1;
        f.print(__LINE__, "aoc_initflag = %x", value);
        uint8_t zero = 0;
        if (AOC_INIT_FLAG_WRITE(info, rnrs[0], static_cast<uint8_t>(n), &zero) != 0)
            return -1;

        if ((value & 0x05) == 0x05) {
            f.print(__LINE__, "flag_all1, aocno = %d", n);
            p.run("AOC_R_CMUC_ALARM_CLEAR", "READ", {1u << n, static_cast<unsigned>(routerNo % 2)});
            p.run("AOC_R_CMUC_ALARM_UNMASK", "WRITE", {1u << n});
            p.run("AOC_R_CMUC_INTL_SBC_WRITE", "WRITE", {static_cast<unsigned>(n), f.flag(36) == 1 ? 0u : 1u});
            if (fatal(p.page2(n)) || f.failed())
                return -1;
            if (fatal(p.write(n, aoc::AOC_REG_COORD, 0)) || f.failed())
                return -1;
            uint8_t rx[8] = {};
            for (unsigned i = 0; i < 8; ++i)
                if (fatal(p.read(n, 0x22 + i, rx[i])) || f.failed())
                    return -1;
            if (fatal(p.page2(n)) || f.failed())
                return -1;
            for (unsigned i = 0; i < 8; ++i) {
                uint8_t kept = 0;
                if (fatal(p.read(n, 0xCC + i, kept)) || f.failed())
                    return -1;
                if (kept == 0 && (fatal(p.write(n, 0xCC + i, rx[i])) || f.failed()))
                    return -1;
            }
            f.print(__LINE__, "flagall1_end, aocno = %d", n);
        } else if ((value & 0x0A) == 0x0A) {
            p.run("AOC_R_CMUC_LED_SBC_WRITE", "WRITE", {static_cast<unsigned>(n), 0});
            f.print(__LINE__, "flagall0_end, aocno = %d", n);
        } else if ((value & 0x0C) == 0 || (value & 0x03) == 0) {
            f.print(__LINE__, "oneside_wait_end, aocno = %d", n);
        } else {
            f.print(__LINE__, "flagerr_end, aocno = %d", n);
            errWord[n] = static_cast<uint32_t>(value) << 24 | static_cast<uint32_t>(flag) << 16 | 1u;
            lastFail = n;
        }
    }
    if (lastFail >= 0) {
        AocUnits failing;
        for (Component* m : modules)
            if (m->getNo() == lastFail)
                failing.push_back(m);
        return f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, {errWord[0], errWord[1], errWord[2]}, &failing);
    }
    return f.finish();
}

} // namespace

AOC_ENTRY(AOC_E_RT_SBC_START)
{
    return aoc::guard(info, "AOC_E_RT_SBC_START", body, mode, para, data);
}
