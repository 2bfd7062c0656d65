/*
 * Fills a capture group's section of the caller's buffer, with arrayGroup choosing between the
 * chip, per-core and memory-controller readers. Each reader writes its header, loads the array
 * lengths through Arrays::fetchLengths, then selects a unit and lets Arrays::one or pair shift its
 * arrays out; registers fill the words around them. Positions come from the layout tables, and
 * recordStarts turns those same tables into the limits that storedBytes cuts an array to. A
 * failing call ends the group, leaving what was already written in place.
 */
#include "hap/cpu/cpu_rc_arrays.h"

#include "hap/cpu/cpu_rc_layout.h"
#include "dataload/CpuHardInfo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The array groups of the chip capture read: capture arrays shifted out
// through the service port (request 0xA8, data 0xE1, 8 bytes a read) in
// the lengths of the generation data, then the chip registers the group
// appends.
namespace cpu::rc {

namespace {

using namespace cpu::err;

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Includes both ends: zero(data, 1629, 1631) clears three words.
void zero(unsigned int* data, unsigned from, unsigned to)
{
    for (unsigned w = from; w <= to; ++w)
        data[w] = 0;
}

constexpr uint32_t cmgSelect(unsigned g)
{
    return 0x08000000u | (0x00800000u >> g);
}

// Reads arrays of one group under the unit select its caller has made. fetchLengths must succeed
// before length, one or pair is called, because they dereference hard_, which is null until then.
class Arrays {
public:
    Arrays(Run& run, unsigned group, unsigned step, unsigned int* data)
        : r(run), f(run.f), group_(group), step_(step), data_(data), starts_(recordStarts(group))
    {
    }

    int fetchLengths()
    {
        hard_ = std::make_unique<current_cpu_hard_info_t>();
        f.api->hapi_get_currenthard_data(f.info, f.at(), __LINE__, r.u.cpu, reinterpret_cast<unsigned char*>(hard_.get()),
                                         sizeof(current_cpu_hard_info_t));
        return f.failed() ? -1 : 0;
    }
    unsigned length(unsigned id) const { return hard_->gendata.rc_len[id & 0xFF]; }

    // One array: id, request number, destination word.
    int one(unsigned id, unsigned number, unsigned w)
    {
        const unsigned bits = length(id);
        if (!bits)
            return 0;
        // Rounds up to whole 8-byte reads and adds one for the 64 extra bits requested below. For
        // 100 bits that is 3 reads: two hold the array, the third is the trailer where the marker
        // is expected, and it is not copied to data.
        const unsigned n = (bits + 127) / 64;
        std::vector<uint8_t> buf(size_t(n) * 8, 0);
        Component* cpu = r.u.cpu;
        if (f.spWrite1(cpu, 0xA8, (number << 24) | (bits + 64)) < 0)
            return -1;
        const bool marker = f.flag(17) & 0x10000u;
        const bool block = f.flag(16) & 0x10000u;
        if (marker) {
            const uint32_t m[2] = {be32(kMarker), be32(kMarker + 4)};
            if (f.spWrite(cpu, 0xE1, m, 8) < 0)
                return -1;
        }
        if (block && (f.api->hapi_i2c_block_start(f.info, f.at(), __LINE__), f.failed()))
            return -1;
        f.api->hapi_i2c_read_loop(f.info, f.at(), __LINE__, cpu, 0, 0xE1u << 24, 1, buf.data(), 8, CPU_SP_FLAGS, n);
        if (f.failed())
            return -1;
        if (block && (f.api->hapi_i2c_block_end(f.info, f.at(), __LINE__), f.failed()))
            return -1;
        if (marker)
            for (int b = 7; b >= 0; --b) {
                const uint8_t got = buf[size_t(n - 1) * 8 + size_t(b)];
                if (got != kMarker[b]) {
                    f.errUnits.push_back(cpu);
                    return f.fail(HAP_HW_UNEXP_DATA_UE, {0, step_, got, kMarker[b], id});
                }
            }
        // Forces two bytes to fixed values. The second lies in the last read that is kept: for n =
        // 3 it is byte 12 of 16. A nonzero length makes n at least 2, so the index never drops
        // below 4.
        if (f.flag(18) & 0x20000u) {
            buf[3] = 0xA0;
            buf[size_t(n) * 8 - 12] = 0x0F;
        }
        // At most up to the next record: a longer array would overwrite it.
        const size_t stored = storedBytes(starts_, w, bits);
        if (stored < size_t(n - 1) * 8)
            f.api->hapi_print(f.info, f.at(), __LINE__,
                              "capture group %u array 0x%02X: %u bits, %zu bytes stored of %zu at word %u\n", group_,
                              id, bits, stored, size_t(n - 1) * 8, w);
        memcpy(data_ + w, buf.data(), stored);
        return 0;
    }

    // The pair of a layout entry: array A at the entry, A + 1 at the
    // partner's word (at the entry's own word when A has no length). An
    // empty partner takes no array.
    int pair(uint32_t entry, uint32_t partner)
    {
        // Entry 0xB2000020 with partner 0xB3000340 reads array 0xB2 as request 2 to word 8, then
        // 0xB3 as request 3 to word 208. The partner supplies just its position or its emptiness;
        // the second id and number are derived from the first entry.
        const unsigned id = entryId(entry), number = (entry >> 24) & 3;
        if (one(id, number, entryWord(entry)) < 0)
            return -1;
        if (length(id) == 0)
            return one(id + 1, number + 1, entryWord(entry));
        if (entryEmpty(partner))
            return 0;
        return one(id + 1, number + 1, entryWord(partner));
    }

    Run& r;
    Frame& f;

private:
    unsigned group_, step_;
    unsigned int* data_;
    std::unique_ptr<current_cpu_hard_info_t> hard_;
    std::vector<unsigned> starts_;
};

// The tail shared by the groups: 0x88, a zero word, 0xCF (8 bytes); per
// CMG 0xB3 and SENSE 0x88.
int registerTail(Run& r, unsigned int* data, unsigned at, unsigned b3, unsigned s88)
{
    // Callers pass b3 = at + 4 and s88 = at + 8, which makes the tail twelve words in a row.
    Frame& f = r.f;
    if (r.read(0x88, data[at]) < 0)
        return -1;
    data[at + 1] = 0;
    if (f.spRead(r.u.cpu, 0xCF, &data[at + 2], 8) < 0)
        return -1;
    for (unsigned g = 0; g < 4; ++g) {
        uint32_t w = 0;
        if (r.select(cmgSelect(g)) < 0 || r.read(0xB3, w) < 0 || r.sense(0x88, &data[s88 + g]) < 0)
            return -1;
        data[b3 + g] = w;
    }
    return 0;
}

int statusWords(Run& r, unsigned int* data, unsigned at)
{
    if (r.select(0) < 0 || r.sense(0x19, &data[at]) < 0)
        return -1;
    zero(data, at + 1, at + 3);
    for (unsigned g = 0; g < 4; ++g)
        if (r.select(cmgSelect(g)) < 0 || r.sense(0x19, &data[at + 4 + g]) < 0)
            return -1;
    return 0;
}

int chipArrays(Run& r, unsigned group, unsigned int* data)
{
    Frame& f = r.f;
    static constexpr uint32_t h33[4] = {4096, 36, 4080, 2}, h34[4] = {8192, 32, 8176, 2};
    std::copy(group == 33 ? h33 : h34, (group == 33 ? h33 : h34) + 4, data);
    Arrays a(r, group, group == 33 ? 1 : 2, data);
    if (a.fetchLengths() < 0)
        return -1;
    const uint32_t* table = group == 33 ? kGroup33 : kGroup34;
    for (unsigned i = 0; i < kChipPairs; ++i) {
        if (entryEmpty(table[i]))
            continue;
        // The entry's top four bits become the unit class of the select: entry 1 of group 33,
        // 0xB2000020, gives 0x0B000000, and its select bit makes that 0x0B800000.
        if (r.select(((table[i] >> 28) << 24) | chipArraySelectBit(i)) < 0 || a.pair(table[i], table[i + 17]) < 0)
            return -1;
    }
    // fixedStarts lists the same positions, so an array ahead of them is cut there; change the two
    // together.
    const unsigned s = group == 33 ? 200 : 760, t = group == 33 ? 844 : 1600;
    if (statusWords(r, data, s) < 0 || registerTail(r, data, t, t + 4, t + 8) < 0)
        return -1;
    for (unsigned i = 0; i < 8; ++i) {
        if (r.select(0x0B800000u >> i) < 0 || r.sense(0x78, &data[t + 12 + 2 * i]) < 0 ||
            r.sense(0x79, &data[t + 13 + 2 * i]) < 0)
            return -1;
        if (group == 33)
            for (unsigned k = 0; k < 4; ++k)
                if (r.sense(static_cast<uint8_t>(0x38 + k), &data[872 + 4 * i + k]) < 0)
                    return -1;
    }
    if (group == 34) {
        if (r.read(0x86, data[1628]) < 0)
            return -1;
        if (f.flag(18) & 0x20000u)
            data[1628] = 0x2200001C;
        zero(data, 1629, 1631);
        uint32_t bf = 0;
        if (r.select(0) < 0 || f.spRead(r.u.cpu, 0xF1, &data[1632], 8) < 0 ||
            f.spRead(r.u.cpu, 0xF2, &data[1634], 8) < 0 || r.read(0xBF, bf) < 0)
            return -1;
        data[1636] = bf;
        zero(data, 1637, 1639);
    }
    return 0;
}

int coreArrays(Run& r, const CoreSelection& sel, const char* mode, unsigned group, unsigned int* data)
{
    Frame& f = r.f;
    const bool g36 = group == 36;
    if (g36) {
        const uint32_t h[4] = {7168, 52, 2752, 2};
        std::copy(h, h + 4, data);
    } else {
        const uint32_t h[3][4] = {{8192, 48, 8176, 2}, {8192, 49, 8176, 2}, {5120, 50, 0, 2}};
        for (unsigned s = 0; s < 3; ++s)
            std::copy(h[s], h[s] + 4, data + 2048 * s);
    }
    // At least one of the 13 core bits, 0x80000000 down to 0x00080000, has to be set. The headers
    // are already in data when this refuses.
    if (!(sel.para1 & 0xFFF80000u))
        return f.fail(HAP_ARG_PARA_CEI, {0, 3, group});
    Arrays a(r, group, g36 ? 3 : 4, data);
    if (a.fetchLengths() < 0)
        return -1;
    for (unsigned k = 0; k < kPositions; ++k) {
        const unsigned g = k / 13, j = k % 13;
        if (!sel.selected(k))
            continue;
        // Position 15 is core 2 of CMG 1: select 0x08400000, 0xB0 written with the core's bit
        // 0x20000000, then select 0x09400000 for the arrays. In group 36 they go to words 184 and
        // 872.
        if (r.select(cmgSelect(g)) < 0 || r.write(0xB0, 0x80000000u >> j) < 0 ||
            r.select(0x09000000u | (0x00800000u >> g)) < 0 ||
            a.pair(coreGroupEntry(group, k), coreGroupEntry(group, 52 + k)) < 0)
            return -1;
    }
    const unsigned asAt = g36 ? 628 : 3924;
    if (!g36)
        zero(data, 1876, 1879);
    const bool test = f.flag(18) & 0x20000u;
    for (unsigned k = 0; k < kPositions; ++k) {
        const unsigned g = k / 13, j = k % 13;
        if (!sel.selected(k))
            continue;
        Component* core = sel.table[k];
        if (!core)
            return f.fail(HAP_ARG_PARA_CEI, {0, g36 ? 0x510u : 0x517u, group});
        const CpuUnits one{core};
        const unsigned int kind[8] = {g36 ? 1u : 2u}, none[8] = {};
        unsigned int* rec = data + entryWord(coreGroupEntry(group, 104 + k));
        unsigned int* as = data + asAt + 16 * g + j;
        if (LCPU_C_RC_READ(f.info, one, mode, kind, rec), f.failed())
            return -1;
        if (LCPU_C_AS_RR(f.info, one, "READ", none, as), f.failed())
            return -1;
        if (test) {
            // Position 0 gives 1, so its words stay distinct from the zeros around them. The range
            // cleared next is the whole core record, 8 words in group 36 and 12 in group 37.
            const unsigned c = k + 1;
            zero(rec, 0, g36 ? 7 : 11);
            for (unsigned w : {0u, 1u, 4u, 5u})
                rec[w] = c;
            if (!g36)
                rec[6] = rec[8] = rec[9] = c;
            *as = c;
        }
        for (unsigned cmg = 0; cmg < 4; ++cmg)
            zero(data, asAt + 16 * cmg + 13, asAt + 16 * cmg + 15);
        if (!g36)
            zero(data, 3988, 3991);
    }
    // The twelve tail words end where the core records begin: 1316 + 12 = 1328 in group 36, 4724 +
    // 12 = 4736 in group 37.
    const unsigned t = g36 ? 1316 : 4724;
    return registerTail(r, data, t, t + 4, t + 8);
}

int macArrays(Run& r, const CoreSelection& sel, unsigned group, unsigned int* data)
{
    Frame& f = r.f;
    const MacArrayGroup* g = nullptr;
    for (const MacArrayGroup& c : kMacArrayGroups)
        if (c.group == group)
            g = &c;
    std::copy(g->header, g->header + 4, data);
    if (!(sel.para3 & 0xF0000000u))
        return f.fail(HAP_ARG_PARA_CEI, {0, 5, group});
    Arrays a(r, group, 3, data);
    if (a.fetchLengths() < 0)
        return -1;
    for (unsigned m = 0; m < 4; ++m) {
        const uint32_t bit = 0x80000000u >> m;
        // A MAC is read when both words carry its bit; the words of a MAC passed over here are
        // left as they were.
        if (!(sel.para3 & bit) || !(sel.para2 & bit))
            continue;
        // MAC 2 of group 39 gives 0xA1000230: select 0x0A200000, array 0xA1 as request 1 to word
        // 140, SENSE 0x10 to word 278.
        const uint32_t e = g->entry0 + g->step * m;
        if (r.select(((e >> 28) << 24) | (0x00800000u >> m)) < 0 || a.one(entryId(e), (e >> 24) & 3, entryWord(e)) < 0 ||
            r.sense(0x10, &data[g->tail + m]) < 0)
            return -1;
    }
    return 0;
}

} // namespace

std::vector<unsigned> recordStarts(unsigned group)
{
    std::vector<unsigned> starts;
    auto add = [&starts](uint32_t e) { starts.push_back(entryWord(e)); };
    if (group == 33 || group == 34)
        for (uint32_t e : group == 33 ? kGroup33 : kGroup34)
            add(e);
    else if (group == 36 || group == 37)
        for (unsigned i = 0; i <= 156; ++i)
            add(coreGroupEntry(group, i));
    else
        for (const MacArrayGroup& g : kMacArrayGroups)
            if (g.group == group)
                for (unsigned m = 0; m < 4; ++m)
                    add(g.entry0 + g.step * m);
    const FixedStarts fixed = fixedStarts(group);
    for (unsigned i = 0; i < fixed.n; ++i)
        starts.push_back(fixed.w[i]);
    // The section's size closes the list, so an array behind the last record still has a limit.
    starts.push_back(sectionWords(group));
    std::sort(starts.begin(), starts.end());
    return starts;
}

size_t storedBytes(const std::vector<unsigned>& starts, unsigned w, unsigned bits)
{
    if (!bits)
        return 0;
    const size_t whole = size_t((bits + 127) / 64 - 1) * 8;
    // Finds the first start beyond w, skipping the array's own. In group 33 an array of 200 bits
    // at word 4 has 32 whole bytes, but the next record starts at word 8, so 16 are stored. A word
    // at or past the section's end stores nothing.
    auto next = std::upper_bound(starts.begin(), starts.end(), w);
    if (next == starts.end())
        return 0;
    return std::min(whole, size_t(*next - w) * 4);
}

bool isArrayGroup(unsigned group)
{
    return group == 33 || group == 34 || group == 36 || group == 37 || (group >= 39 && group <= 42);
}

int arrayGroup(Run& r, const CoreSelection& sel, const char* mode, unsigned group, unsigned int* data)
{
    if (group == 33 || group == 34)
        return chipArrays(r, group, data);
    if (group == 36 || group == 37)
        return coreArrays(r, sel, mode, group, data);
    // Takes every number not handled above, while macArrays needs a table row that exists just for
    // 39 to 42, so callers must check isArrayGroup first.
    return macArrays(r, sel, group, data);
}

} // namespace cpu::rc
