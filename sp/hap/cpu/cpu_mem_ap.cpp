#include "hap/cpu/cpu_mem_ap.h"

namespace cpu {

int MemAp::ap(bool read, unsigned int reg, uint32_t& value, uint32_t& ctrl)
{
    const unsigned int p[1] = {reg};
    unsigned int d[2] = {read ? 0x00BADBADu : value, 0};
    LCPU_ED_APACC_RW(f_.info, node_, read ? "READ" : "WRITE", p, d);
    if (f_.failed())
        return -1;
    if (read)
        value = d[0];
    ctrl = d[1];
    return 0;
}

int MemAp::dpWrite(unsigned int reg, uint32_t value)
{
    const unsigned int p[1] = {reg};
    unsigned int d[1] = {value};
    LCPU_ED_DPACC_RW(f_.info, node_, "WRITE", p, d);
    return f_.failed() ? -1 : 0;
}

int MemAp::writeChecked(unsigned int reg, uint32_t value)
{
    uint32_t ctrl = 0;
    if (ap(false, reg, value, ctrl) < 0)
        return -1;
    if (ctrl & 0x22)
        return f_.fail(HAP_HW_UNEXP_DATA_UE, {0, 3, ctrl});
    return 0;
}

int MemAp::enable()
{
    if (dpWrite(kDpCtrlStat, 0x50000032u) < 0)
        return -1;
    const unsigned int p[1] = {kDpCtrlStat};
    unsigned int d[1] = {};
    LCPU_ED_DPACC_RW(f_.info, node_, "READ", p, d);
    if (f_.failed())
        return -1;
    if (d[0] != 0xF0000000u)
        return f_.fail(HAP_HW_UNEXP_DATA_UE, {0, 1, d[0]});
    uint32_t csw = 0, ctrl = 0;
    if (ap(true, kApCsw, csw, ctrl) < 0)
        return -1;
    if (!(csw & 0x40))
        return f_.fail(HAP_HW_UNEXP_DATA_UE, {0, 2, csw});
    if (ctrl & 0x22)
        return f_.fail(HAP_HW_UNEXP_DATA_UE, {0, 3, ctrl});
    return 0;
}

int memApEntry(HCEInfo* info, const char* src, const char* mode, const unsigned int* para, unsigned int* data,
               int (*work)(Frame&, MemAp&, const char*, const unsigned int*, unsigned int*))
{
    Frame f(info, src);
    Component* node = nullptr;
    if (debugTarget(f, 0, true, node) < 0)
        return -1;
    MemAp ap(f, node);
    if (f.mode(mode, "ENABLE"))
        return ap.enable();
    return work(f, ap, mode, para, data);
}

} // namespace cpu
