// The router link check's constant tables and the pure functions of its
// control bits, lane selection and debug record.

#include "hap/cpuicc/rnr_link.h"

namespace rnrlink {

// Indexed by lane, two entries to a port. The order is irregular, so an entry can't be worked out
// from the lane number.
const uint8_t kRcvSbus[kLanes] = {0x27, 0x28, 0x25, 0x26, 0x23, 0x24, 0x21, 0x22, 0x1B, 0x1C,
                                  0x19, 0x1A, 0x17, 0x18, 0x15, 0x16, 0x1F, 0x20, 0x1D, 0x1E};
// Lanes 0-7 map to 1-8, but lanes 8-15 map to 13-20 and lanes 16-19 to 9-12.
const uint8_t kMldPcsSbus[kLanes] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 9, 10, 11, 12};

// SerDes command words of the DFE recipes; row 6 is the stop-adaptive pair.
const uint32_t kRecipe[kRecipes][5] = {
    {0x260000, 0x265B00, 0x0A0001, 0, 0},
    {0x260000, 0x265B01, 0x0A0001, 0, 0},
    {0x260000, 0x0A0006, 0, 0, 0},
    {0x0A0001, 0x0A0006, 0, 0, 0},
    {0x0A0001, 0x0A0002, 0, 0, 0},
    {0x260000, 0x0A0002, 0, 0, 0},
    {0x260000, 0x0A0000, 0, 0, 0},
    {0x0A0001, 0, 0, 0, 0},
    {0x265B00, 0x0A0001, 0, 0, 0},
    {0x010005, 0x010007, 0x0A0006, 0, 0},
    {0x010005, 0x010007, 0x2B0001, 0x0A0006, 0},
    {0x010005, 0x010007, 0x2B0001, 0x0A0001, 0},
    {0x010005, 0x010007, 0x2B0001, 0x200020, 0x0A0001},
};
// Number of command words in use in each kRecipe row; the zeros after them are padding. A change
// to a row needs the matching change here.
const int kRecipeLength[kRecipes] = {3, 3, 2, 2, 2, 2, 2, 1, 2, 3, 4, 4, 5};
// Indexes count from 0 within the row: in rows 9 to 11 the value is that of the last word, in row
// 12 that of the word before it.
const int kRecipeRdyStep[kRecipes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 3, 3};

// Port bits above the ten ports are ignored.
uint32_t lanesOf(uint32_t ports)
{
    uint32_t l = 0;
    for (int p = 0; p < kPorts; ++p)
        if (ports & (1u << p))
            l |= portLanes(p);
    return l;
}

// One lane is enough to select its port, so lanesOf(portsOf(x)) can be wider than x.
uint32_t portsOf(uint32_t lanes)
{
    uint32_t p = 0;
    for (int i = 0; i < kPorts; ++i)
        if (lanes & portLanes(i))
            p |= 1u << i;
    return p;
}

int Control::recipe() const
{
    struct Bit {
        bool b;
        unsigned n;
        int row;
    };
    // The order is the priority: the loop does not stop at a match, so the last set bit wins. With
    // A(52) and B(57) both set the result is row 12; with none set it is row 0.
    static const Bit kOrder[] = {{false, 52, 2}, {false, 57, 1}, {false, 58, 3}, {false, 59, 4}, {false, 60, 5},
                                 {false, 61, 7}, {false, 62, 8}, {false, 63, 9}, {true, 28, 10}, {true, 31, 11},
                                 {true, 37, 11}, {true, 38, 11}, {true, 44, 11}, {true, 57, 12}};
    int row = 0;
    for (const Bit& k : kOrder)
        if (k.b ? B(k.n) : A(k.n))
            row = k.row;
    return row;
}

int Control::passLimit() const
{
    int n = 3;
    if (A(56))
        n = 10;
    // Tested last, so B(59) wins over A(56): both set give 4, not 10.
    if (B(59))
        n = 4;
    return n;
}

bool Control::portCheckWithoutA55() const
{
    // These are the bits that recipe() tests, plus A(51), which makes the check run while the
    // recipe stays at row 0. The two lists have to be kept in step.
    static const unsigned kA[] = {51, 52, 57, 58, 59, 60, 61, 62, 63};
    static const unsigned kB[] = {28, 31, 37, 38, 44, 57};
    for (unsigned n : kA)
        if (A(n))
            return true;
    for (unsigned n : kB)
        if (B(n))
            return true;
    return false;
}

bool Control::portCheck() const
{
    return A(55) || portCheckWithoutA55();
}

uint64_t gp1Counts(uint32_t retry0, uint32_t cons0, uint32_t retry1, uint32_t cons1)
{
    // The fields lie at bits 15-4, 23-16, 35-24 and 43-36. Counts of 1, 2, 3 and 4 give
    // 0x4003020010; a count too large for its field loses its upper bits, so a retry count of
    // 0x1001 is stored as 1.
    return (static_cast<uint64_t>(retry0 & 0xFFF) << 4) | (static_cast<uint64_t>(cons0 & 0xFF) << 16) |
           (static_cast<uint64_t>(retry1 & 0xFFF) << 24) | (static_cast<uint64_t>(cons1 & 0xFF) << 36);
}

uint64_t gp1Hiber(uint32_t hiber0, uint32_t hiber1)
{
    // Bits 3-2 of the first value go to 53-52 and those of the second to 55-54, above the fields
    // of gp1Counts and gp1Rsb, so the three results can be ORed.
    return (static_cast<uint64_t>(hiber0 & 0xC) << 50) | (static_cast<uint64_t>(hiber1 & 0xC) << 52);
}

uint64_t gp1Rsb(uint64_t rsb)
{
    // Bits 3-0 go to 47-44 and bits 19-16 to 51-48.
    return ((rsb & 0xF) << 44) | ((rsb & 0xF0000) << 32);
}

// Lanes to tune: the idle lanes and the bad ones; on a reversed port the
// receive checks see the partner SerDes lane.
uint32_t selectLanes(uint32_t eid, uint32_t bad, uint32_t rev)
{
    uint32_t dfe = eid & kAllLanes;
    for (int i = 0; i < kLanes; ++i) {
        if (!(bad & (1u << i)))
            continue;
        // i ^ 1 is the other lane of the same port: bad lane 6 with its rev bit set selects lane
        // 7. The rev mask is tested by lane, not by port.
        dfe |= (rev & (1u << i)) ? 1u << (i ^ 1) : 1u << i;
    }
    return dfe;
}

} // namespace rnrlink
