// Takes the network interface down: gates the TC clock, stops the ND-GT
// clock and asserts the ND-GT reset (the start's steps 6, 4 and 5 undone,
// in this order); the loaded registers stay as they are.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

namespace {

using namespace icc::rni;

constexpr unsigned long long kOpsr09 = 0x48000518;

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_T_RNI_STOP.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    Component *node = nullptr, *rni = nullptr;
    if (selectWithNode(f, node, rni) < 0)
        return -1;
    f.print(__LINE__, "0.Get Gendata(Option)");
    current_rni_hard_info_t g;
    if (gendata(f, rni, g) < 0)
        return -1;
    printOpsr(f, g);

    f.print(__LINE__, "1.GATED CLK STOP");
    unsigned long long gate = 0x2000, mask = 0x2000;
    if (f.csr(rni, "WRITE", {kOpsr09, 1, 0, 0, 1, 1, 0x3F}, &gate, &mask) < 0)
        return -1;
    f.print(__LINE__, "CSR WRITE adrs:TC_OPSR09(%016llx) Burst:%x(%x) Data:%016llx Mask:%016llx OP(WRC %x,RMW %x)", kOpsr09,
            1u, 0u, gate, mask, 0u, 1u);
    uint32_t v = 0;
    f.print(__LINE__, "2.ND-GT Clock Stop");
    if (tracedRead(f, rni, kClkControl, "CLK_CONTROL", v) < 0 ||
        tracedWrite(f, rni, kClkControl, "CLK_CONTROL", v & ~0x00500000u) < 0)
        return -1;
    f.print(__LINE__, "3.ND-GT Reset Assert");
    if (tracedRead(f, rni, kRstControl, "RST_CONTROL", v) < 0 ||
        tracedWrite(f, rni, kRstControl, "RST_CONTROL", v & 0xAFFFFFFFu) < 0)
        return -1;
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNI_STOP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNI_STOP", body, mode, para, data);
}
