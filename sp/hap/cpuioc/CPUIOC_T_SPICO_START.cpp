// Starts the SerDes micro-controllers of a node's PCIe ring: the I/O node
// decision, the power-on reset (optional) and PE reset releases, the
// firmware directory, then the SBus master ("PCIE_SBUS") and the SerDes
// ("PCIE_SERDES") as the target bitmap selects them.

#include "hap/cpuicc/common/icc_spico_units.h"
#include "hap/cpuioc/ioc_fwdir.h"

namespace {

// Brings the PCIe ring's micro-controllers up in one pass: body collects the units, turns the node
// number and debug flags into a target bitmap, releases the resets, reads the firmware directory
// and then runs each kRings row whose bit is set. A row holds what differs between the two rings,
// so the loop only branches on master for the directory offset and is_sbus. The resets have to
// come before the loop, and a failing step returns -1 at once. The exported entry adds nothing but
// the icc::guard wrapper.
struct Ring {
    const char* name;
    unsigned bit;
    bool master;
    uint8_t rcv;
    uint32_t clk;
    uint16_t ir;
    // 0x14FD01 splits into 0x14, 0xFD and 1; the middle byte must agree with rcv in the same row.
    uint32_t select;   // node controller register 0x130010: IMEM data register, receiver, 1
};
// The row order is the start order, SBus master first. Bits 7 and 8 match the masks 0x80 and 0x100
// that body builds.
const Ring kRings[2] = {{"PCIE_SBUS", 7, true, 0xFD, 2, 0x185, 0x14FD01u},
                        {"PCIE_SERDES", 8, false, 0xFF, 0, 0x385, 0xAFF01u}};

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    icc::Frame f(info, "CPUIOC_T_SPICO_START.cpp");
    f.trace(__LINE__, nullptr, 0, nullptr, 0, mode);
    f.fetchFlags();
    const uint32_t w29 = f.flag(29);
    f.print(__LINE__, "debug_flags[29] 0x%x", w29);
    icc::SpicoUnits u;
    if (icc::spicoUnits(f, u) < 0)
        return -1;
    const unsigned no = u.no;
    Component* node = u.node;
    IccUnits &gpio = u.gpio, &sbcb = u.sbcb, &cpus = u.cpus, &iocs = u.iocs;
    const bool forcePe = (w29 >> 21) & 1u;
    bool io = true;
    // Node 4, a forced PE setup or a clear flag bit leaves io true without a search. Otherwise
    // only nodes 2 and 10 can still qualify, through an installed GIOU.
    if (no != 4 && !forcePe && f.flagBit(30, 2)) {
        io = false;
        if (no == 2 || no == 10) {
            IccUnits giou;
            const int ng = f.units("GIOU", node, giou);
            if (ng < 0)
                return -1;
            io = ng > 0;
        }
    }
    IccUnits sbcn;
    const int nn = f.units("SBC_N", node, sbcn);
    if (nn < 0)
        return -1;
    if (nn == 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, 5}, &sbcn);
    f.print(__LINE__, "Node_no\t\t\t%d", no);
    f.print(__LINE__, "is_io_node\t\t%d", io);
    f.print(__LINE__, "icc_use_csr\t\t%d", (w29 >> 12) & 1u);
    f.print(__LINE__, "icc_use_twi\t\t%d", (w29 >> 13) & 1u);
    f.print(__LINE__, "para_bitmap_mode\t\t%d", (w29 >> 14) & 1u);
    f.print(__LINE__, "en_fpga_gpio_reset\t%d", (w29 >> 17) & 1u);
    f.print(__LINE__, "en_icc_core_sbus_reset\t%d", (w29 >> 18) & 1u);
    f.print(__LINE__, "force_pe_setup\t\t%d", forcePe);
    f.print(__LINE__, "skip_pe_setup\t\t%d", 0);
    unsigned bitmap = 0;
    if (io) {
        // With bit 22 clear both rings are chosen (0x180), with it set only the master (0x80). Bit
        // 23 then keeps the SerDes alone; both bits together give 0, so no ring is started.
        bitmap = f.flagBit(DBGW_CPUIOCHAP, 22) ? 0x80 : 0x180;
        if (f.flagBit(DBGW_CPUIOCHAP, 23))
            bitmap &= 0x100;
    }
    f.print(__LINE__, "target_bitmap 0x%x", bitmap);
    if ((w29 >> 17) & 1u) {
        f.print(__LINE__, "1.5.5.1 Release POWER_ON_RESET");
        if (LOCAL_GPIO_OUTPUT_ON(info, gpio[0], 4) < 0)
            return -1;
    } else {
        f.print(__LINE__, "Skip 1.5.5.1 Release POWER_ON_RESET");
    }
    if (io) {
        // Each value clears one more bit than the row before: 0xAB to 0xA3 drops bit 27, 0xA3 to
        // 0x83 drops bit 29. Reordering the rows changes the release order.
        static const struct {
            const char* text;
            uint32_t value;
        } resets[] = {{"pe all reset", 0xAB000000u},
                      {"phy_async_reset = 0 ", 0xA3000000u},
                      {"CORE_SBUS_RESET = 0 ", 0x83000000u}};
        for (const auto& r : resets) {
            f.print(__LINE__, "%s", r.text);
            if (ioc::write32(f, iocs[0], 0x00, r.value) < 0)
                return -1;
        }
    }
    unsigned int dir[ioc::kFwDirWords] = {};
    // Read even when the bitmap is 0, so a failure here ends the call on a node without I/O too.
    if (f.api->hapi_sbc_intnl_read32(info, f.file, __LINE__, sbcb[0], ioc::kFwDirAddress, dir, ioc::kFwDirBytes) < 0)
        return -1;
    // The directory pairs move with the CPU revision (the loads of the
    // initialisation read the same places).
    const int cpuRev = ioc::cpuRevision(f, cpus[0]);
    if (cpuRev < 0)
        return -1;
    // Drops the low byte of the revision, so 0x0201 selects the offsets for 2.
    const int rev = cpuRev >> 8;
    for (const Ring& r : kRings) {
        if (!(bitmap & (1u << r.bit)))
            continue;
        // The directory lookup fills the structure first; the assignments below then override the
        // fields that depend on the ring.
        fw_setup_info_t s = SUB_CPUICC_GET_FW_INFO(
            dir, static_cast<int>(r.master ? ioc::sbusMasterOffset(rev) : ioc::serdesOffset(rev)));
        s.fw_name = r.name;
        s.rcv_adr = r.rcv;
        s.sbus_clk = r.clk;
        s.is_sbus = r.master ? 1 : 0;
        s.is_icc = 0;
        s.reduced_serdes = 0;
        s.access_method = 0;
        s.ring_code = r.ir;
        f.print(__LINE__, "Setup %s", r.name);
        f.print(__LINE__, " Method: JTAG");
        unsigned int sel = r.select;
        if (f.api->hapi_sbc_intnl_write32(info, f.file, __LINE__, sbcn[0], 0x130010, &sel, 4) < 0)
            return -1;
        if (CPUIOC_COM_SPICO_START(info, iocs[0], cpus[0], node, s) < 0)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_T_SPICO_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_T_SPICO_START", body, mode, para, data);
}
