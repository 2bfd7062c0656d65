// The members of the hardware access API's base class that act on the
// running HAP's execution context (its error record, its API return value,
// nested HAP calls). They belong to the engine's side: they are built into
// the engine library, and the base library's table of virtual members binds
// to them in the host process.

#include "hapapibase/HAPAPI.h"

#include "hce/HAPController.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "hce/Logger.h"

#include <cstring>
#include <exception>

namespace sp::hce::hapapi {

using namespace sp::hce::hce;

// ------------------------------------------------------------ nested HAPs

int HAPAPI::hapi_exec_hap(HCEInfo* info, std::vector<Component*>& units, const char* name, const char* mode,
                          const unsigned int* para, unsigned int* data)
{
    if (!info)
        return -1;
    const std::string hapName = name ? name : "";
    if (info->isHAPCtlInfoEmpty()) {
        // Not called from a HAP: an outermost call is the engine's to make.
        trace::errorText(0x16000000, hapName);
        return -1;
    }
    const std::string hapMode = mode ? mode : "";
    int result = -1;
    try {
        result = HCE::getInstance()->getHAPController()->execHAP(info, units, hapName, hapMode, para, data, false);
    } catch (const HCEException& e) {
        // Failed, undefined or over the nesting limit: the engine has
        // recorded what it knows.
        trace::error(0x16000001, info->hceId, e.getErrCode());
        result = -1;
    } catch (const std::exception& e) {
        trace::error(0x16000002, info->hceId);
        trace::errorTextChunks(0x16000003, e.what());
        info->error.setErrCode(HCE_ERR_PROG);
        info->error.setErrHAPName(hapName);
        result = -1;
    } catch (...) {
        trace::error(0x16000002, info->hceId);
        info->error.setErrCode(HCE_ERR_PROG);
        info->error.setErrHAPName(hapName);
        result = -1;
    }
    if (result != 0)
        result = -1;
    // The nested record is popped: this is the calling HAP's value again.
    info->setAPIRtnValue(result);
    return result;
}

int HAPAPI::hapi_exec_hap(HCEInfo* info, Component* unit, const char* name, const char* mode,
                          const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> units(1, unit);
    return hapi_exec_hap(info, units, name, mode, para, data);
}

// ------------------------------------------------------------ errors

int HAPAPI::setHAPErr(HCEInfo* info, const char* file, int line, HAP_ERR_T* record)
{
    if (!info || !record)
        return -1;
    trace::info(0x16001000, info->hceId, record->code, static_cast<unsigned long>(line));
    if (file)
        trace::infoText(0x16001001, file);
    info->error.setHAPError(record);
    if (record->code != 0) {
        info->setAPIRtnValue(-1);
        info->setAPIRtnOwnError();
    }
    return 0;
}

int HAPAPI::setHAPErr_s(HCEInfo* info, const char* file, int line, unsigned int code)
{
    HAP_ERR_T rec;
    std::memset(&rec, 0, sizeof rec);
    rec.code = code;
    return setHAPErr(info, file, line, &rec);
}

int HAPAPI::setHAPErr(HCEInfo* info, const unsigned int& code, const unsigned int* detail, unsigned int size)
{
    if (!info)
        return -1;
    info->error.setHAPError(code, detail, size);
    if (code != 0) {
        info->setAPIRtnValue(-1);
        info->setAPIRtnOwnError();
    }
    return 0;
}

int HAPAPI::getHAPErr(HCEInfo* info, HAP_ERR_T* out)
{
    if (!info || !out)
        return -1;
    info->error.getHAPError(out);
    return 0;
}

unsigned int HAPAPI::getHAPErrCode(HCEInfo* info)
{
    return info ? info->error.getHAPErrorCode() : 0;
}

int HAPAPI::getHAPErrDetail(HCEInfo* info, unsigned int* out, unsigned int size)
{
    if (!info || !out || size == 0)
        return -1;
    info->error.getHAPErrorDetail(out, size);
    return 0;
}

unsigned int HAPAPI::getHAPErrDetailSize(HCEInfo* info)
{
    return info ? info->error.getHAPErrorDetailSize() : 0;
}

int HAPAPI::pushErrUnit(HCEInfo* info, std::vector<Component*>& units)
{
    if (!info)
        return -1;
    info->error.addErrUnitList(units);
    return 0;
}

int HAPAPI::pushErrUnit(HCEInfo* info, Component* unit)
{
    if (!info || !unit)
        return -1;
    info->error.addErrUnit(unit);
    return 0;
}

int HAPAPI::getErrUnits(HCEInfo* info, std::vector<Component*>& out)
{
    if (!info)
        return -1;
    info->error.getErrUnitList(out);
    return 0;
}

int HAPAPI::clearErrUnits(HCEInfo* info)
{
    if (!info)
        return -1;
    info->error.clearErrUnitList();
    return 0;
}

int HAPAPI::setAutoErrRtn(HCEInfo* info, int on)
{
    if (!info)
        return -1;
    info->setAPIAutoRtn(on ? 1 : 0);
    return 0;
}

} // namespace sp::hce::hapapi
