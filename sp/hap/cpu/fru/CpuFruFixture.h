#pragma once
// The CPU's FRU internal-use area and the installed bits of the node's
// units, as platform start-up will fill them from the CMU FRU data, read from
// a text file ("/sp/etc/cpu_fru.conf") for the tests, the benchmarks and the
// demo. See that file for its form.

#include <string>
#include <vector>

#include "dataload/CpuHardInfo.h"

namespace cpu::fru {

struct Fixture {
    intnl_use_area_cpu_t area{};
    intnl_use_area_cpu_updt_t updt{};
    unsigned installedKinds = 0;   // bit per kind of kKinds
    // The CPU's type and revision letters of the record head (0: left as is).
    uint8_t cpuType = 0;
    uint16_t cpuRev = 0;
};

// Parses the file. On a fault returns false with a message naming the path
// and line in *error; nothing is kept.
bool parse(const std::string& path, Fixture& out, std::string* error);

// Writes the area and the update area into the current hardware data of
// every CPU of the tree (the generation block is left as it is) and sets the
// installed bit of every unit of the listed kinds. Returns the number of
// CPUs written.
int apply(const Fixture& f);

// parse and apply; -1 on a parse fault (with *error set).
int load(const std::string& path, std::string* error);

// Sets the soft-repair path of the HBM repair at power-on (bits 27-24 of
// temp_parameter[0] of the generation block, 0 to 15) in the current
// hardware data of every CPU of the tree that has one; returns the paths
// they had, in tree order.
std::vector<unsigned> setRepairPath(unsigned path);

} // namespace cpu::fru
