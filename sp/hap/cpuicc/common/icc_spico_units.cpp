#include "hap/cpuicc/common/icc_spico_units.h"

namespace icc {

int spicoUnits(Frame& f, SpicoUnits& u)
{
    const int nt = f.target("", u.targets);
    if (nt < 0 && f.failed())
        return -1;
    if (nt < 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ONE_UNIT}, &u.targets);
    struct Lookup {
        const char* kind;
        IccUnits* parents;
        IccUnits* out;
        uint32_t check;
        IccUnits* push;
    } const steps[] = {{"GPIO", &u.targets, &u.gpio, 6, &u.gpio}, {"SYSTEM", &u.targets, &u.sys, 4, &u.sys},
                       {"NODE", &u.sys, &u.nodes, 5, &u.sys},     {"BIOU", &u.sys, &u.biou, 4, &u.biou},
                       {"SBC_B", &u.biou, &u.sbcb, 4, &u.sbcb},   {"CPU", &u.targets, &u.cpus, 1, &u.sys},
                       {"MEM", &u.cpus, &u.mems, 1, &u.sys},      {"RNR", &u.cpus, &u.rnrs, 1, &u.sys},
                       {"IOC", &u.cpus, &u.iocs, 1, &u.sys}};
    for (const Lookup& l : steps) {
        const int n = f.units(l.kind, *l.parents, *l.out);
        if (n < 0)
            return -1;
        if (n == 0)
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, l.check}, l.push);
    }
    u.no = u.targets[0]->getNo();
    // The node is taken by its number: a list that does not reach it is a
    // unit error, not an access past its end.
    if (u.no >= u.nodes.size())
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE}, &u.sys);
    u.node = u.nodes[u.no];
    return 0;
}

} // namespace icc
