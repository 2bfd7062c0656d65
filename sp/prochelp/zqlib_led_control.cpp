// LED control and read: the system, BIOU, CMU and fan unit LEDs through the
// LED HAPs of the board and CMU controllers; the system and fan unit states
// are also recorded in the root's current information.

#include "prochelp/zqlib_util.h"

#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/ProcHelpInternal.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace sp::prochelp;
using sp::sysobj::Component;

namespace {

using ExecFn = int (*)(const char*, const char*, const char*, const unsigned int*, unsigned int*);

constexpr int SYSTEM_LED_KINDS = 12; // ledsave entries 0..11
constexpr int FAN_UNITS = 4;         // ledsave entries 12..15
constexpr int CMU_LED_KINDS = 5;     // LED kinds 1..5, read answer word kind - 1
constexpr int CMU_UNITS = 8;

// What one HAP call needs for an LED. The path is an owned string, so it outlives the local buffer
// it may be built in. The selector becomes the first parameter word of a WRITE, and ledsave counts
// entries from SYSINFO_LEDSAVE.
struct Target {
    std::string path;
    const char* hap;
    unsigned int selector;
    int ledsave; // entry recorded, -1: none
};

// The target of an LED, or false for a type that has none (ok stays true)
// or an index out of range (ok false: the caller refuses it).
bool pickTarget(int type, int no, int kind, Target& t, bool& ok)
{
    ok = true;
    switch (type) {
    case COMPO_BIOU:
        t = {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", 3, -1};
        return true;
    case COMPO_SYSTEM:
        // The kind also becomes the index of the recorded entry, so this check keeps the later
        // store inside the twelve system entries.
        if (kind < 0 || kind >= SYSTEM_LED_KINDS) {
            ok = false;
            return false;
        }
        t = {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", 1, kind};
        return true;
    case COMPO_CMU: {
        if (no < 0 || no >= CMU_UNITS) {
            ok = false;
            return false;
        }
        char path[32];
        snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", no);
        t = {path, "BOB_R_CMUC_LED", 0, -1};
        return true;
    }
    case COMPO_FANU:
        if (no < 0 || no >= FAN_UNITS) {
            ok = false;
            return false;
        }
        // The fan unit number sits above the low four bits, which hold 4. Unit 2 gives selector
        // 0x24 and entry 12 + 2 = 14, behind the entries of the system LEDs.
        t = {"/SYSTEM#0/BOBC#0", "BOB_R_BOBC_LED", (static_cast<unsigned>(no) << 4) | 4u, SYSTEM_LED_KINDS + no};
        return true;
    default:
        return false;
    }
}

// Switches one LED through the given execution function, then records the state if the target has
// an entry. The hardware comes first: when the HAP fails, its result is returned and the record
// keeps the old state.
int ledControl(ExecFn exec, int compo_type, int compo_no, int led_type, int led)
{
    Target t;
    bool ok = true;
    if (!pickTarget(compo_type, compo_no, led_type, t, ok)) {
        if (!ok)
            trace2(SP_TRACE_LEVEL_ERROR, 0x40101, "zqlib_led_control:out of range type=%d no=%d led_type=%d",
                   static_cast<unsigned long>(compo_type), static_cast<unsigned long>(compo_no),
                   static_cast<unsigned long>(led_type));
        // A component type without an LED counts as success with nothing done; only an index out
        // of range is refused.
        return ok ? 0 : -2;
    }
    // While this file exists under the root, fan unit requests succeed without a HAP call and
    // without touching the record.
    if (compo_type == COMPO_FANU && access(sp::platform::rootPath("/data/Morvel_on_Quorva_TM").c_str(), F_OK) == 0)
        return 0;
    unsigned int para[4] = {t.selector, static_cast<unsigned int>(led_type), static_cast<unsigned int>(led), 0};
    unsigned int data[1] = {0};
    int r = exec(t.path.c_str(), t.hap, "WRITE", para, data);
    if (r != 0)
        return r;
    if (t.ledsave >= 0) {
        Component* root = Component::getRoot();
        if (!root)
            return -5;
        // The whole information block is read, changed in one byte and written back, so the lock
        // has to span both calls. Otherwise a change made between them by another holder of this
        // lock would be overwritten.
        Component::WriteLock lock(root);
        std::vector<unsigned char> info(SYSINFO_SIZE, 0);
        root->getProperty(PROP_CURRENT_INFO, info.data(), SYSINFO_SIZE);
        info[SYSINFO_LEDSAVE + static_cast<size_t>(t.ledsave)] = static_cast<unsigned char>(led);
        root->setProperty(PROP_CURRENT_INFO, info.data(), SYSINFO_SIZE);
    }
    return 0;
}

// Answers system LEDs from the recorded information without any HAP call. The other types are read
// from their controller, where one READ returns several LEDs and index picks the wanted word.
int ledRead(ExecFn exec, int compo_type, int compo_no, int led_type)
{
    if (compo_type == COMPO_SYSTEM) {
        if (led_type < 0 || led_type >= SYSTEM_LED_KINDS)
            return -2;
        Component* root = Component::getRoot();
        if (!root)
            return -5;
        std::vector<unsigned char> info(SYSINFO_SIZE, 0);
        root->getProperty(PROP_CURRENT_INFO, info.data(), SYSINFO_SIZE);
        // A recorded byte is 0 to 255, so it cannot be mistaken for one of the negative error
        // results.
        return info[SYSINFO_LEDSAVE + static_cast<size_t>(led_type)];
    }
    // Position in the five answer words: BIOU takes word 0, CMU kinds 1 to 5 take words 0 to 4,
    // and fan units 0 to 3 take words 1 to 4.
    int index;
    switch (compo_type) {
    case COMPO_BIOU: index = 0; break;
    case COMPO_CMU:
        if (led_type < 1 || led_type > CMU_LED_KINDS)
            return -2;
        index = led_type - 1;
        break;
    case COMPO_FANU:
        if (compo_no < 0 || compo_no >= FAN_UNITS)
            return -2;
        index = compo_no + 1;
        break;
    default: return -1;
    }
    Target t;
    bool ok = true;
    // Only a CMU number out of range can still fail here, because the switch above has already
    // dealt with the other cases.
    if (!pickTarget(compo_type, compo_no, led_type, t, ok))
        return ok ? -1 : -2;
    // A READ passes no selector; all parameter words stay zero and the choice is made in the
    // answer.
    unsigned int para[4] = {0, 0, 0, 0};
    unsigned int data[5] = {0, 0, 0, 0, 0};
    int r = exec(t.path.c_str(), t.hap, "READ", para, data);
    if (r != 0)
        return r;
    return static_cast<int>(data[index]);
}

} // namespace

extern "C" {

int zqlib_led_control(int compo_type, int compo_no, int led_type, int led)
{
    try {
        // Both control functions share one body and differ only in the execution function.
        // Exceptions are turned into -5 here so that none leaves the C interface.
        return ledControl(zqlib_notipmi_exechap, compo_type, compo_no, led_type, led);
    } catch (...) {
        return -5;
    }
}

int zqlib_led_controlNS(int compo_type, int compo_no, int led_type, int led)
{
    try {
        return ledControl(zqlib_notipmi_exechapNS, compo_type, compo_no, led_type, led);
    } catch (...) {
        return -5;
    }
}

// The fourth argument is ignored.
int zqlib_led_read(int compo_type, int compo_no, int led_type, int)
{
    try {
        return ledRead(zqlib_notipmi_exechap, compo_type, compo_no, led_type);
    } catch (...) {
        return -5;
    }
}

int zqlib_led_readNS(int compo_type, int compo_no, int led_type, int)
{
    try {
        return ledRead(zqlib_notipmi_exechapNS, compo_type, compo_no, led_type);
    } catch (...) {
        return -5;
    }
}

} // extern "C"
