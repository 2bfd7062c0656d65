// Initialisation, end of each pass: the PE cores out of reset and
// configured (work-arounds, OPSR bits, BIST, lane width, equalisation,
// SMMU and PE registers, the board's extra settings), parity checks on and
// the PE interrupt mask open. Writes that need no read-back go in I2C
// blocks; the read-modify-writes stay outside them.

#include "hap/cpuioc/ioc_init.h"

namespace ioc {

namespace {

// High address words. In the fixed accesses below, kUpper goes with addresses that have bit 2 set
// and takes its value from the upper data word, kLower with bit 2 clear and the lower word, and
// kAll with multiples of 8. An address and its constant must be changed together.
constexpr uint32_t kAll = 0xFF000000u, kUpper = 0xF0000000u, kLower = 0x0F000000u;

// Register fields per lane count: linkCap is (2 * lanes - 1) << 16 and linkCtl is lanes << 8, so 4
// lanes give 0x00070000 and 0x0400.
struct Width {
    unsigned lanes;
    uint32_t linkCap, linkCtl;
};
const Width kWidths[] = {{1, 0x00010000u, 0x0100u},
                         {2, 0x00030000u, 0x0200u},
                         {4, 0x00070000u, 0x0400u},
                         {8, 0x000F0000u, 0x0800u},
                         {16, 0x001F0000u, 0x1000u}};

} // namespace

int initPeCore(Init& s, unsigned width)
{
    icc::Frame& f = s.f;
    Component* u = s.ioc;
    const gen_ioc_info_t& g = *s.g;
    // Arguments are address, value and mask, each as high then low word. A zero value under a set
    // mask bit clears that bit.
    auto upd = [&](uint32_t hi, uint32_t lo, uint32_t vh, uint32_t vl, uint32_t mh, uint32_t ml) {
        return csrUpdate(f, u, hi, lo, vh, vl, mh, ml);
    };
    auto put = [&](uint32_t hi, uint32_t lo, uint32_t vh, uint32_t vl) { return csrWrite(f, u, hi, lo, vh, vl); };

    f.print(__LINE__, "PEcore Reset Deassert");
    // Adds bit 28 to the 0x87000000 that initLanes wrote to the same register, so the earlier
    // releases stay in force.
    if (write32(f, u, 0x00, 0x97000000u) < 0)
        return -1;
    f.print(__LINE__, "PEcore W.A. SerDes DBE FE Mask");
    if (upd(kAll, 0x62008008u, 0, 0x00800000u, 0, 0x00800000u) < 0 || put(kAll, 0x62008000u, 0, 0xFFFFFFFFu) < 0)
        return -1;
    f.print(__LINE__, "PEcore W.A. SerDes DBE UE Mask off");
    if (upd(kAll, 0x62008028u, 0, 0, 0, 0x400u) < 0)
        return -1;
    f.print(__LINE__, "PEcore OPSR 2 bit 15 2ndary Bus Number 1 Fix");
    // This and the next two updates share one register but have one-bit masks, so they add up:
    // 0x1000, 0x80 and 0x8000 leave 0x9080 set.
    if (upd(kAll, 0x62000420u, 0, 0x1000u, 0, 0x1000u) < 0)
        return -1;
    f.print(__LINE__, "PEcore OPSR 2 bit 7 cr2si_opsr_aex_linkdown_pio");
    if (upd(kAll, 0x62000420u, 0, 0x80u, 0, 0x80u) < 0)
        return -1;
    f.print(__LINE__, "PEcore OPSR 2 bit 15 cr2cr_opsr_r2pfe_as_en");
    if (upd(kAll, 0x62000420u, 0, 0x8000u, 0, 0x8000u) < 0)
        return -1;
    const unsigned int bistMasks[2] = {0x7F, 0x3FF};
    unsigned int bistData[2] = {};
    if (LOCAL_IOC_BIST(s.info, u, bistMasks, bistData) < 0 || f.failed())
        return -1;

    if (blockStart(f) < 0)
        return -1;
    const unsigned int rw[3] = {kAll, 0x68001010u, 1};
    unsigned int d[2] = {0, 0xF};
    const int rc = LOCAL_IOC_REG_RW(s.info, u, rw, d);
    // Logged before the result is tested, so a failed write also leaves its return code in the
    // trace.
    f.print(__LINE__, "debug %s %s AD: 0x%08x 0x%08x DT: 0x%08x 0x%08x rtn:%d", "CPUIOC_REG_RW", "WRITE", kAll,
            0x68001010u, 0u, 0xFu, rc);
    if (rc < 0 || f.failed())
        return -1;
    f.print(__LINE__, "PEcore Initialize");
    if (put(kAll, 0x62008088u, 0, 0x1FCFu) < 0 || blockEnd(f) < 0)
        return -1;

    // The generation data supplies both value (words 0 and 1) and mask (words 2 and 3), so it also
    // decides which bits change.
    if (upd(kAll, 0x62000410u, g.init_opsr[0], g.init_opsr[1], g.init_opsr[2], g.init_opsr[3]) < 0)
        return -1;

    // The 1 written to 0x300008BC stays until the 0 written near the end of this function. The
    // width, equalisation and other 0x3000xxxx updates in between run with it set, so keep them
    // inside that pair.
    if (blockStart(f) < 0 || put(kUpper, 0x3000010Cu, 0xFFFFFFFFu, 0) < 0 ||
        put(kAll, 0x62000428u, 0xFFFFFFFFu, 0xFFFFFFFFu) < 0 || put(kUpper, 0x300008BCu, 1, 0) < 0)
        return -1;
    f.print(__LINE__, "BLOCK_END");
    if (blockEnd(f) < 0)
        return -1;

    // A width without a row, such as the 0 initLanes can deliver, leaves both link registers as
    // they were.
    for (const Width& w : kWidths) {
        if (w.lanes != width)
            continue;
        f.print(__LINE__, "neg_width = %x", width);
        if (upd(kLower, 0x30000710u, 0, w.linkCap, 0, 0x003F0000u) < 0)
            return -1;
        // Bit 0 of debug word 1 holds back only this second update; the one before it is made
        // regardless.
        if (!f.flagBit(1, 0) && upd(kUpper, 0x3000080Cu, w.linkCtl, 0, 0x1F00u, 0) < 0)
            return -1;
    }

    if (blockStart(f) < 0)
        return -1;
    f.print(__LINE__, "Equalization Setting");
    // The eight registers run from 0x30000164 to 0x30000180 and alternate between halves, starting
    // with the upper. The value is passed in both data words, so either half finds it.
    for (unsigned i = 0; i < 8; ++i)
        if (put(i % 2 ? kLower : kUpper, 0x30000164u + 4 * i, g.peu_lane_eq_ctl[i], g.peu_lane_eq_ctl[i]) < 0)
            return -1;
    if (f.flagBit(DBGW_CPUIOCHAP, 20) && put(kLower, 0x300000A0u, 0, g.peu_cfg_link_ctl_sts2) < 0)
        return -1;
    if (put(kUpper, 0x30000894u, g.gen3_eq_local_fs_lf, 0) < 0)
        return -1;
    // All eleven coefficient words go to the same address and are told apart only by the index p
    // written just before, so the two writes must stay in this order.
    for (unsigned p = 0; p <= 10; ++p)
        if (put(kUpper, 0x3000089Cu, p, 0) < 0 || put(kLower, 0x30000898u, 0, g.gen3_eq_pset_coef_map[p]) < 0)
            return -1;
    if (blockEnd(f) < 0)
        return -1;

    if (upd(kLower, 0x30000890u, 0, 0, 0, 0x2000u) < 0)
        return -1;
    if (blockStart(f) < 0 || put(kLower, 0x300008A8u, 0, g.dwc_eq_ctl) < 0 ||
        put(kUpper, 0x300008ACu, g.dwc_eq_dir_ch, 0) < 0 || put(kUpper, 0x300008C4u, 0x3F, 0) < 0 || blockEnd(f) < 0)
        return -1;
    if (upd(kUpper, 0x3000071Cu, 0x00040000u, 0, 0x00040000u, 0) < 0)
        return -1;

    if (blockStart(f) < 0)
        return -1;
    // The switch is inverted: the write happens unless bit 17 is set. The 2 in the upper word is
    // bit 33 of the 64-bit value.
    if (!f.flagBit(DBGW_CPUIOCHAP, 17)) {
        f.print(__LINE__, "SMMU_OPSR bit33");
        if (put(kAll, 0x2EF01000u, 2, 0) < 0)
            return -1;
    }
    // This replaces the whole low word of 0x61000300. The later record in initCfs uses mask
    // 0xFFFFF0F0, which spares bits 8 to 11, so the 0xC00 survives; a plain write after that phase
    // would wipe its record.
    if (put(kAll, 0x60000410u, 0, 6) < 0 || put(kAll, 0x61000300u, 0, 0xC00u) < 0 ||
        put(kLower, 0x30000130u, 0, 0x08000000u) < 0 || blockEnd(f) < 0)
        return -1;

    if (upd(kLower, 0x30000070u, 0, 0, 0, 0x3E000000u) < 0)
        return -1;
    // Comes after the optional full write of the same register under bit 20, so with both switches
    // on the low four bits end up as 1.
    if (f.flagBit(DBGW_CPUIOCHAP, 31) && upd(kLower, 0x300000A0u, 0, 1, 0, 0xFu) < 0)
        return -1;
    if (s.rev == 0x41) {
        f.print(__LINE__, "PEcore W.A. SerDes DBE UE Quiet");
        if (upd(kAll, 0x62008030u, 0, 0x400u, 0, 0x400u) < 0)
            return -1;
        f.print(__LINE__, "PEcore W.A. SerDes DBE CE Quiet");
        if (upd(kAll, 0x62008050u, 0, 0x400u, 0, 0x400u) < 0)
            return -1;
    }
    if (put(kUpper, 0x300008BCu, 0, 0) < 0)
        return -1;
    f.print(__LINE__, "PEcore OPSR 2 rsvd Preset 4 , f");
    // Only bits 0 to 3 and 8 to 11 of the lane value are taken: 0x7F54 would set 0x0F04. The
    // mask's low word is 0, which keeps the bits set in this register earlier.
    if (upd(kAll, 0x62000420u, g.peu_lane_eq_ctl[0], 0, 0xF0Fu, 0) < 0)
        return -1;
    f.print(__LINE__, "*=*=*= PA counter setting RE,DLLPCRC,TLPCRC,training *=*=*=");
    // The value is all ones, so the masks alone choose the bits that get set: 0x3830 in the upper
    // word and 0x312F in the lower.
    if (upd(kAll, 0x68004100u, 0xFFFFu, 0xFFFFu, 0x3830u, 0x312Fu) < 0)
        return -1;
    if (f.flagBit(DBGW_CPUIOCHAP, 24)) {
        f.print(__LINE__, "PEcore LTSSM Enable");
        if (upd(kAll, 0x68000F00u, 0, 1, 0, 1) < 0)
            return -1;
    }
    // Applied after the fixed settings, so an entry can override them; where entries overlap, the
    // later one wins in the bits its mask names.
    for (unsigned i = 0; i < bounded(g.pe_reg_setting_num, kIocPeRegSlots); ++i) {
        if (upd(g.pe_reg_setting_addr_up[i], g.pe_reg_setting_addr_low[i], g.pe_reg_setting_data_up[i],
                g.pe_reg_setting_data_low[i], g.pe_reg_setting_mask_up[i], g.pe_reg_setting_mask_low[i]) < 0)
            return -1;
        f.print(__LINE__, "csr_addr[0] csr_addr[1] csr_wdt[0] csr_wdt[1] csr_wdt[2] csr_wdt[3] %08x %08x %08x %08x %08x %08x",
                g.pe_reg_setting_addr_up[i], g.pe_reg_setting_addr_low[i], g.pe_reg_setting_data_up[i],
                g.pe_reg_setting_data_low[i], g.pe_reg_setting_mask_up[i], g.pe_reg_setting_mask_low[i]);
    }

    if (blockStart(f) < 0)
        return -1;
    f.print(__LINE__, "serdes/sbus_master setting parity error check enable");
    if (write32(f, u, 0x1D, 0x78000000u) < 0)
        return -1;
    f.print(__LINE__, "IMR Open");
    unsigned int mask[1] = {0xFF000000u};
    if (LOCAL_IOC_ERASMASK_WRITE(s.info, u, mask) < 0 || f.failed())
        return -1;
    // Optional: the 35 history entries are written only with bit 28 of debug word 4 set, each
    // addressed by its index, upper data word first.
    if (f.flagBit(4, 28))
        for (unsigned j = 0; j < 35; ++j) {
            const unsigned int in[1] = {j};
            unsigned int v[2] = {g.his_data_up[j], g.his_data_low[j]};
            if (LOCAL_IOC_HISTORY_SET(s.info, u, in, v) < 0 || f.failed())
                return -1;
        }
    if (blockEnd(f) < 0)
        return -1;
    f.print(__LINE__, "PEcor INIT END");
    return 0;
}

} // namespace ioc
