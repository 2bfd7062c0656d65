/*
 * Reads the repair slots of a CPU's HBM record into a plan of rows, and lays the same record out
 * as words of a capture array. planRepairs() only adds to the plan, so the caller must pass an
 * empty one.
 */
#include "hap/cpu/cpu_hbm_plan.h"

namespace cpu::hbm {

namespace {

uint32_t slotOf(const lsi_area_org_cpu_hbm_t& rec, unsigned j, unsigned p, unsigned e, unsigned h)
{
    return le32(&rec.SPPR[j][p][e][4 * h]);
}

} // namespace

bool planRepairs(const lsi_area_org_cpu_hbm_t& rec, uint8_t vendor, RepairPlan& out, RecordFault& fault)
{
    for (unsigned j = 0; j < 8; ++j)
        for (unsigned p = 0; p < 2; ++p)
            for (unsigned e = 0; e < 32; ++e)
                for (unsigned h = 0; h < 2; ++h) {
                    const uint32_t v = slotOf(rec, j, p, e, h);
                    if (!(v & 0x80000000u))
                        continue;
                    // Tested before bit 30, so for vendor 6 a used slot with p = 1 fails even if
                    // it would be skipped below. The plan is then partly filled and marked is not
                    // updated.
                    if (vendor == 6 && p == 1) {
                        fault = {j, e, h, v};
                        return false;
                    }
                    if (v & 0x40000000u)
                        continue;
                    out.at[j][p][e][h] = {true, v & 0x3FFF};
                }
    // A second pass is needed because a slot can be displaced by one read after it.
    for (unsigned j = 0; j < 8; ++j)
        for (unsigned p = 0; p < 2; ++p)
            for (unsigned e = 0; e < 32; ++e)
                for (unsigned h = 0; h < 2; ++h) {
                    RowRequest& r = out.at[j][p][e][h];
                    if (!r.on)
                        continue;
                    if (vendor == 6) {
                        // Among four slots that share a row pair, the highest rank wins. With e =
                        // 1, h = 1 (rank 1, row 0x100) and e = 3, h = 0 (rank 2, row 0x101), the
                        // first is dropped. Ranks rise in loop order, so higher ones are still
                        // intact when compared.
                        const unsigned q = (e & 2) | h;
                        for (unsigned e2 : {e, e ^ 2u})
                            for (unsigned h2 = 0; h2 < 2; ++h2) {
                                const RowRequest& o = out.at[j][p][e2][h2];
                                if (o.on && ((e2 & 2) | h2) > q && (o.row >> 1) == (r.row >> 1))
                                    r.on = false;
                            }
                    }
                    out.marked[j] = out.marked[j] || r.on;
                }
    return true;
}

void copyToCapture(const lsi_area_org_cpu_hbm_t& r, unsigned int* d)
{
    for (unsigned j = 0; j < 8; ++j)
        for (unsigned p = 0; p < 2; ++p)
            for (unsigned e = 0; e < 32; ++e) {
                // For j = 1, p = 1, e = 3 this is 798. The h = 1 slot is stored first, then h = 0.
                const unsigned at = 600 + 128 * j + 2 * (32 * p + e);
                d[at] = le32(&r.SPPR[j][p][e][4]);
                d[at + 1] = le32(&r.SPPR[j][p][e][0]);
            }
    for (unsigned ch = 0; ch < 8; ++ch) {
        d[1624 + ch] = r.Aword_ra[ch];
        d[1632 + ch] = r.Aword_ca[ch];
        // The channel moves from last index to first: Dword[2][3][1] goes to d[1667].
        for (unsigned a = 0; a < 4; ++a)
            for (unsigned b = 0; b < 4; ++b)
                d[1640 + 16 * ch + 4 * a + b] = r.Dword[a][b][ch];
        d[1808 + ch] = le32(r.OsPage[ch]);
    }
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned k = 0; k < 5; ++k) {
            d[1768 + 10 * c + 2 * k] = le32(&r.Repair[c][k][4]);
            d[1769 + 10 * c + 2 * k] = le32(&r.Repair[c][k][0]);
        }
    // The highest index written is 1817, so d needs at least 1818 words; those below 600 are left
    // alone.
    d[1816] = r.Fru_Fail[0];
    d[1817] = r.Fru_Fail[1];
}

} // namespace cpu::hbm
