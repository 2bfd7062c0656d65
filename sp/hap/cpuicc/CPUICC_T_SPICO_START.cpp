// Starts the SerDes micro-controllers of a node's CPU: the four memory
// rings, the PLL ring, the interconnect's ring and SerDes and, on an I/O
// node, the PCIe ring and SerDes. Releases the resets a download needs,
// reads the firmware directory of the BIOU's board controller and hands
// one ring after another to the download routine; a failed ring ends it.

#include "hap/cpuicc/common/icc_spico_units.h"
#include "hap/cpuicc/cpuicc.h"

#include "dataload/CpuHardInfo.h"

#include <memory>

namespace {

enum AccessUnit { Mem, Cpu, Rnr, Pcie };

struct Ring {
    const char* name;
    AccessUnit unit;
    unsigned memIndex;
    unsigned dirOffset;
    uint8_t rcv;
    uint32_t clk, isSbus, isIcc;
    uint16_t code;
};
const Ring kRings[9] = {
    {"HBM0_SBUS", Mem, 0, 0x20, 0xFD, 1, 1, 0, 0x180},  {"HBM1_SBUS", Mem, 1, 0x20, 0xFD, 1, 1, 0, 0x181},
    {"HBM2_SBUS", Mem, 2, 0x20, 0xFD, 1, 1, 0, 0x182},  {"HBM3_SBUS", Mem, 3, 0x20, 0xFD, 1, 1, 0, 0x183},
    {"PLL_SBUS", Cpu, 0, 0x38, 0xFD, 1, 1, 0, 0x186},   {"ICC_SBUS", Rnr, 0, 0x28, 0xFD, 2, 1, 1, 0x184},
    {"ICC_SERDES", Rnr, 0, 0x40, 0xFF, 0, 0, 1, 0x384}, {"PCIE_SBUS", Pcie, 0, 0x30, 0xFD, 2, 1, 0, 0x185},
    {"PCIE_SERDES", Pcie, 0, 0x48, 0xFF, 0, 0, 0, 0x385},
};
constexpr unsigned kDirAddress = 0x140000, kDirWords = 48;
constexpr unsigned kNodeSelect = 0x130010;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_T_SPICO_START.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    if (f.fetchFlags() != 0 || f.failed())
        return -1;
    const uint32_t w29 = f.flag(29);
    f.print(__LINE__, "debug_flags[29] 0x%x", w29);

    icc::SpicoUnits u;
    if (icc::spicoUnits(f, u) < 0)
        return -1;
    const unsigned no = u.no;
    Component* node = u.node;
    IccUnits &gpio = u.gpio, &sys = u.sys, &sbcb = u.sbcb, &mems = u.mems;
    Component *cpu = u.cpus[0], *rnr = u.rnrs[0], *ioc = u.iocs[0];

    auto hard = std::make_unique<current_cpu_hard_info_t>();
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                     sizeof *hard);
    if (f.failed())
        return -1;
    const unsigned rev = hard->info.cpu_rev;
    const int ptrOffset = (rev >> 8) == 0x41 ? 0 : 0x30;

    const bool useCsr = (w29 >> 12) & 1u, useTwi = (w29 >> 13) & 1u, bitmapMode = (w29 >> 14) & 1u,
               gpioReset = (w29 >> 17) & 1u, coreReset = (w29 >> 18) & 1u, forcePe = (w29 >> 21) & 1u,
               skipPe = !((w29 >> 22) & 1u);
    bool io = false;
    if (forcePe) {
        io = true;
    } else if (skipPe) {
        io = false;
    } else if (!f.flagBit(30, 2)) {
        uint64_t v = 0;
        if (f.read64(ioc, 0xD4, v) < 0)
            return -1;
        io = ((v >> 48) & 0xFu) != 0xFu;
    } else if (no == 4) {
        io = true;
    } else if (no == 2 || no == 10) {
        IccUnits giou;
        const int ng = f.units("GIOU", node, giou);
        if (ng < 0)
            return -1;
        io = ng > 0;
    }
    IccUnits sbcn;
    const int nn = f.units("SBC_N", node, sbcn);
    if (nn < 0)
        return -1;
    if (nn == 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE}, &sbcn);

    f.print(__LINE__, "Node_no\t\t\t%d", no);
    f.print(__LINE__, "cpu rev\t\t\t0x%x", rev);
    f.print(__LINE__, "ptr_offset\t\t0x%x", ptrOffset);
    f.print(__LINE__, "is_io_node\t\t%d", io);
    f.print(__LINE__, "icc_use_csr\t\t%d", useCsr);
    f.print(__LINE__, "icc_use_twi\t\t%d", useTwi);
    f.print(__LINE__, "para_bitmap_mode\t\t%d", bitmapMode);
    f.print(__LINE__, "en_fpga_gpio_reset\t%d", gpioReset);
    f.print(__LINE__, "en_icc_core_sbus_reset\t%d", coreReset);
    f.print(__LINE__, "force_pe_setup\t\t%d", forcePe);
    f.print(__LINE__, "skip_pe_setup\t\t%d", skipPe);
    const unsigned bitmap = bitmapMode ? para[0] : io ? 0x1FF : 0x7F;
    f.print(__LINE__, "target_bitmap 0x%x", bitmap);

    if (gpioReset) {
        f.print(__LINE__, "1.5.5.1 Release POWER_ON_RESET");
        if (LOCAL_GPIO_OUTPUT_ON(info, gpio[0], 4) != 0 || f.failed())
            return -1;
    } else {
        f.print(__LINE__, "Skip 1.5.5.1 Release POWER_ON_RESET");
    }
    if (coreReset) {
        f.print(__LINE__, "Release ICC CORE SBUS Reset");
        uint32_t v = 0;
        if (f.read32(rnr, 0x81, v) < 0 || f.write32(rnr, 0x81, v | 0x40000000u) < 0 ||
            f.api->hapi_wait(info, f.file, __LINE__, 1) < 0 || f.failed() ||
            f.write32(rnr, 0x81, v & ~0x40000000u) < 0 || f.api->hapi_wait(info, f.file, __LINE__, 1) < 0 ||
            f.failed())
            return -1;
    }
    f.print(__LINE__, "Release ICC Serdes Async Reset");
    if (f.write32(rnr, 0x85, 0x000FFFFFu) < 0)
        return -1;
    if (io) {
        static const struct {
            const char* text;
            uint32_t value;
        } resets[] = {{"pe all reset", 0xAB000000u},
                      {"phy_async_reset = 0 ", 0xA3000000u},
                      {"CORE_SBUS_RESET = 0 ", 0x83000000u}};
        for (const auto& r : resets) {
            f.print(__LINE__, "%s", r.text);
            unsigned int v = r.value;
            if (f.api->hapi_i2c_write32(info, f.file, __LINE__, ioc, 0, 0x80u << 24, 1, &v, 4, ICC_SP_FLAGS) != 0 ||
                f.failed())
                return -1;
        }
    }
    unsigned int dir[kDirWords] = {};
    if (f.api->hapi_sbc_intnl_read32(info, f.file, __LINE__, sbcb[0], kDirAddress, dir, sizeof dir) < 0 ||
        f.failed())
        return -1;

    const unsigned method = useTwi ? 1 : useCsr ? 2 : 0;
    fw_setup_info_t recs[9];
    for (unsigned i = 0; i < 9; ++i) {
        const Ring& r = kRings[i];
        recs[i] = SUB_CPUICC_GET_FW_INFO(dir, static_cast<int>(r.dirOffset) + ptrOffset);
        recs[i].fw_name = r.name;
        recs[i].rcv_adr = r.rcv;
        recs[i].sbus_clk = r.clk;
        recs[i].is_sbus = r.isSbus;
        recs[i].is_icc = r.isIcc;
        recs[i].reduced_serdes = i == 8 && no == 4 ? 1 : 0;
        recs[i].access_method = r.isIcc ? method : 0;
        recs[i].ring_code = r.code;
    }

    int last = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (!(bitmap & (1u << i)))
            continue;
        const Ring& r = kRings[i];
        const fw_setup_info_t& s = recs[i];
        f.print(__LINE__, "Setup %s", s.fw_name);
        f.print(__LINE__, "%s", s.access_method == 1 ? " Method: TWI" : s.access_method == 2 ? " Method: CSR"
                                                                                            : " Method: JTAG");
        Component* access = nullptr;
        switch (r.unit) {
        case Mem:
            if (r.memIndex >= mems.size())
                return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU}, &sys);
            access = mems[r.memIndex];
            break;
        case Cpu: access = cpu; break;
        case Rnr: access = rnr; break;
        case Pcie: access = io ? ioc : rnr; break;
        }
        unsigned int sel = s.ring_code == 0x384 || s.ring_code == 0x385 ? 0x000AFF01u : 0x0014FD01u;
        if (f.api->hapi_sbc_intnl_write32(info, f.file, __LINE__, sbcn[0], kNodeSelect, &sel, 4) < 0 || f.failed())
            return -1;
        last = CPUICC_COM_SPICO_START(info, access, cpu, node, rnr, s);
        if (last != 0 || f.failed())
            return -1;
    }
    return last;
}

} // namespace

extern "C" int CPUICC_T_SPICO_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_SPICO_START", body, mode, para, data);
}
