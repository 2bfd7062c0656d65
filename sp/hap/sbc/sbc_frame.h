#pragma once
// Frame of the board controller plug-in, shared by every entry and routine:
// error codes, the blocks (BOBC, CMU and node controllers), unit lookup,
// the automatic-return rule, the error record with its error point in
// detail word 0, and the register accesses of the plug-in.
//
// The plug-in reaches the hardware only through the product API object of
// its execution context (HAPAPIImpl), whose plain members bind by symbol to
// the API library of the host process.

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <vector>

using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

// HAP error codes recorded by the plug-in.
constexpr unsigned int HAP_ARG_UNIT_CEI = 0x1020000;
constexpr unsigned int HAP_ARG_MODE_CEI = 0x1020001;
constexpr unsigned int HAP_ARG_PARA_CEI = 0x1020002;
constexpr unsigned int HAP_HW_ACCESS_UE = 0x4020000;
constexpr unsigned int HAP_HW_DIAG_UE = 0x4020003;
constexpr unsigned int HAP_HW_DIAG_MCE = 0x4020004;

namespace sbc {

using Units = std::vector<Component*>;
using Api = sp::hce::hapapi::HAPAPIImpl;

inline Api* api(HCEInfo* info)
{
    return static_cast<Api*>(info->getAPI());
}

// The automatic-return rule: true when the last API call failed and
// automatic return is on (the caller then returns -1 at once, the API has
// recorded its own error).
inline bool autoRtn(HCEInfo* info)
{
    return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1;
}

// Unit type names of the blocks and of the controllers' RAM.
constexpr const char* KIND_BOBC = "SBC_B";
constexpr const char* KIND_CMUC = "SBC_C";
constexpr const char* KIND_NODE = "SBC_N";
constexpr const char* KIND_RAM_NODE = "SBCRAM_N";
constexpr const char* KIND_RAM_BOBC = "SBCRAM_B";

// hapi_get_target for `kind` (all units, no status filter). Returns the
// count, or -1 when the call failed under automatic return.
int target(HCEInfo* info, const char* file, int line, const char* kind, Units& out);

// Records `code` with `point` in detail word 0 and `more` in detail words
// 1.. (the rest zero), names `unit` as error unit when given. Returns -1.
int fail(HCEInfo* info, const char* file, int line, unsigned int code, unsigned int point, Component* unit = nullptr,
         std::initializer_list<uint32_t> more = {});

// Internal registers of the first unit of the list: 1, 2 or 4 bytes.
// Result 0, or the API's non-zero failure.
int rd(HCEInfo* info, const char* file, int line, Units& units, uint32_t offset, uint32_t& value, unsigned int bytes);
int wr(HCEInfo* info, const char* file, int line, Units& units, uint32_t offset, uint32_t value, unsigned int bytes);

// Runs an entry's body; an exception (a tree or API failure) never leaves
// the entry: it is printed, recorded as HAP_HW_ACCESS_UE and the entry fails.
int guard(HCEInfo* info, const char* hap, const std::function<int()>& body);

// The register-set entries (ASG, ASGM, ERPAS, the ERAS groups, HISTORY_READ)
// of the three blocks, one table row per entry.
int regset(HCEInfo* info, const char* hap, const char* mode, const unsigned int* para, unsigned int* data);

} // namespace sbc

#define SBC_AT __FILE__, __LINE__
