/*
 * Takes the available PHYs out of reset, reads from the stacks what the debug bits select, and
 * turns the answers into marks in the HAP record. Identification comes first because it refreshes
 * the local stack descriptions, from which the spare-row query takes vendor and part. Spare rows
 * and lanes then build their marks separately and share one Marks object, which prints or stores
 * them. A failing step ends the run at once, so later steps are not reached.
 */
#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_seq.h"

#include <stddef.h>

#include <memory>

// The stacks' information step of the reset release: PHYs out of reset,
// then, as bits of dbgr_m[0] ask, the stacks' identification (29; source
// in bits 8-11: 1 wrapper, 2 PHY firmware), the spent spare rows (28) and
// the lane repairs (27) marked in the CPU's repair records, and the PHYs
// back into reset (30). Bit 26: print the marks instead of storing them.
namespace {

using namespace cpu::mem;
using cpu::Frame;
using cpu::kHapInfoSize;

constexpr uint32_t RC_HBM_INFO = 0x30000001;
// Bit 30 has a second reader: with bit 31 set, LCPU_M_RST_POST_GT goes on only if bit 30 is set
// too.
constexpr uint32_t kDryRun = 1u << 26, kLanes = 1u << 27, kSpareRows = 1u << 28, kIdent = 1u << 29,
                   kResetAgain = 1u << 30;

// Reads n bits from bit position at, lowest first, across word borders; n may be at most 32, as
// the result is cut to that. bits(id, 50, 2) returns bits 18 and 19 of word 1.
uint32_t bits(const unsigned int* w, unsigned at, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<uint64_t>((w[(at + i) / 32] >> ((at + i) % 32)) & 1u) << i;
    return static_cast<uint32_t>(v);
}

// The stack description a channel-0 identification gives.
void fromIdentification(intnl_use_area_cpumem_t& m, const unsigned int* id)
{
    m.cpuHBMVendor = static_cast<uint8_t>(bits(id, 72, 4));
    const uint32_t d = bits(id, 76, 4);
    // The field is an exponent plus one: 4 gives 8. Zero is kept apart because d - 1 would wrap
    // and make the shift invalid.
    m.cpuHBMCapacity = static_cast<uint8_t>(d ? 1u << (d - 1) : 0);
    m.cpuHBMPart = static_cast<uint8_t>(bits(id, 0, 7));
    m.cpuHBMDateCode = static_cast<uint16_t>(bits(id, 52, 16));
    // The serial has 34 bits, more than one bits() call can return, so its top two are fetched
    // separately and placed at bits 32 and 33.
    m.cpuHBMSerial = static_cast<uint64_t>(bits(id, 18, 32)) | static_cast<uint64_t>(bits(id, 50, 2)) << 32;
    // A fixed rate, not taken from the identification words.
    m.cpuHBMRate = 2000;
}

// Output side of the marking steps. It keeps references, so the Step and the HAP record must
// outlive it. store() does not look at the dry flag; callers have to test dry() first.
class Marks {
public:
    Marks(Step& s, current_cpu_hap_info_t& h, bool dry) : s_(s), h_(h), dry_(dry) {}
    // Stores n bytes at p of the HAP data (at least 4 rewritten).
    int store(uint8_t* p, unsigned n)
    {
        Frame& f = s_.frame();
        // p has to point into the record h_, whose start and size are passed along with it.
        f.api->hapi_set_fruhap_data(f.info, f.at(), __LINE__, s_.cpu(), p, n, 4, reinterpret_cast<unsigned char*>(&h_),
                                    kHapInfoSize);
        return f.failed() ? -1 : 0;
    }
    template <typename... A>
    void print(const char* fmt, A... a)
    {
        Frame& f = s_.frame();
        f.api->hapi_print(f.info, f.at(), __LINE__, fmt, a...);
    }
    bool dry() const { return dry_; }

private:
    Step& s_;
    current_cpu_hap_info_t& h_;
    bool dry_;
};

int spareRows(Step& s, Marks& k, current_cpu_hap_info_t& h, const intnl_use_area_cpumem_t& mem0, uint32_t avail)
{
    if (!avail)
        return 0;
    std::unique_ptr<unsigned int[]> t(new unsigned int[256]());
    // One query serves all MACs in avail, with the vendor and part of entry 0 standing for every
    // stack.
    const unsigned int para[3] = {avail, mem0.cpuHBMVendor, mem0.cpuHBMPart};
    if (s.call(LCPU_M_GET_REPAIR_INFO, para, t.get()) < 0)
        return -1;
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(avail & (1u << m)))
            continue;
        for (unsigned ch = 0; ch < 8; ++ch)
            for (unsigned p = 0; p < 2; ++p)
                for (unsigned b = 0; b < 32; ++b) {
                    // Each MAC has 64 words, with the second group of bitmaps 16 words after the
                    // first. For m = 1, p = 1, ch = 3, b = 5 the two flags are bit 5 of t[75] and
                    // of t[91].
                    const bool u = (t[64 * m + 8 * p + ch] >> b) & 1u;
                    const bool v = (t[64 * m + 16 + 8 * p + ch] >> b) & 1u;
                    // With neither flag set the record entry stays as it was; nothing is cleared.
                    if (!u && !v)
                        continue;
                    uint8_t* e = h.fru_lsi_info_area.hbm[m].SPPR[ch][p][b];
                    // The first flag marks the upper half, the second the lower. The entry is
                    // replaced whole, so a half without a flag becomes 0. A marked half has bits
                    // 31 and 30 set, which differs from the repair request of LCPU_M_REPAIR_SET,
                    // where bit 30 is clear.
                    const uint64_t entry = static_cast<uint64_t>(u ? 0xC0000000u : 0) << 32 | (v ? 0xC0000000u : 0);
                    if (k.dry()) {
                        k.print("current_cpu_hap_info_t.fru_lsi_info_area.hbm[%d].SPPR[%d].SoftPPR[%d][%02d] = %016llx\n",
                                m, ch, p, b, static_cast<unsigned long long>(entry));
                        continue;
                    }
                    cpu::hbm::putLe64(e, entry);
                    if (k.store(e, 8) < 0)
                        return -1;
                }
    }
    return 0;
}

int lanes(Step& s, Marks& k, current_cpu_hap_info_t& h, uint32_t avail)
{
    for (unsigned m = 0; m < kMacs; ++m) {
        if (!(avail & (1u << m)))
            continue;
        unsigned int l[18] = {};
        const unsigned int para[1] = {m};
        if (s.call(LCPU_M_GET_LANE_REPAIR_INFO, para, l) < 0)
            return -1;
        lsi_area_org_cpu_hbm_t& r = h.fru_lsi_info_area.hbm[m];
        for (unsigned ch = 0; ch < 8; ++ch) {
            // Every answer word packs one 4-bit code per channel, channel 0 lowest.
            auto n = [ch](uint32_t x) { return (x >> (4 * ch)) & 0xFu; };
            // a == ~0u stands for a format without the two Dword indices; the format string must
            // match the chosen argument list.
            auto mark = [&](uint8_t& byte, uint32_t code, const char* fmt, unsigned a, unsigned b) {
                // The byte in h is set even in a dry run, since the print shows it; only the store
                // is left out.
                byte = static_cast<uint8_t>(0xC0 | code);
                if (k.dry()) {
                    if (a == ~0u)
                        k.print(fmt, m, ch, byte);
                    else
                        k.print(fmt, m, a, b, ch, byte);
                    return 0;
                }
                return k.store(&byte, 1);
            };
            // A code above the limit means no mark and leaves the byte alone, while code 0 is
            // marked as 0xC0. With l[17] = 0xFFFFFF2F, channel 1 gets 0xC2 and the other channels
            // are skipped.
            if (n(l[17]) <= 5 &&
                mark(r.Aword_ra[ch], n(l[17]), "current_cpu_hap_info_t.fru_lsi_info_area.hbm[%d].Aword_ra[%d] = %02x\n",
                     ~0u, 0) < 0)
                return -1;
            if (n(l[16]) <= 7 &&
                mark(r.Aword_ca[ch], n(l[16]), "current_cpu_hap_info_t.fru_lsi_info_area.hbm[%d].Aword_ca[%d] = %02x\n",
                     ~0u, 0) < 0)
                return -1;
            // Words 0 to 15 belong to Dword[a][b] at index 4 * a + b, here with codes up to 9.
            for (unsigned a = 0; a < 4; ++a)
                for (unsigned b = 0; b < 4; ++b)
                    if (n(l[4 * a + b]) <= 9 &&
                        mark(r.Dword[a][b][ch], n(l[4 * a + b]),
                             "current_cpu_hap_info_t.fru_lsi_info_area.hbm[%d].Dword[%d][%d][%d] = %02x\n", a, b) < 0)
                        return -1;
        }
    }
    return 0;
}

} // namespace

int LCPU_M_SET_HBM_INFO(HCEInfo* info, Component* cpu, const char* mode, const unsigned int*, unsigned int*)
{
    Step s(info, "LCPU_M_SET_HBM_INFO");
    if (s.begin(cpu, mode, Step::Units::CpuAndMacs, RC_HBM_INFO) < 0)
        return -1;
    auto hap = s.hapData();
    if (!hap)
        return -1;
    const uint32_t d = s.gen().dbgr_m[0];
    const uint32_t avail = s.available();
    // Working copies: identification overwrites these, not the data behind s.hard().
    intnl_use_area_cpumem_t mem[kMacs];
    for (unsigned m = 0; m < kMacs; ++m)
        mem[m] = s.hard().fru_intnl_use_area.mem[m];
    Request r{};
    r[16] = s.flag(20);
    r[17] = d;
    // The nested accesses read their limits from words 16 to 19.
    for (unsigned i = 18; i < kRequestWords && i < 23; ++i)
        r[i] = s.gen().temp_parameter[i - 17];
    // Runs fn on the available MACs in ascending order and stops at the first negative result.
    auto each = [&](auto fn) {
        for (unsigned m = 0; m < kMacs; ++m)
            if ((avail & (1u << m)) && fn(m) < 0)
                return -1;
        return 0;
    };
    auto reset = [&](const char* how) {
        return each([&](unsigned m) {
            // A copy per MAC keeps the shared request unchanged; the answer words are dropped.
            Request q = r;
            q[0] = m;
            unsigned int scratch[32] = {};
            LCPU_M_PHY_RESET_CTRL(info, s.cpu(), how, q.data(), scratch);
            return s.frame().failed() ? -1 : 0;
        });
    };
    if (reset("EXIT") < 0)
        return -1;
    Marks k(s, *hap, d & kDryRun);
    const uint32_t source = (d >> 8) & 0xF;
    // Another source reads no identification and keeps the description.
    if ((d & kIdent) && (source == 1 || source == 2) && each([&](unsigned m) {
            Request q = r;
            q[0] = m;
            unsigned int id[32] = {};
            LCPU_M_GET_DEVICE_INFO(info, s.cpu(), source == 1 ? "IEEE" : "FIRM", q.data(), id);
            if (s.frame().failed())
                return -1;
            fromIdentification(mem[m], id);
            if (d & kDryRun) {
#define MEM_FIELD "current_cpu_hard_info_t.fru_intnl_use_area.mem[%d]."
                k.print(MEM_FIELD "cpuHBMVendor   = %02x\n", m, mem[m].cpuHBMVendor);
                k.print(MEM_FIELD "cpuHBMCapacity = %02x\n", m, mem[m].cpuHBMCapacity);
                k.print(MEM_FIELD "cpuHBMPart     = %02x\n", m, mem[m].cpuHBMPart);
                k.print(MEM_FIELD "cpuHBMDateCode = %04x\n", m, mem[m].cpuHBMDateCode);
                k.print(MEM_FIELD "cpuHBMSerial   = %08x%08x\n", m, static_cast<unsigned>(mem[m].cpuHBMSerial >> 32),
                        static_cast<unsigned>(mem[m].cpuHBMSerial));
                k.print(MEM_FIELD "cpuHBMRate     = %04x\n", m, mem[m].cpuHBMRate);
#undef MEM_FIELD
            }
            return 0;
        }) < 0)
        return -1;
    if ((d & kSpareRows) && spareRows(s, k, *hap, mem[0], avail) < 0)
        return -1;
    if ((d & kLanes) && lanes(s, k, *hap, avail) < 0)
        return -1;
    // Without bit 30 the PHYs stay out of reset when the step ends.
    if ((d & kResetAgain) && reset("ENTER") < 0)
        return -1;
    return s.end();
}
