#pragma once
// The memory access port behind the debug port: power-up check and
// register writes with the sticky test, shared by the memory and the
// debug-register entries.

#include "hap/cpu/cpu_debug_entry.h"

namespace cpu {

constexpr unsigned int kApCsw = 0x00, kApTar = 0x04, kApTarHigh = 0x08, kApDrw = 0x0C, kDpCtrlStat = 0x10;

class MemAp {
public:
    MemAp(Frame& f, Component* node) : f_(f), node_(node) {}
    // Mode "ENABLE": power-up request acknowledged and the access port usable.
    int enable();
    // An access-port write followed by the sticky test. 0 or -1.
    int writeChecked(unsigned int reg, uint32_t value);
    // An access-port access; `ctrl` gets CTRL/STAT.
    int ap(bool read, unsigned int reg, uint32_t& value, uint32_t& ctrl);
    int dpWrite(unsigned int reg, uint32_t value);

private:
    Frame& f_;
    Component* node_;
};

// The common start of the memory and debug-register entries: the target
// node, its CPU, mode "ENABLE"; any other mode goes to `work`.
int memApEntry(HCEInfo* info, const char* src, const char* mode, const unsigned int* para, unsigned int* data,
               int (*work)(Frame&, MemAp&, const char*, const unsigned int*, unsigned int*));

} // namespace cpu
