// BOB_R_BOBC_FANC and BOB_I_BOBC_FANC: the fan controllers of the chassis
// board.

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

// Runs the three read modes as nested haps on the unit itself and puts their results side by side:
// fan speeds from data[0] and data[16], temperatures from data[32].
int readAll(HCEInfo* info, const unsigned int* para, unsigned int* data)
{
    // READ_TEMPERATURE takes one word per controller, so the selection is unpacked two bits at a
    // time: 0x1B becomes 3, 2, 1, 0.
    unsigned int w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = (para[0] >> (2 * i)) & 3;
    std::vector<Component*> own;
    if (target(info, BOB_AT, "", own) < 0)
        return -1;
    if (own.empty())
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
    api(info)->hapi_exec_hap(info, own[0], "BOB_R_BOBC_FANC", "READ_FANSPEED", para, data);
    api(info)->hapi_exec_hap(info, own[0], "BOB_R_BOBC_FANC", "READ_FANSPEED_", para, data + 16);
    api(info)->hapi_exec_hap(info, own[0], "BOB_R_BOBC_FANC", "READ_TEMPERATURE", w, data + 32);
    // These are the failure words of the nested modes, moved by their data offsets: 8, 16 + 8 and
    // 32 + 16. They have to follow if a mode moves its mask.
    return (data[8] || data[24] || data[48]) ? -1 : 0;
}

int fanc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    const int before = info->getAPIAutoRtn();
    // With the automatic error return off, the loops below go on to the next controller after a
    // failure. The helpers get the mask and the controller number, and the mask decides the result
    // at the end.
    api(info)->setAutoErrRtn(info, 0);
    print(info, BOB_AT, "HAPI_AUTO_ERR_RTN: %d -> %d", before, info->getAPIAutoRtn());
    // The position in this list is the case number below, so a new mode goes at the end or the
    // cases must be renumbered. WRITE, number 8, is handled by the default case.
    const int m = modeIndex(info, mode,
                            {"READ_FANSPEED", "READ_FANSPEED_", "READ_TEMPERATURE", "MAX_FANSPEED", "RESTORE_FANSPEED",
                             "BASE_SETTING", "READ_ALL", "READ", "WRITE"});
    if (m < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    if (m == 6)
        return readAll(info, para, data);
    std::vector<Component*> list;
    target(info, BOB_AT, "FANC", list);
    // The data layouts have room for four controllers; a fifth would run into the mask word.
    const size_t n = list.size() < 4 ? list.size() : 4;
    unsigned int* mask = nullptr;
    switch (m) {
    case 0: // READ_FANSPEED: fan j of controller i at data[i + 4j]
        mask = &data[8];
        *mask = 0;
        for (size_t i = 0; i < n; ++i) {
            for (unsigned j = 0; j < 2; ++j) {
                // The helper places fan j at offset j from the address it gets, so the address is
                // moved by 3j to arrive at i + 4j. For controller 2 and fan 1 it gets data[5] and
                // the speed lands in data[6].
                const unsigned k = 3 * j;
                if (!(para[0] >> (i + 4 * j) & 1))
                    continue;
                const unsigned int sel = 1u << j;
                print(info, BOB_AT, "i=%d j=%d k=%d i+k=%d para[0]=0x%02x", static_cast<int>(i), j, k,
                      static_cast<int>(i + k), sel);
                bob_fanc_read_fanspeed(info, &sel, &data[i + k], list[i], mask, static_cast<int>(i));
            }
        }
        break;
    case 1: // READ_FANSPEED_: fans of controller i at data[2i], data[2i + 1]
        mask = &data[8];
        *mask = 0;
        for (size_t i = 0; i < n; ++i) {
            // Two selection bits per controller: 0x0C skips controller 0 and reads both fans of
            // controller 1 into data[2] and data[3].
            const unsigned int sel = para[0] >> (2 * i);
            if (!(sel & 3))
                continue;
            print(info, BOB_AT, "i*2=%d para[0]=0x%02x", static_cast<int>(2 * i), sel);
            bob_fanc_read_fanspeed(info, &sel, &data[2 * i], list[i], mask, static_cast<int>(i));
        }
        break;
    case 2: // READ_TEMPERATURE: diode 2 only on controller 0
        mask = &data[16];
        *mask = 0;
        for (size_t i = 0; i < n; ++i) {
            // Here each controller has its own parameter word. A 3 for controller 1 is cut to 1,
            // while controller 0 keeps both diodes.
            const unsigned int sel = para[i] & (i == 0 ? 3u : 1u);
            if (!sel)
                continue;
            bob_fanc_read_temperature(info, &sel, &data[4 * i], list[i], mask, static_cast<int>(i));
        }
        break;
    // This mode and the next two act on all controllers without a selection, so data carries
    // nothing but the failure mask.
    case 3:
        mask = &data[0];
        *mask = 0;
        bob_fanc_max_fanspeed_all(info, mask);
        break;
    case 4:
        mask = &data[0];
        *mask = 0;
        bob_fanc_lut_fanspeed_all(info, mask);
        break;
    case 5:
        mask = &data[0];
        *mask = 0;
        bob_fanc_base_setting_all(info, mask);
        break;
    case 7:
        mask = &data[4];
        *mask = 0;
        for (size_t i = 0; i < n; ++i)
            bob_fanc_read(info, para, &data[0], list[i], mask, static_cast<int>(i));
        break;
    default:
        mask = &data[4];
        *mask = 0;
        for (size_t i = 0; i < n; ++i)
            bob_fanc_write(info, para, &data[0], list[i], mask, static_cast<int>(i));
        break;
    }
    return *mask ? -1 : 0;
}

// Unlike the fan entry, this one keeps no failure mask and stops at the first transfer that fails.
int intr(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "FANC", list) < 0)
        return -1;
    const int m = modeIndex(info, mode, {"READ_INTSTS", "READ_INTSTS_", "READ_INTEN", "WRITE_INTEN", "READ_ALL"});
    if (m < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    // Calls this same entry twice, status words to data[0] onwards and enable words to data[4]
    // onwards, so para[0] should select controllers 0 to 3 only.
    if (m == 4) {
        std::vector<Component*> own;
        if (target(info, BOB_AT, "", own) < 0)
            return -1;
        if (own.empty())
            return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
        api(info)->hapi_exec_hap(info, own[0], "BOB_I_BOBC_FANC", "READ_INTSTS", para, data);
        // After a failed status read the enable words are not read, and data[4] onwards stays as
        // it was.
        if (autoRtn(info))
            return -1;
        api(info)->hapi_exec_hap(info, own[0], "BOB_I_BOBC_FANC", "READ_INTEN", para, data + 4);
        return entryResult(info);
    }
    // The selection is one 32-bit word, and a shift by 32 or more would be undefined.
    for (size_t i = 0; i < list.size() && i < 32; ++i) {
        if (!(para[0] >> i & 1))
            continue;
        // The word is written only after its transfer succeeded.
        unsigned int v = m == 3 ? data[i] : 0;
        int rc = m == 0   ? bob_fanc_read_intsts(info, &v, list[i])
                 : m == 1 ? bob_fanc_read_intsts_(info, &v, list[i])
                 : m == 2 ? bob_fanc_read_inten(info, &v, list[i])
                          : bob_fanc_write_inten(info, &v, list[i]);
        // Words of controllers already read stay in data. If controllers 0 and 2 are selected and
        // 2 fails, data[0] is new and data[2] is unchanged.
        if (rc < 0)
            return -1;
        if (m != 3)
            data[i] = v;
    }
    return entryResult(info);
}

} // namespace

// readAll calls this entry by its name as a string, so a new name has to be changed there too; the
// same holds for the interrupt entry and its READ_ALL mode.
extern "C" int BOB_R_BOBC_FANC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_FANC", fanc, mode, para, data);
}

extern "C" int BOB_I_BOBC_FANC(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_I_BOBC_FANC", intr, mode, para, data);
}
