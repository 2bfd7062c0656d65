#include "hap/cpu/cpu_frame.h"

#include <string.h>

// Clock-control scan: chain 0x12D (974 bits) is read, edited twice with a
// cycle count and shifted back in, then restored as read.
int LCPU_SUB_CCB_CTL(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int*)
{
    constexpr unsigned short kChain = 0x12D;
    constexpr unsigned int kBits = 974;
    constexpr unsigned int kBytes = (kBits + 7) / 8;
    cpu::Frame f(info, "LCPU_SUB_CCB_CTL");
    CpuUnits cpus;
    int n = f.units("CPU", unit, cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 1, static_cast<uint32_t>(n)});
    f.traceIn(para, 4, nullptr, 0, mode);
    if (!f.mode(mode, "CYCLE"))
        return f.fail(HAP_ARG_MODE_CEI, {0});
    unsigned char a[kBytes] = {}, b[kBytes] = {};
    f.api->hapi_jtag_scan_out(info, f.at(), __LINE__, cpus[0], kChain, a, kBits, 0x22);
    if (f.failed())
        return -1;
    memcpy(b, a, kBytes);
    SUB_CPU_MSCAN(b, kBytes, 0x80000000u, 942, 1);
    const unsigned int count = para[0] & 0x3F;
    if (count == 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 0, para[0]});
    SUB_CPU_MSCAN(b, kBytes, count << 26, 534, 6);
    SUB_CPU_MSCAN(b, kBytes, 0x80000000u, 89, 1);
    f.api->hapi_jtag_scan_in(info, f.at(), __LINE__, cpus[0], kChain, b, kBits, 0x22);
    if (f.failed())
        return -1;
    SUB_CPU_MSCAN(b, kBytes, 0x80000000u, 91, 1);
    f.api->hapi_jtag_scan_in(info, f.at(), __LINE__, cpus[0], kChain, b, kBits, 0x22);
    if (f.failed())
        return -1;
    f.api->hapi_jtag_scan_in(info, f.at(), __LINE__, cpus[0], kChain, a, kBits, 0x22);
    return f.failed() ? -1 : 0;
}
