#pragma once
// The SEL file's image and its loader (also used by the fuzz target).

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <vector>

namespace ipmistack {

struct SelImage {
    uint16_t nextId = 1;
    uint32_t lastAdd = 0;
    uint32_t lastErase = 0;
    std::vector<std::array<uint8_t, 16>> records; // oldest first
};

// False when the bytes are not a SEL file (bad head, counts, sizes or ids).
bool parseSel(const uint8_t* data, size_t len, SelImage& out);
// What can be taken from a file parseSel refuses: the whole records its head
// counts that have a valid, unique id, and the next id from its head (or the
// one after the last record kept). The number of records kept.
size_t salvageSel(const uint8_t* data, size_t len, SelImage& out);
std::vector<uint8_t> serializeSel(const SelImage& img);

} // namespace ipmistack
