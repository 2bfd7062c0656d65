/*
 * Computes mode-register values and test-mode encodings for the HBM stacks and sends register data
 * or firmware operations to the channels of a mask. The encoders work on their arguments alone and
 * touch no hardware. beginStack() and stackWrite() open a Step and, where asked, select the MAC;
 * writeChannels() and firmChannels() then walk the mask and stop at the first failed channel.
 */
#include "hap/cpu/cpu_hbm_mode.h"
#include "hap/cpu/cpu_mem_steps.h"

namespace cpu::mem {

void modeRegisters(const gen_cpu_info_t& g, uint32_t d20, uint32_t v, uint32_t f, unsigned int* mr, bool clearUnused)
{
    const uint32_t* h = g.hbm_phy_parameter;
    const uint32_t* a = h + 128;
    const uint32_t s = 8 * f;
    // Each table word holds one byte per frequency code: f = 2 gives s = 16 and picks bits 23-16.
    // An f above 3 would shift by 32 or more, which is undefined.
    auto b = [s](uint32_t x) { return (x >> s) & 0xFFu; };
    // These are base values. The steps below only OR fields in, so a bit already set in the base
    // stays set.
    for (unsigned i = 0; i < 9; ++i)
        mr[i] = h[10 + i] & 0xFFFF;
    mr[15] = h[58] & 0xFFFF;
    if (clearUnused)
        for (unsigned i = 9; i < 15; ++i)
            mr[i] = 0;
    mr[0] |= (a[0] & 1u) << 4 | ((a[0] >> 1) & 1u) << 5;
    if (g.post_utility[0] & (1u << 29))
        mr[0] |= (a[0] >> 2) & 3u;
    mr[1] |= b(a[20 + v]) | b(a[28 + v]) << 5;
    mr[2] |= b(a[8 + v]) | b(a[4 + v]) << 3;
    mr[3] |= b(a[16 + v]);
    // The two bits placed in MR0 bits 4 and 5 also decide whether this field is filled at all.
    if (a[0] & 3u)
        mr[4] |= b(a[12 + v]) << 2;
    // 0x88 is the value 17 at the same shift of 3; it replaces the table's field.
    mr[6] |= (d20 & (1u << 21)) ? 0x88u : b(a[24 + v]) << 3;
}

namespace {
uint32_t tmrsWord(uint32_t t, uint32_t low)
{
    // Bits 7-0 of t land in bits 31-24 and bits 13-8 in bits 11-6; higher bits are lost.
    return (t & 0xFFu) << 24 | ((t >> 8) & 0x3Fu) << 6 | low;
}
} // namespace

void tmrsCodeWords(uint32_t u, uint32_t (&w)[5])
{
    // Each nibble becomes a single set bit, in the order z, y, x. Code 0x2310 gives t = {8, 2, 1,
    // 0, 0} and the words 0x0808000F, 0x0208000F, 0x0108000F and twice 0x0008000F.
    const uint32_t t[5] = {1u << ((u >> 8) & 0xF), 1u << ((u >> 4) & 0xF), 1u << (u & 0xF), 0, 0};
    for (unsigned i = 0; i < 5; ++i)
        w[i] = tmrsWord(t[i], ((u >> 13) & 7u) << 3 | 0x80007u);
}

void tmrsGuardWords(const unsigned int* guard, uint32_t (&w)[5])
{
    // 0x8003F is the low part used for a code, with its three-bit field all ones.
    for (unsigned i = 0; i < 5; ++i)
        w[i] = tmrsWord(guard[i], 0x8003Fu);
}

void tmrsWrapperWords(uint32_t u, unsigned int (&w)[2])
{
    // Fields start at bits 0, 11, 22 and 33, so z and y must be at most 10 to stay inside their
    // own field. Code 0x2310 gives w[0] = 0x00401008 and w[1] = 4.
    const uint64_t r = static_cast<uint64_t>(1u << ((u >> 8) & 0xF)) |
                       static_cast<uint64_t>(1u << ((u >> 4) & 0xF)) << 11 |
                       static_cast<uint64_t>(1u << (u & 0xF)) << 22 | static_cast<uint64_t>((u >> 12) & 0xF) << 33;
    w[0] = static_cast<unsigned int>(r);
    w[1] = static_cast<unsigned int>(r >> 32);
}

int writeChannels(MemFrame& f, const unsigned int* para, uint32_t instruction, uint32_t bits, unsigned int* words,
                  const FastLogs* fast)
{
    const uint32_t mask = para[2] & 0xFF;
    auto write = [&](uint32_t channel, uint32_t endAction) {
        Request r = nested(para, 1, fast == nullptr);
        r[3] = channel;
        r[4] = instruction;
        r[5] = bits;
        r[6] = 0;
        r[7] = endAction;
        // Each write gets a fresh copy, so the caller's words stay unchanged for the next channel.
        // bits must not exceed kMaxWdrBits, or the copy runs past d.
        unsigned int d[kMaxWdrBits / 32] = {};
        for (uint32_t i = 0; 32 * i < bits; ++i)
            d[i] = words[i];
        if (fast)
            LCPU_M_IEEE_REG_WRITE_FAST(f.info, f.cpu, "", r.data(), d, fast->ieee, fast->sbus, fast->hard);
        else
            LCPU_M_IEEE_REG_WRITE(f.info, f.cpu, "", r.data(), d);
        return f.failed() ? -1 : 0;
    };
    if (mask == 0xFF)
        return write(15, para[3]);
    uint32_t last = 0;
    for (uint32_t c = 0; c < 8; ++c)
        if (mask & (1u << c))
            last = c;
    // Mask 0x25 writes channels 0 and 2 with end action 0, then channel 5 with PARA[3]. An empty
    // mask writes nothing and returns 0.
    for (uint32_t c = 0; c < 8; ++c)
        if ((mask & (1u << c)) && write(c, c == last ? para[3] : 0) < 0)
            return -1;
    return 0;
}

int beginStack(Step& s, Component* cpu, const char* mode, const unsigned int* para, bool codes, bool select)
{
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    const uint32_t mac = para[0] & 0xFF;
    if (mac >= kMacs)
        return f.refuse(para[0]);
    // The codes index the vendor rows and shift the frequency bytes.
    if (codes && (para[1] >= kVendorCodes || para[2] >= kFreqCodes))
        return f.refuse(para[1] >= kVendorCodes ? para[1] : para[2]);
    // Selecting comes after the range checks, so a refused request selects no MAC.
    if (select && !(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    return 0;
}

int stackWrite(HCEInfo* info, Component* cpu, const char* name, const char* mode, const unsigned int* para,
               uint32_t instruction, uint32_t bits, unsigned int* words, const FastLogs* fast)
{
    Step s(info, name);
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    // In the fast form PARA[0] is a mask of MACs, so there is no single MAC to select.
    if (!fast && selectMac(f, para) < 0)
        return -1;
    return writeChannels(f, para, instruction, bits, words, fast) < 0 ? -1 : s.end();
}

int firmChannels(MemFrame& f, const unsigned int* para, uint32_t op, uint32_t limit)
{
    const uint32_t mask = para[2] & 0xFF;
    Request r = nested(para, op);
    r[4] = limit;
    unsigned int scratch[32] = {};
    if (mask == 0xFF) {
        r[3] = 0;
        LCPU_M_FIRM_RUN_OPE(f.info, f.cpu, "ALL", r.data(), scratch);
        return f.failed() ? -1 : 0;
    }
    // The request is built once and only its channel word changes. An empty mask runs nothing and
    // returns 0.
    for (uint32_t c = 0; c < 8; ++c) {
        if (!(mask & (1u << c)))
            continue;
        r[3] = c;
        LCPU_M_FIRM_RUN_OPE(f.info, f.cpu, "SINGLE", r.data(), scratch);
        if (f.failed())
            return -1;
    }
    return 0;
}

} // namespace cpu::mem
