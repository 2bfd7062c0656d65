#include "hap/cpu/cpu_err.h"

namespace cpu::err {

int Run::find(std::initializer_list<Unit> order)
{
    for (Unit which : order) {
        CpuUnits found;
        int n = 0;
        uint32_t check = 0;
        switch (which) {
        case Unit::Cpu:
            n = f.target("CPU", found);
            check = 1;
            break;
        case Unit::System:
            n = f.units("SYSTEM", u.cpus, found);
            check = 4;
            break;
        case Unit::Cores:
            n = f.units("CORE", u.cpus, found);
            check = 2;
            break;
        case Unit::Node:
            n = f.target("NODE", found);
            check = 5;
            break;
        case Unit::Router:
            n = f.target("ROUTER", found);
            check = 6;
            break;
        }
        if (n < 0)
            return -1;
        const bool ok = which == Unit::Cores ? n >= 1 : n == 1 && found.size() == 1;
        if (!ok)
            return f.fail(HAP_ARG_UNIT_CEI, {0, check});
        switch (which) {
        case Unit::Cpu:
            u.cpus = found;
            u.cpu = found[0];
            break;
        case Unit::Cores:
            u.cores = found;
            break;
        case Unit::Node:
            u.node = found[0];
            break;
        case Unit::Router:
            u.router = found[0];
            break;
        case Unit::System:
            break;
        }
    }
    return 0;
}

int Run::coreStatus()
{
    const unsigned int zero[8] = {};
    LCPU_SUB_CORE_STS(f.info, u.cpu, "", zero, status_);
    return f.failed() ? -1 : 0;
}

int Run::sense(uint8_t instruction, unsigned int* out)
{
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    LCPU_SUB_JTAG_RW(f.info, u.cpu, "SENSE", &p, out);
    return f.failed() ? -1 : 0;
}

int Run::load(uint8_t instruction, uint32_t v)
{
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    unsigned int d = v;
    LCPU_SUB_JTAG_RW(f.info, u.cpu, "LOAD", &p, &d);
    return f.failed() ? -1 : 0;
}

int Run::exec(CpuUnits units, const char* name, uint32_t& out)
{
    unsigned int para[64] = {};
    unsigned int data[64] = {};
    f.api->hapi_exec_hap(f.info, units, name, "", para, data);
    if (f.failed())
        return -1;
    out = data[0];
    return 0;
}

} // namespace cpu::err
