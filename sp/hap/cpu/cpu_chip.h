#pragma once
// Shared steps of the chip-level routines: the one-CPU check and register
// accesses under a select word, the word written once for consecutive
// accesses under the same select.

#include "hap/cpu/cpu_frame.h"

namespace cpu {

class Chip {
public:
    explicit Chip(Frame& f) : f_(f) {}
    // Exactly one CPU for the unit, else HAP_ARG_UNIT_CEI {0, 1}. 0 or -1.
    int findCpu(Component* unit);
    Component* cpu() const { return cpu_; }
    int sense(uint32_t select, uint8_t instruction, unsigned int* out) { return access(select, "SENSE", instruction, out); }
    int load(uint32_t select, uint8_t instruction, unsigned int value)
    {
        return access(select, "LOAD", instruction, &value);
    }
    // Batches unless debug word 16 bit 14 is set (flags fetched by the caller).
    int block(bool start) { return f_.batch(start); }
    static uint32_t cmgSelect(unsigned k) { return 0x08000000u | (0x00800000u >> k); }

private:
    int access(uint32_t select, const char* mode, uint8_t instruction, unsigned int* word);
    Frame& f_;
    Component* cpu_ = nullptr;
    bool selected_ = false;
    uint32_t select_ = 0;
};

} // namespace cpu
