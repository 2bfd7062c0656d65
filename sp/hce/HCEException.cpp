#include "hce/HCEException.h"

namespace sp::hce::hce {

HCEException::HCEException(uint32_t code, uint32_t waitTimeMs)
    : SPException(code), waitTime(code == EXP_TBL_WAIT ? waitTimeMs : 0)
{
}

HCEException::HCEException(uint32_t code, const std::string& text) : SPException(code, text.empty() ? std::string(kDefaultText) : text), waitTime(0)
{
}

HCEException::~HCEException() = default;

const char* HCEException::what() const noexcept
{
    return SPException::what();
}

const char* exceptionName(uint32_t code)
{
    switch (code) {
    case EXP_REQ_CANCEL: return "EXP_REQ_CANCEL";
    case EXP_PROC_BREAK: return "EXP_PROC_BREAK";
    case EXP_TBL_WAIT: return "EXP_TBL_WAIT";
    case EXP_E_CONF_FILE: return "EXP_E_CONF_FILE";
    case EXP_E_HAP_LOAD: return "EXP_E_HAP_LOAD";
    case EXP_E_TBL_LOAD: return "EXP_E_TBL_LOAD";
    case EXP_E_NOLOAD: return "EXP_E_NOLOAD";
    case EXP_E_NOHAPAPI: return "EXP_E_NOHAPAPI";
    case EXP_E_HCEINFO: return "EXP_E_HCEINFO";
    case EXP_E_HAP_EXEC: return "EXP_E_HAP_EXEC";
    case EXP_E_TBL_EXEC: return "EXP_E_TBL_EXEC";
    case EXP_E_EXCL_LOCK: return "EXP_E_EXCL_LOCK";
    case EXP_E_EXCL_UNLOCK: return "EXP_E_EXCL_UNLOCK";
    default: return "UNKNOWN";
    }
}

const char* engineErrorName(uint32_t code)
{
    switch (code) {
    case HCE_ERR_NONE: return "HCE_ERR_NONE";
    case HCE_ERR_PROG: return "HCE_ERR_PROG";
    case HCE_ERR_HAPNAME: return "HCE_ERR_HAPNAME";
    case HCE_ERR_TBLNAME: return "HCE_ERR_TBLNAME";
    case HCE_ERR_LIB: return "HCE_ERR_LIB";
    default: return nullptr;
    }
}

} // namespace sp::hce::hce
