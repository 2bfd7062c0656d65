#pragma once
// The hardware access API tests: a root with the default chassis' tree, the
// in-process simulated chassis behind the device layer, the engine with the
// real HAPAPIImpl and the test plug-in TAPI; helpers to run HAPs through the
// engine and to run API operations in a hand-made execution context.

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sp::sim {
class VChassis;
}

namespace hapitest {

using sp::hce::hapapi::HAPAPIImpl;
using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

Component* at(const std::string& path);
std::vector<Component*> units(const std::vector<std::string>& paths);
std::string semName(int ch);

// A context with one HAP in progress on `units`, as the engine makes it
// (not locked until lock()).
class Ctx {
public:
    Ctx(HAPAPIImpl* api, std::vector<Component*> u);
    ~Ctx();
    int lock() { return api_->hapi_lock(&info); }
    int unlock() { return api_->hapi_unlock(&info); }
    const HAPI_API_ERR_T* rec() const;
    HCEInfo info;

private:
    HAPAPIImpl* api_;
    std::vector<Component*> units_;
    std::string name_ = "TAPI_DIRECT";
    std::string mode_;
    std::unique_ptr<sp::hce::hce::HAPCtlInfo> hap_;
};

class HapapiTest : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reach the chassis through a vchassisd process instead of in-process.
    bool daemon_ = false;
    pid_t daemonPid_ = 0;

    // Runs a HAP through the engine: 0, or the engine's exception code.
    uint32_t run(const std::vector<std::string>& paths, const std::string& hap, std::vector<unsigned int> para,
                 unsigned int* data, HCEInfo* info = nullptr);
    const HAPI_API_ERR_T* recOf(HCEInfo& info) const;

    sp::sim::VChassis* vc = nullptr;
    HAPAPIImpl* api = nullptr;
    sp::hce::hce::HCE* hce = nullptr;
};

bool forkWorks();
#define HAPI_NEED_FORK()                                                                                      \
    do {                                                                                                      \
        if (!hapitest::forkWorks())                                                                           \
            GTEST_SKIP() << "no child process on this platform";                                              \
    } while (0)

} // namespace hapitest
