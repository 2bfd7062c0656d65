/*
 * Runs one register operation on the cores of a single CPU, steered by a CoreFamily description.
 * Single and Reset families select the listed cores and do one LOAD or SENSE. Array families check
 * register, mode and core count, load the selected cores together, then read them back one at a
 * time in Work::verify. Work carries the frame, the cores and the CPU through these steps, and its
 * cpu must be set before the first scan. The core selection persists between calls, so the order
 * of selecting, loading and verifying matters.
 */
#include "hap/cpu/cpu_core_family.h"

namespace cpu {

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

struct Work {
    const CoreFamily& fam;
    Frame& f;
    CpuUnits& cores;
    const unsigned int* para;
    Component* cpu = nullptr;
    bool write = false;   // mode "WRITE": mismatches name the CPU

    Work(const CoreFamily& fm, Frame& fr, CpuUnits& c, const unsigned int* p) : fam(fm), f(fr), cores(c), para(p) {}

    int jtag(const char* mode, uint8_t instruction, unsigned int* word)
    {
        const unsigned int p = static_cast<unsigned int>(instruction) << 24;
        LCPU_SUB_JTAG_RW(f.info, cpu, mode, &p, word);
        return f.failed() ? -1 : 0;
    }
    int selectAll(const char* mode, const unsigned int* mask)
    {
        // Without a mask, the zeroed scratch words stand in for it, so the routine is not handed a
        // null pointer.
        unsigned int scratch[8] = {};
        LCPU_SUB_CORE_SEL(f.info, cores, mode, mask ? mask : scratch, scratch);
        return f.failed() ? -1 : 0;
    }
    int block(bool start)
    {
        // A perRegister family gets success without a batch being opened, so callers can bracket
        // their scans the same way for every family.
        return fam.perRegister ? 0 : f.batch(start);
    }
    Mismatches mismatches;
    void compare(unsigned i, uint32_t got, uint32_t want)
    {
        mismatches.note(f, cpu, got, want, i, write ? Mismatches::EachUnit : Mismatches::NoUnit);
    }
    // Reads back registers [first, last] of every listed core that the
    // verification set V marks, each core selected alone.
    int verify(unsigned first, unsigned last, const uint32_t* v, const uint32_t* w, const char* selMode,
               const unsigned int* mask)
    {
        const unsigned int zero[8] = {};
        for (Component* core : cores) {
            unsigned int bm[4] = {};
            LCPU_SUB_C_BITMAP(f.info, core, "", zero, bm);
            if (f.failed())
                return -1;
            // bm and v are matched word by word; a core that shares no bit with v is neither
            // selected nor read. An all-zero v thus turns verify into a no-op that returns 0.
            bool hit = false;
            for (int g = 0; g < 4; ++g)
                hit = hit || (bm[g] & v[g]) != 0;
            if (!hit)
                continue;
            unsigned int scratch[8] = {};
            LCPU_SUB_CORE_SEL(f.info, core, selMode, mask ? mask : zero, scratch);
            if (f.failed())
                return -1;
            // Indexed by register number, so last must stay below 32. The values are compared only
            // after the block has been closed.
            uint32_t r[32] = {};
            if (block(true) < 0)
                return -1;
            for (unsigned i = first; i <= last; ++i)
                if (jtag("SENSE", static_cast<uint8_t>(fam.sense + i), &r[i]) < 0)
                    return -1;
            if (block(false) < 0)
                return -1;
            for (unsigned i = first; i <= last; ++i)
                compare(i, r[i], w[i]);
        }
        return 0;
    }
};

} // namespace

int coreFamily(const CoreFamily& fam, HCEInfo* info, CpuUnits& cores, const char* mode, const unsigned int* para,
               unsigned int* data)
{
    Frame f(info, fam.name);
    const std::string in = std::string(fam.name) + " IN";
    const bool array = fam.kind == CoreFamily::Array;
    if (array)
        f.fetchFlags();
    if (fam.kind == CoreFamily::Reset) {
        f.traceIn(nullptr, 0, nullptr, 0, in.c_str());
        f.traceIn(nullptr, 0, nullptr, 0, mode);
    } else if (!fam.traceAfterCpu) {
        f.traceIn(para, array ? 4 : 0, data, fam.inDataBytes, in.c_str());
    }
    const int n = f.api->countUnits(cores);
    // A Reset without cores is refused here, before the CPU lookup can answer with its own unit
    // error. The other kinds check n once the mode is known, as READ needs exactly one core and a
    // write at least one.
    if (fam.kind == CoreFamily::Reset && n == 0)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
    Work w(fam, f, cores, para);
    CpuUnits cpus;
    const int ncpu = f.units("CPU", cores, cpus);
    if (ncpu < 0)
        return -1;
    if (ncpu != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 1});
    w.cpu = cpus[0];
    if (fam.traceAfterCpu)
        f.traceIn(nullptr, 0, data, fam.inDataBytes, in.c_str());

    if (fam.kind != CoreFamily::Array) {
        if (w.selectAll("", nullptr) < 0)
            return -1;
        // Reset does not evaluate mode as an operation; it only traces it and then loads.
        if (fam.kind == CoreFamily::Reset || f.mode(mode, "WRITE")) {
            if (n < 1)
                return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
            if (w.jtag("LOAD", fam.load, data) < 0)
                return -1;
        } else if (f.mode(mode, "READ")) {
            if (n != 1)
                return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
            if (w.jtag("SENSE", fam.sense, data) < 0)
                return -1;
        } else {
            return f.fail(HAP_ARG_MODE_CEI, {0});
        }
        f.traceOut(nullptr, 0, data, fam.outDataBytes);
        return 0;
    }

    // Register arrays.
    const bool init = f.mode(mode, "INIT");
    if (fam.cucr && f.spWrite1(w.cpu, 0x81, 0) < 0)
        return -1;
    unsigned int s[4] = {};
    LCPU_SUB_CORE_STS(info, w.cpu, "", nullptr, s);
    if (f.failed())
        return -1;
    // Only INIT of a cucr family narrows the selection, with para[1] to para[4] as one mask word
    // per CMG. para[0] stays the register index.
    const bool masked = fam.cucr && init;
    if (w.selectAll(masked ? "MASK" : "", masked ? para + 1 : nullptr) < 0)
        return -1;
    unsigned first = 0, last = 0;
    if (para[0] == kAll) {
        last = fam.all - 1;
    } else if (para[0] < fam.registers) {
        first = last = para[0];
    } else {
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    }
    if (f.mode(mode, "READ")) {
        if (n != 1)
            return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
        for (unsigned i = first; i <= last; ++i)
            if (w.jtag("SENSE", static_cast<uint8_t>(fam.sense + i), &data[i]) < 0)
                return -1;
        f.traceOut(para, 4, data, fam.outDataBytes);
        return 0;
    }
    // For a family without dbgr, "INIT_ENB" is not recognised and ends in the mode error below.
    const bool enb = fam.dbgr && f.mode(mode, "INIT_ENB");
    w.write = f.mode(mode, "WRITE");
    if (!w.write && !init && !enb)
        return f.fail(HAP_ARG_MODE_CEI, {0});
    if (n < 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
    uint32_t wv[32] = {};
    for (unsigned i = first; i <= last; ++i) {
        wv[i] = data[i];
        // INIT with bit 0 of flag word 0 clear keeps bits 30 to 20 only, so 0xFFFFFFFF goes out as
        // 0x7FF00000. INIT_ENB forces the top bit on, so 0x00000001 becomes 0x80000001. The
        // read-back is compared with wv, not with data.
        if (fam.dbgr && init && !(f.flag(0) & 1))
            wv[i] = data[i] & 0x7FF00000u;
        else if (enb)
            wv[i] = data[i] | 0x80000000u;
    }
    // Positions that verify reads back: by default those in the core status words. A cucr INIT
    // keeps only positions also named in the mask, and a cucr WRITE clears them all, so that write
    // is not read back.
    uint32_t v[4] = {s[0], s[1], s[2], s[3]};
    if (fam.cucr)
        for (int g = 0; g < 4; ++g)
            v[g] = init ? s[g] & para[1 + g] : 0;
    const char* selMode = masked ? "MASK" : "";
    const unsigned int* mask = masked ? para + 1 : nullptr;
    if (fam.perRegister) {
        for (unsigned i = first; i <= last; ++i) {
            if (w.jtag("LOAD", static_cast<uint8_t>(fam.load + i), &wv[i]) < 0)
                return -1;
            if (w.verify(i, i, v, wv, selMode, mask) < 0)
                return -1;
            // verify leaves the last core it checked selected alone; without selecting all again,
            // the next LOAD would miss the other cores.
            if (w.selectAll("", nullptr) < 0)
                return -1;
        }
    } else {
        if (w.block(true) < 0)
            return -1;
        for (unsigned i = first; i <= last; ++i)
            if (w.jtag("LOAD", static_cast<uint8_t>(fam.load + i), &wv[i]) < 0)
                return -1;
        if (w.block(false) < 0)
            return -1;
        if (w.verify(first, last, v, wv, selMode, mask) < 0)
            return -1;
    }
    if (fam.cucr && init) {
        bool wholeCmg = false;
        for (int g = 0; g < 4; ++g)
            wholeCmg = wholeCmg || (para[1 + g] & ~0x00080000u) == 0xFFF00000u;
        if (wholeCmg) {
            // Needed again because verify narrowed the selection to single cores.
            if (w.selectAll("MASK", para + 1) < 0)
                return -1;
            // data[1] counts only if register 1 was part of this call; otherwise the stages start
            // from 0.
            const uint32_t w1 = first <= 1 && 1 <= last ? data[1] : 0;
            uint32_t val = 0;
            for (unsigned st = 0; st < 8; ++st) {
                // val gains one bit per stage and keeps the earlier ones: with w1 = 0 the loads
                // are 0x00800000, 0x00C00000, 0x00E00000 and so on up to 0x00FF0000. These loads
                // are not read back.
                val |= w1 | (0x00800000u >> st);
                if (w.jtag("LOAD", static_cast<uint8_t>(fam.load + 1), &val) < 0)
                    return -1;
            }
        }
    }
    f.traceOut(para, 4, data, fam.outDataBytes);
    // The same split as endCmg: an INIT mismatch goes through record, everything else through
    // finish.
    if (init && f.err.code == HAP_HW_UNEXP_DATA_UE)
        return f.record(__LINE__);
    return f.finish(__LINE__);
}

} // namespace cpu
