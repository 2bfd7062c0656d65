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
    // Writes the select word (also when it is in force already).
    int select(uint32_t s)
    {
        selected_ = false;
        return access(s, nullptr, 0, nullptr);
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

// End of a CMG routine after its OUT trace: an "INIT" mismatch is recorded
// and 0 returned; any other error recorded and -1.
inline int endCmg(Frame& f, bool init, int line)
{
    if (init && f.err.code == HAP_HW_UNEXP_DATA_UE)
        return f.record(line);
    return f.finish(line);
}

// The CMG named one-hot in a PARA word (0x80000000 >> k): k, or -1.
inline int cmgOf(uint32_t word)
{
    for (int k = 0; k < 4; ++k)
        if (word == (0x80000000u >> k))
            return k;
    return -1;
}
// Bank b of CMG k: 0x0B800000 (CMG 0 bank 0) down to 0x0B010000 (CMG 3 bank 1).
inline uint32_t bankSelect(unsigned k, unsigned b) { return 0x0B000000u | (0x00800000u >> (2 * k + b)); }

} // namespace cpu
