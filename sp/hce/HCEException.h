#pragma once
// The engine's exception and its codes, and the engine error codes kept in
// an execution context's error record.

#include "common/SPException.h"

#include <stdint.h>

#include <string>

namespace sp::hce::hce {

// HCEException::errcode values.
constexpr uint32_t EXP_REQ_CANCEL = 0x70001;    // the engine refuses executions
constexpr uint32_t EXP_PROC_BREAK = 0x70002;    // a running table was stopped
constexpr uint32_t EXP_TBL_WAIT = 0x70003;      // a WAIT row: wait waitTime ms, call again
constexpr uint32_t EXP_E_CONF_FILE = 0x70004;   // path or engine configuration unusable
constexpr uint32_t EXP_E_HAP_LOAD = 0x70005;    // loading plug-ins failed
constexpr uint32_t EXP_E_TBL_LOAD = 0x70006;    // loading tables failed
constexpr uint32_t EXP_E_NOLOAD = 0x70007;      // no plug-in loaded
constexpr uint32_t EXP_E_NOHAPAPI = 0x70008;    // no hardware access API installed
constexpr uint32_t EXP_E_HCEINFO = 0x70009;     // null context or context already running
constexpr uint32_t EXP_E_HAP_EXEC = 0x7000a;    // HAP undefined, over its nesting limit, or failed
constexpr uint32_t EXP_E_TBL_EXEC = 0x7000b;    // table ended with an error or nested too deep
constexpr uint32_t EXP_E_EXCL_LOCK = 0x7000c;   // engine-wide exclusion not taken
constexpr uint32_t EXP_E_EXCL_UNLOCK = 0x7000d; // engine-wide exclusion not released

// Engine codes in HCEError::errCode. Codes set by HAPs carry bit 0x20000,
// codes set by the hardware access API bit 0x40000.
constexpr uint32_t HCE_ERR_NONE = 0;
constexpr uint32_t HCE_ERR_PROG = 0x1000000;
constexpr uint32_t HCE_ERR_HAPNAME = 0x1000001;
constexpr uint32_t HCE_ERR_TBLNAME = 0x1000002;
constexpr uint32_t HCE_ERR_LIB = 0x2000000;
constexpr uint32_t HCE_ERR_HAP_BIT = 0x20000;
constexpr uint32_t HCE_ERR_API_BIT = 0x40000;

// Name of an exception code as the tools print it ("EXP_TBL_WAIT"), or
// "UNKNOWN".
const char* exceptionName(uint32_t code);
// Name of an engine error code ("HCE_ERR_HAPNAME"), or null for codes that
// are not the engine's.
const char* engineErrorName(uint32_t code);

class HCEException : public SPException {
public:
    explicit HCEException(uint32_t code, uint32_t waitTimeMs = 0);
    // A code with a text that says what failed (the file, key or line).
    HCEException(uint32_t code, const std::string& text);
    HCEException(const HCEException&) = default;
    ~HCEException() override;
    const char* what() const noexcept override;

    // Wait in milliseconds for EXP_TBL_WAIT; 0 for every other code.
    uint32_t waitTime;
};

} // namespace sp::hce::hce
