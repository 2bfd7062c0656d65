/*
 * Runs the fans at maximum speed for as long as at least one reason bit is set, and judges fan
 * redundancy from the chassis sensors. The reasons are a 64-bit mask in the system record: the
 * first bit set sends the maximum speed command, the last one cleared sends the restore command.
 * check_fan_redundancy() counts the usable fans, and on a change of state registers an error, sets
 * the redundancy sensor and passes its own reason bits to zqpdklib_change_fan_speed(). The
 * maintenance query uses the same count but changes nothing.
 */
#include "platform/supervise/zqpdklib_fan.h"

#include "platform/supervise/zqpdklib_fan_rotation.h"
#include "platform/supervise/zqpdklib_redundancy.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "splogger/SplogTypes.h"
#include "sptrace/sptrace.h"

#include <pthread.h>

#include <cstring>
#include <vector>

namespace {

using sp::sysobj::Component;

constexpr unsigned kInfo = 0x8001, kError = 0x8002;
constexpr size_t kSystemInfoSize = 2048;

// The fan controllers did not take the last speed change: the next call
// sends the mode that matches the mask again, even when the mask does not
// change (else the fans would keep the wrong speed until the mask goes
// through empty).
pthread_mutex_t g_pendingMutex = PTHREAD_MUTEX_INITIALIZER;
bool g_speedPending = false;

// Splits a mask for the "0x%08x%08x" traces: 0x200000 gives hi 0 and lo 0x200000.
unsigned long hi(uint64_t v)
{
    return static_cast<unsigned long>(v >> 32);
}

unsigned long lo(uint64_t v)
{
    return static_cast<unsigned long>(v & 0xFFFFFFFFu);
}

// The mutex covers the flag alone. The flag lives in this process and starts false, while the mask
// it belongs to is kept in the system record.
bool pending()
{
    pthread_mutex_lock(&g_pendingMutex);
    const bool p = g_speedPending;
    pthread_mutex_unlock(&g_pendingMutex);
    return p;
}

void setPending(bool p)
{
    pthread_mutex_lock(&g_pendingMutex);
    g_speedPending = p;
    pthread_mutex_unlock(&g_pendingMutex);
}

} // namespace

// Returns 0 when a speed command was accepted, 1 when none was needed, -1 when the record or the
// command failed and -2 for unusable arguments. The mask is stored before the command is sent, so
// after a failed command the new reasons are already in the record and only the pending flag tells
// that the fans did not follow.
extern "C" int zqpdklib_change_fan_speed(uint64_t set_reason, uint64_t reset_reason)
{
    sp_trace25(kInfo, 40, 30, 0x80030001,
               "zqpdklib_change_fan_speed():start. set_reason=0x%08x%08x reset_reason=0x%08x%08x", hi(set_reason),
               lo(set_reason), hi(reset_reason), lo(reset_reason), 0);
    if (set_reason == 0 && reset_reason == 0) {
        sp_trace25(kError, 40, 30, 0x80030002,
                   "zqpdklib_change_fan_speed():not specified reason. set_reason=0x%08x%08x reset_reason=0x%08x%08x",
                   hi(set_reason), lo(set_reason), hi(reset_reason), lo(reset_reason), 0);
        return -2;
    }
    // A bit in both masks has no clear meaning: the update below would set it and clear it again,
    // so the reset would silently win.
    if ((set_reason & reset_reason) != 0) {
        sp_trace25(kError, 40, 30, 0x80030003,
                   "zqpdklib_change_fan_speed():specified same reason. set_reason=0x%08x%08x reset_reason=0x%08x%08x",
                   hi(set_reason), lo(set_reason), hi(reset_reason), lo(reset_reason), 0);
        return -2;
    }
    uint64_t before = 0;
    uint64_t after = 0;
    try {
        Component* root = Component::getRoot();
        if (root == nullptr) {
            return -1;
        }
        // The lock must span the read and the write back. The whole record is rewritten to change
        // eight bytes of it, so an update by another holder of the lock in between would be lost.
        // It is released at the end of the try block, before the fan command is sent.
        Component::WriteLock lock(root);
        std::vector<uint8_t> sys(kSystemInfoSize, 0);
        root->getProperty(PROP_CURRENT_INFO, sys.data(), kSystemInfoSize);
        const size_t at = offsetof(current_system_info_t, fanfull_reason);
        memcpy(&before, sys.data() + at, sizeof before);
        // With 0x200000 stored, setting 0x400000 gives 0x600000; resetting 0x600000 then gives 0,
        // which restores the speed.
        after = (before | set_reason) & ~reset_reason;
        if (after == before) {
            sp_trace2(kInfo, 40, 30, 0x80030004, "zqpdklib_change_fan_speed():not change reason. fanfull_reason=0x%08x%08x",
                      hi(after), lo(after), 0, 0);
            // With a command still pending, an unchanged mask goes on to the mode choice below
            // instead of ending here.
            if (!pending()) {
                return 1;
            }
        } else {
            sp_trace2(kInfo, 40, 30, 0x80030005,
                      "zqpdklib_change_fan_speed():update fanfull_reason=0x%08x%08x => 0x%08x%08x", hi(before),
                      lo(before), hi(after), lo(after));
            memcpy(sys.data() + at, &after, sizeof after);
            root->setProperty(PROP_CURRENT_INFO, sys.data(), kSystemInfoSize);
        }
    } catch (...) {
        return -1;
    }
    // The mode follows from the new mask, not from the arguments, so a retry sends what fits now:
    // restore for an empty mask, maximum for any other. Going from 0x200000 to 0x600000 sends
    // nothing, since the fans were already told to run at maximum, unless that command is still
    // pending.
    const char* mode;
    if (after == 0) {
        sp_trace2(kInfo, 40, 30, 0x80030008, "zqpdklib_change_fan_speed():restore fan speed. fanfull_reason=0x%08x%08x",
                  hi(after), lo(after), 0, 0);
        mode = "RESTORE_FANSPEED";
    } else if (before != 0 && !pending()) {
        sp_trace2(kInfo, 40, 30, 0x80030006,
                  "zqpdklib_change_fan_speed():skip fan max speed(already max speed). fanfull_reason=0x%08x%08x",
                  hi(after), lo(after), 0, 0);
        return 1;
    } else {
        sp_trace2(kInfo, 40, 30, 0x80030007, "zqpdklib_change_fan_speed():change max fan speed. fanfull_reason=0x%08x%08x",
                  hi(after), lo(after), 0, 0);
        mode = "MAX_FANSPEED";
    }
    splog_info info;
    splog_linkup_info link;
    memset(&info, 0, sizeof info);
    memset(&link, 0, sizeof link);
    uint32_t input[8] = {};
    uint32_t data = 0;
    const int rc = zqlib_hce_exechap_noerrlogregist_withlinklog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", mode, input,
                                                               &data, &info, &link);
    if (rc != 0) {
        sp_trace2(kError, 40, 30, 0x80030009, "zqpdklib_change_fan_speed():change fan speed failed. ret=%d data=0x%08x",
                  static_cast<unsigned long>(rc), data, 0, 0);
        // Set before the error is logged; the next valid call then sends a command even if its
        // reasons leave the mask unchanged.
        setPending(true);
        zqpdklib_log_save_sel_error_log(&info, &link);
        return -1;
    }
    setPending(false);
    if (strcmp(mode, "MAX_FANSPEED") == 0) {
        // The fans must now be seen to reach their maximum speed.
        uint32_t target = 0;
        // Bit i stands for fan i % 2 of unit i / 2. With all fans usable but number 5
        // (FANU#2/FAN#1) the target is 0xDF, so a fan already known to be bad is not expected to
        // reach the speed.
        for (int i = 0; i < 8; ++i) {
            uint16_t st = 0;
            const bool usable = is_usable_fan(static_cast<uint8_t>(i), &st) == 1;
            if (usable) {
                target |= 1u << i;
            }
            sp_trace2(kInfo, 40, 30, usable ? 0x8003000A : 0x8003000B,
                      usable ? "zqpdklib_change_fan_speed(): /FANU#%d/FAN#%d is max speed check target. frue_sns=0x%04x "
                               "fan_target=0x%08x"
                             : "zqpdklib_change_fan_speed(): /FANU#%d/FAN#%d is not max speed check target. "
                               "frue_sns=0x%04x fan_target=0x%08x",
                      static_cast<unsigned long>(i / 2), static_cast<unsigned long>(i % 2), st, target);
        }
        zqpdklib_create_fan_rotation_check_thread(1, target);
    }
    sp_trace2(kInfo, 40, 30, 0x8003FFFF, "zqpdklib_change_fan_speed():end", 0, 0, 0, 0);
    return 0;
}

// More than one bit may be given. A reason of 0 gives -2, here and in the restore call, because
// both masks are then empty.
extern "C" int zqpdklib_max_fan_speed(uint64_t reason)
{
    sp_trace2(kInfo, 40, 30, 0x80010001, "zqpdklib_max_fan_speed():start. reason=0x%08x%08x", hi(reason), lo(reason), 0,
              0);
    const int rtn = zqpdklib_change_fan_speed(reason, 0);
    sp_trace2(kInfo, 40, 30, 0x8001FFFF, "zqpdklib_max_fan_speed():end. rtn=%d", static_cast<unsigned long>(rtn), 0, 0,
              0);
    return rtn;
}

extern "C" int zqpdklib_restore_fan_speed(uint64_t reason)
{
    sp_trace2(kInfo, 40, 30, 0x80020001, "zqpdklib_restore_fan_speed():start. reason=0x%08x%08x", hi(reason), lo(reason),
              0, 0);
    const int rtn = zqpdklib_change_fan_speed(0, reason);
    sp_trace2(kInfo, 40, 30, 0x8002FFFF, "zqpdklib_restore_fan_speed():end. rtn=%d", static_cast<unsigned long>(rtn), 0,
              0, 0);
    return rtn;
}

namespace {

constexpr int kChassis = 17;
constexpr uint8_t kFanRedundancy = 0x82;
pthread_mutex_t chk_fan_redundacy_mutex = PTHREAD_MUTEX_INITIALIZER;

unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

// Bit 15 is masked off, so that callers test state bits only.
uint16_t chassisSensor(int sensor)
{
    uint16_t st = 0;
    zqpdklib_getDiscreteStatusSensorStatus(sensor, &st, kChassis);
    return static_cast<uint16_t>(st & 0x7FFF);
}

} // namespace

// Fans 0 to 7 have sensors 0xD1 to 0xD8. One of the bits 1, 2, 3 or 5 must be set: 0x0002 is
// usable, while 0x0010 or an empty status is not. frue_sns may be null.
int is_usable_fan(uint8_t fanno, uint16_t* frue_sns)
{
    const uint16_t st = chassisSensor(0xD1 + fanno);
    if (frue_sns != nullptr) {
        *frue_sns = st;
    }
    return (st & 0x002E) != 0 ? 1 : 0;
}

// Returns 0 for redundant, 1 for lost and 2 for shortage. Mode 3 asks whether unit chk_fanu_no may
// enter maintenance; of the other modes, only 2 may register a recovery. With logregist 0 no
// error, sensor or fan speed is touched. *fanc_err is written only when a speed change is
// requested, so the caller must set it beforehand.
int check_fan_redundancy(int mode, int* fanc_err, int logregist, int chk_fanu_no)
{
    sp_trace2(kInfo, 40, 30, 0x80060001, "check_fan_redundancy():start. mode=%d logregist=%d chk_fanu_no=%d", u(mode),
              u(logregist), u(chk_fanu_no), 0);
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    // Without a root the flags stay zero and the check goes on.
    if (Component* root = Component::getRoot()) {
        root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    }
    if ((setup.debug_flag[0] & 0x2) != 0 || (setup.debug_flag[8] & 0x10000) != 0) {
        sp_trace2(kInfo, 40, 30, 0x8006000C,
                  "check_fan_redundancy():redundancy check ignore end. debug_flag_common0=0x%08x debug_flag_bmcinit=0x%08x",
                  setup.debug_flag[0], setup.debug_flag[8], 0, 0);
        return 0;
    }
    // Only the first unit found in maintenance is excused; the bad fans of a second one count as
    // bad.
    int mainte = -1;
    for (int fu = 0; fu < 4; ++fu) {
        const uint16_t st = chassisSensor(0xDD + fu);
        if ((st & 0x0002) != 0) {
            sp_trace2(kInfo, 40, 30, 0x80060002, "check_fan_redundancy():FANU#%d maintenance. mainte_sns=0x%04x", u(fu),
                      st, 0, 0);
            mainte = fu;
            break;
        }
    }
    // One unit in maintenance at a time: the answer is 2 even when the unit asked about is the one
    // already there.
    if (mode == 3 && mainte >= 0) {
        sp_trace2(kInfo, 40, 30, 0x8006000B,
                  "check_fan_redundancy():Maintenance check NG. FANU#%d is already maintenace", u(mainte), 0, 0, 0);
        return 2;
    }
    // okfan includes excused fans, tmpOkfan counts those excused by maintenance. With FANU#2 in
    // maintenance and both its fans unusable, okfan is 8 and tmpOkfan 2: the result is 0, but it
    // is no real recovery.
    int okfan = 0;
    int tmpOkfan = 0;
    for (int i = 0; i < 8; ++i) {
        const int fu = i / 2;
        const int fan = i % 2;
        uint16_t st = 0;
        if (is_usable_fan(static_cast<uint8_t>(i), &st)) {
            ++okfan;
            sp_trace2(kInfo, 40, 30, 0x80060003, "check_fan_redundancy():/FANU#%d/FAN#%d OK. frue_sns=0x%04x", u(fu),
                      u(fan), st, 0);
        } else if (fu == mainte) {
            ++okfan;
            ++tmpOkfan;
            sp_trace2(kInfo, 40, 30, 0x80060004,
                      "check_fan_redundancy():/FANU#%d/FAN#%d OK. frue_sns=0x%04x is NG. but FANU#%d is maintenance",
                      u(fu), u(fan), st, u(fu));
        } else if (mode == 3 && fu == chk_fanu_no) {
            // Counted as if good, so the result depends on the other three units alone.
            ++okfan;
            sp_trace2(kInfo, 40, 30, 0x80060005,
                      "check_fan_redundancy():/FANU#%d/FAN#%d OK. frue_sns=0x%04x is NG. but FANU#%d maintenance check "
                      "target",
                      u(fu), u(fan), st, u(fu));
        } else {
            sp_trace2(kInfo, 40, 30, 0x80060006, "check_fan_redundancy():/FANU#%d/FAN#%d NG. frue_sns=0x%04x", u(fu),
                      u(fan), st, 0);
        }
    }
    // Held from reading the redundancy sensor until it is set and the speed change is requested.
    // Otherwise two checks could both see the old state and register the same error twice.
    pthread_mutex_lock(&chk_fan_redundacy_mutex);
    const int result = okfan == 8 ? 0 : okfan == 7 ? 1 : 2;
    const uint16_t state = chassisSensor(kFanRedundancy);
    sp_trace2(kInfo, 40, 30, 0x80060007, "check_fan_redundancy():okfan=%d tmp_okfan=%d redundancy_sns=0x%04x result=%d",
              u(okfan), u(tmpOkfan), state, u(result));
    if (logregist) {
        uint64_t setReason = 0;
        uint64_t resetReason = 0;
        const bool attachCheckRunning = zqpdklib_is_check_fan_executing_by_attach() == 1;
        if (result == 0) {
            // Recovery needs eight fans that are really usable, no attach check in progress and a
            // sensor that shows lost or shortage. Without the last condition each good check would
            // register a recovery again.
            if (mode == 2 && tmpOkfan == 0 && !attachCheckRunning && (state & 0x000C) != 0) {
                const char* ras = "BFW_CFG_FAN_H2";
                sp_trace4(kInfo, 40, 30, 0x80060008, "check_fan_redundancy():recover fan redundancy. ras_code=%s", ras, 0,
                          0, 0, 0);
                superviseRegistChassisError(ras);
                zqpdklib_exSetSensorWoS(kFanRedundancy, 1, kChassis);
                zqpdklib_redundancy_recover(1);
                // Clears both the lost bit 0x200000 and the shortage bit 0x400000, as both may be
                // set after a move between the two states.
                resetReason = 0x600000;
            }
        } else if (result == 1 && (state & 0x0004) == 0) {
            const char* ras = "BFW_CFG_FAN_H0";
            sp_trace4(kInfo, 40, 30, 0x80060009, "check_fan_redundancy():fan redundancy lost. ras_code=%s", ras, 0, 0, 0,
                      0);
            superviseRegistChassisError(ras);
            zqpdklib_exSetSensorWoS(kFanRedundancy, 2, kChassis);
            // On the way from shortage to lost the bit 0x400000 stays in the mask, so the fans
            // remain at maximum until full recovery.
            setReason = 0x200000;
            if ((state & 0x0008) != 0) {
                sp_trace2(kInfo, 40, 30, 0x8006000D, "check_fan_redundancy():fan redundancy shortage to lost", 0, 0, 0, 0);
                zqpdklib_redundancy_recover_shortage2lost();
            }
        } else if (result == 2 && (state & 0x0008) == 0) {
            const char* ras = "BFW_CFG_FAN_H1";
            sp_trace4(kInfo, 40, 30, 0x8006000A, "check_fan_redundancy():fan redundancy shortage. ras_code=%s", ras, 0, 0,
                      0, 0);
            superviseRegistChassisError(ras);
            zqpdklib_exSetSensorWoS(kFanRedundancy, 3, kChassis);
            setReason = 0x400000;
        }
        if (setReason != 0 || resetReason != 0) {
            if (fanc_err != nullptr) {
                *fanc_err = 0;
            }
            // A return of 1, no command needed, is not an error for the caller.
            if (zqpdklib_change_fan_speed(setReason, resetReason) == -1 && fanc_err != nullptr) {
                *fanc_err = 1;
            }
        }
    }
    pthread_mutex_unlock(&chk_fan_redundacy_mutex);
    sp_trace2(kInfo, 40, 30, 0x8006FFFF, "check_fan_redundancy():end. result=%d", u(result), 0, 0, 0);
    return result;
}

// Modes 1 and 2 only, since mode 3 needs a unit number; the -1 passed for it matches no unit.
// Returns the result 0 to 2, or -1 for a bad mode or an exception, which must not leave a C
// function.
extern "C" int zqpdklib_check_fan_redundancy(int mode, int* fanc_err)
{
    sp_trace2(kInfo, 40, 30, 0x80040001, "zqpdklib_check_fan_redundancy():start. mode=%d", u(mode), 0, 0, 0);
    if (mode != 1 && mode != 2) {
        sp_trace2(kError, 40, 30, 0x80040002, "zqpdklib_check_fan_redundancyy():invalid mode(=%d)", u(mode), 0, 0, 0);
        return -1;
    }
    int rtn = -1;
    try {
        rtn = check_fan_redundancy(mode, fanc_err, 1, -1);
    } catch (...) {
        rtn = -1;
    }
    sp_trace2(kInfo, 40, 30, 0x8004FFFF, "zqpdklib_check_fan_redundancy():end. rtn=%d fanc_err=%d", u(rtn),
              u(fanc_err ? *fanc_err : 0), 0, 0);
    return rtn;
}

// Returns 0 when the unit may enter maintenance and 1 when it may not. With FANU#1 asked for and
// fan 6 (FANU#3/FAN#0) bad, okfan is 7, the check gives 1 and the request is refused.
extern "C" int zqpdklib_check_fan_redundancy_for_enter_mainte(int fanu_no)
{
    sp_trace2(kInfo, 40, 30, 0x80050001, "zqpdklib_check_fan_redundancy_for_enter_mainte():start. fanu_no=%d",
              u(fanu_no), 0, 0, 0);
    if (fanu_no < 0 || fanu_no > 3) {
        sp_trace2(kError, 40, 30, 0x80050002, "zqpdklib_check_fan_redundancy_for_enter_mainte():illegal fanu_no=%d",
                  u(fanu_no), 0, 0, 0);
        return 1;
    }
    // With the system powered off, the unit may be taken out whatever the state of the other fans.
    const uint16_t system = chassisSensor(0);
    if ((system & 0x0001) != 0) {
        sp_trace2(kInfo, 40, 30, 0x80050003,
                  "zqpdklib_check_fan_redundancy_for_enter_mainte():System Poff(0x%04x) FANU maintenance OK", system, 0,
                  0, 0);
        return 0;
    }
    int err = 0;
    // Starts as a refusal, so a check that throws does not let the unit into maintenance.
    int rtn = 2;
    try {
        rtn = check_fan_redundancy(3, &err, 0, fanu_no);
    } catch (...) {
        rtn = 2;
    }
    const int result = rtn != 0 ? 1 : 0;
    sp_trace2(kInfo, 40, 30, 0x8005FFFF,
              "zqpdklib_check_fan_redundancy_for_enter_mainte():end. check redundancy rtn=%d result=%d", u(rtn),
              u(result), 0, 0);
    return result;
}
