/*
 * Prepares an access to the PHY registers and supplies the sequences that go around it.
 * Entry::open comes first, since it fills the CPU, hardware data, mask and length that the later
 * steps build on. The fast functions split one access into pre-sequence, selects, post-sequence
 * and judgement, all working on the MACs of one mask, so a caller passes the same mask to each.
 */
#include "hap/cpu/cpu_phy_reg.h"

namespace cpu::mem::phyreg {

int wdrLength(uint32_t w, uint32_t instruction)
{
    // Instructions 0 to 23 of the PHY's wrapper (w = 0) and the stack's
    // (w = 1).
    static const uint16_t kLength[2][24] = {
        {0, 215, 215, 0, 0, 0, 0, 0, 0, 320, 30, 0, 0, 8, 0, 0, 32, 184, 72, 0, 104, 32, 440, 0},
        {0, 215, 215, 0, 0, 1, 0, 0, 0, 320, 30, 1, 72, 8, 82, 8, 128, 175, 72, 72, 0, 0, 0, 0},
    };
    // Both arguments are unsigned, so upper bounds are enough. wdrLength(1, 17) gives 175 where
    // wrapper 0 has 184; a 0 in the table comes back as a length, not as an error.
    if (w > 1 || instruction > 23)
        return -1;
    return kLength[w][instruction];
}

int Entry::open(const unsigned int* para)
{
    CpuUnits cpus;
    if (f.target("CPU", cpus) < 0)
        return -1;
    if (cpus.size() != 1)
        return MemFrame(f.info, f.src.c_str(), nullptr).argFail(HAP_ARG_UNIT_CEI, {1, 0});
    cpu = cpus[0];
    f.fetchFlags();
    hard = std::make_unique<current_cpu_hard_info_t>();
    f.api->hapi_get_currenthard_data(f.info, f.at(), __LINE__, cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                     sizeof(current_cpu_hard_info_t));
    if (f.failed())
        return -1;
    mask = availableMask(*hard, para[0]);
    if (para[1] != 0) {
        // A nonzero PARA[5] replaces the table lookup, so PARA[4] is not checked against the table
        // then. With PARA[5] = 0, PARA[2] = 0 and PARA[4] = 22 the table gives 440.
        const int fromTable = para[5] ? static_cast<int>(para[5]) : wdrLength(para[2], para[4]);
        MemFrame m(f.info, f.src.c_str(), cpu);
        if (fromTable < 0)
            return m.refuse(para[4]);
        if (static_cast<uint32_t>(fromTable) > kMaxWdrBits)
            return m.refuse(para[5]);
        length = static_cast<uint32_t>(fromTable);
    }
    return 0;
}

void Entry::limits(Request& r) const
{
    // Dereferences hard, so open must have succeeded before.
    r[16] = f.flag(20);
    r[17] = hard->gendata.dbgr_m[0];
    r[18] = hard->gendata.temp_parameter[1];
    r[19] = hard->gendata.temp_parameter[2];
}

int preSequence(MemFrame& f, unsigned mac)
{
    return f.load(0x9F, mac == 0 || mac == 3 ? 0x60000000u : 0) < 0 || f.load(0xFF, 0xC0000000u) < 0 ? -1 : 0;
}

int postSequence(MemFrame& f)
{
    uint32_t v = 0;
    if (f.sense(0x49, &v) < 0)
        return -1;
    return f.load(0xC9, v | 0x0C000000u);
}

int fastPre(MemFrame& f, uint32_t mask)
{
    // The 0x9F word depends on the MAC and needs a select for each; 0xFF takes one value for all,
    // so a single load under the combined select is enough.
    for (unsigned m = 0; m < kMacs; ++m)
        if ((mask & (1u << m)) &&
            (f.select(macSelect(m)) < 0 || f.load(0x9F, m == 0 || m == 3 ? 0x60000000u : 0) < 0))
            return -1;
    return f.select(maskSelect(mask)) < 0 || f.load(0xFF, 0xC0000000u) < 0 ? -1 : 0;
}

int fastSelect(MemFrame& f, uint32_t mask, bool perMac, bool combined)
{
    for (unsigned m = 0; m < kMacs && perMac; ++m)
        if ((mask & (1u << m)) && (f.select(macSelect(m)) < 0 || f.load(0x9F, sbusChannelWord(m)) < 0))
            return -1;
    // Has to follow the loop, which leaves just the last MAC of the mask selected.
    return combined ? f.select(maskSelect(mask)) : 0;
}

int fastPost(MemFrame& f, uint32_t mask)
{
    // postSequence builds its word from what 0x49 returned, which may differ between MACs, so they
    // are handled one at a time.
    for (unsigned m = 0; m < kMacs; ++m)
        if ((mask & (1u << m)) && (f.select(macSelect(m)) < 0 || postSequence(f) < 0))
            return -1;
    return 0;
}

int fastJudge(MemFrame& f, const StatusLog& ieeeLog, const StatusLog& sbusLog, uint32_t mask, uint32_t dbgr,
              uint32_t d20)
{
    // Bit 0 in either word skips the judgement; bit 1 of dbgr hands judge a frame to print
    // through.
    if ((dbgr | d20) & 1u)
        return 0;
    MemFrame* printer = (dbgr & 2u) ? &f : nullptr;
    const uint32_t ieeeBad = judge(LogKind::Ieee, ieeeLog, mask, printer);
    const uint32_t sbusBad = judge(LogKind::Sbus, sbusLog, mask, printer);
    if (ieeeBad | sbusBad)
        return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, 1, ieeeBad, sbusBad});
    return 0;
}

int fastStackWir(MemFrame& f, uint32_t mask, uint32_t channel, uint32_t instruction, StatusLog& ieeeLog,
                 StatusLog& sbusLog, const current_cpu_hard_info_t& hard)
{
    Request q{};
    q[0] = (mask & 0xF) | 0x10000;
    q[1] = 0x10000;
    q[2] = 1;
    q[3] = channel;
    q[4] = instruction;
    LCPU_M_IEEE_WIR_WRITE_FAST(f.info, f.cpu, "", q.data(), nullptr, &ieeeLog, &sbusLog, &hard);
    return f.failed() ? -1 : 0;
}

} // namespace cpu::mem::phyreg
