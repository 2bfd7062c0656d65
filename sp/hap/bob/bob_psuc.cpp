// PSU controller: register tables, slot masks, switching the supplies on
// and off, and the supply check at stand-by.

#include "hap/bob/bob_frame.h"

#include "objtree/Component.h"

#include <cstring>

extern "C" {
const uint32_t psuc_tbl_len[4] = {13, 13, 13, 8};
const psuc_tbl_t psuc_bob_tbl[13] = {{0x00, 1}, {0x01, 1}, {0x02, 1}, {0x03, 1}, {0x04, 1}, {0x05, 1}, {0x06, 1},
                                     {0x07, 1}, {0x08, 1}, {0x0C, 4}, {0x10, 4}, {0x14, 1}, {0x16, 1}};
// Offsets within the common group, which starts at 0x80.
const psuc_tbl_t psuc_common_tbl[8] = {{0x00, 4}, {0x04, 4}, {0x08, 4}, {0x0C, 4},
                                       {0x20, 1}, {0x21, 2}, {0x70, 2}, {0x7F, 1}};
}

namespace {
constexpr uint8_t kCheckEnabe = 0x08;
constexpr uint8_t kPsonCntl = 0x10;
constexpr uint8_t kPwokCompareEnable = 0x16;
constexpr uint8_t kAcokSts = 0x84;
constexpr uint8_t kPwokCompare = 0xA0;
// Bytes 12 to 15 of the root's current_system_info_t hold bobid, a
// reserved byte and available_psu_slots (byte 14).
constexpr unsigned kSystemInfoSize = 2048;
constexpr unsigned kAvailablePsuSlots = 14;
} // namespace

uint32_t bob_psuc_slotmask(uint32_t reg)
{
    uint32_t mask = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t b = (reg >> (8 * k)) & 0xFF;
        mask |= (b & 0x7) << (3 * k);
        mask |= ((b >> 4) & 0x7) << (9 + 3 * k);
    }
    return mask;
}

uint32_t bob_psuc_slotmask_to_reg(uint32_t mask)
{
    uint32_t reg = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t lo = (mask >> (3 * k)) & 0x7;
        const uint32_t hi = (mask >> (9 + 3 * k)) & 0x7;
        reg |= (lo | (hi << 4)) << (8 * k);
    }
    return reg;
}

int bob_psuc_access(HCEInfo* info, Component* psuc, uint8_t offset, uint32_t& value, uint8_t bytes, bool read)
{
    uint8_t buf[4] = {0, 0, 0, 0};
    if (!read)
        bob::putLe32(buf, value);
    bob_i2c_rw(info, psuc, static_cast<uint32_t>(offset) << 24, 1, buf, bytes, BOB_I2C_BLOCK_PEC, read);
    if (bob::autoRtn(info))
        return -1;
    if (read)
        value = static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
                static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24;
    return 0;
}

int bob_psuc_psonoff(HCEInfo* info, bool on)
{
    using namespace bob;
    if (boardTestMode(info)) {
        print(info, BOB_AT, "LGA BOARD MODE: PWOK COMPARE skipped(dbgflg=1)");
        return 0;
    }
    std::vector<Component*> psucs;
    std::vector<Component*> sbcs;
    if (targetOne(info, BOB_AT, "PSUC", psucs) < 0)
        return -1;
    if (targetOne(info, BOB_AT, "SBC_B", sbcs) < 0)
        return -1;
    Component* psuc = psucs[0];
    uint32_t v = 0;
    if (!on) {
        print(info, BOB_AT, "pwok compare dis");
        if (bob_psuc_access(info, psuc, kPwokCompareEnable, v, 1, false) < 0)
            return -1;
        v = 0;
        return bob_psuc_access(info, psuc, kPsonCntl, v, 4, false) < 0 ? -1 : 0;
    }
    if (bob_psuc_access(info, psuc, kPwokCompareEnable, v, 1, true) < 0)
        return -1;
    if (v != 0) {
        // The compare is still enabled: the supplies are on already.
        print(info, BOB_AT, "NG : pon-pon operation check");
        api(info)->setHAPErr_s(info, BOB_AT, HAP_HW_UNEXP_STATE_UE);
        api(info)->pushErrUnit(info, psucs);
        return -1;
    }
    uint32_t acok = 0;
    if (bob_psuc_access(info, psuc, kAcokSts, acok, 4, true) < 0)
        return -1;
    const uint32_t hw = bob_psuc_slotmask(acok);
    std::vector<Component*> psus;
    const unsigned int excluded = (debugWord(info, 47) & 0x40) ? 0 : 0x9000;
    if (target(info, BOB_AT, "PSU", psus, 0x80000000, excluded) < 0)
        return -1;
    uint32_t fw = 0;
    for (Component* u : psus) {
        const int no = u ? u->getNo() : -1;
        if (no >= 0 && no < 18)
            fw |= 1u << no;
    }
    const uint32_t slots = hw & fw;
    print(info, BOB_AT, "acok=0x%08x(hw:0x%08x,fw:0x%08x)", slots, hw, fw);
    const uint32_t targetReg = bob_psuc_slotmask_to_reg(slots);
    if (wait(info, BOB_AT, 1200) < 0 && autoRtn(info))
        return -1;
    // One supply at a time, in slot-bit order, 400 ms apart.
    uint32_t cur = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(targetReg & (1u << bit)))
            continue;
        cur |= 1u << bit;
        uint32_t w = cur;
        if (bob_psuc_access(info, psuc, kPsonCntl, w, 4, false) < 0)
            return -1;
        if (wait(info, BOB_AT, 400) < 0 && autoRtn(info))
            return -1;
    }
    if (wait(info, BOB_AT, 500) < 0 && autoRtn(info))
        return -1;
    uint8_t sysInfo[kSystemInfoSize];
    std::memset(sysInfo, 0, sizeof sysInfo);
    Component* root = Component::getRoot();
    if (root)
        root->getProperty(PROP_CURRENT_INFO, sysInfo, sizeof sysInfo);
    const unsigned available = sysInfo[kAvailablePsuSlots];
    uint32_t compare = 0;
    if (available >= 2) {
        compare = available - 2;
    } else {
        print(info, BOB_AT, "current_system_info.available_psu_slots iorc frurom error recovery");
    }
    uint32_t reg = 0;
    if (bob_psuc_access(info, psuc, kPwokCompare, reg, 1, true) < 0)
        return -1;
    print(info, BOB_AT, "psuc pwok compare reg=0x%02x->0x%02x : available_psu_slots=0x%02x", reg, compare, available);
    if (compare == (reg & 0x1F)) {
        print(info, BOB_AT, "pwok compare reg write skipped(already set)");
    } else {
        uint32_t w = compare;
        if (bob_psuc_access(info, psuc, kPwokCompare, w, 1, false) < 0)
            return -1;
        if (bob_psuc_access(info, psuc, kPwokCompare, reg, 1, true) < 0)
            return -1;
        print(info, BOB_AT, "pwok compare reg write and reread exec (reg=0x%02x)", reg);
    }
    if (debugWord(info, 0) & 0x2) {
        print(info, BOB_AT, "pwok compare en reg write skipeed(dbgflg=1)");
        return 0;
    }
    if (reg & 0x20) {
        print(info, BOB_AT, "NG - COMPARE_ISSUED PWOK");
        return rasError(info, BOB_AT, "BOB_POW0208", nullptr, nullptr, nullptr);
    }
    print(info, BOB_AT, "pwok compare en reg write exec");
    uint32_t en = 0xFF;
    return bob_psuc_access(info, psuc, kPwokCompareEnable, en, 1, false) < 0 ? -1 : 0;
}

int bob_psuc_stbyon(HCEInfo* info)
{
    using namespace bob;
    if (boardTestMode(info)) {
        print(info, BOB_AT, "LGA BOARD MODE: PSU_CheckEn skipped(dbgflg=1)");
        return 0;
    }
    std::vector<Component*> psucs;
    if (targetOne(info, BOB_AT, "PSUC", psucs) < 0)
        return -1;
    uint32_t v = 0x77;   // all six slots of the group
    if (bob_psuc_access(info, psucs[0], kCheckEnabe, v, 1, false) < 0)
        return -1;
    print(info, BOB_AT, "BOB#%d PSU_CheckEn=0x%02x", 0, v);
    return 0;
}
