#pragma once
// The trace ring file: mapping it for writing, the writer of one entry, and
// the reading of a ring's records in order.

#include "sptrace/sptrace.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace sp::trace {

// One process's writable mapping of a ring file.
struct RingMap {
    std::string path;
    void* base = nullptr;
    size_t length = 0;
    sp_trace_ring_hdr* hdr = nullptr;
    uint8_t* data = nullptr; // the record area
    uint64_t capacity = 0;
    dev_t device = 0;   // the file mapped
    ino_t inode = 0;
    int guard = -1;     // slot of the bus-error guard (-1: none was free)
};

// Opens (creating it when missing) and maps the ring at `path` (already under
// the root). A file there that is a regular file but not a ring is moved
// to SP_TRACE_FILE_OLD's place beside it first. Every block of the file is
// reserved before it is mapped (a ring whose blocks cannot be had, as on a
// full file system, is refused), so a write into the mapping never needs
// room. Null on failure, with a text naming the path in *error.
RingMap* mapRing(const std::string& path, std::string* error);
void unmapRing(RingMap* map);

// Whether a write into the mapping met a bus error (the file was cut short
// under it, or its pages could not be written): the guard then put private
// memory in the mapping's place, so the writer went on, and the ring must be
// left. No system call.
bool ringLost(const RingMap& map);

// Whether the file at the map's path is still the one mapped, whole (one
// lstat). False when it was cut short, removed or replaced.
bool ringFileIntact(const RingMap& map);

// Reads exactly n bytes at `at` (retrying short reads); false on an error
// or at the end of the file.
bool preadAll(int fd, void* buf, size_t n, off_t at);

// Whether a ring header fits a file of `fileSize` bytes.
bool ringHeaderValid(const sp_trace_ring_hdr& hdr, uint64_t fileSize);

// The ring size for a new file (SP_TRACE_MAX_BYTES, bounded, a power of two).
uint64_t configuredCapacity();

// One entry: the constructor reserves it with one atomic add, put() copies
// the record in, commit() stamps it. Nothing here makes a system call.
class RingWriter {
public:
    RingWriter(RingMap& map, size_t recordSize);
    void put(const void* bytes, size_t n);
    void pad(); // zero to the end of the reserved record
    void commit();

private:
    RingMap& map_;
    uint64_t stamp_;
    uint64_t mask_;
    uint64_t stampAt_;
    uint64_t at_;  // byte offset in the record area of the next byte to put
    uint64_t end_; // byte offset (unmasked) where the record ends
};

// Calls `each` with every record of a ring file's bytes (header, area copy)
// as stored, oldest first, each in one piece: in the area copy, or (a record
// that runs over the area's end) in a copy added to `wrapped`, which keeps
// it as long as `wrapped` lives. The copy is the whole area once the ring is
// full; before that, the bytes before the header's reservation are enough
// (nothing past them is looked at). `reserveAfter` is the reservation word
// read again after the copy; records that writers may have overwritten
// meanwhile are left out. Returns the number of records overwritten before
// the oldest one shown.
uint64_t walkRing(const sp_trace_ring_hdr& hdr, const uint8_t* area, uint64_t reserveAfter,
                  std::list<std::vector<uint8_t>>& wrapped, const std::function<void(const uint8_t*)>& each);

// One record as a walk of the ring shows it: its position, its number (the
// records written before it) and its stored bytes.
struct RingEntry {
    uint32_t pos;
    uint32_t number;
    const uint8_t* stored;
};

// The walk of walkRing from position `from` on (the area copy needs to hold
// the bytes from there to the header's reservation only). `from` is the
// oldest position the ring holds, or the start of an entry (where an earlier
// walk stopped: `atEntry`). Returns the position of the first entry from
// there on that was not a finished record, or the reservation when there was
// none: a later walk starts there, and sees that entry once it is stamped.
// A walk that found no record returns `from`.
uint32_t walkRingFrom(const sp_trace_ring_hdr& hdr, const uint8_t* area, uint64_t reserveAfter, uint32_t from,
                      bool atEntry, std::list<std::vector<uint8_t>>& wrapped,
                      const std::function<void(const RingEntry&)>& each);

// The oldest position a ring with this header holds.
uint32_t ringWindowStart(const sp_trace_ring_hdr& hdr);

} // namespace sp::trace
