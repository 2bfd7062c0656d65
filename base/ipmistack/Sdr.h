#pragma once
// The SDR repository of an instance, built from its sensor table: a full
// sensor record (type 1) for each analog sensor, a compact record (type 2)
// for each discrete one, numbered from 1 in sensor order. The repository file
// "/conf/BMC%d/lyrant_base/SDR.dat" holds a 16-byte head, then each record
// behind a 2-byte prefix, padded to whole 16-byte units.

#include <stdint.h>

#include <string>
#include <vector>

namespace ipmistack {

using SdrRecord = std::vector<uint8_t>;

std::vector<SdrRecord> buildSdr(int BMCInst);
// The repository file's bytes, and writing it (owner-only) for one instance.
std::vector<uint8_t> sdrFileImage(const std::vector<SdrRecord>& records);
int writeSdrFile(int BMCInst);

#define IPMISTACK_SDR_FILE "/conf/BMC%d/lyrant_base/SDR.dat"

} // namespace ipmistack
