#pragma once
// vchassis commands of the CPU's core side (PLL, fuse load, version word,
// TDR result fields).

#include "model/cpu/CpuModel.h"

#include <string>
#include <vector>

namespace sp::sim::cpu {

// cpu <node> pll|fuse|version|tdr|signals ...: true when the action is the core
// side's (out and ok set).
bool coreCommand(Chassis& c, CpuPort& p, const std::vector<std::string>& a, std::string& out, bool& ok);

// cpu <node> err ...: the error registers (CoreErr.cpp).
bool errCommand(CpuPort& p, const std::vector<std::string>& a, std::string& out, bool& ok);

} // namespace sp::sim::cpu

#define CORE_SIDE_HELP                                                                                        \
    "  cpu <node> pll nolock|ok       the core PLLs never lock / lock again\n"                                  \
    "  cpu <node> fuse clean|unclean|endless  the fuse load ends clean / with status 0xC3C3 / never\n"         \
    "  cpu <node> version <word>|ok   reads of the version word answer <word> / what was written\n"            \
    "  cpu <node> tdr <chain 0-16> <field> <value>  plant a TDR result field (1 = good)\n"           \
    "  cpu <node> signals             the node signals on the router's expander, the SBC path byte and\n"    \
    "                                 the chain scans made with it (0x80) and without\n"                   \
    "  cpu <node> ring fail|ok        scans of the core groups' rings fail / work (array access)\n"          \
    "  cpu <node> scan <chain> fail <count>  the next <count> scans of a chain (e.g. 0x2C0, 0x12D) fail\n"  \
    "  cpu <node> err show            error registers: root, chip, CMGs, cores with an error\n"              \
    "  cpu <node> err core <c>|cmg <k> <bits> | chip|root <bits>  raise AS bits at that level\n"           \
    "  cpu <node> err capture <seed> | marker on|off  capture array content / an echoed marker differs\n"
