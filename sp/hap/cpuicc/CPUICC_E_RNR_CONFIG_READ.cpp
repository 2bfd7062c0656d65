// The router's configuration: the RNR unit's interface words 0x81-0x8D,
// 0x90-0x94 and 0x9C-0x9E, the six words 0xFC gives after 0x84 is written,
// and forty crossbar registers, in a 117-word record (468 bytes) behind a
// four-word header. Only the record's words are cleared: the caller's
// buffer past them is not touched.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"
#include "hap/cpuicc/rnr_dump.h"

#include <cstring>

namespace {

constexpr unsigned kRecordWords = 117;
constexpr unsigned int kCrossbar[41] = {
    0x20,  0x38,  0x90,  0x98,  0xA0,  0xA8,  0xB0,  0xD0,  0x130, 0x138, 0x140, 0x148, 0x150, 0x158,
    0x160, 0x168, 0x170, 0x178, 0x1E0, 0x2B8, 0x2C0, 0x2C8, 0x2D0, 0x2D8, 0x2E0, 0x2E8, 0x2F0, 0x2F8,
    0x300, 0x308, 0x310, 0x318, 0x320, 0x328, 0x330, 0x338, 0x340, 0x350, 0x358, 0x360, 0};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_CONFIG_READ.cpp");
    f.trace(__LINE__, para, 0, data, 10, mode);
    std::memset(data, 0, kRecordWords * sizeof *data);
    Component* rnr = nullptr;
    if (rnrerr::conditionUnits(f, "RNR_RC_READ", rnr) < 0)
        return -1;
    auto hapErr = [&]() {
        if (!f.failed())
            f.print(__LINE__, "HAP ERR");
        return -1;
    };

    static const uint8_t kFirst[3] = {0x81, 0x90, 0x9C}, kLast[3] = {0x8D, 0x94, 0x9E};
    unsigned at = 4;
    if (rnrerr::blockStart(f) < 0)
        return -1;
    for (int r = 0; r < 3; ++r)
        for (unsigned cmd = kFirst[r]; cmd <= kLast[r]; ++cmd)
            if (rnrerr::read32(f, rnr, static_cast<uint8_t>(cmd), &data[at++]) < 0)
                return hapErr();
    if (rnrerr::blockEnd(f) < 0)
        return -1;

    if (f.write32(rnr, 0x84, 0x80000000u) < 0)
        return hapErr();
    if (rnrerr::blockStart(f) < 0)
        return -1;
    // Read in a block: the values arrive when it ends.
    unsigned long long setup[6] = {};
    for (unsigned long long& v : setup) {
        const int rc = f.api->hapi_i2c_read64(info, f.file, __LINE__, rnr, 0, 0xFCu << 24, 1, &v, 8, ICC_SP_FLAGS);
        if (rc < 0 || f.failed())
            return hapErr();
    }
    if (rnrerr::blockEnd(f) < 0)
        return -1;
    for (int i = 0; i < 6; ++i)
        rnrdump::put64(data + 25 + 2 * i, setup[i]);

    unsigned long long values[41] = {}, scratch[41] = {};
    if (CPUICC_COM_TDBURST_READ(info, rnr, kCrossbar, 0x4A000000, 8, values, scratch, 0, 41) != 0 || f.failed())
        return -1;
    for (int j = 0; j < 40; ++j)
        rnrdump::put64(data + 37 + 2 * j, values[j]);

    data[0] = kRecordWords * 4;
    data[1] = data[2] = 0;
    data[3] = 5;
    f.print(__LINE__, "END");
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_CONFIG_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_CONFIG_READ", body, mode, para, data);
}
