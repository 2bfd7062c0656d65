#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_seq.h"

#include <string.h>

// One of seven chip-level routines chosen by PARA[0], its input words
// copied from PARA[1..], DATA passed through.
namespace {

using Routine = int (*)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*);

struct Selector {
    Routine routine;
    unsigned words;   // input words copied from PARA[1]
};
const Selector kSelectors[7] = {
    {LCPU_P_DBGR_RW, 2},  {LCPU_P_DGSR_RW, 16}, {LCPU_P_OPSR_RW, 2}, {LCPU_P_QUIET_RW, 1},
    {LCPU_P_HIS_CTL, 1},  {LCPU_P_HIS_READ, 2}, {LCPU_P_NODE_CFR_SET, 1},
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_LHAP_SX");
    f.traceIn(para, 4, data, 4, mode);
    cpu::err::Run r(f);
    if (r.find({cpu::err::Unit::Cpu}) < 0)
        return -1;
    const char* passed = "";
    for (const char* m : {"READ", "WRITE", "INIT"})
        if (f.mode(mode, m)) {
            passed = m;
            break;
        }
    if (para[0] < 1 || para[0] > 7)
        return f.fail(HAP_ARG_PARA_CEI, {0, 0});
    const Selector& s = kSelectors[para[0] - 1];
    unsigned int in[32] = {};
    memcpy(in, para + 1, s.words * sizeof(unsigned int));
    s.routine(info, r.u.cpu, passed, in, data);
    if (f.failed())
        return -1;
    f.traceIn(para, 4, data, 4, "HAP_OUT");
    f.traceIn(para, 4, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPU_D_LHAP_SX(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_LHAP_SX", body, mode, para, data);
}
