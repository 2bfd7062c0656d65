/*
 * Steps through 128 (IEEE) or 64 (FIRM) scan addresses inside one I2C block, keeps four words per
 * step, one per MAC, and folds them into the 32-word result. The scan loops and fuseScanResult
 * must agree on the step number, since it alone tells which pseudo channel, bank, SID or spare
 * index a read belongs to. Accesses record their status in a Logs object; once the block is
 * closed, fuseScanVerdict, or fastJudge for the test-mode setter, turns the logs into one error.
 * LCPU_M_SET_HBM_TMR_FUSE_SCAN shares the logs and the block and selection steps with the scan.
 */
#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_phy_reg.h"
#include "platform/RootPath.h"

#include <algorithm>
#include <vector>

// The fuse scan of vendor-1 stacks, one HBM channel of the MACs of mask
// PARA[0] in one I2C block: "IEEE" through the wrapper's instruction 0xC0
// (a scan word in, the answer out, for each pseudo channel, bank and spare
// index of SID pass PARA[4]), "FIRM" through the PHY firmware's operation
// 0x2A (a vector in PHY register 0x49, the answer in 0x4A, for each pseudo
// channel, SID and bank). Result: 32 words, word 8m + 2r + x for MAC m,
// spare index r and pseudo channel x, bit 16s + bank when that spare row is
// used. The logs are judged after the block.
namespace cpu::mem {

// Builds the scan word for SID pass p, pseudo channel x, bank e (0 to 15) and spare index r (0 to
// 3). Bank bit 3 and bank bit 0 each go in twice, once true and once inverted, and p likewise
// fills bits 24 and 23. Part 0x22 with p = 0, x = 1, e = 5, r = 2 gives 0x958500. A part other
// than 0x22 and 0x41 gives 0.
uint32_t fuseScanWord(uint32_t part, uint32_t channel, uint32_t p, uint32_t x, uint32_t e, uint32_t r)
{
    const uint32_t f = e >> 3;
    const uint32_t c = ((e & 1) << 10) | (f << 19) | ((f ^ 1) << 18) | (((e >> 2) & 1) << 15) |
                       (((e >> 1) & 1) << 11) | (((e & 1) ^ 1) << 9) | (r << 7);
    const uint32_t pass = ((p ^ 1) << 23) | (p << 24);
    if (part == 0x22)
        return c | (x << 16) | pass | 0x100000;
    // On channels with bit 1 set (2, 3, 6, 7) this part takes the pseudo channel inverted; the
    // result index still uses the plain x.
    if (part == 0x41)
        return c | pass | 0x200000 | ((channel & 2) ? (x ^ 1) << 16 : x << 16);
    return 0;
}

// Judges the SBUS log in both modes and the other logs only for the mode that fills them. The
// first number of the verdict is its count of details, 4 for IEEE and 6 for FIRM, by which the
// caller picks the error form. With no bad log the verdict keeps its defaults.
FuseScanVerdict fuseScanVerdict(bool ieee, const StatusLog& ieeeLog, const StatusLog& sbusLog,
                                const StatusLog& firmLog, const StatusLog& spicoLog, uint32_t mask, MemFrame* printer)
{
    FuseScanVerdict v;
    const uint32_t sbusBad = judge(LogKind::Sbus, sbusLog, mask, printer);
    if (ieee) {
        const uint32_t ieeeBad = judge(LogKind::Ieee, ieeeLog, mask, printer);
        if (ieeeBad | sbusBad)
            v = FuseScanVerdict{4, {1, 0, ieeeBad, sbusBad}};
    } else {
        const uint32_t firmBad = judge(LogKind::Firmware, firmLog, mask, printer);
        const uint32_t spicoBad = judge(LogKind::Spico, spicoLog, mask, printer);
        if (firmBad | spicoBad | sbusBad)
            v = FuseScanVerdict{6, {1, 1, firmBad, spicoBad, 0, sbusBad}};
    }
    return v;
}

// Undoes the step numbering of the scan loops. IEEE step 75 is x = 1, bank 2, spare index 3; for
// MAC 1 in pass 1 a set bit 0 marks bit 18 of data[15]. The array is cleared first, so an IEEE
// call leaves the half of each word that belongs to the other SID pass at 0.
void fuseScanResult(bool ieee, uint32_t p, const unsigned int* reads, unsigned int* data)
{
    std::fill(data, data + 32, 0u);
    for (uint32_t k = 0; k < (ieee ? 128u : 64u); ++k)
        for (unsigned m = 0; m < kMacs; ++m) {
            const uint32_t v = reads[4 * k + m];
            if (ieee) {
                const uint32_t x = k / 64, e = (k / 4) % 16, r = k % 4;
                if (v & 1u)
                    data[8 * m + 2 * r + x] |= 1u << (e + 16 * (p & 1));
            } else {
                // One firmware answer covers four spare rows, one bit each: step 53 is x = 1, SID
                // 1, bank 5, and answer 4 (r = 2) on MAC 0 sets bit 21 of data[5].
                const uint32_t x = k / 32, s = (k / 16) % 2, b = k % 16;
                for (uint32_t r = 0; r < 4; ++r)
                    if (v >> r & 1u)
                        data[8 * m + 2 * r + x] |= 1u << (16 * s + b);
            }
        }
}

} // namespace cpu::mem

namespace {

using namespace cpu::mem;

constexpr uint32_t kScanInstruction = 0xC0, kScanBits = 26, kOpFuseScan = 0x2A;

// The logs of one call: every record of the 128 steps fits.
struct Logs {
    // The vectors must stay declared above the StatusLog members, which are built from their data
    // pointers; members are initialized in declaration order.
    std::vector<uint32_t> ieeeWords = std::vector<uint32_t>(1 + 5 * 2048, 0);
    std::vector<uint32_t> sbusWords = std::vector<uint32_t>(1 + 5 * 16384, 0);
    std::vector<uint32_t> firmWords = std::vector<uint32_t>(1 + 5 * 1024, 0);
    std::vector<uint32_t> spicoWords = std::vector<uint32_t>(1 + 5 * 1024, 0);
    StatusLog ieee{ieeeWords.data(), ieeeWords.size()};
    StatusLog sbus{sbusWords.data(), sbusWords.size()};
    StatusLog firm{firmWords.data(), firmWords.size()};
    StatusLog spico{spicoWords.data(), spicoWords.size()};
};

// Bit 0 set in either word turns the judgement off; the result is then built from the reads
// whatever the logs hold.
bool judged(uint32_t dbgr, uint32_t d20)
{
    return !((dbgr | d20) & 1u);
}

// Loads the scan instruction once, then does a write, a wait and a read for each of the 128 steps.
// The answer of a step belongs to the word written just before it, so the pairs cannot be split or
// reordered.
int ieeeScan(MemFrame& f, const unsigned int* para, const current_cpu_hard_info_t& hard, Logs& logs,
             std::vector<unsigned int>& reads)
{
    const uint32_t mask = para[0] & 0xF, ch = para[2], p = para[4] & 1;
    Request r{};
    r[0] = mask | 0x10000;
    r[1] = 0x10000;
    auto wir = [&](uint32_t channel, uint32_t instruction) {
        return phyreg::fastStackWir(f, mask, channel, instruction, logs.ieee, logs.sbus, hard);
    };
    if (wir(ch, kScanInstruction) < 0)
        return -1;
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t e = 0; e < 16; ++e)
            for (uint32_t k = 0; k < 4; ++k) {
                Request w = r;
                w[2] = kScanBits;
                unsigned int word[10] = {fuseScanWord(para[3], ch, p, x, e, k)};
                LCPU_M_IEEE_WDR_WRITE_FAST(f.info, f.cpu, "", w.data(), word, &logs.ieee, &logs.sbus, &hard);
                if (f.failed() || f.wait(1) < 0)
                    return -1;
                Request q = r;
                q[2] = kScanBits;
                q[4] = ch;
                LCPU_M_IEEE_WDR_READ_FAST(f.info, f.cpu, "", q.data(), &reads[4 * (64 * x + 4 * e + k)], &logs.ieee,
                                          &logs.sbus, &hard);
                if (f.failed())
                    return -1;
            }
    // A nonzero para[5] ends the scan by loading instruction 0 for channel argument 0; otherwise
    // 0xC0 stays loaded.
    return para[5] ? wir(0, 0) : 0;
}

int firmScan(MemFrame& f, const unsigned int* para, const current_cpu_hard_info_t& hard, Logs& logs,
             std::vector<unsigned int>& reads)
{
    Request r{};
    r[0] = (para[0] & 0xF) | 0x10000;
    r[1] = 0x10000;
    r[2] = 1;
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t b = 0; b < 16; ++b) {
                Request w = r;
                w[3] = 0x49;
                // The caller's limit of 7 on para[2] keeps the channel in bits 19 to 21, clear of
                // the SID in bit 22. Bank 3, x = 1, channel 5, SID 1 gives 0x6CC000.
                unsigned int vec = b << 14 | x << 18 | (para[2] & 0x1FFF) << 19 | s << 22;
                LCPU_M_SBUS_WR_FAST(f.info, f.cpu, "", w.data(), &vec, &logs.sbus, &hard);
                if (f.failed())
                    return -1;
                Request o = r;
                o[2] = kOpFuseScan;
                o[3] = 0;
                // LCPU_M_FIRM_RUN_OPE_FAST waits this many milliseconds before its single status
                // read, so a value too short lets register 0x4A be read early.
                o[4] = hard.gendata.temp_parameter[6] & 0xFFFF;
                unsigned int scratch[4] = {};
                LCPU_M_FIRM_RUN_OPE_FAST(f.info, f.cpu, "ALL", o.data(), scratch, &logs.firm, &logs.spico, &logs.sbus,
                                         &hard);
                if (f.failed())
                    return -1;
                Request q = r;
                q[3] = 0x4A;
                LCPU_M_SBUS_RD_FAST(f.info, f.cpu, "", q.data(), &reads[4 * (32 * x + 16 * s + b)], &logs.sbus, &hard);
                if (f.failed())
                    return -1;
            }
    return 0;
}

} // namespace

int LCPU_M_FUSE_SCAN(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data,
                     const debug_flags_t* flags, const current_cpu_hard_info_t* hard)
{
    MemFrame f(info, "LCPU_M_FUSE_SCAN", cpu);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_FUSE_SCAN_IN");
    f.traceIn(para, 16, nullptr, 0, mode ? mode : "");
    const bool ieee = f.mode(mode, "IEEE"), firm = f.mode(mode, "FIRM");
    // Another mode counts as success with no access made and data left untouched.
    if (!ieee && !firm)
        return 0;
    // The channel picks a wrapper channel and a field of the firmware's
    // vector.
    if (para[2] > 7)
        return f.refuse(para[2]);
    const uint32_t mask = para[0] & 0xF;
    const uint32_t dbgr = hard->gendata.dbgr_m[0], d20 = flags->debug_flag[20];
    Logs logs;
    // The read routines trace ten words from their place.
    std::vector<unsigned int> reads(4 * 128 + 10, 0);
    // The operands run left to right and stop at the first failure: open the block, select, scan,
    // close.
    if (f.block(true) < 0 || phyreg::fastSelect(f, mask, !(para[1] & 0x10000), !(para[0] & 0x10000)) < 0 ||
        (ieee ? ieeeScan(f, para, *hard, logs, reads) : firmScan(f, para, *hard, logs, reads)) < 0 ||
        f.block(false) < 0)
        return -1;
    // A bad log returns here, before data is written.
    if (judged(dbgr, d20)) {
        const FuseScanVerdict v = fuseScanVerdict(ieee, logs.ieee, logs.sbus, logs.firm, logs.spico, mask,
                                                  (dbgr & 2u) ? &f : nullptr);
        if (v.n == 4)
            return f.hwFail(HAP_HW_UNEXP_DATA_UE, {v.detail[0], v.detail[1], v.detail[2], v.detail[3]});
        if (v.n == 6)
            return f.hwFail(HAP_HW_UNEXP_DATA_UE,
                            {v.detail[0], v.detail[1], v.detail[2], v.detail[3], v.detail[4], v.detail[5]});
    }
    fuseScanResult(ieee, para[4], reads.data(), data);
    const uint32_t ch = para[2], p = para[4] & 1;
    // Debug bit 25 prints the raw answers, with the SID folded into the bank: IEEE step 75 of pass
    // 1 shows PC=1, BA=12, RED=3.
    if (dbgr & (1u << 25))
        for (uint32_t k = 0; k < (ieee ? 128u : 64u); ++k)
            for (unsigned m = 0; m < kMacs; ++m) {
                const uint32_t v = reads[4 * k + m];
                if (ieee)
                    f.api->hapi_print(info, f.at(), __LINE__,
                                      "MAC#%u/HBM-CH#%u/SID#%u/ID#%03u(PC=%u/BA=%02x/RED=%u)=%08x\n", m, ch, p, k,
                                      k / 64, (k / 4) % 16 + 16 * p, k % 4, v);
                else
                    f.api->hapi_print(info, f.at(), __LINE__, "MAC#%u/HBM-CH#%u/ID#%u(PC=%u/BA=%02x)=%08x\n", m, ch, k,
                                      k / 32, 16 * ((k / 16) % 2) + k % 16, v);
            }
    f.traceIn(nullptr, 0, data, 128, "LCPU_M_FUSE_SCAN_OUT");
    return 0;
}

// Lets the caller go on only in a simulator build; in others it prints the reason and returns
// argFail's result, which the caller tests before it opens a block.
int cpu::mem::refuseFuseScanPlaceholder(MemFrame& f)
{
    if (sp::platform::simulatorBuild())
        return 0;
    f.api->hapi_print(f.info, f.at(), __LINE__,
                      "no vendor fuse-scan test-mode words in this build (the built-in words are placeholders)\n");
    return f.argFail(HAP_ARG_DATA_CEI, {1, 1});
}

// The fuse-scan test mode of part 0x41 on every channel of the MACs of the
// mask, the third word by SID pass PARA[2], then the mode registers
// cleared; one I2C block, the logs judged after it.
int LCPU_M_SET_HBM_TMR_FUSE_SCAN(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para,
                                 unsigned int*, const debug_flags_t* flags, const current_cpu_hard_info_t* hard)
{
    MemFrame f(info, "LCPU_M_SET_HBM_TMR_FUSE_SCAN", cpu);
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_SET_HBM_TMR_FUSE_SCAN_IN");
    f.traceIn(para, 4, nullptr, 0, mode ? mode : "");
    if (refuseFuseScanPlaceholder(f) < 0)
        return -1;
    const uint32_t mask = para[0] & 0xF;
    Logs logs;
    if (f.block(true) < 0 || phyreg::fastSelect(f, mask, !(para[1] & 0x10000), !(para[0] & 0x10000)) < 0)
        return -1;
    Request r{};
    r[0] = mask | 0x10000;
    r[1] = 0x10000;
    r[2] = 0xFF;
    // Only bit 0 of para[2] counts, so 2 picks the same pass word as 0.
    const uint32_t words[3] = {kFuseScanModeWords[0], kFuseScanModeWords[1], kFuseScanPassWords[para[2] & 1]};
    const uint32_t ends[3] = {0, 0, 2};
    for (unsigned i = 0; i < 3; ++i) {
        r[3] = ends[i];
        unsigned int code = words[i];
        LCPU_M_SET_HBM_TMR_IEEE_FAST(info, cpu, "", r.data(), &code, &logs.ieee, &logs.sbus, hard);
        if (f.failed())
            return -1;
    }
    r[3] = 2;
    unsigned int zeros[16] = {};
    LCPU_M_SET_HBM_MR_IEEE_FAST(info, cpu, "", r.data(), zeros, &logs.ieee, &logs.sbus, hard);
    if (f.failed() || f.block(false) < 0)
        return -1;
    if (phyreg::fastJudge(f, logs.ieee, logs.sbus, mask, hard->gendata.dbgr_m[0], flags->debug_flag[20]) < 0)
        return -1;
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_M_SET_HBM_TMR_FUSE_SCAN_OUT");
    return 0;
}
