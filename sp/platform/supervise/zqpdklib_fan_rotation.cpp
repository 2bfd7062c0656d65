/*
 * Decides whether the eight chassis fans turn fast enough, by polling their speeds until each
 * targeted fan has passed, timed out or been taken over by another check. A check first stamps a
 * start time per fan in the root's current information, then measures, then clears the stamps;
 * while a stamp is set, monitoring of the fan speed sensors is held off. The phase value orders
 * the work: spin-up check, second check, and only then the checks on threads. Stamps and results
 * are changed under the root's write lock, while a mutex keeps the second check and the threads
 * from measuring at once.
 */
#include "platform/supervise/zqpdklib_fan_rotation.h"

#include "platform/supervise/zqpdklib_fan.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "prochelp/SystemRecords.h"
#include "splogger/SplogTypes.h"
#include "sptrace/sptrace.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using sp::sysobj::Component;

constexpr unsigned kInfo = 0x8001, kError = 0x8002, kDebug = 0x0801;
// The instance number under which the chassis's sensors are read and its errors registered.
constexpr int kChassis = 17;
constexpr int kFans = 8;

// Held for a whole measurement, sleeps included, so a waiting check can be delayed by many
// seconds. It is a default mutex: code that runs under it must not take it again. The spin-up
// check does not take it.
pthread_mutex_t chk_fan_rotation_mutex = PTHREAD_MUTEX_INITIALIZER;

// Releases the mutex on every way out of a scope, early returns and exceptions included; copying
// is deleted because a copy would unlock twice.
class RotationLock {
public:
    RotationLock() { pthread_mutex_lock(&chk_fan_rotation_mutex); }
    ~RotationLock() { pthread_mutex_unlock(&chk_fan_rotation_mutex); }
    RotationLock(const RotationLock&) = delete;
    RotationLock& operator=(const RotationLock&) = delete;
};

// Trace arguments travel as unsigned long; a negative result such as -2 is converted here on
// purpose and the format's %d shows it signed.
unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

void tr(unsigned level, unsigned long id, const char* fmt, unsigned long a = 0, unsigned long b = 0,
        unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, 40, 30, id, fmt, a, b, c, d);
}

void tr5(unsigned level, unsigned long id, const char* fmt, unsigned long a, unsigned long b, unsigned long c,
         unsigned long d, unsigned long e)
{
    sp_trace25(level, 40, 30, id, fmt, a, b, c, d, e);
}

// Seconds on the system clock; 0 stands for "no check running".
uint32_t nowSec()
{
    const auto s = static_cast<uint32_t>(sp::platform::clock::nowMs() / 1000);
    // A real time of 0 is moved to 1, since a stamp of 0 would make a running check look idle.
    return s == 0 ? 1 : s;
}

// Returns a snapshot copy that does not follow later changes, so code that waits has to read
// again. Without a root it is all zero, which reads as no check running, no fan-full reason and
// phase 0.
current_system_info_t readSystem()
{
    current_system_info_t sys;
    memset(&sys, 0, sizeof sys);
    if (Component* root = Component::getRoot()) {
        root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
    }
    return sys;
}

// Read-modify-write of the root's current information under its lock.
template <class F>
void updateSystem(F change)
{
    Component* root = Component::getRoot();
    if (root == nullptr) {
        return;
    }
    // The whole structure is written back, not one field, so the lock has to span both the read
    // and the write; otherwise two writers could each restore an old value of the other's field.
    // Without a root the change is never called, and whatever it would have handed to its caller
    // stays untouched.
    Component::WriteLock lock(root);
    current_system_info_t sys;
    memset(&sys, 0, sizeof sys);
    root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
    change(sys);
    root->setProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
}

// Reads the setup information anew on each call, so a flag changed during a check takes effect at
// the next look.
uint32_t debugWord0()
{
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    if (Component* root = Component::getRoot()) {
        root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    }
    return setup.debug_flag[0];
}

// The status starts at 0, so a read that stores nothing counts as no state bits set. Bit 15 is
// masked off and never reaches the callers.
uint16_t chassisState(int sensor)
{
    uint16_t st = 0;
    zqpdklib_getDiscreteStatusSensorStatus(sensor, &st, kChassis);
    return static_cast<uint16_t>(st & 0x7FFF);
}

// Bit 0 of chassis sensor 0 means power off. The full state goes back through st for the callers'
// traces.
bool systemOff(uint16_t& st)
{
    st = chassisState(0);
    return (st & 0x0001) != 0;
}

// Replaces all eight results at once, so the caller must pass a full array with the values of fans
// it did not check carried over.
void writeResults(const uint8_t* results, unsigned long traceId)
{
    updateSystem([results](current_system_info_t& s) { memcpy(s.fan_check_result, results, kFans); });
    sp_trace28(kInfo, 40, 30, traceId, "check_fan_rotation():fan_check_result=%d %d %d %d %d %d %d %d", results[0],
               results[1], results[2], results[3], results[4], results[5], results[6], results[7]);
}

void registRotationError(int fan)
{
    splog_info info;
    splog_linkup_info link;
    memset(&info, 0, sizeof info);
    memset(&link, 0, sizeof link);
    // Copying at most size - 1 characters into the zeroed structure keeps the code terminated.
    strncpy(info.ras_code, "BFW_FAN_CHK_H0", sizeof info.ras_code - 1);
    info.BMCInst = kChassis;
    // Fans are numbered through the units, two to each: fan 5 is unit 2, fan 1.
    info.part1_pos[0] = static_cast<uint8_t>(fan / 2);
    info.part1_pos[1] = static_cast<uint8_t>(fan % 2);
    zqpdklib_log_save_sel_error_log(&info, &link);
}

// Builds the bit mask of usable fans, bit i for fan i: with only fans 0, 1 and 3 usable it returns
// 0x0B. The callers supply trace ids and texts, whose four arguments are unit, fan, sensor state
// and the mask so far.
uint32_t usableTarget(unsigned long idIn, unsigned long idOut, const char* inText, const char* outText)
{
    uint32_t target = 0;
    for (int i = 0; i < kFans; ++i) {
        uint16_t st = 0;
        if (is_usable_fan(static_cast<uint8_t>(i), &st)) {
            target |= 1u << i;
            tr(kInfo, idIn, inText, u(i / 2), u(i % 2), st, target);
        } else {
            tr(kInfo, idOut, outText, u(i / 2), u(i % 2), st, target);
        }
    }
    return target;
}

uint64_t fanfullReason()
{
    return readSystem().fanfull_reason;
}

} // namespace

namespace FileCheck {
bool exist(const char* path)
{
    struct stat st;
    // Any failure of stat, not just a missing entry, counts as not existing.
    return stat(getSPFilePath(path).c_str(), &st) == 0;
}
} // namespace FileCheck

// Zero or a negative number of seconds returns at once.
void start_sleep(int sec)
{
    if (sec > 0) {
        sp::platform::clock::sleepMs(static_cast<uint64_t>(sec) * 1000);
    }
}

// Holds the caller for as long as the flag is set, looking again every 5 seconds and with no upper
// limit. Start stamps keep ageing meanwhile, so a pause uses up the time limit of a check already
// stamped.
void debug_sleep(uint32_t debug_flag)
{
    bool paused = false;
    uint32_t current = debugWord0();
    while ((current & debug_flag) != 0) {
        if (!paused) {
            tr(kInfo, 0x80160002, "debug_sleep():suspend. current debug flag=0x%08x target debug flag=0x%08x", current,
               debug_flag);
            paused = true;
        }
        start_sleep(5);
        current = debugWord0();
    }
    if (paused) {
        tr(kInfo, 0x80160003, "debug_sleep():resume.  current debug flag=0x%08x target debug flag=0x%08x", current,
           debug_flag);
    }
}

// Overwrites measured speeds with those of the debug file, only while bit 0x40 of the debug word
// is set. The file is read again on every polling pass, so its content can be changed while a
// check runs; an empty file leaves the measured speeds as they are.
void debug_fan_check_dummy_data(uint32_t fan_target, uint32_t* data)
{
    const uint32_t flags = debugWord0();
    if ((flags & 0x40) == 0) {
        return;
    }
    tr(kInfo, 0x80170002, "debug_fan_check_dummy_data():debug flag enable. debug flag=0x%08x", flags);
    if (!FileCheck::exist(FAN_CHECK_DUMMY_DATA_FILE)) {
        sp_trace4(kInfo, 40, 30, 0x80170003, "debug_fan_check_dummy_data():debug file(%s) not exist",
                  FAN_CHECK_DUMMY_DATA_FILE, 0, 0, 0, 0);
        return;
    }
    std::ifstream in(getSPFilePath(FAN_CHECK_DUMMY_DATA_FILE));
    std::ostringstream text;
    text << in.rdbuf();
    parse_fan_check_dummy_data(text.str(), fan_target, data);
}

// Decides whether a timed-out fan deserves an error entry. It looks at the state at the time of
// the timeout, because power, the fan's sensor or the speed request may have changed since the
// check began. A 0 only suppresses the entry: the caller has already recorded the fan as bad.
int check_fan_rotation_err_registable(uint8_t fanno, uint32_t threshold)
{
    if (fanno >= kFans) {
        tr(kInfo, 0x800F0001, "check_fan_rotation_err_registable():invalid fanno=%d", fanno);
        return 0;
    }
    uint16_t sys = 0;
    if (systemOff(sys)) {
        tr(kInfo, 0x800F0002, "check_fan_rotation_err_registable():System Poff(0x%04x)", sys);
        return 0;
    }
    uint16_t frue = 0;
    if (!is_usable_fan(fanno, &frue)) {
        tr(kInfo, 0x800F0003, "check_fan_rotation_err_registable():fan frue snser is already erorr. fano=%d frue_sns=0x%04x",
           fanno, frue);
        return 0;
    }
    // Once the last fan-full reason is gone the fans slow down by design, so missing 12000 is then
    // no fan error. The lower thresholds do not depend on the request.
    if (threshold == 12000 && fanfullReason() == 0) {
        tr(kInfo, 0x800F0004,
           "check_fan_rotation_err_registable():fanfull_reason already clear. fanno=%d threshold=%d frue_sns=0x%04x", fanno,
           threshold, frue);
        return 0;
    }
    tr(kInfo, 0x800F0005, "check_fan_rotation_err_registable():registable. fanno=%d threshold=%d frue_sns=0x%04x", fanno,
       threshold, frue);
    return 1;
}

// Polls about every 2 seconds until target is empty. With starts given, a fan whose stored stamp
// no longer matches is left to the newer check; with null, no such comparison is made. The time
// limit runs from the stored stamp, not from this call, so the fans must be stamped beforehand: a
// stamp of 0 would look like a huge elapsed time and fail a slow fan on the first reading.
int check_fan_rotation(uint32_t target, uint32_t* starts, uint32_t max_time, uint32_t threshold)
{
    tr(kInfo, 0x80090001, "check_fan_rotation():start. fan_check_target=0x%08x max_time=%d threshold=%d", target,
       max_time, threshold);
    // The spin-up check, the only one using 2000, is never held by the debug flag.
    if (threshold != 2000) {
        debug_sleep(0x80);
    }
    const current_system_info_t ref = readSystem();
    uint8_t results[kFans];
    // Starts from the stored results, so a fan that failed in an earlier check and is not in
    // target still counts as bad at the end.
    memcpy(results, ref.fan_check_result, kFans);
    sp_trace28(kInfo, 40, 30, 0x8009000E, "check_fan_rotation():fan_check_result=%d %d %d %d %d %d %d %d", results[0],
               results[1], results[2], results[3], results[4], results[5], results[6], results[7]);
    int mainteUninstalled = 0;
    for (int i = 0; i < kFans; ++i) {
        if ((target & (1u << i)) != 0) {
            continue;
        }
        const uint16_t frue = chassisState(0xD1 + i);
        const uint16_t mainte = chassisState(0xDD + i / 2);
        // Counts fans outside the target that are both absent and under maintenance. Fan 5, for
        // example, is looked up in sensors 0xD6 (fan) and 0xDF (its unit 2). One such fan is
        // enough to turn a single bad fan from result 2 into -1.
        if ((frue & 0x0001) != 0 && (mainte & 0x0002) != 0) {
            ++mainteUninstalled;
            tr(kInfo, 0x80090008,
               "check_fan_rotation():/FANU#%d/FAN#%d maintenace and unsitall. mainte_sns=0x%04x frue_sns=0x%04x",
               u(i / 2), u(i % 2), mainte, frue);
        }
    }
    tr(kInfo, 0x80090002, "check_fan_rotation():target=0x%02x mainte_uninstall_fan=%d", target, u(mainteUninstalled));
    // With an empty target nothing is measured or written back, but the verdict below is still
    // formed from the stored results and the fan sensors.
    if (target == 0) {
        tr(kInfo, 0x80090009, "check_fan_rotation():fan check target is not specified");
    }
    while (target != 0) {
        // Taken before the speed read, so the time a slow read takes is not charged to the fans in
        // this pass.
        const uint32_t now = nowSec();
        uint32_t input[1] = {target};
        // Elements 0 to 7 are the fan speeds; element 8 is the error mask used when the read
        // fails.
        uint32_t speeds[9] = {};
        splog_info info;
        splog_linkup_info link;
        memset(&info, 0, sizeof info);
        memset(&link, 0, sizeof link);
        const int rc = zqlib_hce_exechap_noerrlogregist_withlinklog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC",
                                                                   "READ_FANSPEED", input, speeds, &info, &link);
        if (rc != 0) {
            tr(kError, 0x80090004, "check_fan_rotation():read fanspeed failed. target=0x%02x fanc_err=0x%08x", target,
               speeds[8]);
            zqpdklib_log_save_sel_error_log(&info, &link);
            // Bit k of the error mask stands for fans k and k + 4: a mask of 0x4 marks fans 2 and
            // 6 with result 2, as opposed to 1 for a timeout.
            for (int k = 0; k < 4; ++k) {
                if ((speeds[8] & (1u << k)) != 0) {
                    results[k] = 2;
                    results[k + 4] = 2;
                }
            }
            writeResults(results, 0x8009000F);
            tr(kInfo, 0x8009FFFF, "check_fan_rotation():result=%d ngfan=%d", u(-2), 0);
            // One failed read ends the check for all fans, without a retry and without the
            // redundancy check that other bad results lead to.
            return -2;
        }
        // Must come before the comparisons below; target holds just the undecided fans, so dummy
        // values for the others are ignored.
        debug_fan_check_dummy_data(target, speeds);
        sp_trace28(kDebug, 40, 30, 0x80090005, "check_fan_rotation():FAN speed %d %d %d %d %d %d %d %d", speeds[0],
                   speeds[1], speeds[2], speeds[3], speeds[4], speeds[5], speeds[6], speeds[7]);
        // Read again in each pass to notice stamps set by another check in the meantime. The
        // timeout below keeps using ref, the stamps seen at the start.
        const current_system_info_t fresh = readSystem();
        for (int i = 0; i < kFans; ++i) {
            const uint32_t bit = 1u << i;
            if ((target & bit) == 0) {
                continue;
            }
            if (starts != nullptr && starts[i] != fresh.fan_start_time[i]) {
                // Dropped without a verdict: the result is left to the check that set the new
                // stamp.
                target &= ~bit;
                tr5(kInfo, 0x8009000D,
                    "check_fan_rotation():/FANU#%d/FAN#%d other fan check started. fan_start_time_param=%d "
                    "fan_start_time_db=%d target=0x%02x",
                    u(i / 2), u(i % 2), starts[i], fresh.fan_start_time[i], target);
            } else if (speeds[i] >= threshold) {
                // Reaching the threshold exactly is enough, and one good reading settles the fan.
                // Its result is not touched; stamping had set it to 0.
                target &= ~bit;
                tr5(kInfo, 0x80090006,
                    "check_fan_rotation():/FANU#%d/FAN#%d reach specified rotation. rotation=%d threshold=%d target=0x%02x",
                    u(i / 2), u(i % 2), speeds[i], threshold, target);
            } else if (now - ref.fan_start_time[i] >= max_time) {
                // Speed is tested first, so a fan that is fast enough passes even after the limit.
                // With a stamp of 1000 and max_time 15, a slow fan is still polled at 1014 and
                // fails from 1015 on. With max_time 0 the first reading decides.
                results[i] = 1;
                target &= ~bit;
                sp_trace28(kInfo, 40, 30, 0x80090007,
                           "check_fan_rotation():/FANU#%d/FAN#%d timeout. rotation=%d start=%d end=%d max_time=%d "
                           "target=0x%02x",
                           u(i / 2), u(i % 2), speeds[i], ref.fan_start_time[i], now, max_time, target, 0);
                if (check_fan_rotation_err_registable(static_cast<uint8_t>(i), threshold) == 1) {
                    registRotationError(i);
                } else {
                    tr(kInfo, 0x8009000C, "check_fan_rotation():/FANU#%d/FAN#%d skip regist fan rotation error SEL",
                       u(i / 2), u(i % 2));
                }
            }
        }
        if (target == 0) {
            tr(kInfo, 0x80090003, "check_fan_rotation():All FAN check complete. target=0x%02x", target);
            // Results are stored once, when the last fan is decided; until then other readers see
            // the old ones.
            writeResults(results, 0x80090010);
            break;
        }
        start_sleep(2);
    }
    // Judges all eight fans, not just the target: a fan that is not usable counts as bad even if
    // it was never measured.
    int bad = 0;
    for (int i = 0; i < kFans; ++i) {
        uint16_t frue = 0;
        const bool usable = is_usable_fan(static_cast<uint8_t>(i), &frue) == 1;
        if (results[i] != 0 || !usable) {
            ++bad;
            tr(kInfo, 0x80090011, "check_fan_rotation():/FANU#%d/FAN#%d NG. fan_check_result=%d frue_sns=0x%04x",
               u(i / 2), u(i % 2), results[i], frue);
        }
    }
    // One timed-out fan with the rest usable gives 2, which callers accept as non-negative. Two
    // bad fans, or one bad fan while another is out for maintenance, give -1.
    const int result = bad == 0 ? 0 : (bad == 1 && mainteUninstalled == 0) ? 2 : -1;
    if (result != 0) {
        int fancErr = 0;
        zqpdklib_check_fan_redundancy(1, &fancErr);
    }
    tr(kInfo, 0x8009FFFF, "check_fan_rotation():result=%d ngfan=%d", u(result), u(bad));
    return result;
}

// Marks the target fans as being checked and wipes their earlier results, giving them a fresh
// verdict. All get the same stamp. A non-null out needs room for eight entries, of which only
// those of the target are written; the caller hands them back later to prove the stamps are its
// own.
extern "C" void zqpdklib_set_check_fan_start_time(uint32_t target, uint32_t* out)
{
    const uint32_t now = nowSec();
    uint32_t after[kFans] = {};
    updateSystem([&](current_system_info_t& s) {
        for (int i = 0; i < kFans; ++i) {
            if ((target & (1u << i)) != 0) {
                sp_trace26(kInfo, 40, 30, 0x800C0002,
                           "zqpdklib_set_check_fan_start_time():/FANU#%d/FAN#%d fan_start_time:%d=>%d fan_check_result:%d=>%d",
                           u(i / 2), u(i % 2), s.fan_start_time[i], now, s.fan_check_result[i], 0);
                s.fan_start_time[i] = now;
                s.fan_check_result[i] = 0;
                if (out != nullptr) {
                    out[i] = now;
                }
            }
        }
        memcpy(after, s.fan_start_time, sizeof after);
    });
    sp_trace28(kInfo, 40, 30, 0x800CFFFF, "zqpdklib_set_check_fan_start_time():end. fan_start_time=%d/%d/%d/%d/%d/%d/%d/%d",
               after[0], after[1], after[2], after[3], after[4], after[5], after[6], after[7]);
}

// With null the stamps are cleared unconditionally. With in, a fan is cleared only if its stamp is
// still the caller's, so a check that ends late does not wipe the mark of a newer one. Results are
// kept.
extern "C" void zqpdklib_clear_check_fan_start_time(uint32_t target, uint32_t* in)
{
    updateSystem([&](current_system_info_t& s) {
        for (int i = 0; i < kFans; ++i) {
            if ((target & (1u << i)) == 0) {
                continue;
            }
            if (in == nullptr || in[i] == s.fan_start_time[i]) {
                tr(kInfo, 0x80100002, "zqpdklib_clear_check_fan_start_time():/FANU#%d/FAN#%d fan_start_time:%d=>%d",
                   u(i / 2), u(i % 2), s.fan_start_time[i], 0);
                s.fan_start_time[i] = 0;
            } else {
                tr(kInfo, 0x80100003,
                   "zqpdklib_clear_check_fan_start_time():/FANU#%d/FAN#%d not clear fan_start_time_param=%d "
                   "fan_start_time_db=%d",
                   u(i / 2), u(i % 2), in[i], s.fan_start_time[i]);
            }
        }
    });
}

// One stamped fan is enough. A check whose stamps were never cleared would read as running for
// good, so each path that stamps must also lead to a clear.
extern "C" int zqpdklib_is_check_fan_executing(void)
{
    const current_system_info_t s = readSystem();
    for (uint32_t t : s.fan_start_time) {
        if (t != 0) {
            sp_trace28(kInfo, 40, 30, 0x800B0002, "zqpdklib_is_check_fan_executing():fan check executing. %d/%d/%d/%d/%d/%d/%d/%d",
                       s.fan_start_time[0], s.fan_start_time[1], s.fan_start_time[2], s.fan_start_time[3],
                       s.fan_start_time[4], s.fan_start_time[5], s.fan_start_time[6], s.fan_start_time[7]);
            return 1;
        }
    }
    tr(kDebug, 0x800B0003, "zqpdklib_is_check_fan_executing():fan check not executing");
    return 0;
}

extern "C" void zqpdklib_set_check_fan_start_time_by_attach(uint32_t* out)
{
    tr(kInfo, 0x80130001, "zqpdklib_set_check_fan_start_time_by_attach():start");
    const uint32_t now = nowSec();
    updateSystem([&](current_system_info_t& s) {
        tr(kInfo, 0x08013002, "zqpdklib_set_check_fan_start_time_by_attach():fan_start_time_by_attach:%d=>%d",
           s.fan_start_time_by_attach, now);
        s.fan_start_time_by_attach = now;
    });
    if (out != nullptr) {
        *out = now;
    }
    tr(kInfo, 0x8013FFFF, "zqpdklib_set_check_fan_start_time_by_attach():end");
}

// The same ownership rule as for the per-fan stamps: a value set by a later insertion check is
// left standing.
extern "C" void zqpdklib_clear_check_fan_start_time_by_attach(uint32_t value)
{
    tr(kInfo, 0x80140001, "zqpdklib_clear_check_fan_start_time_by_attach():start");
    updateSystem([&](current_system_info_t& s) {
        if (s.fan_start_time_by_attach == value) {
            tr(kInfo, 0x08014002, "zqpdklib_clear_check_fan_start_time_by_attach():fan_start_time_by_attach:%d=>%d",
               s.fan_start_time_by_attach, 0);
            s.fan_start_time_by_attach = 0;
        } else {
            tr(kInfo, 0x08014003, "zqpdklib_clear_check_fan_start_time_by_attach():not clear. param=%d db=%d", value,
               s.fan_start_time_by_attach);
        }
    });
    tr(kInfo, 0x8014FFFF, "zqpdklib_clear_check_fan_start_time_by_attach():end");
}

extern "C" int zqpdklib_is_check_fan_executing_by_attach(void)
{
    const uint32_t t = readSystem().fan_start_time_by_attach;
    if (t != 0) {
        tr(kInfo, 0x80150002, "zqpdklib_is_check_fan_executing():fan check executing. fan_start_time_by_attach=%d", t);
        return 1;
    }
    return 0;
}

// Values set here are 1 and 2 after the first and second check, and 0x81 and 0x82 when they
// failed.
extern "C" void zqpdklib_set_fan_check_phase(uint8_t phase)
{
    updateSystem([&](current_system_info_t& s) {
        tr(kInfo, 0x800E0002, "zqpdklib_set_fan_check_phase():set phase:0x%02x=>0x%02x", s.fan_check_phase, phase);
        s.fan_check_phase = phase;
    });
}

extern "C" uint8_t zqpdklib_get_fan_check_phase(void)
{
    return readSystem().fan_check_phase;
}

// On success, which includes result 2, the stamps are left set on purpose: the second check
// requires them and measures its 15 seconds from them. On failure they are cleared, so the second
// check finds nothing running and skips.
extern "C" int zqpdklib_check_fan_spinup(void)
{
    tr(kInfo, 0x80070001, "zqpdklib_check_fan_spinup():start");
    const uint32_t target =
        usableTarget(0x80070002, 0x80070003,
                     "zqpdklib_check_fan_spinup():/FANU#%d/FAN#%d is spinup check target. frue_sns=0x%04x fan_target=0x%08x",
                     "zqpdklib_check_fan_spinup():/FANU#%d/FAN#%d is not spinup check target. frue_sns=0x%04x "
                     "fan_target=0x%08x");
    zqpdklib_set_check_fan_start_time(target, nullptr);
    const int rtn = check_fan_rotation(target, nullptr, 10, 2000);
    if (rtn < 0) {
        zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
        zqpdklib_set_fan_check_phase(0x81);
    } else {
        zqpdklib_set_fan_check_phase(1);
    }
    tr(kInfo, 0x8007FFFF, "zqpdklib_check_fan_spinup():end. rtn=%d", u(rtn));
    return rtn;
}

extern "C" int zqpdklib_check_fan_rotation(void)
{
    tr(kInfo, 0x80080001, "zqpdklib_check_fan_rotation():start");
    RotationLock lock;
    const uint8_t phase = zqpdklib_get_fan_check_phase();
    // The second check runs to its end once; phase 2 and 0x82 both mean it is done. The phase is
    // read under the mutex, so a caller that had to wait sees the outcome of the one before it.
    if (phase == 2 || phase == 0x82) {
        tr(kInfo, 0x8008000B, "zqpdklib_check_fan_rotation():skip. fan_check_phase is already 2nd end. phase=0x%02x",
           phase);
        return 1;
    }
    if (zqpdklib_is_check_fan_executing() == 0) {
        tr(kInfo, 0x80080002, "zqpdklib_check_fan_rotation():skip");
        return 1;
    }
    const current_system_info_t s = readSystem();
    uint32_t target = 0;
    for (int i = 0; i < kFans; ++i) {
        uint16_t frue = 0;
        // Fans that already failed the spin-up check have a non-zero result and are not measured
        // again, yet still count as bad in the verdict.
        if (s.fan_start_time[i] != 0 && s.fan_check_result[i] == 0 && is_usable_fan(static_cast<uint8_t>(i), &frue)) {
            target |= 1u << i;
            tr(kInfo, 0x80080005, "zqpdklib_check_fan_rotation():/FANU#%d/FAN#%d is check target. fan_start_time=%d frue_sns=0x%04x",
               u(i / 2), u(i % 2), s.fan_start_time[i], frue);
        } else {
            tr5(kInfo, 0x80080006,
                "zqpdklib_check_fan_rotation():/FANU#%d/FAN#%d is not check target. fan_start_time=%d fan_check_result=%d "
                "frue_sns=0x%04x",
                u(i / 2), u(i % 2), s.fan_start_time[i], s.fan_check_result[i], frue);
        }
    }
    const uint32_t threshold = s.fanfull_reason != 0 ? 12000 : 8000;
    tr(kInfo, 0x80080004, "zqpdklib_check_fan_rotation():fan_target=0x%08x threshold=%d fanfull_reason=0x%08x%08x", target,
       threshold, static_cast<unsigned long>(s.fanfull_reason >> 32),
       static_cast<unsigned long>(s.fanfull_reason & 0xFFFFFFFFu));
    int rtn = check_fan_rotation(target, nullptr, 15, threshold);
    zqpdklib_clear_check_fan_start_time(0xFF, nullptr);
    // The fans were only held to 8000 although maximum speed was requested meanwhile, so they are
    // measured once more against 12000. After a negative result this is pointless, as the phase
    // becomes 0x82 either way.
    if (threshold == 8000 && fanfullReason() != 0 && rtn >= 0) {
        tr(kInfo, 0x80080007, "zqpdklib_check_fan_rotation(): max speed is set while 2nd check. execute max speed check");
        // Gives the fans time to speed up; the request may be withdrawn during the wait, hence the
        // second look.
        start_sleep(5);
        if (fanfullReason() != 0) {
            const uint32_t all = usableTarget(
                0x80080008, 0x80080009,
                "zqpdklib_check_fan_rotation(): /FANU#%d/FAN#%d is max speed check target. frue_sns=0x%04x fan_target=0x%08x",
                "zqpdklib_check_fan_rotation(): /FANU#%d/FAN#%d is not max speed check target. frue_sns=0x%04x "
                "fan_target=0x%08x");
            uint32_t copy[kFans] = {};
            // Stamping again is needed because the stamps were just cleared. It also resets the
            // results of all usable fans, including one that had missed 8000.
            zqpdklib_set_check_fan_start_time(all, copy);
            rtn = check_fan_rotation(all, copy, 0, 12000);
            zqpdklib_clear_check_fan_start_time(all, copy);
        } else {
            tr(kInfo, 0x8008000A, "zqpdklib_check_fan_rotation(): skip max speed check. fanfull_reason is alraedy clear");
        }
    }
    zqpdklib_set_fan_check_phase(rtn < 0 ? 0x82 : 2);
    tr(kInfo, 0x8008FFFF, "zqpdklib_check_fan_rotation():end. rtn=%d", u(rtn));
    return rtn;
}

namespace {

// Frees its heap argument right after copying it. No exception may leave a thread function, as
// that would end the process, so everything else runs inside the try block.
void* Fan_Rotate_Check_Thread(void* arg)
{
    const uint32_t target = *static_cast<uint32_t*>(arg);
    free(arg);
    try {
        tr(kInfo, 0x80120001, "[Fan_Rotate_Check_Thread] start. fan_target=0x%08x", target);
        const uint32_t threshold = fanfullReason() != 0 ? 12000 : 8000;
        uint32_t copy[kFans] = {};
        uint32_t attach = 0;
        // Stamped before waiting for the mutex, so sensor monitoring is held off at once and a
        // running check that compares stamps gives these fans up. The wait counts against the 15
        // seconds.
        zqpdklib_set_check_fan_start_time(target, copy);
        zqpdklib_set_check_fan_start_time_by_attach(&attach);
        RotationLock lock;
        const int rtn = check_fan_rotation(target, copy, 15, threshold);
        // Both marks are cleared before the redundancy check, and whatever the result, so that
        // monitoring resumes after a failure too.
        zqpdklib_clear_check_fan_start_time_by_attach(attach);
        zqpdklib_clear_check_fan_start_time(target, copy);
        if (rtn == 0) {
            tr(kInfo, 0x80120002, "[Fan_Rotate_Check_Thread] rotation check complete. fan_target=0x%08x rtn=%d", target,
               u(rtn));
            int fancErr = 0;
            // Mode 2 is used so that regained redundancy is registered as well; this happens only
            // when all eight fans are good.
            zqpdklib_check_fan_redundancy(2, &fancErr);
        } else {
            tr(kInfo, 0x80120003, "[Fan_Rotate_Check_Thread] rotation check error. fan_target=0x%08x rtn=%d", target,
               u(rtn));
        }
        tr(kInfo, 0x8012FFFF, "[Fan_Rotate_Check_Thread] end. fan_target=0x%08x rtn=%d", target, u(rtn));
    } catch (...) {
    }
    return nullptr;
}

void* Fan_Max_Rotate_Check_Thread(void* arg)
{
    const uint32_t target = *static_cast<uint32_t*>(arg);
    free(arg);
    try {
        tr(kInfo, 0x800D0001, "[Fan_Max_Rotate_Check_Thread] start. fan_target=0x%08x", target);
        uint32_t copy[kFans] = {};
        zqpdklib_set_check_fan_start_time(target, copy);
        RotationLock lock;
        // Time for the fans to reach maximum speed. It is needed because the check below runs with
        // a limit of 0 and judges on its first reading.
        start_sleep(5);
        int rtn = 0;
        uint16_t sys = 0;
        // Power and the fan-full request are tested after the waits, as either may have changed
        // since the thread was created. A skipped check keeps rtn at 0 and is traced as complete.
        if (systemOff(sys)) {
            tr(kInfo, 0x800D0002, "[Fan_Max_Rotate_Check_Thread] skip max speed check. System Poff(0x%04x)", sys);
        } else if (fanfullReason() == 0) {
            tr(kInfo, 0x800D0003, "[Fan_Max_Rotate_Check_Thread] skip max speed check. fanfull_reason is alraedy clear");
        } else {
            rtn = check_fan_rotation(target, copy, 0, 12000);
        }
        zqpdklib_clear_check_fan_start_time(target, copy);
        tr(kInfo, rtn == 0 ? 0x800D0004 : 0x800D0005,
           rtn == 0 ? "[Fan_Max_Rotate_Check_Thread] rotation check complete. fan_target=0x%08x rtn=%d"
                    : "[Fan_Max_Rotate_Check_Thread] rotation check error. fan_target=0x%08x rtn=%d",
           target, u(rtn));
        tr(kInfo, 0x800DFFFF, "[Fan_Max_Rotate_Check_Thread] end. fan_target=0x%08x rtn=%d", target, u(rtn));
    } catch (...) {
    }
    return nullptr;
}

} // namespace

extern "C" void zqpdklib_create_fan_rotation_check_thread(uint8_t mode, uint32_t fan_target)
{
    tr(kInfo, 0x80110001, "zqpdklib_create_fan_rotation_check_thread():start. mode=0x%02x fan_target=0x%08x", mode,
       fan_target);
    uint16_t sys = 0;
    if (systemOff(sys)) {
        tr(kInfo, 0x80110002, "zqpdklib_create_fan_rotation_check_thread():cancel. System Poff(0x%04x)", sys);
        return;
    }
    const uint8_t phase = zqpdklib_get_fan_check_phase();
    // Only a second check that ended without failure lets threads start; before it, and after 0x81
    // or 0x82, the request is dropped.
    if (phase != 2) {
        tr(kInfo, 0x80110003, "zqpdklib_create_fan_rotation_check_thread():cancel. phase=0x%02x", phase);
        return;
    }
    // On the heap because this function returns without waiting for the thread. The thread frees
    // it; if the thread cannot be created, it is freed here.
    auto* arg = static_cast<uint32_t*>(malloc(sizeof(uint32_t)));
    if (arg == nullptr) {
        return;
    }
    *arg = fan_target;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the thread, so it is detached to release its resources when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    if (pthread_create(&t, &attr, mode == 2 ? Fan_Rotate_Check_Thread : Fan_Max_Rotate_Check_Thread, arg) != 0) {
        IDBG_LINUXAPP_DbgOut(0x82, "[%s:%d]Error creating thread\n", __FILE__, __LINE__, "zqpdklib_fan_rotation.cpp", __LINE__);
        free(arg);
    }
    pthread_attr_destroy(&attr);
    tr(kInfo, 0x8011FFFF, "zqpdklib_create_fan_rotation_check_thread():end.");
}

extern "C" int zqpdklib_fan_monitor_enable_check(int BMCInst, uint8_t SensorNumber)
{
    // One fan under check holds off all eight speed sensors, not just its own. The stored state is
    // read only for those sensors; other instances and sensor numbers return 1 straight away.
    if (BMCInst == kChassis && SensorNumber >= 0xE5 && SensorNumber <= 0xEC && zqpdklib_is_check_fan_executing() == 1) {
        return 0;
    }
    return 1;
}
