#include "hce/HCEInfo.h"

#include "hapapibase/HAPAPI.h"
#include "hce/HCE.h"
#include "hce/Logger.h"
#include "hce/TblCtlInfo.h"

#include <algorithm>
#include <cstring>

namespace sp::hce::hapapi {
HAPAPIExpandData::~HAPAPIExpandData() = default;
}

namespace sp::hce::hce {

namespace {
unsigned long addr(const void* p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}
} // namespace

// ---------------------------------------------------------------- HAPCtlInfo

HAPCtlInfo::HAPCtlInfo(std::vector<Component*>& u, const std::string& name, const std::string& m,
                       const unsigned int* p, unsigned int* r, bool disable)
    : units(&u), hapName(&name), mode(&m), para(p), rtn(r), errDisable(disable)
{
}

HAPCtlInfo::~HAPCtlInfo() = default;

void HAPCtlInfo::getUnitList(std::vector<Component*>& out) const
{
    if (units)
        out = *units;
}

// ------------------------------------------------------------------ HCEError

HCEError::HCEError() = default;

HCEError::~HCEError()
{
    delete[] apiError;
}

void HCEError::clear()
{
    errCode = 0;
    delete[] apiError;
    apiError = nullptr;
    apiErrorSize = 0;
    hapErrDetail.clear();
    errUnits.clear();
    hapErrCode = 0;
    errTableName.clear();
    errTableNumber = 0;
}

void HCEError::setAPIError(void* data, int size)
{
    if (!data || size <= 0) {
        trace::error(0x6000000, HCE::getHCEID(), addr(data), static_cast<unsigned long>(size));
        return;
    }
    auto* copy = new unsigned char[static_cast<size_t>(size)];
    std::memcpy(copy, data, static_cast<size_t>(size));
    delete[] apiError;
    apiError = copy;
    apiErrorSize = static_cast<uint32_t>(size);
}

void HCEError::setHAPError(const unsigned int& code, const unsigned int* detail, unsigned int size)
{
    errCode = code;
    hapErrCode = code;
    hapErrDetail.clear();
    if (detail && size != 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(detail);
        hapErrDetail.assign(b, b + size);
    } else {
        trace::info(0x6002000, HCE::getHCEID(), addr(detail), size);
    }
}

void HCEError::setHAPError(HAP_ERR_T* e)
{
    if (!e) {
        trace::error(0x6001000, HCE::getHCEID());
        return;
    }
    setHAPError(e->code, e->detail, HAP_ERR_DETAIL_SIZE);
}

void HCEError::getHAPErrorDetail(unsigned int* out, unsigned int size) const
{
    if (!out || size == 0) {
        trace::error(0x6004000, HCE::getHCEID(), addr(out), size);
        return;
    }
    std::memset(out, 0, size);
    size_t n = std::min<size_t>(hapErrDetail.size(), size);
    if (n)
        std::memcpy(out, hapErrDetail.data(), n);
}

void HCEError::getHAPError(HAP_ERR_T* out) const
{
    if (!out) {
        trace::error(0x6003000, HCE::getHCEID());
        return;
    }
    out->code = hapErrCode;
    getHAPErrorDetail(out->detail, HAP_ERR_DETAIL_SIZE);
}

void HCEError::addErrUnit(Component* unit)
{
    if (!unit) {
        trace::error(0x6005000, HCE::getHCEID());
        return;
    }
    errUnits.push_back(unit);
}

void HCEError::addErrUnitList(std::vector<Component*>& units)
{
    errUnits.insert(errUnits.end(), units.begin(), units.end());
}

// ------------------------------------------------------------------- HCEInfo

HCEInfo::HCEInfo() : hceId(HCE::getHCEID()), traceModule(126) {}

HCEInfo::HCEInfo(unsigned int module) : hceId(HCE::getHCEID()), traceModule(module) {}

HCEInfo::HCEInfo(unsigned int id, unsigned int module) : hceId(id), traceModule(module) {}

HCEInfo::~HCEInfo()
{
    releaseTblCtlInfo();
    delete expandData;
    delete productTrace;
}

SPTrace* HCEInfo::getProductHAPAPITrace()
{
    if (!productTrace) {
        int region = api ? api->getProductModuleID() : 8;
        productTrace = new SPTrace(region, static_cast<unsigned short>(traceModule));
    }
    return productTrace;
}

int HCEInfo::pushHAPCtlInfo(HAPCtlInfo* rec)
{
    if (!rec) {
        trace::error(0x7000000, hceId);
        return -1;
    }
    hapStack.push_back(rec);
    return 0;
}

HAPCtlInfo* HCEInfo::popHAPCtlInfo()
{
    if (hapStack.empty()) {
        trace::error(0x7001000, hceId);
        return nullptr;
    }
    HAPCtlInfo* r = hapStack.back();
    hapStack.pop_back();
    return r;
}

int HCEInfo::getSameNameHAPNestCount(const std::string& name) const
{
    int n = 0;
    for (const HAPCtlInfo* r : hapStack) {
        const std::string& hn = (r && r->hapName) ? *r->hapName : std::string();
        if (hn == name)
            ++n;
    }
    return n;
}

void HCEInfo::getHAPUnitList(std::vector<Component*>& out) const
{
    if (!hapStack.empty() && hapStack.back() && hapStack.back()->units)
        out = *hapStack.back()->units;
}

void HCEInfo::setAPIAutoRtn(int v)
{
    if (!hapStack.empty())
        hapStack.back()->apiAutoRtn = v;
}

int HCEInfo::getAPIAutoRtn() const
{
    return hapStack.empty() ? 1 : hapStack.back()->apiAutoRtn;
}

void HCEInfo::setAPIRtnValue(int v)
{
    if (!hapStack.empty()) {
        hapStack.back()->apiRtnValue = v;
        hapStack.back()->apiRtnOwnError = false;
    }
}

void HCEInfo::setAPIRtnOwnError()
{
    if (!hapStack.empty() && hapStack.back()->apiRtnValue < 0)
        hapStack.back()->apiRtnOwnError = true;
}

bool HCEInfo::isAPIRtnOwnError() const
{
    return !hapStack.empty() && hapStack.back()->apiRtnValue < 0 && hapStack.back()->apiRtnOwnError;
}

int HCEInfo::getAPIRtnValue() const
{
    return hapStack.empty() ? 0 : hapStack.back()->apiRtnValue;
}

bool HCEInfo::isErrDisables() const
{
    bool inner = !hapStack.empty() && hapStack.back()->errDisable;
    return inner || errDisables;
}

int HCEInfo::pushTblCtlInfo(TblCtlInfo* rec)
{
    if (!rec) {
        trace::error(0x7002000, hceId);
        return -1;
    }
    tableStack.push_back(rec);
    return 0;
}

TblCtlInfo* HCEInfo::popTblCtlInfo()
{
    if (tableStack.empty()) {
        trace::error(0x7003000, hceId);
        return nullptr;
    }
    TblCtlInfo* r = tableStack.back();
    tableStack.pop_back();
    return r;
}

int HCEInfo::getSameNameTblNestCount(const std::string& name) const
{
    int n = 0;
    for (const TblCtlInfo* r : tableStack)
        if (r && r->tableName == name)
            ++n;
    return n;
}

void HCEInfo::releaseTblCtlInfo()
{
    for (TblCtlInfo* r : tableStack)
        delete r;
    tableStack.clear();
}

void HCEInfo::initialize()
{
    api = nullptr;
    hapStack.clear();
    releaseTblCtlInfo();
    delete expandData;
    expandData = nullptr;
    tblCmdErrStack = TBL_ENTRY_NORMAL;
    tblErrEnd = TBL_NORMAL_END;
    tblRtnMsg.clear();
    error.clear();
    errDisables = false;
}

// ---------------------------------------------------------------- TblCtlInfo

TblCtlInfo::TblCtlInfo(const std::string& name, const std::vector<sp::sysobj::Component*>& u)
    : tableName(name), units(u)
{
}

TblCtlInfo::~TblCtlInfo() = default;

} // namespace sp::hce::hce
