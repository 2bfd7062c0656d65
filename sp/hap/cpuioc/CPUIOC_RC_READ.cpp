// Collects the I/O controller's error registers into up to three records
// (FE, UE, CE), each in the next 0x800-word slot of DATA, as the ERAS word
// in[32] asks.

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

constexpr unsigned kSlotWords = 0x800;

struct Reg {
    const char* banner;
    uint32_t high, low;
};

struct Record {
    uint32_t want;        // ERAS bits that ask for it
    uint32_t header[4];   // length in bytes, kind, 8, 7
    Reg regs[6];
    bool serdes;          // words 16-31: register 0x0C of the sixteen SerDes
    bool para1;           // the UE record's SerDes lines show the operation
};

const Record kRecords[3] = {
    {0xE0000000u, {0x40, 0x60, 8, 7},
     {{" **** PBG_FE_STS_SP **** ", 0xFF000000u, ioc::kPbgFeSts},
      {" **** PBG2SM_FE_SEVERITY ****", 0xFF000000u, 0x62008080u},
      {" **** PBG_FIRST_FT_RT_OR_PE **** ", 0xFF000000u, 0x62008090u},
      {" **** PBG_RT_CMD_ERR_INFO **** ", 0xFF000000u, 0x62000200u},
      {" **** PBG_RT_CMD_ERR_LOG1 **** ", 0xFF000000u, 0x62008200u},
      {" **** PBG_RT_CMD_ERR_LOG2 **** ", 0xFF000000u, 0x62008208u}},
     false, false},
    {0xE2000000u, {0x80, 0x61, 8, 7},
     {{" **** PBG_UE_STS_SP **** ", 0xFF000000u, ioc::kPbgUeSts},
      {" **** PBG2SM_UE_SEVERITY **** ", 0xFF000000u, 0x62008088u},
      {" **** PBG_RAM_LOG **** ", 0xFF000000u, 0x62008060u},
      {" **** SERDES_STATUS_REG **** ", 0xFF000000u, ioc::kSerdesStatus},
      {" **** PBG_PCI_ERR_REQID **** ", 0xFF000000u, 0x62008210u},
      {" **** PBG_MSG_STATUS **** ", 0xFF000000u, 0x62000218u}},
     true, true},
    {0x1D000000u, {0x80, 0x62, 8, 7},
     {{" **** PBG_CE_STS_SP **** ", 0xFF000000u, ioc::kPbgCeSts},
      {" **** PEU_CFG_LINK_CTL_STS **** ", 0x0F000000u, 0x30000080u},
      {" **** PBG_RAM_LOG **** ", 0xFF000000u, 0x62008060u},
      {" **** SERDES_STATUS_REG **** ", 0xFF000000u, ioc::kSerdesStatus},
      {" **** PBG_PCI_ERR_REQID **** ", 0xFF000000u, 0x62008210u},
      {" **** PBG_MSG_STATUS **** ", 0xFF000000u, 0x62000218u}},
     true, false},
};

int collect(icc::Frame& f, Component* io, const Record& r, unsigned int* slot, bool fatal)
{
    for (unsigned i = 0; i < 4; ++i)
        slot[i] = r.header[i];
    for (unsigned i = 0; i < 6; ++i) {
        f.print(__LINE__, "%s", r.regs[i].banner);
        uint32_t hi = 0, lo = 0;
        if (ioc::csrRead(f, io, r.regs[i].high, r.regs[i].low, hi, lo) < 0)
            return -1;
        if (fatal && i == 0) {
            f.print(__LINE__, "SMU Fatal Error Read");
            uint32_t smu = 0;
            if (ioc::read32(f, io, 0x1C, smu) < 0)
                return -1;
            f.print(__LINE__, "SMU Fatal Error Read %x", smu);
            if (smu == 0x80000000u)
                lo |= 0x80000000u;
            f.print(__LINE__, "Fatal RC %x", lo);
        }
        slot[4 + 2 * i] = hi;
        slot[5 + 2 * i] = lo;
    }
    if (!r.serdes)
        return 0;
    for (unsigned lane = 0; lane < 16; ++lane) {
        const unsigned int in[2] = {(2 * lane + 1) << 8 | 0x0Cu, 2};
        unsigned int d[1] = {0};
        if (r.para1)
            f.print(__LINE__, " SerDes Addr = %x ,para1 %x", in[0], 2);
        else
            f.print(__LINE__, " SerDes Addr = %x", in[0]);
        if (LOCAL_IOC_SBUS_RW(f.info, io, in, d) < 0 || f.failed())
            return -1;
        slot[16 + lane] = d[0];
        f.print(__LINE__, " Read Data = %x", d[0]);
    }
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_RC_READ.cpp");
    f.trace(__LINE__, para, 132, data, 16, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    f.fetchFlags();
    if (para[0] != ioc::kErpas || para[32] == 0)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x007FFF00u});
    data[0] = data[1] = 0;
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_RC_READ nodeMax = %d", 0x007FFF01u, 0x007FFF02u, u) < 0)
        return -1;
    f.print(__LINE__, "node_number:%d", static_cast<int>(u.nodes[0]->getNo()));
    unsigned slot = 0;
    for (unsigned k = 0; k < 3; ++k) {
        const Record& r = kRecords[k];
        if (!(para[32] & r.want))
            continue;
        if (k == 1)
            f.print(__LINE__, " **** PBG_UE_STS_SP **** ");
        if (collect(f, u.iocs[0], r, data + kSlotWords * slot, k == 0) < 0)
            return -1;
        ++slot;
        // The FE record is always followed by the UE record: its slot
        // starts empty until that record is written.
        if (k == 0)
            data[kSlotWords * slot] = data[kSlotWords * slot + 1] = 0;
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_RC_READ", body, mode, para, data);
}
