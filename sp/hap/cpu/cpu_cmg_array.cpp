/*
 * Reads, writes or initialises arrays of CMG registers from a per-family description, and wraps
 * that in a chip-level entry. cmgArray checks the register index, the CMG word and the mode, then
 * either senses straight into data or loads a block and senses each register back for comparison.
 * cmgArrayEntry calls a CMG routine passed to it and carries an INIT mismatch left in info over
 * into its own frame. Both trace their output first and end in endCmg.
 */
#include "hap/cpu/cpu_cmg_array.h"

namespace cpu {

namespace {

constexpr uint32_t kAllCmgs = 0xFFFFFFFFu;

// One select word that reaches both banks of CMG k: k = 1 gives 0x0B300000, the OR of
// bankSelect(1, 0) = 0x0B200000 and bankSelect(1, 1) = 0x0B100000.
uint32_t bothBanks(unsigned k)
{
    return 0x0B000000u | (0x00C00000u >> (2 * k));
}

} // namespace

int cmgArray(const CmgArray& a, HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
             unsigned int* data)
{
    Frame f(info, a.name);
    f.fetchFlags();
    const std::string in = std::string(a.name) + " IN";
    f.traceIn(para, 8, data, a.dataBytes, in.c_str());
    Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    unsigned first = 0, last = a.registers - 1;
    if (para[0] != kAllCmgs) {
        if (para[0] >= a.registers)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
        first = last = para[0];
    }
    // 0xF0000000 has the bits of all four CMGs set, which cmgOf would reject, so it is caught
    // first and mapped to k = 0. INIT does not use k afterwards, as it addresses every CMG.
    int k = para[1] == 0xF0000000u ? 0 : cmgOf(para[1]);
    if (k < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[1]});
    const unsigned cmg = static_cast<unsigned>(k);
    const bool read = f.mode(mode, "READ"), init = f.mode(mode, "INIT");
    if (!read && !init && !f.mode(mode, "WRITE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    const Mismatches::Units units = init ? Mismatches::NoUnit : Mismatches::FirstUnit;
    Mismatches m;
    if (read) {
        for (unsigned i = first; i <= last; ++i) {
            const CmgRegister r = a.reg(i);
            if (r.kind == CmgRegister::Banked) {
                unsigned int b1 = 0;
                if (c.sense(bankSelect(cmg, 0), r.sense, &data[i]) < 0 || c.sense(bankSelect(cmg, 1), r.sense, &b1) < 0)
                    return -1;
                // Bank 0 supplies the value returned; bank 1 is only compared with it. A
                // difference is noted and the loop goes on to the next register.
                m.note(f, c.cpu(), b1, data[i], i, units);
            } else if (c.sense(r.kind == CmgRegister::Fixed ? r.select : Chip::cmgSelect(cmg), r.sense, &data[i]) < 0) {
                return -1;
            }
        }
    } else {
        // Indexed by register number, like data: register 5 alone is taken from data[5], not
        // data[0]. A family may therefore describe at most 64 registers.
        uint32_t local[64] = {};
        for (unsigned i = first; i <= last; ++i)
            local[i] = data[i];
        if (c.block(true) < 0)
            return -1;
        for (unsigned i = first; i <= last; ++i) {
            const CmgRegister r = a.reg(i);
            uint32_t sel = r.select;
            // INIT reaches all CMGs with a single load: 0x08F00000 is the OR of the four cmgSelect
            // words, 0x0BFF0000 that of the eight bankSelect words.
            if (r.kind == CmgRegister::PerCmg)
                sel = init ? 0x08F00000u : Chip::cmgSelect(cmg);
            else if (r.kind == CmgRegister::Banked)
                sel = init ? 0x0BFF0000u : bothBanks(cmg);
            if (c.load(sel, r.load, local[i]) < 0)
                return -1;
        }
        if (c.block(false) < 0)
            return -1;
        for (unsigned i = first; i <= last; ++i) {
            const CmgRegister r = a.reg(i);
            std::vector<uint32_t> sels;
            if (r.kind == CmgRegister::Fixed) {
                sels.push_back(r.select);
            } else {
                // Loads may be broadcast, but each copy is read back under its own select. A
                // Banked register takes eight senses in INIT and two in WRITE.
                const unsigned g0 = init ? 0 : cmg, g1 = init ? 3 : cmg;
                for (unsigned g = g0; g <= g1; ++g) {
                    if (r.kind == CmgRegister::PerCmg) {
                        sels.push_back(Chip::cmgSelect(g));
                    } else {
                        sels.push_back(bankSelect(g, 0));
                        sels.push_back(bankSelect(g, 1));
                    }
                }
            }
            for (uint32_t sel : sels) {
                unsigned int v = 0;
                // The block is closed before v is compared, so each sense gets a block of its own.
                if (c.block(true) < 0 || c.sense(sel, r.sense, &v) < 0 || c.block(false) < 0)
                    return -1;
                m.note(f, c.cpu(), v, local[i], i, units);
            }
        }
    }
    f.traceOut(para, 0, data, a.dataBytes);
    return endCmg(f, init, __LINE__);
}

int cmgArrayEntry(const CmgArray& a, int (*cmgRoutine)(HCEInfo*, Component*, const char*, const unsigned int*,
                                                       unsigned int*),
                  HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    Frame f(info, a.entry);
    const std::string in = std::string(a.entry) + " IN";
    f.traceIn(para, 8, data, a.dataBytes, in.c_str());
    Chip c(f);
    if (c.findCpu(unit) < 0)
        return -1;
    const bool init = f.mode(mode, "INIT");
    if (f.mode(mode, "READ") || f.mode(mode, "WRITE")) {
        if (cmgOf(para[1]) < 0)
            return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[1]});
        const unsigned int q[2] = {para[0], para[1]};
        cmgRoutine(info, c.cpu(), mode, q, data);
        if (f.ends())
            return -1;
    } else if (init) {
        // Clears the error kept in info, so that a mismatch code fetched after the call comes from
        // this run and not from an earlier one.
        HAP_ERR_T clear{};
        f.api->setHAPErr(info, f.at(), __LINE__, &clear);
        const unsigned int q[2] = {para[0], 0xF0000000u};
        cmgRoutine(info, c.cpu(), "INIT", q, data);
        if (f.failed())
            return -1;
        HAP_ERR_T got{};
        f.api->getHAPErr(info, &got);
        if (got.code == HAP_HW_UNEXP_DATA_UE) {
            // Rebuilds the routine's mismatch in this frame, because endCmg looks at f.err and not
            // at info. Details 0 and 1 stay zero.
            f.err = HAP_ERR_T{};
            f.err.code = HAP_HW_UNEXP_DATA_UE;
            f.err.detail[2] = got.detail[2];
            f.err.detail[3] = got.detail[3];
            f.err.detail[4] = got.detail[4];
            f.err.detail[5] = 1;
        }
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    f.traceOut(para, 0, data, a.dataBytes);
    return endCmg(f, init, __LINE__);
}

} // namespace cpu
