#pragma once
// Quiet counters: per alarm-status bit of a unit, how often the bit was
// analysed in the current time window. The counter tables live inside the
// units' current hardware data (PROP_CURRENT_HARD_INFO); everything else
// of those properties belongs to other users and is carried unchanged
// through every read-modify-write, which holds the component's write lock.

#include <cstddef>
#include <cstdint>

namespace sp::hardlog {

struct quiet_info_t {
    uint32_t count;     // occurrences in the current window; 0 = no entry
    uint32_t startTime; // seconds; 0 = no window open
};
static_assert(sizeof(quiet_info_t) == 8, "quiet_info_t is 8 bytes");

constexpr int kQuietBits = 32;

// Where the counter table of an analysis group lies.
struct QuietTable {
    int componentType; // COMPO_BIOU, COMPO_NODE, COMPO_CMU
    size_t propertySize;
    size_t tableOffset;
    int firstRegister;
    int rows;
};

// The table of group 0 (BOBC), 1 (node) or 2 (CMU controller); null for
// another group.
const QuietTable* quietTableOf(int group);

// Byte offset of the entry of (register, bit) in the group's property, or
// -1 when the register or the bit has no row in the table (the caller
// refuses the count: an entry outside the rows would be written before or
// after the table).
long quietEntryOffset(const QuietTable& t, int reg, int bit);

// Node current information: the retrain counters that a CPU start clears.
constexpr size_t kNodeCurrentInfoSize = 2048;
constexpr size_t kRetrainCounterOffset = 468;

} // namespace sp::hardlog

extern "C" {
// Clears the quiet counters of node `node` (0 to 16) selected by `mode`
// (0 router links set up, 1 CPU started, 2 CMU part only, 3 ports only).
// -1 for an argument out of range, -2 when a unit or its property cannot
// be read (nothing is written back then); otherwise 0 or the last failed
// unit-information lookup.
int zqpdklib_clearQuietCounter(int node, unsigned mode);
// Clears every counter of physical interconnect port `port` (0 to 9) of
// the node: -1 out of range, -2 when the node's property cannot be read.
int zqpdklib_clearQuietCounter_linkup(unsigned node, unsigned port);
// Clears the selected entries of a table of `rows` rows of 32 entries in
// place: 8 rows are the CMU table, any other count the node table.
int hlog_checkQuietClear(int mode, int rows, sp::hardlog::quiet_info_t* table);
}
