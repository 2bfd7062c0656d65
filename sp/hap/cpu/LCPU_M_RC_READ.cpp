/*
 * Gathers one MAC's state into an array where the index alone tells what a word is, so moving an
 * entry changes the layout for its readers. macPart() runs first and fills the words below 500
 * over the service port and by senses. The full capture then adds PHY and wrapper registers, with
 * field() cutting the wrapper words into their bit fields. Words 1990 and 1991 are written in both
 * forms. A failing step returns -1 and leaves DATA partly filled.
 */
#include "hap/cpu/cpu_hbm_plan.h"
#include "hap/cpu/cpu_mem_steps.h"

// The error capture of one MAC in its fixed layout (1992 words): the MAC's
// service-port registers, its error and status registers, four channel-pair
// blocks, and (PARA[1] = 0, the full capture) the PHY's and the wrappers'
// registers, the stack's temperature and identification and a copy of the
// stack's repair record. The MAC part travels in one I2C block.
namespace {

using namespace cpu::mem;

// The channel-pair block: the senses of the even channel, the indexed
// reads under 0x9E, then the senses of the odd channel.
const uint8_t kPairSenses[] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x47, 0x4A, 0x4B, 0x4C, 0x50, 0x52,
                               0x53, 0x54, 0x55, 0x56, 0x57, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x61,
                               0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x70};
const uint8_t kOddSenses[] = {0x43, 0x44, 0x48, 0x49, 0x60, 0x61, 0x62, 0x63,
                              0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71};
const uint8_t kMacSenses[] = {0x10, 0x12, 0x14, 0x18, 0x19, 0x1A, 0x1B};
const uint8_t kPhyRegs[] = {0x00, 0x01, 0x1E, 0x28, 0x29, 0x2A, 0x2C, 0x2E, 0x30, 0x36, 0x38};
// Indexed reads: index select values and the instruction read after each.
struct Indexed {
    // The run covers first to first + count - 1: {16, 7} selects indexes 16 to 22.
    uint32_t first, count;
    uint8_t instruction;
};
const Indexed kIndexed[] = {{0, 8, 0x7C}, {0, 7, 0x7D}, {16, 8, 0x7C}, {16, 7, 0x7D}};
// Identification fields: first bit and width of the 82-bit register.
const uint8_t kIdFields[13][2] = {{50, 2}, {18, 32}, {0, 7},  {72, 4},  {76, 4}, {68, 4}, {60, 8},
                                  {52, 8}, {81, 1},  {80, 1}, {16, 2}, {8, 8},  {7, 1}};

// Collects n bits, 32 at most, from bit position at, lowest first. It goes bit by bit so that a
// field may cross words: at 18 with width 32 takes bits 18-31 of w[0] and bits 0-17 of w[1].
uint32_t field(const uint32_t* w, unsigned at, unsigned n)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        if (w[(at + i) / 32] >> ((at + i) % 32) & 1u)
            v |= 1u << i;
    return v;
}

// No value read here steers a later step, which lets the whole part travel as one block.
int macPart(MemFrame& f, unsigned m, unsigned int* d)
{
    Component* cpu = f.cpu;
    if (f.block(true) < 0 || f.select(macSelect(m)) < 0 || f.spRead1(cpu, 0xB0, d[0]) < 0 ||
        f.spRead1(cpu, 0xB1, d[1]) < 0)
        return -1;
    // The group number goes into bits 12 and up of 0xB2 before its five reads. Group g starts at
    // d[2 + 5g], so group 3 ends at d[21].
    for (unsigned g = 0; g < 4; ++g) {
        if (f.spWrite1(cpu, 0xB2, g << 12) < 0)
            return -1;
        for (unsigned i = 0; i < 5; ++i) {
            // The first group's first two words are read without the PEC byte.
            const unsigned char flags = g == 0 && i < 2 ? 1 : CPU_SP_FLAGS;
            // Called directly because the flags vary; the instruction sits in the top byte,
            // 0xB7000000 for i = 4.
            f.api->hapi_i2c_read32(f.info, f.at(), __LINE__, cpu, 0, (0xB3u + i) << 24, 1, &d[2 + 5 * g + i], 4,
                                   flags);
            if (f.failed())
                return -1;
        }
    }
    for (unsigned i = 0; i < 6; ++i)
        if (f.spRead1(cpu, static_cast<uint8_t>(0xB8 + i), d[22 + i]) < 0)
            return -1;
    if (f.spRead1(cpu, 0xBF, d[28]) < 0)
        return -1;
    for (unsigned i = 0; i < sizeof kMacSenses; ++i)
        if (f.sense(kMacSenses[i], &d[29 + i]) < 0)
            return -1;
    // 27 registers, 0x20 to 0x3A, into d[36] to d[62]; the first 26 are the operation registers
    // that LCPU_M_OPSR_RW reads.
    for (unsigned i = 0; i <= 0x1A; ++i)
        if (f.sense(static_cast<uint8_t>(0x20 + i), &d[36 + i]) < 0)
            return -1;
    for (unsigned k = 0; k < 4; ++k) {
        // The blocks start at d[100], d[200], d[300] and d[400]. Each takes 35 + 6 + 30 + 16 = 87
        // words, so the tables can grow by 13 entries before a block runs into the next.
        unsigned int* b = d + 100 * (k + 1);
        if (f.load(0x9F, (2 * k) << 28) < 0)
            return -1;
        // This cursor runs through the loops below, so their order is the layout: an entry added
        // to an early table shifts the words after it.
        unsigned at = 0;
        for (uint8_t x : kPairSenses)
            if (f.sense(x, &b[at++]) < 0)
                return -1;
        for (uint32_t index : {0u, 16u}) {
            if (f.load(0x9E, index) < 0)
                return -1;
            for (uint8_t x : {0x78, 0x79, 0x7A})
                if (f.sense(x, &b[at++]) < 0)
                    return -1;
        }
        for (const Indexed& ix : kIndexed)
            for (uint32_t i = 0; i < ix.count; ++i)
                if (f.load(0x9E, ix.first + i) < 0 || f.sense(ix.instruction, &b[at++]) < 0)
                    return -1;
        if (f.load(0x9F, (2 * k + 1) << 28) < 0)
            return -1;
        for (uint8_t x : kOddSenses)
            if (f.sense(x, &b[at++]) < 0)
                return -1;
    }
    return f.block(false);
}

} // namespace

int LCPU_M_RC_READ(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    Step s(info, "LCPU_M_RC_READ");
    if (s.begin(cpu, mode, Step::Units::None) < 0)
        return -1;
    MemFrame& f = s.mem();
    f.traceIn(para, 8, nullptr, 0, mode ? mode : "");
    // The number picks one of the four repair records.
    const unsigned m = para[0];
    // The whole word is compared, so a flag in bit 16 is refused here.
    if (m >= kMacs)
        return f.argFail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    const auto hap = s.hapData();
    if (!hap || macPart(f, m, data) < 0)
        return -1;
    if (para[1] == 0) {
        for (uint32_t ch = 0; ch < 8; ch += 2)
            if (f.load(0x9F, ch << 28) < 0 || f.load(0xFF, 0xC0000000u) < 0)
                return -1;
        Request base = limitsRequest(m, s.flag(20), s.gen());
        // With the plain number and no bit 16, the nested calls select the MAC themselves.
        base[0] = m;
        for (unsigned i = 0; i < sizeof kPhyRegs; ++i) {
            Request r = base;
            r[2] = 1;
            r[3] = kPhyRegs[i];
            LCPU_M_SBUS_RD(info, s.cpu(), "", r.data(), &data[500 + i]);
            if (f.failed())
                return -1;
        }
        // Reads a register through a full-size buffer, then hands on just the words its bits need:
        // 82 bits give three, 8 bits give one.
        auto read = [&](uint32_t w, uint32_t ch, uint32_t instruction, uint32_t bits, uint32_t* out) {
            Request q = wrapperAccess(base, w, ch, instruction, bits);
            q[1] = 0;
            q[7] = 0;
            uint32_t words[kMaxWdrBits / 32] = {};
            LCPU_M_IEEE_REG_READ(info, s.cpu(), "", q.data(), words);
            std::copy(words, words + (bits + 31) / 32, out);
            return f.failed() ? -1 : 0;
        };
        uint32_t w[4] = {};
        for (uint32_t ch = 0; ch < 8; ++ch) {
            if (read(0, ch, 0x14, 104, w) < 0)
                return -1;
            data[511 + ch] = field(w, 48, 8);
        }
        for (uint32_t ch = 0; ch < 8; ++ch) {
            if (read(0, ch, 0x14, 104, w) < 0)
                return -1;
            // The four 24-bit fields lie around bits 48-55, which the loop before stored at 511 to
            // 518.
            const uint8_t parts[4][2] = {{0, 24}, {24, 24}, {56, 24}, {80, 24}};
            for (unsigned i = 0; i < 4; ++i)
                data[519 + 4 * ch + i] = field(w, parts[i][0], parts[i][1]);
        }
        for (uint32_t ch = 0; ch < 8; ++ch)
            if (read(1, ch, 0x10, 128, &data[560 + 4 * ch]) < 0)
                return -1;
        if (read(1, 0, 0x0F, 8, &data[592]) < 0)
            return -1;
        cpu::hbm::copyToCapture(hap->fru_lsi_info_area.hbm[m], data);
        if (read(1, 0, 0x0E, 82, w) < 0)
            return -1;
        for (unsigned i = 0; i < 13; ++i)
            data[1900 + i] = field(w, kIdFields[i][0], kIdFields[i][1]);
        // The same 82 bits again uncut, top word first: two full words and 18 bits, hence the
        // mask.
        data[1913] = w[2] & 0x3FFFF;
        data[1914] = w[1];
        data[1915] = w[0];
    }
    // MAC 0 is the top bit of this byte: MAC 2 tests 0x20. The masked bit is stored in place, not
    // as 1.
    data[1990] = s.hard().fru_intnl_use_area.cpuAvailableMAC & (0x80u >> m);
    const unsigned int q[4] = {m, 0, 0, 0};
    unsigned int codes[4] = {};
    if (s.call(LCPU_M_HBM_FREQ_CODE, q, codes) < 0)
        return -1;
    data[1991] = codes[1];
    return s.end();
}
