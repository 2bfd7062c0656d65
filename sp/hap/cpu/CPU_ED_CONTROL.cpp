/*
 * Turns the mode string into a control word and hands it to the CPU in two register writes, 0x81
 * first and 0xA1, which carries the word, second. An unknown mode fails before either write is
 * issued, and a failed first write keeps the second from being sent.
 */
#include "hap/cpu/cpu_debug_entry.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_ED_CONTROL");
    f.traceIn(para, 0, data, 0, mode);
    Component* node = nullptr;
    Component* cpu = nullptr;
    if (cpu::debugTarget(f, 0, true, node, &cpu) < 0)
        return -1;
    uint32_t word = 0;
    if (f.mode(mode, "ENABLE"))
        word = 0xCC;
    else if (f.mode(mode, "DEFAULT"))
        word = 0xAA;
    else if (f.mode(mode, "DISABLE"))
        word = 0xBB;
    else
        return f.fail(HAP_ARG_MODE_CEI, {0});
    if (f.spWrite1(cpu, 0x81, 0x89F00000u) < 0 || f.spWrite1(cpu, 0xA1, word) < 0)
        return -1;
    return 0;
}

} // namespace

extern "C" int CPU_ED_CONTROL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_ED_CONTROL", body, mode, para, data);
}
