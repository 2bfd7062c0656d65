// The router ports that lead to an optical module: bit 7 module 0, bit 5
// module 1, bit 1 module 2.

#include "hap/cpuicc/cpuicc.h"


// Builds a port mask in DATA[0] from the AOC units below the CPU's CMUC. Without exactly one CMUC
// the mask stays 0 and the call still succeeds; only a failed unit lookup returns -1.
int CPUICC_COM_AOC_CHK(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                       unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_AOC_CHK.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    IccUnits cmucs, aocs;
    const int nc = f.units("CMUC", unit, cmucs);
    if (nc < 0)
        return -1;
    f.print(__LINE__, "CMUC NUM %d", nc);
    uint32_t mask = 0;
    if (nc == 1) {
        const int na = f.units("AOC", cmucs[0], aocs, 0x80000000u, 0);
        if (na < 0)
            return -1;
        f.print(__LINE__, "AOC NUM %d", na);
        for (Component* a : aocs) {
            const int no = a->getNo();
            f.print(__LINE__, "AOC NO %d", no);
            // Numbers outside 0 to 2 have no port bit and are skipped. Modules 0 and 2 together
            // give 0x82.
            if (no >= 0 && no < 3)
                mask |= kPortBit[no];
        }
    }
    data[0] = mask;
    f.trace(__LINE__, para, 0, data, 4, mode);
    return 0;
}
