/*
 * Brings up the PHYs one MAC after the other and stops at the first failure. Each MAC is selected,
 * its vendor, frequency and rate codes shape a PhyParameters object, and one of two paths applies
 * these parameters. Both paths end with three words per channel in lanes, which LaneCheck then
 * judges, so a change to either path must keep filling that array.
 */
#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mem_ieee.h"
#include "hap/cpu/cpu_mem_steps.h"

// The PHY of every available MAC: the 128 firmware parameters built from
// the generation data for the stack's vendor and frequency, loaded and run
// (operation 0, or 5), or (temp_parameter[0] bit 17) the PHY programmed
// through its registers; then the lane registers of the eight channels
// checked.
int LCPU_M_PHY_INIT(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    using namespace cpu::mem;
    Step s(info, "LCPU_M_PHY_INIT");
    if (s.begin(unit, mode, Step::Units::CpuAndMacs, RC_PHY_INIT) < 0)
        return -1;
    MemFrame& f = s.mem();
    Component* cpu = s.cpu();
    const gen_cpu_info_t& g = s.gen();
    const auto hap = s.hapData();
    if (!hap)
        return -1;
    const bool registerPath = (g.temp_parameter[0] & (1u << 17)) != 0;
    const uint32_t macs = s.available();
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        uint32_t v = 0, fc = 0, rate = 0;
        if (f.select(macSelect(m)) < 0 || s.codes(m, v, fc, &rate) < 0)
            return -1;
        PhyParameters p(g, s.flag(20), v, fc, rate, hap->fru_lsi_info_area.hbm[m].Fru_Fail[0]);
        const Request base = limitsRequest(m, s.flag(20), g);
        uint32_t lanes[8][3] = {};
        if (!registerPath) {
            for (uint32_t k = 0; k < 128; ++k) {
                // Bit 16 + v of the generation word enables the parameter for vendor code v: with
                // v = 1, bit 17 decides. A parameter that is not enabled is not sent.
                if (!(g.hbm_phy_parameter[k] & (1u << (16 + v))))
                    continue;
                Request r = base;
                r[2] = k;
                unsigned int d = p.p[k] & 0xFFFF;
                LCPU_M_FIRM_SET_PARAM(info, cpu, "", r.data(), &d);
                if (f.failed())
                    return -1;
            }
            // The operation's own word sits at 256 plus its number, so operation 5 takes word 261.
            Request r = base;
            const bool five = (g.temp_parameter[0] & (1u << 16)) != 0;
            r[2] = five ? 5 : 0;
            r[4] = g.hbm_phy_parameter[five ? 261 : 256];
            unsigned int scratch[32] = {};
            LCPU_M_FIRM_RUN_OPE(info, cpu, "ALL", r.data(), scratch);
            if (f.failed())
                return -1;
            Request w = base;
            w[2] = 1;
            LCPU_M_IEEE_WIR_WRITE(info, cpu, "", w.data(), scratch);
            if (f.failed())
                return -1;
            for (uint32_t c = 0; c < 8; ++c) {
                Request q = wrapperAccess(base, 0, c, 0x12, 72);
                // LCPU_M_IEEE_REG_READ copies ten words per segment whatever the length, so a
                // buffer of just the three words needed for 72 bits would be overrun.
                uint32_t words[kMaxWdrBits / 32] = {};
                LCPU_M_IEEE_REG_READ(info, cpu, "", q.data(), words);
                if (f.failed())
                    return -1;
                std::copy(words, words + 3, lanes[c]);
            }
        } else {
            // Masked in place, since both p[27] and registerWords() below work from the array; the
            // firmware path masks each value as it sends it.
            for (uint32_t& x : p.p)
                x &= 0xFFFF;
            Request r = base;
            LCPU_M_PHY_RESET_CTRL(info, cpu, "EXIT", r.data(), nullptr);
            if (f.failed())
                return -1;
            r = nested(base.data(), 1);
            r[3] = 0x30;
            unsigned int d = p.p[27];
            LCPU_M_SBUS_WR(info, cpu, "", r.data(), &d);
            if (f.failed())
                return -1;
            unsigned int words[kMaxWdrBits / 32] = {};
            p.registerWords(words);
            Request w = wrapperAccess(base, 0, 15, 0x14, 104);
            w[7] = 1;
            LCPU_M_IEEE_REG_WRITE(info, cpu, "", w.data(), words);
            if (f.failed())
                return -1;
            // The eight channels are read from wrapper 1 before the first is written to wrapper 0.
            // The target, instruction 0x12 with 72 bits, is the register the firmware path reads
            // its lanes from.
            for (uint32_t c = 0; c < 8; ++c) {
                Request q = wrapperAccess(base, 1, c, 0x13, 72);
                uint32_t in[kMaxWdrBits / 32] = {};
                LCPU_M_IEEE_REG_READ(info, cpu, "", q.data(), in);
                if (f.failed())
                    return -1;
                std::copy(in, in + 3, lanes[c]);
            }
            for (uint32_t c = 0; c < 8; ++c) {
                Request q = wrapperAccess(base, 0, c, 0x12, 72);
                uint32_t out[kMaxWdrBits / 32] = {};
                std::copy(lanes[c], lanes[c] + 3, out);
                LCPU_M_IEEE_REG_WRITE(info, cpu, "", q.data(), out);
                if (f.failed())
                    return -1;
            }
        }
        // One checker serves the eight channels of a MAC in order and is made anew for the next
        // MAC. Zero means the channel passed; another value goes into the error data as the step,
        // with the MAC, the channel and its three words.
        LaneCheck check(g.hbm_rescue_setting[0]);
        for (uint32_t c = 0; c < 8; ++c) {
            const uint32_t step = check.channel(lanes[c]);
            if (step != 0)
                return f.hwFail(HAP_HW_UNEXP_DATA_UE,
                                {1, RC_PHY_INIT, step, m, c, lanes[c][0], lanes[c][1], lanes[c][2]});
        }
    }
    return s.end();
}
