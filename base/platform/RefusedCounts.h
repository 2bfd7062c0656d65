#pragma once
// Counts of refused notices by kind, kept in a small table file (for a
// queue, "<queue>.refused" beside it), so that a service engineer learns of
// notices that were lost after the trace that said so has wrapped.
//
// Layout: 16 rows of 32 bytes {kind, NUL-padded, 24 bytes; count u64 in
// host order}, a free row has an empty kind. The table's space is taken on
// the disk when it is prepared, so a count still goes in when the disk is
// full: a count is an aligned 8-byte write into its row, under an flock of
// the table. The file is owner-only. Anything else under its name (a file
// of another user or granting others access, a link, a FIFO, a folder) is
// removed and the table made again when it is prepared or counted into,
// and refused by a reader.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sp::platform {

class RefusedCounts {
public:
    static constexpr size_t kRows = 16;
    static constexpr size_t kKindMax = 23;

    struct Count {
        std::string kind;
        uint64_t count = 0;
    };

    // Makes the table at a system path (under the root) when it is not
    // there whole. False when it cannot be made.
    static bool prepare(const std::string& systemPath);
    // Adds one to the kind's count (a kind of 1 to kKindMax characters;
    // its row is taken on its first count). False when not counted.
    static bool count(const std::string& systemPath, const char* kind);
    // The kinds counted, in the order first counted. False when the table
    // cannot be read or is not this user's own (a table not made yet reads
    // as none).
    static bool read(const std::string& systemPath, std::vector<Count>& out);
};

} // namespace sp::platform
