// Register map tables of the I/O controller's PBG, PEU and SMMU blocks and
// the SBus register tables of the PCIe SerDes ring, as the dumps walk them.

#include "hap/cpuioc/cpuioc.h"

namespace {

// A run of registers: `count` addresses from `low`, 8 bytes apart.
struct Run {
    unsigned count;
    uint32_t low;
};

// The order of the runs fixes the index of every register: a run inserted in the middle shifts all
// later ones, and the dump test expects 0x63000300 as the last address.
constexpr Run kPbg[] = {
    {5, 0x60000100u}, {1, 0x60000210u}, {1, 0x60000410u}, {1, 0x61000040u}, {5, 0x61000100u},
    {1, 0x61000210u}, {1, 0x61000300u}, {4, 0x61000C00u}, {6, 0x62000100u}, {1, 0x62000200u},
    {3, 0x62000210u}, {1, 0x62000230u}, {1, 0x62000240u}, {10, 0x62000400u}, {3, 0x62000C00u},
    {13, 0x62008000u}, {5, 0x62008070u}, {6, 0x62008200u}, {12, 0x63000000u}, {1, 0x63000080u},
    {7, 0x63000100u}, {1, 0x63000180u}, {15, 0x63000200u}, {2, 0x63000280u}, {1, 0x63000300u},
};
constexpr Run kPeu[] = {
    {7, 0x68000018u}, {4, 0x68000400u}, {1, 0x68000800u}, {1, 0x68000910u}, {4, 0x68000C00u},
    {1, 0x68000F00u}, {2, 0x68000F10u}, {1, 0x68000F40u}, {3, 0x68001000u}, {4, 0x68004000u},
    {5, 0x68004100u}, {5, 0x68004570u}, {9, 0x68006000u}, {1, 0x680060C8u},
};
// Index 18 lies in the next 64 KiB page.
constexpr Run kSmmu[] = {
    {6, 0x2EF00000u}, {3, 0x2EF00040u}, {3, 0x2EF00060u}, {6, 0x2EF00080u}, {1, 0x2EF100A8u},
    {2, 0x2EF000B0u}, {7, 0x2EF00FD0u}, {1, 0x2EF01020u}, {1, 0x2EF01100u}, {1, 0x2EF01140u},
    {1, 0x2EF02000u}, {8, 0x2EF02010u}, {3, 0x2EF02100u},
};

// Walks the runs and uses up `index` on the way. Index 7 in kPbg becomes 2, 1 and 0 after the runs
// of 5, 1 and 1, and lands on 0x61000040.
template <size_t N>
int lookUp(const Run (&runs)[N], unsigned int index, unsigned int* out)
{
    for (const Run& r : runs) {
        if (index < r.count) {
            // The address goes out high word first, the order in which the register routines take
            // it in PARA.
            out[0] = 0xFF000000u;
            out[1] = r.low + 8 * index;
            return 0;
        }
        // `index` is at least `r.count` here, so the unsigned subtraction can't wrap.
        index -= r.count;
    }
    // Past the last run `out` stays untouched.
    return -1;
}

template <size_t N>
constexpr unsigned total(const Run (&runs)[N])
{
    unsigned n = 0;
    for (const Run& r : runs)
        n += r.count;
    return n;
}
// A register takes four dump words, so 107, 48 and 43 entries give the 428, 192 and 172 words that
// the dump test expects.
static_assert(total(kPbg) == 107 && total(kPeu) == 48 && total(kSmmu) == 43, "map table sizes");

constexpr unsigned char kPcs[33] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                    0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x15, 0x16, 0x17,
                                    0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x23, 0x24, 0x25, 0x26, 0xFF};
constexpr unsigned char kSds[10] = {0x03, 0x04, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0xFD, 0xFF};
constexpr unsigned char kSnp[33] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                    0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                    0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x20, 0x21, 0x22, 0xFF};

// Positions count from 1. Both 0 and anything above N give 0, a value that none of the three
// tables holds: kSds yields 0x03 for 1, 0xFF for 10 and 0 for 11.
template <size_t N>
unsigned char byteAt(const unsigned char (&t)[N], unsigned int n)
{
    return n >= 1 && n <= N ? t[n - 1] : 0;
}

} // namespace

int SUB_CPUIOC_PBG_MEM_MAP(unsigned int index, unsigned int* out) { return lookUp(kPbg, index, out); }
int SUB_CPUIOC_PEU_MEM_MAP(unsigned int index, unsigned int* out) { return lookUp(kPeu, index, out); }
int SUB_CPUIOC_SMMU_MEM_MAP(unsigned int index, unsigned int* out) { return lookUp(kSmmu, index, out); }
unsigned char SUB_CPUIOC_PCS_AD(unsigned int n) { return byteAt(kPcs, n); }
unsigned char SUB_CPUIOC_SDS_AD(unsigned int n) { return byteAt(kSds, n); }
unsigned char SUB_CPUIOC_SNP_AD(unsigned int n) { return byteAt(kSnp, n); }
