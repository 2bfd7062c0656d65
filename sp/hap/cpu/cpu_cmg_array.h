#pragma once
// The CMG register arrays with bank check, OPSR and COEF: one procedure,
// the registers described per family.

#include "hap/cpu/cpu_chip.h"

namespace cpu {

struct CmgRegister {
    enum Kind { PerCmg, Fixed, Banked };
    Kind kind;
    uint32_t select;   // Fixed: the select word in every mode
    uint8_t sense;
    uint8_t load;
};

struct CmgArray {
    const char* name;         // source name and trace label of the CMG routine
    const char* entry;        // the chip-level entry
    unsigned registers;       // 0 .. registers - 1
    unsigned dataBytes;       // trace
    CmgRegister (*reg)(unsigned i);
};

int cmgArray(const CmgArray& a, HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
             unsigned int* data);
int cmgArrayEntry(const CmgArray& a, int (*cmgRoutine)(HCEInfo*, Component*, const char*, const unsigned int*,
                                                       unsigned int*),
                  HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data);

} // namespace cpu
