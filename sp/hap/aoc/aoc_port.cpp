/*
 * Reaches module registers and side-band functions by running other entries by name on the CMU
 * controllers held in the Port. stopStart fills that list and the side, so it comes before read,
 * write, page2 and run; page2 in turn precedes an access to a page-2 register.
 */
#include "hap/aoc/aoc_port.h"

namespace aoc {

int Port::read(int n, uint32_t reg, uint8_t& value)
{
    unsigned int para[8] = {1u << n, reg, 1};
    unsigned int data[8] = {};
    const int rc = f.api->hapi_exec_hap(f.info, cmucs, "AOC_R_CMUC_READ", "READ", para, data);
    // The window leaves data[0] alone when it fails or finds no selected installed module, so
    // `value` is then 0; in the second case the result is 0 as well.
    value = static_cast<uint8_t>(data[0]);
    return rc == 0 ? 0 : -1;
}

int Port::write(int n, uint32_t reg, uint8_t value)
{
    unsigned int para[8] = {1u << n, reg, 1};
    unsigned int data[8] = {value};
    return f.api->hapi_exec_hap(f.info, cmucs, "AOC_R_CMUC_WRITE", "WRITE", para, data) == 0 ? 0 : -1;
}

int Port::page2(int n)
{
    if (write(n, AOC_REG_PAGE, 2) != 0)
        return -1;
    f.api->hapi_wait(f.info, f.file, __LINE__, 5);
    return 0;
}

int modulesOf(Port& p, AocUnits& out)
{
    out.clear();
    if (p.cmucs.empty())
        return 0;
    const int n = p.f.units("AOC", p.cmucs, out, true);
    return n < 0 ? -1 : static_cast<int>(out.size());
}

int stopStart(Port& p, const char* mode, AocUnits& modules)
{
    p.f.ownUnits();
    if (p.f.checkModes(mode, {"WRITE"}) < 0)
        return -1;
    // Without an own unit the router counts as side A.
    p.sideA = p.f.own.empty() || p.f.own[0]->getNo() % 2 == 0;
    p.f.target("CMUC", p.cmucs);
    modulesOf(p, modules);
    return 0;
}

int Port::run(const char* hap, const char* mode, std::initializer_list<unsigned int> para, unsigned int* out)
{
    unsigned int p[8] = {};
    unsigned i = 0;
    for (unsigned int v : para)
        if (i < 8)
            p[i++] = v;
    unsigned int scratch[8] = {};
    return f.api->hapi_exec_hap(f.info, cmucs, hap, mode, p, out ? out : scratch) == 0 ? 0 : -1;
}

} // namespace aoc
