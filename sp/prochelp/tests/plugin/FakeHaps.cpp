// Test plug-in of the process utilities: the BOB and AOC HAPs they run, as
// thin entries that hand every call to the test program (prochelp_fake_hap,
// defined by the test with exported symbols), which plays the hardware.
// Built twice, as libzq_hap_BOB.so and libzq_hap_AOC.so, in a private
// folder.

#include "hce/HCEInfo.h"
#include "objtree/Component.h"

#include <string>
#include <vector>

using sp::hce::hce::HCEInfo;

extern "C" {
int prochelp_fake_hap(const char* hap, const char* mode, const unsigned int* para, unsigned int* data,
                      const int* unitTypes, const int* unitNos, int units) __attribute__((weak));
}

namespace {
int call(const char* hap, HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    if (!prochelp_fake_hap)
        return -1;
    std::vector<sp::sysobj::Component*> units;
    info->getHAPUnitList(units);
    std::vector<int> types;
    std::vector<int> nos;
    for (auto* c : units) {
        types.push_back(c->getType());
        nos.push_back(c->getNo());
    }
    return prochelp_fake_hap(hap, mode, para, data, types.data(), nos.data(), static_cast<int>(units.size()));
}
} // namespace

#define FAKE_HAP(name)                                                                                         \
    extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)          \
    {                                                                                                           \
        return call(#name, info, mode, para, data);                                                             \
    }

FAKE_HAP(BOB_R_BOBC_PSUC)
FAKE_HAP(BOB_R_BOBC_LED)
FAKE_HAP(BOB_R_CMUC_LED)
FAKE_HAP(BOB_T_ECHO)
FAKE_HAP(AOC_R_CMUC_GENID)
FAKE_HAP(AOC_R_CMUC_GET_INFO)
