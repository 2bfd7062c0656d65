#include "tools/hapcmd/HAPAPIManager.h"

#include "hapapibase/HAPAPI.h"
#ifdef SP_HAVE_HAPAPIIMPL
#include "hapapi/HAPAPIImpl.h"
#endif

namespace sp::cmd::hcecmd {

HAPAPIManager::~HAPAPIManager()
{
    releaseHAPAPI();
}

void HAPAPIManager::holdHAPAPI(sp::hce::hapapi::HAPAPI* api)
{
    releaseHAPAPI();
    api_ = api;
    owned_ = api != nullptr;
}

sp::hce::hapapi::HAPAPI* HAPAPIManager::getHAPAPI()
{
    return api_;
}

void HAPAPIManager::releaseHAPAPI()
{
    if (owned_)
        delete api_;
    api_ = nullptr;
    owned_ = false;
}

bool HAPAPIManager::hasHAPAPI()
{
    return api_ != nullptr;
}

void HAPAPIManager::handOver()
{
    owned_ = false;
}

ProductHAPAPIManager::~ProductHAPAPIManager() = default;

sp::hce::hapapi::HAPAPI* ProductHAPAPIManager::createHAPAPI()
{
    if (!api_) {
#ifdef SP_HAVE_HAPAPIIMPL
        holdHAPAPI(new sp::hce::hapapi::HAPAPIImpl());
#else
        holdHAPAPI(new sp::hce::hapapi::HAPAPI());
#endif
    }
    return api_;
}

} // namespace sp::cmd::hcecmd
