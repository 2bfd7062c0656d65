// Waits for the PCIe SerDes micro-controllers to start: bit 5 (SPICO
// started) of all sixteen core status words, I2C words 0xF8 to 0xFF of the
// I/O controller.

#include "hap/cpuioc/cpuioc.h"

namespace {

constexpr unsigned kTries = 100;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_STS5_CHECK.cpp");
    f.trace(__LINE__, para, 4, data, 4, mode);
    f.fetchFlags();
    IccUnits nodes, cpus, iocs;
    const int nn = f.target("NODE", nodes);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE}, &nodes);
    if (f.needUnits("CPU", ICC_CHK_CPU, nodes, cpus) < 0 || f.needUnits("IOC", 2, cpus, iocs) < 0)
        return -1;
    uint32_t words[16] = {};
    for (unsigned t = 0; t < kTries; ++t) {
        bool all = true;
        for (unsigned i = 0; i < 8; ++i) {
            uint64_t v = 0;
            if (f.read64(iocs[0], static_cast<uint8_t>(0xF8 + i), v) < 0)
                return -1;
            SUB_CPUICC_uint64to32(v, &words[2 * i]);
            all = all && (words[2 * i] & 0x20u) && (words[2 * i + 1] & 0x20u);
        }
        if (all) {
            f.print(__LINE__, "node %d o_core_status[5] OK !!", nodes[0]->getNo());
            return 0;
        }
    }
    // Debug word 28 bit 30: a status that does not come is no error.
    if (f.flagBit(28, 30))
        return 0;
    return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0, kTries, words[0], words[1]}, iocs[0]);
}

} // namespace

extern "C" int CPUIOC_STS5_CHECK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_STS5_CHECK", body, mode, para, data);
}
