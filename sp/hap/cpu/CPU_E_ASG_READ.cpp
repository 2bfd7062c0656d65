#include "hap/cpu/cpu_err.h"

// Root summary of the CPU's errors with those of its network interface
// and router. The router's summary is read on the router with its node:
// the router's interconnect unit sits below the node's CPU.
namespace {

using namespace cpu::err;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_E_ASG_READ");
    Run r(f);
    f.traceIn(para, 4, data, 4, "CPU_E_ASG_READ IN");
    if (r.find({Unit::Cpu, Unit::System, Unit::Node, Unit::Router}) < 0)
        return -1;
    uint32_t a = 0, rni = 0, rnr = 0;
    if (r.read(0x9D, a) < 0 || r.exec({r.u.node}, "CPUICC_E_RNI_ERPAS_READ", rni) < 0 ||
        r.exec({r.u.router, r.u.node}, "CPUICC_E_RNR_ERPAS_READ", rnr) < 0)
        return -1;
    data[0] = asgWord(a, rni, rnr);
    f.traceOut(para, 4, data, 4);
    f.traceIn(para, 4, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPU_E_ASG_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_E_ASG_READ", body, mode, para, data);
}
