// I2C GPIO expanders: dumps, the chassis power enables, the stand-by
// outputs and directions, the router SoC control lines, and one output
// field read-modify-written or read back.

#include "hap/bob/bob_frame.h"

#include <cstring>

using namespace bob;

// Stand-by outputs and directions, one row per expander group: output port
// 0, output port 1, configuration port 0, configuration port 1. Row 2's
// first byte is the margin code last written to expander 20.
uint8_t igpio_data_stbyon_tbl[8][4] = {
    {0x00, 0x40, 0x00, 0x00}, // 0, 10
    {0x09, 0x00, 0x00, 0xFF}, // 1, 11
    {0x00, 0x00, 0x07, 0x00}, // 20
    {0x22, 0x02, 0x00, 0x00}, // 21
    {0x08, 0x00, 0xF0, 0xFF}, // 22
    {0x88, 0x00, 0x00, 0xFF}, // 23
    {0x00, 0x00, 0xFF, 0xFF}, // 80
    {0x00, 0x00, 0x0F, 0x00}, // 81
};

// Router SoC control lines: unit, bank, bit, value when off, skipped when
// switching on.
const bob_soc_ctl_t igpio_soc_ctl_tbl[6] = {
    {0, 1, 2, 0, 0}, {0, 1, 7, 0, 0}, {0, 1, 4, 0, 0}, {0, 1, 3, 0, 0}, {0, 1, 5, 0, 4}, {0, 1, 6, 1, 4},
};

namespace {

// Margin code thresholds of the CMU voltage (volts): the code is the index of
// the first threshold the voltage does not exceed, 15 above them all.
const double kMarginThresholds[15] = {2.378, 2.402, 2.427, 2.451, 2.476, 2.5,   2.525, 2.549,
                                      2.572, 2.596, 2.621, 2.645, 2.67,  2.694, 2.719};
constexpr double kCmuStdVolts = 2.56;
constexpr uint32_t kCmuVoltsOffset = 8228;
constexpr uint32_t kCmuHardSize = 11264;

// The two bytes of a register pair from port 0's register, port 0 low.
int read16(HCEInfo* info, Component* unit, uint8_t reg, uint32_t& value)
{
    uint8_t b[2] = {0, 0};
    int rc = bob_i2c_read(info, BOB_AT, unit, static_cast<uint32_t>(reg) << 24, 1, b, 2, BOB_I2C_PLAIN);
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
    return rc;
}

int write16(HCEInfo* info, Component* unit, uint8_t reg, uint8_t port0, uint8_t port1)
{
    uint8_t b[2] = {port0, port1};
    return bob_i2c_write(info, BOB_AT, unit, static_cast<uint32_t>(reg) << 24, 1, b, 2, BOB_I2C_PLAIN);
}

enum class Dump { Input, Output, All };

int readDump(HCEInfo* info, const unsigned int* para, unsigned int* data, Dump what)
{
    std::vector<Component*> list;
    int n = target(info, BOB_AT, "GPIO", list);
    if (n < 0)
        return -1;
    for (size_t i = 0; i < list.size() && i < 32; ++i) {
        if (!(para[0] >> i & 1))
            continue;
        const int no = list[i]->getNo();
        if (what == Dump::All) {
            uint32_t v[4] = {};
            for (int r = 0; r < 4; ++r) {
                read16(info, list[i], static_cast<uint8_t>(2 * r), v[r]);
                if (autoRtn(info))
                    return -1;
                data[4 * i + r] = v[r];
            }
            print(info, BOB_AT, "DISPLAY GPIO#%d Input=0x%04x Output=0x%04x PolarityInv=0x%04x Config=0x%04x", no,
                  v[0], v[1], v[2], v[3]);
        } else {
            uint32_t v = 0;
            read16(info, list[i], what == Dump::Input ? 0 : 2, v);
            if (autoRtn(info))
                return -1;
            data[i] = v;
            print(info, BOB_AT, what == Dump::Input ? "DISPLAY GPIO#%d Input=0x%04x" : "DISPLAY GPIO#%d Output=0x%04x",
                  no, v);
        }
    }
    return 0;
}

// The stand-by row of an expander number, -1 for none.
int stbyRow(int no)
{
    switch (no) {
    case 0:
    case 10:
        return 0;
    case 1:
    case 11:
        return 1;
    case 20:
        return 2;
    case 21:
        return 3;
    case 22:
        return 4;
    case 23:
        return 5;
    case 80:
        return 6;
    case 81:
        return 7;
    default:
        return -1;
    }
}

// The margin code of the CMU voltage this stand-by sequence runs for.
int marginCode(HCEInfo* info, uint8_t& code)
{
    std::vector<Component*> cmus;
    if (target(info, BOB_AT, "CMU", cmus) < 0)
        return -1;
    // A record that cannot be read (no CMU among the targets) reads as
    // zeros, which the margin check replaces by the standard voltage.
    std::vector<uint8_t> hard(kCmuHardSize, 0);
    if (!cmus.empty()) {
        currentHardData(info, BOB_AT, cmus[0], hard.data(), kCmuHardSize);
        if (autoRtn(info))
            return -1;
    } else {
        print(info, BOB_AT, "i2cgpio_stbyon: no CMU, standard voltage");
    }
    uint16_t mv = 0;
    std::memcpy(&mv, hard.data() + kCmuVoltsOffset, sizeof mv);
    const double volts = bob_maxmgn_chk(info, mv / 1000.0, kCmuStdVolts);
    int c = 15;
    for (int k = 0; k < 15; ++k) {
        if (volts <= kMarginThresholds[k]) {
            c = k;
            break;
        }
    }
    code = static_cast<uint8_t>(c);
    return 0;
}

} // namespace

int bob_i2cgpio_read_input(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return readDump(info, para, data, Dump::Input);
}

int bob_i2cgpio_read_output(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return readDump(info, para, data, Dump::Output);
}

int bob_i2cgpio_read_all(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    return readDump(info, para, data, Dump::All);
}

int bob_i2cgpio_ponoff(HCEInfo* info, bool on)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "GPIO", list) < 0)
        return -1;
    for (Component* u : list) {
        if (u->getNo() != 81)
            continue;
        regWrite(info, BOB_AT, u, 2, on ? 0xFF : 0x00);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

int bob_i2cgpio_stbyon(HCEInfo* info)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "GPIO", list) < 0)
        return -1;
    for (Component* u : list) {
        const int no = u->getNo();
        const int row = stbyRow(no);
        if (row < 0) {
            print(info, BOB_AT, "i2cgpio_stbyon nop");
            continue;
        }
        // Each sequence writes the code of its own CMU from a local row;
        // the shared table only records the last one.
        uint8_t out0 = igpio_data_stbyon_tbl[row][0];
        if (row == 2) {
            uint8_t code = 0;
            if (marginCode(info, code) < 0)
                return -1;
            print(info, BOB_AT, "mgn_bit = 0x%x", code);
            out0 = static_cast<uint8_t>(code << 4);
            igpio_data_stbyon_tbl[2][0] = out0;
        }
        write16(info, u, 2, out0, igpio_data_stbyon_tbl[row][1]);
        if (autoRtn(info))
            return -1;
        write16(info, u, 6, igpio_data_stbyon_tbl[row][2], igpio_data_stbyon_tbl[row][3]);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

int bob_i2cgpio_write_oe(HCEInfo* info, Component* expander, bool bank, uint8_t shift, uint8_t width, bool on)
{
    const uint8_t r = static_cast<uint8_t>(2 + (bank ? 1 : 0));
    const uint8_t mask = static_cast<uint8_t>(((1u << width) - 1u) << shift);
    uint8_t value = 0;
    if (on)
        value = static_cast<uint8_t>((width == 1 ? 1u : width == 2 ? 3u : 8u) << shift);
    uint8_t old = 0;
    regRead(info, BOB_AT, expander, r, old);
    if (autoRtn(info))
        return -1;
    const uint8_t now = static_cast<uint8_t>(value | (old & ~mask));
    regWrite(info, BOB_AT, expander, r, now);
    if (autoRtn(info))
        return -1;
    print(info, BOB_AT, "GPIO#%d:bk%d Out rd-modify-wt: 0x%02x->%02x(we=0x%02x mask=0x%02x map_shift=0x%02x adrs=0x%08x)",
          expander->getNo(), bank ? 1 : 0, old, now, mask, static_cast<uint8_t>(~mask), value,
          static_cast<unsigned>(r) << 24);
    return 0;
}

int bob_i2cgpio_read_oe(HCEInfo* info, uint32_t* result, int unitNo, bool bank, uint8_t shift, uint8_t width)
{
    print(info, BOB_AT, "bob_i2cgpio_read_oe arg_unit_no=%d bank=%d bit_offset=0x%02x bit_width=0x%02x", unitNo,
          bank ? 1 : 0, shift, width);
    std::vector<Component*> list;
    if (target(info, BOB_AT, "GPIO", list) < 0)
        return -1;
    // Without a matching expander the field reads 0.
    uint8_t byte = 0;
    int wanted = unitNo;
    for (size_t i = 0; i < list.size(); ++i) {
        const int no = list[i]->getNo();
        // Router expanders at position 1 carry the number + 10; the raise
        // accumulates over the walk as the routers' callers rely on.
        if (no >= 10 && no <= 19)
            wanted += 10;
        if (no != wanted)
            continue;
        print(info, BOB_AT, "bob_i2cgpio_read_oe unit_list[%zu] GPIO#%d", i, no);
        regRead(info, BOB_AT, list[i], static_cast<uint8_t>(2 + (bank ? 1 : 0)), byte);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "bob_i2cgpio_read_oe databuf8=0x%02x", byte);
    }
    result[0] = 0;
    if (width > 0) {
        const uint32_t mask = ((1u << width) - 1u) << shift;
        result[0] = (byte & mask) != 0 ? 1 : 0;
    }
    print(info, BOB_AT, "bob_i2cgpio_read_oe result_data32[0]=0x%08x", result[0]);
    return 0;
}

int bob_i2cgpio_soc_onoff(HCEInfo* info, bool on)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "GPIO", list) < 0)
        return -1;
    Component* unit[6] = {};
    for (Component* u : list) {
        const int no = u->getNo();
        for (int r = 0; r < 6; ++r) {
            const int want = igpio_soc_ctl_tbl[r].unit + ((no >= 10 && no <= 19) ? 10 : 0);
            if (no == want)
                unit[r] = u;
        }
    }
    auto step = [&](int r, bool value) {
        // A row without an expander among the targets is skipped.
        if (!unit[r]) {
            print(info, BOB_AT, "i2cgpio_soc_onoff: no GPIO#%d, row %d skipped", igpio_soc_ctl_tbl[r].unit, r);
            return 0;
        }
        bob_i2cgpio_write_oe(info, unit[r], igpio_soc_ctl_tbl[r].bank != 0, igpio_soc_ctl_tbl[r].bit, 1, value);
        return autoRtn(info) ? -1 : 0;
    };
    if (on) {
        for (int r = 0; r < 6; ++r) {
            if (igpio_soc_ctl_tbl[r].skipOn)
                continue;
            if (step(r, true) < 0)
                return -1;
        }
    } else {
        for (int r = 5; r >= 0; --r) {
            if (step(r, igpio_soc_ctl_tbl[r].offValue != 0) < 0)
                return -1;
        }
    }
    return 0;
}
