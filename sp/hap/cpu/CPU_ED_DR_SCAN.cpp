/*
 * Runs the one debug-port scan that the mode names and leaves the result in data[0]. The target
 * must be resolved and the port found before a scan is sent.
 */
#include "hap/cpu/cpu_debug_entry.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_ED_DR_SCAN");
    f.traceIn(para, 0, data, 0, mode);
    Component* node = nullptr;
    if (cpu::debugTarget(f, 0, false, node) < 0)
        return -1;
    cpu::DebugPortAccess dp(f, 0);
    if (dp.find(node) < 0)
        return -1;
    if (f.mode(mode, "ABORT")) {
        uint32_t r[2] = {};
        if (dp.scan(cpu::kDpAbort, data[0], 0, r) < 0)
            return -1;
        // ABORT uses data[0] both ways: the word to send is replaced by the first word scanned
        // back.
        data[0] = r[0];
    } else if (f.mode(mode, "IDCODE")) {
        unsigned char b[4] = {};
        f.api->hapi_jtag_scan_out(info, f.at(), __LINE__, dp.cpu(), cpu::kDpIdcode, b, 32, 0x42);
        if (f.failed())
            return -1;
        // The bytes are joined lowest first after conversion: converted bytes 0x11, 0x22, 0x33,
        // 0x44 give 0x44332211.
        data[0] = 0;
        for (int k = 0; k < 4; ++k)
            data[0] |= static_cast<unsigned int>(SUB_CPU_BITCHG(b[k])) << (8 * k);
    } else if (f.mode(mode, "BYPASS")) {
        unsigned char b[1] = {};
        f.api->hapi_jtag_scan_out(info, f.at(), __LINE__, dp.cpu(), cpu::kDpBypass, b, 1, 0x42);
        if (f.failed())
            return -1;
        // One bit is scanned, and its byte lands in the top byte: b[0] = 0x80 gives 0x80000000.
        data[0] = static_cast<unsigned int>(b[0]) << 24;
    } else {
        return f.fail(HAP_ARG_MODE_CEI, {0x81000000u});
    }
    return 0;
}

} // namespace

extern "C" int CPU_ED_DR_SCAN(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_ED_DR_SCAN", body, mode, para, data);
}
