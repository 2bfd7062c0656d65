/*
 * Tracks one API object together with whether this side must delete it. Holding a new object
 * releases the old one first, while handing over clears only the ownership flag, so the pointer
 * can still be read afterwards.
 */
#include "tools/hapcmd/HAPAPIManager.h"

#include "hapapi/HAPAPIImpl.h"
#include "hapapibase/HAPAPI.h"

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
    // After handOver() the flag is false, and only the pointer is dropped.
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
        holdHAPAPI(new sp::hce::hapapi::HAPAPIImpl());
    }
    return api_;
}

} // namespace sp::cmd::hcecmd
