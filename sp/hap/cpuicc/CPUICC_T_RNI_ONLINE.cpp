// Brings the network interface logically on-line: clears every latched
// error (capture conditions, history, TC error masks, error status and
// summaries, fatal-packet flag, pending bit), sets the online bits and opens
// the error mask last, with the generation data's value.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

namespace {

using namespace icc::rni;

constexpr unsigned long long kTcErasMask = 0x48000128;

// The steps run in a fixed order and the first failure returns at once, so the online bits are set
// only after all the clearing has succeeded, and the mask is written only after that.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_T_RNI_ONLINE.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    Component *node = nullptr, *rni = nullptr;
    if (selectWithNode(f, node, rni) < 0)
        return -1;
    f.print(__LINE__, "0.Get Gendata");
    current_rni_hard_info_t g;
    // Fetched before the first write, so missing generation data leaves the registers as they
    // were.
    if (gendata(f, rni, g) < 0)
        return -1;
    const uint32_t erasm = g.gendata.erasm_rni;
    f.print(__LINE__, "gendata ERASM : %08x", erasm);

    f.print(__LINE__, "1.RNI Error info clear");
    f.print(__LINE__, "1-1.ICC RC RNI Release");
    if (tracedWrite(f, rni, kCaptureFreeze, "ERRCF_RNI", 0xBFFFFFFFu) < 0 ||
        tracedWrite(f, rni, kCaptureRelease, "ERRCR_RNI", 0xBFFFFFFFu) < 0)
        return -1;
    f.print(__LINE__, "1-2.ICC History Release");
    uint32_t v = 0;
    // Bit 31 is set and then cleared again to release the history. Both writes use the one value
    // read, so the other bits stay the same.
    if (tracedRead(f, rni, kHisCtrl, "HIS_CTRL", v) < 0 ||
        tracedWrite(f, rni, kHisCtrl, "HIS_CTRL", v | 0x80000000u) < 0 ||
        tracedWrite(f, rni, kHisCtrl, "HIS_CTRL", v & 0x7FFFFFFFu) < 0)
        return -1;
    f.print(__LINE__, "1-3.TC# ERASM Open");
    unsigned long long zero = 0, mask = 0;
    // This write goes through f.csr and not tracedWrite, which is why its trace line is printed by
    // hand below.
    if (f.csr(rni, "WRITE", {kTcErasMask, 1, 0, 0, 0, 1, 0x3F}, &zero, &mask) < 0)
        return -1;
    f.print(__LINE__, "CSR WRITE adrs:TC_ERAS_MASK(%016llx) Burst:%x(%x) Data:%016llx Mask:%016llx OP(WRC %x,RMW %x)",
            kTcErasMask, 1u, 0u, zero, mask, 0u, 0u);
    f.print(__LINE__, "1-4.ICC ERAS_RNI Clear");
    if (tracedWrite(f, rni, kEras, "ERAS_RNI", 0xBFFFFFFFu) < 0)
        return -1;
    f.print(__LINE__, "1-5.ICC Error Status HAP/RNI Clear");
    // Bits 30-16 except 26 keep their value, and bits 31, 26, 15 and 8-4 are written as 1:
    // 0x12345678 becomes 0x963481F0.
    if (tracedRead(f, rni, kResetReg, "ERR_STATUS", v) < 0 ||
        tracedWrite(f, rni, kResetReg, "ERR_STATUS", (v & 0x7BFF0000u) | 0x840081F0u) < 0)
        return -1;
    f.print(__LINE__, "1-6.Fatal packet Recieve Clear");
    if (tracedWrite(f, rni, kDbgPacket, "DBG_PACKET", 0x400) < 0)
        return -1;
    f.print(__LINE__, "1-7.RNI_ERPAS Clear");
    if (tracedWrite(f, rni, kErpas, "ERPAS", 0x40000000u) < 0)
        return -1;
    f.print(__LINE__, "2.ICC Logical Online RNI ON");
    // Sets bits 31-26, which the off-line routine clears, and keeps the rest: 0x00120000 becomes
    // 0xFC120000.
    if (tracedRead(f, rni, kLogOnline, "LOG_ONLINE", v) < 0 ||
        tracedWrite(f, rni, kLogOnline, "LOG_ONLINE", v | 0xFC000000u) < 0)
        return -1;
    f.print(__LINE__, "3.ICC ERASM_RNI Open");
    // Bit 30 is written as 0 whatever the generation data holds: 0xFFFFFFFF becomes 0xBFFFFFFF.
    if (tracedWrite(f, rni, kErasMask, "ERASM_RNI", erasm & 0xBFFFFFFFu) < 0)
        return -1;
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNI_ONLINE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNI_ONLINE", body, mode, para, data);
}
