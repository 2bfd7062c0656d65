#include "platform/supervise/zqpdklib_fan.h"

#include "hceif/HceIf.h"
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

unsigned long hi(uint64_t v)
{
    return static_cast<unsigned long>(v >> 32);
}

unsigned long lo(uint64_t v)
{
    return static_cast<unsigned long>(v & 0xFFFFFFFFu);
}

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
        Component::WriteLock lock(root);
        std::vector<uint8_t> sys(kSystemInfoSize, 0);
        root->getProperty(PROP_CURRENT_INFO, sys.data(), kSystemInfoSize);
        const size_t at = offsetof(current_system_info_t, fanfull_reason);
        memcpy(&before, sys.data() + at, sizeof before);
        after = (before | set_reason) & ~reset_reason;
        if (after == before) {
            sp_trace2(kInfo, 40, 30, 0x80030004, "zqpdklib_change_fan_speed():not change reason. fanfull_reason=0x%08x%08x",
                      hi(after), lo(after), 0, 0);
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
        setPending(true);
        zqpdklib_log_save_sel_error_log(&info, &link);
        return -1;
    }
    setPending(false);
    sp_trace2(kInfo, 40, 30, 0x8003FFFF, "zqpdklib_change_fan_speed():end", 0, 0, 0, 0);
    return 0;
}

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
