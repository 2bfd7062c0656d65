#pragma once
// The SBC RAM entries and the RAM engine start routines.

#include "hap/sbc/sbc_frame.h"

namespace sbc {

// One SBC RAM entry: its controller and RAM unit types, and the RAM size
// (16 MiB behind a node controller, 256 MiB behind the chassis controller).
struct RamHap {
    const char* name;
    const char* ctlKind;
    const char* ramKind;
    bool bobc;   // the chassis controller's entry: "CSUM" and "IIDIAGC" too
    uint32_t ramSize;
};
extern const RamHap RAM_NODE;
extern const RamHap RAM_BOBC;

int sbcram(HCEInfo* info, const RamHap& hap, const char* mode, const unsigned int* para, unsigned int* data);

} // namespace sbc

// Start the RAM initialisation / the RAM check of the controller (0-15
// node controllers, 24 the chassis controller) on the first unit of the
// list. 0 when every access returned 0, else -1 (also when automatic
// return ended them).
int Initialize(HCEInfo* info, std::vector<Component*> units, int controller);
int MemCheck(HCEInfo* info, std::vector<Component*> units, int controller);
