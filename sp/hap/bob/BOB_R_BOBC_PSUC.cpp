// BOB_R_BOBC_PSUC: the PSU controller's register image, adding and removing
// a supply, and single-register access.

#include "hap/bob/bob_frame.h"

#include "objtree/Component.h"

namespace {

using namespace bob;

// Each call works on one PSU controller: body finds the unit, turns the mode string into an index
// and hands over to image, add or remove, or accesses one register itself. Register traffic goes
// through bob_psuc_access, and a negative result from it ends the call with -1, leaving registers
// already written as they are. add and remove share changeBit for their one-byte registers, and
// remove then polls two status registers until the wanted slots are down.
constexpr uint8_t kCheckEnabe = 0x08;
constexpr uint8_t kPsonCntl = 0x10;
constexpr uint8_t kPsonAndCntl = 0x14;
constexpr uint8_t kPwokSts = 0x88;
constexpr uint8_t kPsonSts = 0x8C;
constexpr int kRemovePolls = 20;
constexpr unsigned kRemovePollMs = 150;
// Eighteen low bits, one for each slot from 0 to 17; remove uses it to drop higher bits of its
// parameter.
constexpr uint32_t kAllSlots = 0x3FFFF;

// READ and WRITE: the selected rows of the three groups and the common
// group, image words running on across the groups (13, 13, 13, 8).
int image(HCEInfo* info, Component* psuc, const unsigned int* para, unsigned int* data, bool read)
{
    // word advances for unselected rows too, so a register keeps its place in data whatever the
    // selection: row 2 of group 1 is at data[15], because group 0 takes 0 to 12.
    unsigned word = 0;
    for (int g = 0; g < 4; ++g) {
        // The table length tells the two kinds apart: a length of 13 uses the group table at base
        // 0x20 * g (0x00, 0x20, 0x40), another length the common table at 0x80.
        const bool group = psuc_tbl_len[g] == 13;
        const psuc_tbl_t* tbl = group ? psuc_bob_tbl : psuc_common_tbl;
        const uint32_t base = group ? 0x20u * static_cast<uint32_t>(g) : 0x80u;
        for (uint32_t r = 0; r < psuc_tbl_len[g]; ++r, ++word) {
            // Bit r of para[g] selects row r. Skipped rows cause no access, and on a read their
            // words in data keep what the caller had there.
            if (!(para[g] & (1u << r)))
                continue;
            uint32_t v = read ? 0 : data[word];
            if (bob_psuc_access(info, psuc, static_cast<uint8_t>(base + tbl[r].offset), v, tbl[r].bytes, read) < 0)
                return -1;
            if (read)
                data[word] = v;
        }
    }
    return 0;
}

// Read, print, change one bit, print, write one register of group 0.
int changeBit(HCEInfo* info, Component* psuc, uint8_t off, int n, bool set, const char* bf, const char* af)
{
    // The whole byte is read first because the other bits belong to other supplies and must be
    // written back unchanged. Both format strings take n, then the register value.
    uint32_t v = 0;
    if (bob_psuc_access(info, psuc, off, v, 1, true) < 0)
        return -1;
    print(info, BOB_AT, bf, n, v);
    // With n = 1, setting turns 0x05 into 0x07, and clearing turns 0x07 back into 0x05.
    v = set ? (v | (1u << n)) : (v & ~(1u << n));
    print(info, BOB_AT, af, n, v);
    return bob_psuc_access(info, psuc, off, v, 1, false);
}

// Bits 0 to 2 of psus choose the supplies, handled one after the other; higher bits are ignored,
// and with none of the three set nothing is accessed. For each supply the check enable bit is set
// last, after both PSON registers.
int add(HCEInfo* info, Component* psuc, uint32_t psus)
{
    for (int n = 0; n < 3; ++n) {
        if (!(psus & (1u << n)))
            continue;
        if (changeBit(info, psuc, kPsonAndCntl, n, true, "PSU#%d Add PSON_AndCtrl=0x%02x BF",
                      "PSU#%d Add PSON_AndCtrl=0x%02x AF") < 0)
            return -1;
        uint32_t c = 0;
        if (bob_psuc_access(info, psuc, kPsonCntl, c, 4, true) < 0)
            return -1;
        // The bytes are printed lowest first, so 0x00000102 appears as 02_01_00_00. The byte
        // number is a fixed 0 because n stays below 3 and its bit falls in the lowest byte.
        print(info, BOB_AT, "PSU#%d -> Byte%d Add PSON_Ctrl=0x%02x_%02x_%02x_%02x BF", n, 0, c & 0xFF,
              (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
        c |= 1u << n;
        print(info, BOB_AT, "PSU#%d -> Byte%d Add PSON_Ctrl=0x%02x_%02x_%02x_%02x AF", n, 0, c & 0xFF,
              (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
        if (bob_psuc_access(info, psuc, kPsonCntl, c, 4, false) < 0)
            return -1;
        if (changeBit(info, psuc, kCheckEnabe, n, true, "PSU#%d Add PSU_CheckEn=0x%02x BF",
                      "PSU#%d Add PSU_CheckEn=0x%02x AF") < 0)
            return -1;
    }
    return 0;
}

// Runs in two stages: first the bits of the chosen supplies are cleared, check enable before PSON,
// the reverse of add; then the status is polled until neither PSON nor PWOK is up for a wanted
// slot.
int remove(HCEInfo* info, Component* psuc, uint32_t para0)
{
    for (int n = 0; n < 3; ++n) {
        if (!(para0 & (1u << n)))
            continue;
        if (changeBit(info, psuc, kCheckEnabe, n, false, "PSU#%d Remove PSU_CheckEn=0x%02x BF",
                      "PSU#%d Remove PSU_CheckEn=0x%02x AF") < 0)
            return -1;
        if (changeBit(info, psuc, kPsonAndCntl, n, false, "PSU#%d Remove PSON_AndCtrl=0x%02x BF",
                      "PSU#%d Remove PSON_AndCtrl=0x%02x AF") < 0)
            return -1;
    }
    // If no slot bit is set, both masked values are 0 and the first successful poll ends with OK.
    const uint32_t wanted = para0 & kAllSlots;
    uint32_t pson = 0;
    uint32_t pwok = 0;
    // Twenty polls with a 150 ms pause after each failed one give about 3 seconds plus access
    // time. pson and pwok are declared outside the loop because the error report needs the values
    // of the last poll.
    for (int poll = 0; poll < kRemovePolls; ++poll) {
        uint32_t ps = 0;
        uint32_t pw = 0;
        if (bob_psuc_access(info, psuc, kPsonSts, ps, 4, true) < 0)
            return -1;
        if (bob_psuc_access(info, psuc, kPwokSts, pw, 4, true) < 0)
            return -1;
        const uint32_t psMask = bob_psuc_slotmask(ps);
        const uint32_t pwMask = bob_psuc_slotmask(pw);
        pson = psMask & wanted;
        pwok = pwMask & wanted;
        print(info, BOB_AT, "PARA[0]=0x%08x pson status=0x%08x(and:0x%08x) pwok status=0x%08x(and:0x%08x)", para0,
              psMask, pson, pwMask, pwok);
        if (pson == 0 && pwok == 0) {
            print(info, BOB_AT, "OK");
            return 0;
        }
        print(info, BOB_AT, "NG - wait read count = %d", poll);
        // A failed wait alone does not stop the polling; autoRtn must ask for the return as well.
        if (wait(info, BOB_AT, kRemovePollMs) < 0 && autoRtn(info))
            return -1;
    }
    // Any slot still up is a failed removal, whichever slot it is.
    int slot = 0;
    // Finds the lowest slot still up: pson = 0 and pwok = 0x6 give slot 1. The search stops below
    // 18, as at least one of the two values is nonzero here and both were masked to 18 bits.
    while (slot < 18 && !((pson | pwok) & (1u << slot)))
        ++slot;
    print(info, BOB_AT, "NG - PSU#%d - PSON/PWOK is High", slot);
    uint8_t pos1[6];
    position(pos1, static_cast<uint32_t>(slot), 0);
    // The error data is four little-endian words: the request, the PSON and PWOK bits still up,
    // and a zero that fills the 16 bytes.
    uint8_t extra[16];
    putLe32(extra, para0);
    putLe32(extra + 4, pson);
    putLe32(extra + 8, pwok);
    putLe32(extra + 12, 0);
    return rasError(info, BOB_AT, "BOB_PSU0109", pos1, nullptr, extra);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (targetOne(info, BOB_AT, "PSUC", list) < 0)
        return -1;
    Component* psuc = list[0];
    enum { READ, WRITE, ADD, REMOVE, READ_SPECIFIC, WRITE_SPECIFIC };
    const int m = modeIndex(info, mode, {"READ", "WRITE", "ADD", "REMOVE", "READ_SPECIFIC", "WRITE_SPECIFIC"});
    if (m < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, &list);
    // ADD and REMOVE take their input from para alone, so data may be null for them. The check
    // must come before the switch, where para is read without further tests.
    const bool needData = m == READ || m == WRITE || m == READ_SPECIFIC || m == WRITE_SPECIFIC;
    if (!para || (needData && !data))
        return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
    int rc = 0;
    switch (m) {
    case READ:
    case WRITE:
        rc = image(info, psuc, para, data, m == READ);
        break;
    case ADD:
        rc = add(info, psuc, para[0]);
        break;
    case REMOVE:
        rc = remove(info, psuc, para[0]);
        break;
    // Only the two single-register modes get here, since a negative index was refused above.
    // para[0] is the register offset, limited to what the cast to uint8_t can hold, and para[1]
    // the size of 1 to 4 bytes.
    default: {
        const bool read = m == READ_SPECIFIC;
        if (para[0] > 0xFF || para[1] < 1 || para[1] > 4)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        uint32_t v = read ? 0 : data[0];
        rc = bob_psuc_access(info, psuc, static_cast<uint8_t>(para[0]), v, static_cast<uint8_t>(para[1]), read);
        // The caller's word is changed only after a successful read.
        if (rc == 0 && read)
            data[0] = v;
        break;
    }
    }
    if (rc < 0)
        return -1;
    return entryResult(info);
}

} // namespace

extern "C" int BOB_R_BOBC_PSUC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, "BOB_R_BOBC_PSUC", body, mode, para, data);
}
