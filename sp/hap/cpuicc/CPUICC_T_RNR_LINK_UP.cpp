// Router link bring-up of the ports in PARA[0] with the steps in PARA[1]:
// link registers (0), RAM self test (1), error clearing (2), per-port reset
// assert (4), clock (5) and reset release (6); bits 16-19 ask for link-up.
// A port already up or enabled is left alone; one whose clock runs only
// has its errors cleared.

#include "hap/cpuicc/rnr_linkup.h"

namespace {

using namespace rnrlinkup;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Up u(info, para);
    icc::Frame& f = u.s.f;
    f.trace(__LINE__, para, 8, data, 0, mode);
    bool done = false;
    if (prepare(u, done) < 0)
        return -1;
    if (!done) {
        if (((u.stepMask & 0x1) && stepZero(u) < 0) || selfTest(u) < 0 || errorClear(u) < 0 ||
            resetsAndClocks(u) < 0)
            return -1;
    }
    f.trace(__LINE__, para, 8, data, 0, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNR_LINK_UP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNR_LINK_UP", body, mode, para, data);
}
