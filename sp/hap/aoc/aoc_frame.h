#pragma once
// Frame of the optical module plug-in, shared by every entry and by the
// access layer: error codes, the entry prologue (argument trace, automatic
// return, zeroed error record, own units, mode check), unit lookups, the
// correctable-error rule, and the module access functions.
//
// A module register is named by its byte offset; the functions never select
// a page themselves (callers write the page to byte 127 first).

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"

#include <stdint.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;
using AocUnits = std::vector<Component*>;

constexpr unsigned int HAP_ARG_UNIT_CEI = 0x1020000;
constexpr unsigned int HAP_ARG_MODE_CEI = 0x1020001;
constexpr unsigned int HAP_ARG_PARA_CEI = 0x1020002;
constexpr unsigned int HAP_HW_ACCESS_UE = 0x4020000;
constexpr unsigned int HAP_HW_ACCESS_CEI = 0x4020001;
constexpr unsigned int HAP_HW_DIAG_MCE = 0x4020004;
constexpr unsigned int HAP_HW_UNEXP_STATE_UE = 0x4020005;
constexpr unsigned int HAP_HW_UNEXP_DATA_UE = 0x4020006;

// Word 4 of the argument errors.
constexpr uint32_t AOC_BAD_MODE = 0x80000000;
constexpr uint32_t AOC_BAD_MODULE = 0x20000000;
constexpr uint32_t AOC_BAD_VALUE = 0x40000000;

// Module registers.
constexpr uint8_t AOC_REG_PAGE = 127;
constexpr unsigned short AOC_PAGE_SETTLE_MS = 46;
constexpr unsigned AOC_MODULES = 3;
constexpr unsigned AOC_HAPDATA_BYTES = 64;
// Retries of a module access after the first attempt.
constexpr int AOC_RETRIES = 6;

namespace aoc {

using Api = sp::hce::hapapi::HAPAPIImpl;

class Frame {
public:
    // The entry prologue up to the own units: argument trace, automatic
    // return as given, a zeroed error record.
    Frame(HCEInfo* info, const char* file, const unsigned int* para, const unsigned int* data, const char* mode,
          int autoRtn, bool traceArgs = true);

    HCEInfo* const info;
    Api* const api;
    const char* const file;
    HAP_ERR_T err{};
    AocUnits own;

    // The automatic-return test after an API call.
    bool failed() const { return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1; }
    // Own units; -1 when the automatic-return test fires.
    int ownUnits();
    // The index of the first mode that matches; with none, HAP_ARG_MODE_CEI
    // (word 4 = 0x80000000, own units as error units) is recorded and -1
    // returned.
    int checkModes(const char* mode, std::initializer_list<const char*> accepted);

    void fetchFlags() { api->hapi_get_debug_flags(&flags_); }
    uint32_t flag(unsigned n) const { return n < 64 ? flags_.debug_flag[n] : 0; }

    void print(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // hapi_get_target of a kind (installed only when asked); the count, or
    // -1 when the automatic-return test fires.
    int target(const char* kind, AocUnits& out, bool installedOnly = false);
    int units(const char* kind, AocUnits& parents, AocUnits& out, bool installedOnly = false);

    // Records code and words 1.. (the rest zero) with the given error
    // units; returns -1.
    int fail(int line, unsigned int code, std::initializer_list<uint32_t> words, const AocUnits* push = nullptr);
    int failUnit(int line, unsigned int code, std::initializer_list<uint32_t> words, Component* push);

    // The correctable-error rule after a routine or HAP that returned
    // non-zero: the HAP error is fetched; true when it is HAP_HW_ACCESS_UE
    // (the entry then ends with -1 at once).
    bool fatal(int rc);
    // -1 when the last fetched or recorded code is HAP_HW_ACCESS_CEI, else 0.
    int finish() const { return last_ == HAP_HW_ACCESS_CEI ? -1 : 0; }
    // The code last fetched or recorded.
    uint32_t lastCode() const { return last_; }
    void noteCode(uint32_t code) { last_ = code; }

    // Runs a HAP of this plug-in by name on the given units; its result.
    int exec(int line, AocUnits& units, const char* name, const char* mode, const unsigned int* para,
             unsigned int* data);

private:
    debug_flags_t flags_{};
    uint32_t last_ = 0;
};

// Runs an entry's body: no exception leaves an entry; it is printed and
// the entry fails.
int guard(HCEInfo* info, const char* name, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
          const char* mode, const unsigned int* para, unsigned int* data);

// The module selected by unit number in a mask (bit n = module n).
inline bool selected(uint32_t mask, Component* module)
{
    const int n = module->getNo();
    return n >= 0 && n < 32 && ((mask >> n) & 1u) != 0;
}

// The modules of a router port mask: bit 7 module 0, bit 5 module 1, bit 1
// module 2 (the other bits select nothing).
inline unsigned int portModules(uint32_t ports)
{
    return ((ports >> 7) & 1u) | (((ports >> 5) & 1u) << 1) | (((ports >> 1) & 1u) << 2);
}

// Retries a failed module transfer under the plug-in's rule: before each of
// up to six retries the controller's I2C history is dumped and released and
// `waitMs` waited. Records HAP_HW_ACCESS_CEI (word 4 = the retry that
// succeeded) or HAP_HW_ACCESS_UE (word 4 = 6) with the module as error unit.
// Returns the code recorded; words 1-3 as given.
template <class Transfer>
uint32_t retry(HCEInfo* info, Api* api, const char* file, Component* unit, unsigned short waitMs, uint32_t w1,
               uint32_t w2, const uint8_t* byte3, uint32_t w3fixed, bool useFixed, Transfer transfer)
{
    HAP_ERR_T e{};
    int i = 0;
    bool ok = false;
    for (; i < AOC_RETRIES; ++i) {
        api->hapi_i2chistory_dump_rls(info, file, __LINE__);
        api->hapi_wait(info, file, __LINE__, waitMs);
        if (transfer() == 0) {
            ok = true;
            break;
        }
    }
    e.code = ok ? HAP_HW_ACCESS_CEI : HAP_HW_ACCESS_UE;
    e.detail[0] = w1;
    e.detail[1] = w2;
    e.detail[2] = useFixed ? w3fixed : (byte3 ? *byte3 : 0);
    e.detail[3] = ok ? static_cast<uint32_t>(i) : static_cast<uint32_t>(AOC_RETRIES);
    // The failed transfer may already have named the module.
    const auto& named = info->error.errUnits;
    if (std::find(named.begin(), named.end(), unit) == named.end())
        api->pushErrUnit(info, unit);
    api->setHAPErr(info, file, __LINE__, &e);
    return e.code;
}

} // namespace aoc

// ---- access layer (exported, called directly by the entries) ----
extern "C" {
int AOC_READ(HCEInfo* info, Component* unit, uint32_t offset, uint8_t count, uint8_t* buffer);
int AOC_WRITE(HCEInfo* info, Component* unit, uint32_t offset, uint8_t count, uint8_t* buffer, uint16_t settleMs);
int AOC_BUFFER_READ(HCEInfo* info, Component* unit, uint8_t flagByte, uint8_t* value);
int AOC_BUFFER_WRITE(HCEInfo* info, Component* unit, uint8_t flagByte, uint8_t* value);
int AOC_ALARM_MASK_EX_READ(HCEInfo* info, Component* unit, uint16_t flagSelect, uint8_t* flags, uint8_t side);
int AOC_INIT_FLAG_READ(HCEInfo* info, Component* rnrUnit, uint8_t module, uint8_t* flag);
int AOC_INIT_FLAG_WRITE(HCEInfo* info, Component* rnrUnit, uint8_t module, uint8_t* flag);
}
// `units` is the output list of the module lookup (taken by value).
int AOC_WRITE_ALL(HCEInfo* info, AocUnits units, uint32_t offset, uint8_t count, uint8_t* buffer,
                  uint32_t moduleMask, uint16_t settleMs);

#define AOC_AT __FILE__, __LINE__
#define AOC_ENTRY(name) extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
