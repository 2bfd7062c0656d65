/*
 * Works out the values to load into or record from the error registers of the CPU's memory
 * controllers, and opens the run that visits those controllers. The free functions only compute:
 * they take words or bit maps and return a result without touching hardware. MacRun::open() has to
 * succeed first, since it finds the CPU, loads its hardware data, picks the MACs to visit and
 * builds the frame that the block calls use.
 */
#include "hap/cpu/cpu_mac_err.h"

namespace cpu::macerr {

namespace {

// Pairs of status bits: a mask write clears the second when the first is
// clear; a reset of the first that the status lacks resets the second
// instead.
struct Dependent {
    // Bit numbers, not masks. No second is another row's first, so a change by one row never
    // triggers another.
    unsigned first, second;
};
constexpr Dependent kDependent[] = {{17, 21}, {11, 15}, {9, 13}, {3, 7}, {22, 19}};

// Bit 25 stands for a pair of bits when the debug flag bit says so.
struct Bit25Rule {
    uint32_t flag;
    uint32_t bits;
};
constexpr uint32_t kBit25 = 1u << 25;
constexpr Bit25Rule kBit25Rules[] = {{1u << 31, (1u << 16) | (1u << 17)}, {1u << 30, (1u << 13) | (1u << 21)}};

// Capture-condition groups: a condition word with a bit of the group adds
// to the command word and to the second freeze word.
struct ConditionGroup {
    uint32_t bits, command, second;
};
// Groups overlap and their words are ORed: condition 0x00000008 is in all four and gives command
// 0xCCC00000 and second word 0x00300000, while 0x01000000 is in the second group alone.
constexpr ConditionGroup kConditionGroups[] = {
    {0xCC0000B8, 0x80800000, 0x00200000},
    {0xDD0000B8, 0x40400000, 0x00100000},
    {0xCCC888B8, 0x08000000, 0},
    {0xCEFFBAB8, 0x04000000, 0},
};

} // namespace

uint32_t maskWriteValue(uint32_t v, uint32_t f)
{
    for (const Dependent& d : kDependent)
        if (!(v & (1u << d.first)))
            v &= ~(1u << d.second);
    for (const Bit25Rule& r : kBit25Rules)
        if ((f & r.flag) && !(v & kBit25))
            v &= ~r.bits;
    return v;
}

uint32_t resetValue(uint32_t v, uint32_t status, uint32_t f)
{
    for (const Dependent& d : kDependent)
        if ((v & (1u << d.first)) && !(status & (1u << d.first)))
            move(v, d.first, d.second);
    // Runs after the moves above, so a bit 17 put in for bit 25 is not moved on to 21. The first
    // rule that fires clears bit 25, which keeps the other from firing.
    for (const Bit25Rule& r : kBit25Rules)
        if ((f & r.flag) && (v & kBit25) && !(status & kBit25))
            v = (v & ~kBit25) | r.bits;
    return v;
}

uint32_t captureCommand(uint32_t condition)
{
    uint32_t d = 0;
    for (const ConditionGroup& g : kConditionGroups)
        if (condition & g.bits)
            d |= g.command;
    return d;
}

uint32_t freezeSecondWord(uint32_t condition)
{
    uint32_t w = 0;
    for (const ConditionGroup& g : kConditionGroups)
        if (condition & g.bits)
            w |= g.second;
    return w;
}

unsigned countBits(const HalfMap& m)
{
    unsigned n = 0;
    for (uint32_t w : m)
        n += static_cast<unsigned>(__builtin_popcount(w));
    return n;
}

HalfMap spreadMap(const HalfMap& fresh, const HalfMap& old)
{
    constexpr unsigned kPositions = 144;
    HalfMap out{};
    // Keeps a run inside one 32-bit word of the map: old bits 31 and 32 count as two runs.
    auto oldAt = [&](unsigned j, unsigned k) { return (k / 32 == j / 32) && mapBit(old, k); };
    auto put = [&](unsigned from, unsigned to) {
        if (to < kPositions && mapBit(fresh, from))
            setMapBit(out, to);
    };
    // The shift only grows, and a run adds its length before its own positions move. With old bits
    // 5 and 6, fresh bit 4 stays, 5 goes to 7 and 8 goes to 10.
    unsigned s = 0;
    for (unsigned j = 0; j < kPositions;) {
        unsigned run = 1;
        if (oldAt(j, j)) {
            run = !oldAt(j, j + 1) ? 1 : (oldAt(j, j + 2) ? 3 : 2);
            s += run;
        }
        for (unsigned r = 0; r < run; ++r)
            put(j + r, j + r + s);
        j += run;
    }
    return out;
}

uint32_t rowRecord(uint32_t a)
{
    // Bit 30 stays clear, the pending state of a slot. Address 0x02000040 gives 0x80004001.
    return 0x80000000u | ((a >> 6) & 0x3FFFu) | (((a >> 25) & 1u) << 14);
}

uint32_t pageRecord(uint32_t a, unsigned capacityCode, bool r57Bit19)
{
    uint32_t bank = 0, row = 0;
    const auto bit = [a](unsigned n) { return (a >> n) & 1u; };
    switch (capacityCode) {
    case 0:
        // The row is address bits 18 to 3 or 19 to 4, so bit 19 goes to the bank only when the row
        // leaves it out. Address 0x00080008 with r57Bit19 false gives 0x80010001.
        bank = r57Bit19 ? bit(24) : bit(19);
        row = r57Bit19 ? a >> 4 : a >> 3;
        break;
    case 1:
        row = a >> 4;
        break;
    case 2:
        bank = r57Bit19 ? (bit(24) << 1 | bit(25)) : (bit(25) << 1 | bit(19));
        row = r57Bit19 ? a >> 4 : a >> 3;
        break;
    default:
        break;
    }
    return 0x80000000u | bank << 16 | (row & 0xFFFFu);
}

int MacRun::open(const unsigned int* para, unsigned int* data, unsigned paraBytes, unsigned dataBytes)
{
    f_.traceIn(para, paraBytes, data, dataBytes, member_.name);
    CpuUnits cpus;
    const int n = f_.target("CPU", cpus);
    if (n < 0)
        return -1;
    if (n != 1) {
        // The status read names the CPU it found first.
        if (member_.step == 1 && !cpus.empty()) {
            f_.fill(HAP_ARG_UNIT_CEI, {0, 1});
            f_.api->setHAPErr(f_.info, f_.at(), __LINE__, &f_.err);
            CpuUnits first{cpus.front()};
            f_.api->pushErrUnit(f_.info, first);
            return -1;
        }
        return f_.fail(HAP_ARG_UNIT_CEI, {0, 1});
    }
    cpu_ = cpus.front();
    CpuUnits macs;
    const int m = f_.units("MAC", cpu_, macs);
    if (m < 0)
        return -1;
    if (m != 4)
        return f_.fail(HAP_ARG_UNIT_CEI, {0, 3});
    if (member_.step != 0 && !(para[0] & 0xF0000000u))
        return f_.fail(HAP_ARG_PARA_CEI, {1, member_.step, para[0]});
    hard_ = std::make_unique<current_cpu_hard_info_t>();
    f_.api->hapi_get_currenthard_data(f_.info, f_.at(), __LINE__, cpu_, reinterpret_cast<unsigned char*>(hard_.get()),
                                      sizeof(current_cpu_hard_info_t));
    if (f_.failed())
        return -1;
    // available() reads the hardware data, so this must follow its load. With mask 0xA0000000 and
    // only MAC 0 present, visits_ becomes 0x80000000; an empty result is still a success.
    for (unsigned i = 0; i < mem::kMacs; ++i)
        if (available(i) && (member_.step == 0 || (para[0] & macBit(i))))
            visits_ |= macBit(i);
    mac_ = std::make_unique<mem::MemFrame>(f_.info, member_.name, cpu_);
    return 0;
}

int MacRun::wholeBlock()
{
    if (blockOpen_ || member_.blocking != Blocking::Whole)
        return 0;
    if (mac_->block(true) < 0)
        return -1;
    blockOpen_ = true;
    return 0;
}

int MacRun::endWholeBlock()
{
    if (!blockOpen_)
        return 0;
    // Cleared before the call, so a failed close is not tried again.
    blockOpen_ = false;
    return mac_->block(false);
}

} // namespace cpu::macerr
