#include "hap/cpu/cpu_frame.h"

// JTAG over the service port: command 0xE0 carries the one-byte
// instruction (1-byte write), the sensed word (4-byte read) or the word to
// load followed by the instruction (5-byte write).
int LCPU_SUB_JTAG_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_SUB_JTAG_RW");
    if (f.mode(mode, "SENSE")) {
        if (f.spWrite(unit, 0xE0, para, 1) < 0)
            return -1;
        if (f.spRead(unit, 0xE0, data, 4) < 0)
            return -1;
        f.traceIn(para, 4, data, 4, "JIR(PARA), JDR(DATA)");
        return 0;
    }
    if (f.mode(mode, "LOAD")) {
        f.traceIn(para, 4, data, 4, "JIR(PARA), JDR(DATA)");
        const uint32_t words[2] = {data[0], para[0]};
        return f.spWrite(unit, 0xE0, words, 5);
    }
    if (f.mode(mode, "CONTROL")) {
        f.traceIn(para, 4, nullptr, 0, "JIR(PARA)");
        return f.spWrite(unit, 0xE0, para, 1);
    }
    return f.fail(HAP_ARG_MODE_CEI, {0});
}
