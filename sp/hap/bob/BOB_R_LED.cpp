// BOB_R_CMUC_LED and BOB_R_BOBC_LED: the LEDs of a CMU and of the chassis
// side (chassis, BIOU, fan units).

#include "hap/bob/bob_frame.h"

namespace {

using namespace bob;

// A call takes one of two paths. The ALL modes walk the LED tables and, through writeOne, run the
// same entry again by name with mode WRITE for each LED; READ and that nested WRITE go to the
// bob_led routines with the one GPIO unit that has the expected number. As the nested call uses
// WRITE, it cannot start another walk.
enum : unsigned { kOff = 1, kOn = 2, kBlink = 3 };

// The state an "ALL..." order gives an LED (mode index 0 ALLOFF, 1
// ALLBLINK, 2 ALLON).
unsigned allState(HCEInfo* info, int m, bool canBlink)
{
    if (m == 2) {
        print(info, BOB_AT, "SET LEDST_ON");
        return kOn;
    }
    if (m == 1 && canBlink) {
        print(info, BOB_AT, "SET LEDST_BLINK");
        return kBlink;
    }
    // An LED that cannot blink is switched off by ALLBLINK, not left as it was.
    print(info, BOB_AT, "SET LEDST_OFF");
    return kOff;
}

// Runs the entry's "WRITE" on `list` for one LED, then waits 500 ms.
int writeOne(HCEInfo* info, std::vector<Component*>& list, const char* hap, int i, int j, int k, unsigned state)
{
    // The first word packs i from bit 0 and k from bit 4, so i = 4 and k = 2 give 0x24; j and the
    // state have a word each. The WRITE branches read this same layout as their para.
    const unsigned para[3] = {static_cast<unsigned>(i) | static_cast<unsigned>(k) << 4, static_cast<unsigned>(j),
                              state};
    print(info, BOB_AT, "HAPI_EXEC_HAP - %s: i=%d j=%d k=%d: para-0x%02x_%02x_%02x", hap, i, j, k, para[0], para[1],
          para[2]);
    api(info)->hapi_exec_hap(info, list, hap, "WRITE", para, nullptr);
    if (autoRtn(info))
        return -1;
    wait(info, BOB_AT, 500);
    // autoRtn is asked again because the result of wait is not used.
    return autoRtn(info) ? -1 : 0;
}

int cmuc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    // The order of the names matters: allState and the tests below rely on 0 to 2 being the ALL
    // modes, 3 READ and 4 WRITE.
    const int m = modeIndex(info, mode, {"ALLOFF", "ALLBLINK", "ALLON", "READ", "WRITE"});
    if (m < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    std::vector<Component*> list;
    if (m <= 2) {
        if (target(info, BOB_AT, "CMUC", list) < 0)
            return -1;
        for (int j = 0; j < 5; ++j) {
            // A zero in the type table marks a position to be skipped.
            if (!led_gpiotype_tbl_cmuc[j])
                continue;
            if (writeOne(info, list, "BOB_R_CMUC_LED", 0, j, 0, allState(info, m, led_blink_tbl_cmuc[j] != 0)) < 0)
                return -1;
        }
        return 0;
    }
    if (target(info, BOB_AT, "GPIO", list) < 0)
        return -1;
    for (Component* u : list) {
        // Only GPIO unit 21 is used. If the targets do not include it, the loop does nothing and
        // the call returns 0.
        if (u->getNo() != 21)
            continue;
        if (m == 3) {
            // READ fills two words, so data must have room for both; the second is not read if
            // autoRtn asks for a return after the first.
            uint32_t* d = reinterpret_cast<uint32_t*>(data);
            bob_led_cmuc_read(info, &d[0], 0, 0, 1, u);
            if (autoRtn(info))
                return -1;
            bob_led_cmuc_read(info, &d[1], 0, 0, 2, u);
        } else {
            bob_led_cmuc_write(info, para, u);
        }
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

int bobc(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> bmc;
    if (target(info, BOB_AT, "BMC", bmc) < 0)
        return -1;
    // An empty result is not an error here: sp is then null and is handed on like that.
    Component* sp = bmc.empty() ? nullptr : bmc[0];
    const int m = modeIndex(info, mode, {"ALLOFF", "ALLBLINK", "ALLON", "READ", "WRITE"});
    if (m < 0)
        return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
    std::vector<Component*> list;
    if (m <= 2) {
        if (target(info, BOB_AT, "BOBC", list) < 0)
            return -1;
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                // The tables are flat with five entries to a row: i = 3, j = 1 is entry 16.
                const int x = i * 5 + j;
                if (!led_gpiotype_tbl_bobc[x])
                    continue;
                const unsigned state = allState(info, m, led_blink_tbl_bobc[x] != 0);
                // The number of units depends on i alone. They share one state, worked out before
                // this loop so that it is logged once per LED.
                for (int k = 0; k < led_maxunit_tbl_bobc[i]; ++k) {
                    if (writeOne(info, list, "BOB_R_BOBC_LED", i, j, k, state) < 0)
                        return -1;
                }
            }
        }
        return 0;
    }
    if (target(info, BOB_AT, "GPIO", list) < 0)
        return -1;
    for (Component* u : list) {
        if (u->getNo() != 81)
            continue;
        if (m == 3) {
            // READ fills five words: d[0] from a single read, then d[1] to d[4] for k = 0 to 3.
            uint32_t* d = reinterpret_cast<uint32_t*>(data);
            bob_led_bobc_read(info, &d[0], 3, 0, 4, sp, u);
            if (autoRtn(info))
                return -1;
            for (int k = 0; k < 4; ++k) {
                bob_led_bobc_read(info, &d[1 + k], 4, k, 1, sp, u);
                if (autoRtn(info))
                    return -1;
            }
        } else {
            bob_led_bobc_write(info, para, sp, u);
            if (autoRtn(info))
                return -1;
        }
    }
    return 0;
}

} // namespace

extern "C" int BOB_R_CMUC_LED(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_CMUC_LED", cmuc, mode, para, data);
}

extern "C" int BOB_R_BOBC_LED(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return bob::guard(info, "BOB_R_BOBC_LED", bobc, mode, para, data);
}
