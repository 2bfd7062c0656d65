/*
 * Handles the MACs in ascending order, finishing one before selecting the next. The stack's record
 * is first turned into a plan, the planned rows then go out channel by channel, and a pulse on an
 * SBus register ends the row part. The bit-repair words follow inside a block of their own. Nested
 * LCPU_M_ calls report through f.failed(), which is read after each of them, and the first failure
 * ends the step, leaving earlier stacks as already handled.
 */
#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_hbm_plan.h"
#include "hap/cpu/cpu_mem_steps.h"

#include <cstring>

// Reset release: the repair record of every available stack applied. The
// requested rows (slot bit 31 set, bit 30 clear) get a soft post-package
// repair through the stack's wrapper or the PHY firmware
// (temp_parameter[0] bits 27-24: 1 or 2), then the MAC's bit-repair words
// are loaded from the record (hbm_rescue_setting bits 13 and 12 turn each
// off).
namespace {

using namespace cpu::mem;
constexpr uint32_t RC_REPAIR_SET = 0x30000008;

} // namespace

int LCPU_M_REPAIR_SET(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int*)
{
    Step s(info, "LCPU_M_REPAIR_SET");
    if (s.begin(unit, mode, Step::Units::Cpu, RC_REPAIR_SET) < 0)
        return -1;
    MemFrame& f = s.mem();
    Component* cpu = s.cpu();
    const gen_cpu_info_t& g = s.gen();
    const auto hap = s.hapData();
    if (!hap)
        return -1;
    const uint32_t rescue = g.hbm_rescue_setting[0];
    // With a value other than 1 or 2 the record is still planned and checked, but no row is sent.
    const uint32_t path = (g.temp_parameter[0] >> 24) & 0xF;
    const uint32_t dbgr = g.dbgr_m[0];
    const uint32_t macs = s.available();
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(macs & (1u << m)))
            continue;
        if (f.select(macSelect(m)) < 0)
            return -1;
        const lsi_area_org_cpu_hbm_t& rec = hap->fru_lsi_info_area.hbm[m];
        const uint8_t vendor = s.hard().fru_intnl_use_area.mem[m].cpuHBMVendor;
        const char* tag = vendor == 1 ? "SEC" : "SKH";
        // Common base of this MAC's nested calls. nested() returns a separate Request each time,
        // so words set for one call do not leak into the next.
        const Request base = limitsRequest(m, s.flag(20), g);
        if (!(rescue & (1u << 13))) {
            auto req = std::make_unique<cpu::hbm::RepairPlan>();
            cpu::hbm::RecordFault bad;
            // The whole record is planned before the first repair access to this stack, so a
            // refused record stops here with the position and value that caused it.
            if (!cpu::hbm::planRepairs(rec, vendor, *req, bad))
                return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, RC_REPAIR_SET, 1, m, bad.j, bad.e, bad.h, bad.value});
            // 0x9F holds the channel choice: the SBus channel for the row repairs here, and each
            // MAC channel in turn for the bit-repair loads further down.
            if (f.load(0x9F, sbusChannelWord(m)) < 0)
                return -1;
            bool any = false;
            for (unsigned j = 0; j < 8; ++j) {
                if (!req->marked[j])
                    continue;
                // Set before the path test, so a marked channel leads to the register 0 pulse
                // below even when no row was sent.
                any = true;
                if (path == 1) {
                    Request w = nested(base.data(), 1);
                    // The wrapper vector built below has no channel field, so the channel must be
                    // chosen here, before its rows are written.
                    w[3] = j;
                    w[4] = 7;
                    LCPU_M_IEEE_WIR_WRITE(info, cpu, "", w.data(), nullptr);
                    if (f.failed())
                        return -1;
                } else if (path == 2) {
                    Request r = nested(base.data(), 0x62);
                    unsigned int zero = 0;
                    LCPU_M_FIRM_SET_PARAM(info, cpu, "", r.data(), &zero);
                    if (f.failed())
                        return -1;
                } else {
                    continue;
                }
                for (unsigned p = 0; p < (vendor == 6 ? 1u : 2u); ++p)
                    for (unsigned e = 0; e < 32; ++e)
                        for (unsigned h = 0; h < 2; ++h) {
                            const cpu::hbm::RowRequest& q = req->at[j][p][e][h];
                            if (!q.on)
                                continue;
                            // Bit 4 of e is the SID and the low four bits are the bank. Except for
                            // vendor 1, bank bit 1 is masked out here and travels in vector bit
                            // 20: e = 18 gives SID 1 and bank 2 for vendor 1, bank 0 otherwise.
                            const uint32_t sid = e >> 4, bank = vendor == 1 ? e & 0xF : e & 0xD;
                            if (path == 2) {
                                // The row must stay below bit 14 or it would run into the bank.
                                // Row 0x123, e = 18, p = 1, j = 3 gives 0x5C8123.
                                const uint32_t vec = q.row | (e & 0xF) << 14 | p << 18 | j << 19 | sid << 22;
                                Request r = nested(base.data(), 1);
                                r[3] = 0x49;
                                unsigned int d = vec;
                                LCPU_M_SBUS_WR(info, cpu, "", r.data(), &d);
                                if (f.failed())
                                    return -1;
                                if (dbgr & (1u << 24))
                                    f.api->hapi_print(info, f.at(), __LINE__,
                                                      "HBM sPPR@MAC#%d/HBM-CH#%d "
                                                      "Vector=%08x(CH=%d,PC=%d,SID=%d,BANK=%02d,ROW=%04x)\n",
                                                      m, j, vec, j, p, sid, e & 0xF, q.row);
                                // One firmware run per row, started only after that row's vector
                                // is in register 0x49.
                                Request o = nested(base.data(), 0x29);
                                o[3] = 0;
                                o[4] = g.hbm_phy_parameter[297];
                                unsigned int scratch[32] = {};
                                LCPU_M_FIRM_RUN_OPE(info, cpu, "ALL", o.data(), scratch);
                                if (f.failed())
                                    return -1;
                                continue;
                            }
                            // Only path 1 gets this far: path 2 has continued, and other values
                            // skipped the channel.
                            const bool sec = vendor == 1;
                            // Row 0x123, e = 18, p = 1 gives 0x1C8123 for vendor 1. For the
                            // others, with h = 1, it gives 0x1C0123: the lowest row bit is forced
                            // on, and h goes to bit 19.
                            const uint32_t vec = sec ? q.row | (e & 0xF) << 14 | p << 18 | sid << 19 | 0x100000u
                                                     : (q.row | 1) | (e & 0xD) << 14 | sid << 18 | h << 19 |
                                                           ((e >> 1) & 1) << 20;
                            // Vendor 1 needs one write; the others get the vector with bit 21 set,
                            // then the same vector without it.
                            const uint32_t writes[2] = {sec ? vec : vec | 0x200000u, vec};
                            for (unsigned k = 0; k < (sec ? 1u : 2u); ++k) {
                                Request r = nested(base.data(), sec ? 21 : 22);
                                r[3] = 0;
                                unsigned int d[10] = {writes[k]};
                                LCPU_M_IEEE_WDR_WRITE(info, cpu, "", r.data(), d);
                                if (f.failed())
                                    return -1;
                                // The wait follows the first write only, so for the two-write form
                                // it separates start and end.
                                if (k == 0 && f.wait(1) < 0)
                                    return -1;
                                if (dbgr & (1u << 24))
                                    f.api->hapi_print(info, f.at(), __LINE__,
                                                      "%s HBM sPPR@MAC#%d/HBM-CH#%d "
                                                      "Vector=%08x(START=%d,PC=%d,SID=%d,BANK=%02d,ROW=%04x)\n",
                                                      tag, m, j, writes[k], k == 0 ? 1 : 0, p, sid, bank, q.row);
                            }
                        }
            }
            if (any) {
                Request r = nested(base.data(), 1);
                r[3] = 0;
                unsigned int d = 0;
                LCPU_M_SBUS_RD(info, cpu, "", r.data(), &d);
                if (f.failed())
                    return -1;
                // Bit 3 goes low, then high after a wait; bits 7 and up are written as 0 both
                // times. A read of 0xFF is written back as 0x77, then 0x7F.
                unsigned int low = d & 0x77, high = (d & 0x77) | 8;
                LCPU_M_SBUS_WR(info, cpu, "", r.data(), &low);
                if (f.failed() || f.wait(1) < 0)
                    return -1;
                LCPU_M_SBUS_WR(info, cpu, "", r.data(), &high);
                if (f.failed())
                    return -1;
            }
        }
        if (rescue & (1u << 12))
            continue;
        if (s.block(true) < 0)
            return -1;
        for (uint32_t c = 0; c < 4; ++c) {
            if (f.load(0x9F, c << 29) < 0)
                return -1;
            for (uint32_t r = 0; r < 5; ++r) {
                // Entry 0 contributes only 16 bits to each of its two words.
                const uint32_t mask = r == 0 ? 0xFFFFu : 0xFFFFFFFFu;
                // Each 8-byte entry is split: bytes 4-7 go to 0xE0 + r and bytes 0-3 to 0xE5 + r,
                // so entry 2 fills 0xE2 and 0xE7.
                const uint32_t loads[2][2] = {{0xE0 + r, cpu::hbm::le32(&rec.Repair[c][r][4]) & mask},
                                              {0xE5 + r, cpu::hbm::le32(&rec.Repair[c][r][0]) & mask}};
                for (const auto& l : loads) {
                    if (f.load(static_cast<uint8_t>(l[0]), l[1]) < 0)
                        return -1;
                    if (dbgr & (1u << 23))
                        f.api->hapi_print(info, f.at(), __LINE__, "Bit Repair@MAC#%d/MAC-CH#%d JIR=%02x JDR=%08x\n",
                                          m, c, l[0], l[1]);
                }
            }
        }
        if (s.block(false) < 0)
            return -1;
    }
    return s.end();
}
