#include "hce/GoOn.h"

#include "hapapibase/HAPAPI.h"

namespace sp::hce::hce {

void HCEErrorCopy::take(const HCEError& e)
{
    code_ = e.errCode;
    hapCode_ = e.hapErrCode;
    detail_ = e.hapErrDetail;
    api_.assign(e.apiError, e.apiError + (e.apiError ? e.apiErrorSize : 0));
    units_ = e.errUnits;
}

void HCEErrorCopy::putBack(HCEInfo* info) const
{
    HCEError& e = info->error;
    e.clear();
    if (!api_.empty())
        e.setAPIError(const_cast<unsigned char*>(api_.data()), static_cast<int>(api_.size()));
    e.errCode = code_;
    e.hapErrCode = hapCode_;
    e.hapErrDetail = detail_;
    e.errUnits = units_;
    info->setAPIRtnValue(-1);
}

bool GoOn::ends()
{
    if (info_->getAPIRtnValue() >= 0 || info_->getAPIAutoRtn() != 1)
        return false;
    if (!info_->isAPIRtnOwnError())
        return true;
    note(-1);
    info_->setAPIRtnValue(0);
    return false;
}

void GoOn::note(int rc)
{
    if (rc == 0)
        return;
    failed_ = true;
    const HCEError& e = info_->error;
    if (!kept_ && (e.errCode != 0 || e.hapErrCode != 0 || e.apiError != nullptr)) {
        first_.take(e);
        kept_ = true;
    }
}

int GoOn::finish() const
{
    if (!failed_)
        return 0;
    if (kept_)
        first_.putBack(info_);
    else
        info_->setAPIRtnValue(-1);
    return -1;
}

AutoReturnOff::AutoReturnOff(HCEInfo* info, sp::hce::hapapi::HAPAPI* api)
    : info_(info), api_(api), before_(info->getAPIAutoRtn())
{
    api_->setAutoErrRtn(info_, 0);
}

AutoReturnOff::~AutoReturnOff()
{
    api_->setAutoErrRtn(info_, before_);
}

} // namespace sp::hce::hce
