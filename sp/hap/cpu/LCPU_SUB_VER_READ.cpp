#include "hap/cpu/cpu_frame.h"

int LCPU_SUB_VER_READ(HCEInfo* info, Component* unit, const char* mode, const unsigned int*, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_SUB_VER_READ");
    f.fetchFlags();
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    uint32_t v = 0;
    if (f.spRead1(unit, 0x80, v) < 0)
        return -1;
    if (f.flag(16) & 0x8000)
        v = 0x10FF0000;
    uint32_t w = ((v >> 28) != 1 ? 0x80000000u : 0) | (((v >> 24) & 0xFF) << 16) | (((v >> 20) & 0xF) << 8) |
                 ((v >> 16) & 0xF);
    data[0] = w;
    f.traceOut(nullptr, 0, data, 4);
    return 0;
}
