// Reading side of the trace library: read-back, the text formatter of the
// printf-style forms, the dump buffer and the backup copy.

#include "sptrace/sptrace.h"

#include "sptrace/TraceRing.h"

#include "platform/RootPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sp::trace {

namespace {

// A trace file as read: a file's bytes (stored records one after another),
// or a ring's area copy with where its records lie in it. Not zero-filled:
// every byte up to `size` is read from the file.
struct Stream {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    bool ring = false;
    // A ring's records as stored, oldest first: in `bytes`, or in `wrapped`.
    std::vector<const uint8_t*> records;
    std::list<std::vector<uint8_t>> wrapped;
};

bool readAllFrom(int fd, Stream& data)
{
    struct stat st {};
    size_t room = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    data.bytes.reset(new uint8_t[room]);
    data.size = 0;
    for (;;) {
        if (data.size == room) {
            // The file grew while it was read.
            std::unique_ptr<uint8_t[]> more(new uint8_t[room * 2]);
            std::memcpy(more.get(), data.bytes.get(), data.size);
            data.bytes = std::move(more);
            room *= 2;
        }
        ssize_t n = ::read(fd, data.bytes.get() + data.size, room - data.size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        data.size += static_cast<size_t>(n);
    }
}

bool fail(std::string* error, const std::string& path, const std::string& what)
{
    if (error) {
        *error = path + ": " + what;
    }
    return false;
}

// Opens a file the trace tools expect: a regular file. A FIFO, a device or a
// folder in its place is refused (opened without blocking, never read).
int openRegular(const std::string& path, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(error, path, std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, path, "not a regular file");
        return -1;
    }
    return fd;
}

// A ring's records as stored bytes, oldest first, read with pread so that a
// file cut short under the reader gives an error, not a fault.
bool readRing(int fd, const std::string& path, Stream& stream, uint64_t& overwritten, std::string* error)
{
    struct stat st {};
    sp_trace_ring_hdr h {};
    if (::fstat(fd, &st) != 0 || ::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
        !ringHeaderValid(h, static_cast<uint64_t>(st.st_size))) {
        return fail(error, path, "damaged trace ring header");
    }
    // Until the ring is first full, its records lie before the reservation
    // and nothing is looked at past it: only that part is read (the area
    // is 16 MiB by default, the records of a short run a few KiB).
    const uint64_t used =
        h.full ? h.capacity : std::min<uint64_t>(h.capacity, uint64_t {static_cast<uint32_t>(h.reserve)} * 8);
    // (Not zero-filled first: every byte is read from the file.)
    std::unique_ptr<uint8_t[]> area(new uint8_t[static_cast<size_t>(used)]);
    if (!preadAll(fd, area.get(), static_cast<size_t>(used), SP_TRACE_RING_HDR_SIZE)) {
        return fail(error, path, "trace ring cut short");
    }
    uint64_t after = h.reserve;
    if (::pread(fd, &after, sizeof after, offsetof(sp_trace_ring_hdr, reserve)) != sizeof after) {
        return fail(error, path, "trace ring cut short");
    }
    // Room for as many records as the copy can hold (the smallest takes
    // 56 bytes with its stamp): the list never moves while it is made.
    stream.records.reserve(static_cast<size_t>(used) / 56 + 1);
    overwritten = walkRing(h, area.get(), after, stream.wrapped,
                           [&](const uint8_t* stored) { stream.records.push_back(stored); });
    stream.bytes = std::move(area);
    stream.size = static_cast<size_t>(used);
    stream.ring = true;
    return true;
}

// The bytes of a trace stream (a ring's records in order, an older trace
// file, a dump or a backup).
bool readStream(const std::string& path, Stream& data, uint64_t* overwritten, std::string* error)
{
    data = Stream {};
    if (overwritten) {
        *overwritten = 0;
    }
    int fd = openRegular(path, error);
    if (fd < 0) {
        return false;
    }
    char magic[8] = {};
    bool ring = ::pread(fd, magic, sizeof magic, 0) == sizeof magic &&
                std::memcmp(magic, SP_TRACE_RING_MAGIC, sizeof magic) == 0;
    bool ok;
    if (ring) {
        uint64_t lost = 0;
        ok = readRing(fd, path, data, lost, error);
        if (overwritten) {
            *overwritten = lost;
        }
    } else {
        ok = readAllFrom(fd, data) || fail(error, path, std::strerror(errno));
    }
    ::close(fd);
    if (!ok) {
        data = Stream {};
    }
    return ok;
}

bool validHeader(const sp_trace_record_hdr& h, size_t avail)
{
    return h.magic == SP_TRACE_MAGIC && h.size >= sizeof(sp_trace_record_hdr) && h.size % 8 == 0 &&
           h.size <= avail && h.length <= h.size - sizeof(sp_trace_record_hdr) &&
           h.kind >= SP_TRACE_KIND_DATA && h.kind <= SP_TRACE_KIND_TEXT_WORDS;
}

// Calls each(header, payload) for every valid record of a stream, oldest
// first; returns the damaged bytes skipped.
template <typename Each>
size_t walkRecords(const uint8_t* data, size_t size, Each&& each)
{
    size_t skipped = 0;
    size_t start = 0;
    size_t end = size;
    if (size >= SP_TRACE_DUMP_DATA_OFFSET &&
        std::memcmp(data + SP_TRACE_DUMP_HDR_OFFSET, SP_TRACE_DUMP_MAGIC, 8) == 0) {
        sp_trace_dump_hdr dh {};
        std::memcpy(&dh, data + SP_TRACE_DUMP_HDR_OFFSET, sizeof dh);
        start = SP_TRACE_DUMP_DATA_OFFSET;
        size_t avail = size - start;
        end = start + (dh.bytes < avail ? dh.bytes : avail);
    }
    size_t pos = start;
    while (pos + sizeof(sp_trace_record_hdr) <= end) {
        sp_trace_record_hdr h {};
        std::memcpy(&h, data + pos, sizeof h);
        if (!validHeader(h, end - pos)) {
            // Damaged or foreign bytes: records start on 8-byte boundaries.
            pos += 8;
            skipped += 8;
            continue;
        }
        each(h, data + pos + sizeof h);
        pos += h.size;
    }
    if (pos < end) {
        skipped += end - pos;
    }
    return skipped;
}

// Calls each(header, payload) for every valid record of a file as read,
// oldest first; returns the damaged bytes skipped.
template <typename Each>
size_t walkStream(const Stream& s, Each&& each)
{
    if (!s.ring) {
        return walkRecords(s.bytes.get(), s.size, each);
    }
    for (const uint8_t* stored : s.records) {
        sp_trace_record_hdr h {};
        std::memcpy(&h, stored, sizeof h);
        each(h, stored + sizeof h);
    }
    return 0;
}

// A stored record as a Record, when `keep` (empty: all) keeps it; the filter
// is shown the fields before the payload is copied.
bool takeRecord(const sp_trace_record_hdr& h, const uint8_t* payload, const RecordFilter& keep, Record& r)
{
    r.region = h.region;
    r.level = h.level;
    r.module = h.module;
    r.id = h.id;
    r.pid = h.pid;
    r.tid = h.tid;
    r.sec = h.sec;
    r.nsec = h.nsec;
    r.kind = h.kind;
    r.flags = h.flags;
    if (keep && !keep(r)) {
        return false;
    }
    // (memcpy: a range copy of the vector's own moves byte by byte
    // under the address checker)
    r.payload.resize(h.length);
    if (h.length > 0) {
        std::memcpy(r.payload.data(), payload, h.length);
    }
    return true;
}

// Appends the records `walk` shows (walk(each) calls each(header, payload)
// for every record, oldest first, and returns the damaged bytes skipped).
template <typename Walk>
void parseRecords(Walk&& walk, std::vector<Record>& out, size_t& skipped, const RecordFilter& keep = {})
{
    if (!keep) {
        // Counted first: a ring holds up to some hundred thousand records.
        size_t count = 0;
        walk([&](const sp_trace_record_hdr&, const uint8_t*) { ++count; });
        out.reserve(out.size() + count);
    }
    skipped += walk([&](const sp_trace_record_hdr& h, const uint8_t* p) {
        Record r;
        if (takeRecord(h, p, keep, r)) {
            out.push_back(std::move(r));
        }
    });
}

// Bytes of a record as stored (header, payload of at most
// SP_TRACE_PAYLOAD_MAX bytes, zero padding to 8).
size_t storedSize(size_t length)
{
    size_t len = length > SP_TRACE_PAYLOAD_MAX ? SP_TRACE_PAYLOAD_MAX : length;
    return (sizeof(sp_trace_record_hdr) + len + 7) & ~static_cast<size_t>(7);
}

// Writes a record as stored to `out` (storedSize(length) bytes): the
// header's fields as given, its magic, size and length made the stored ones.
void storeInto(const sp_trace_record_hdr& from, const uint8_t* payload, size_t length, uint8_t* out)
{
    size_t len = length > SP_TRACE_PAYLOAD_MAX ? SP_TRACE_PAYLOAD_MAX : length;
    size_t size = storedSize(len);
    sp_trace_record_hdr h = from;
    h.magic = SP_TRACE_MAGIC;
    h.size = static_cast<uint16_t>(size);
    h.reserved = 0;
    h.length = static_cast<uint32_t>(len);
    std::memcpy(out, &h, sizeof h);
    if (len > 0) {
        std::memcpy(out + sizeof h, payload, len);
    }
    std::memset(out + sizeof h + len, 0, size - sizeof h - len);
}

size_t serializedSize(const Record& r)
{
    return storedSize(r.payload.size());
}

void serializeInto(const Record& r, uint8_t* out)
{
    sp_trace_record_hdr h {};
    h.kind = r.kind;
    h.flags = r.flags;
    h.region = r.region;
    h.level = r.level;
    h.module = r.module;
    h.id = r.id;
    h.pid = r.pid;
    h.tid = r.tid;
    h.sec = r.sec;
    h.nsec = r.nsec;
    storeInto(h, r.payload.data(), r.payload.size(), out);
}

// The stored records of the older trace file (when there is one) and then
// of the ring, each as a pointer to its stored header (which `older` and
// `ring` hold), oldest first. Files that cannot be read give none.
std::vector<const uint8_t*> currentRecords(Stream& older, Stream& ring)
{
    readStream(sp::platform::rootPath(SP_TRACE_FILE_OLD), older, nullptr, nullptr);
    readStream(sp::platform::rootPath(SP_TRACE_FILE), ring, nullptr, nullptr);
    std::vector<const uint8_t*> records;
    if (!older.ring && older.size > 0) {
        size_t count = 0;
        walkRecords(older.bytes.get(), older.size, [&](const sp_trace_record_hdr&, const uint8_t*) { ++count; });
        records.reserve(count + ring.records.size());
    }
    for (const Stream* s : {&older, &ring}) {
        walkStream(*s, [&](const sp_trace_record_hdr&, const uint8_t* payload) {
            records.push_back(payload - sizeof(sp_trace_record_hdr));
        });
    }
    return records;
}

sp_trace_record_hdr headerAt(const uint8_t* stored)
{
    sp_trace_record_hdr h {};
    std::memcpy(&h, stored, sizeof h);
    return h;
}

std::vector<uint8_t> serialize(const Record& r)
{
    std::vector<uint8_t> buf(serializedSize(r));
    serializeInto(r, buf.data());
    return buf;
}

bool isTextByte(uint8_t c)
{
    return c >= 0x20 ? c != 0x7f : (c == '\t' || c == '\r' || c == '\n');
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02x", c);
                out += b;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

int clampInt(long v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : static_cast<int>(v));
}

} // namespace

std::vector<uint32_t> Record::words() const
{
    std::vector<uint32_t> w;
    size_t n = payload.size() / 4;
    if (kind == SP_TRACE_KIND_TEXT_WORDS) {
        n = n < 4 ? n : 4;
    } else if (kind != SP_TRACE_KIND_DATA) {
        return w;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, payload.data() + 4 * i, 4);
        w.push_back(v);
    }
    return w;
}

std::string Record::text() const
{
    size_t from = kind == SP_TRACE_KIND_TEXT_WORDS ? 16 : 0;
    if (payload.size() <= from) {
        return {};
    }
    const char* p = reinterpret_cast<const char*>(payload.data()) + from;
    size_t n = payload.size() - from;
    if (kind == SP_TRACE_KIND_DATA) {
        // A DATA record counts as text only when it is exactly one
        // NUL-terminated string of text characters.
        if (payload.back() != 0) {
            return {};
        }
        for (size_t i = 0; i + 1 < n; ++i) {
            if (!isTextByte(static_cast<uint8_t>(p[i]))) {
                return {};
            }
        }
    }
    return std::string(p, ::strnlen(p, n));
}

std::string traceFilePath()
{
    return sp::platform::rootPath(SP_TRACE_FILE);
}

bool readRecords(const std::string& path, std::vector<Record>& out, std::string* error, size_t* skippedBytes,
                 uint64_t* overwritten, const RecordFilter& keep)
{
    Stream data;
    if (!readStream(path, data, overwritten, error)) {
        return false;
    }
    size_t skipped = 0;
    parseRecords([&](auto&& each) { return walkStream(data, each); }, out, skipped, keep);
    if (skippedBytes) {
        *skippedBytes = skipped;
    }
    return true;
}

size_t parseRecords(const void* data, size_t size, std::vector<Record>& out)
{
    size_t skipped = 0;
    if (data != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        parseRecords([&](auto&& each) { return walkRecords(bytes, size, each); }, out, skipped);
    }
    return skipped;
}

static bool earlier(const Record* a, const Record* b)
{
    return a->sec != b->sec ? a->sec < b->sec : a->nsec < b->nsec;
}

std::vector<Record> readAllRecords(uint64_t* overwritten, const RecordFilter& keep)
{
    std::vector<Record> out;
    readRecords(sp::platform::rootPath(SP_TRACE_FILE_OLD), out, nullptr, nullptr, nullptr, keep);
    readRecords(sp::platform::rootPath(SP_TRACE_FILE), out, nullptr, nullptr, overwritten, keep);
    // The detail ring's records among them by time (each ring is in the
    // order its records were written).
    std::vector<Record> detail;
    readRecords(sp::platform::rootPath(SP_TRACE_DETAIL_FILE), detail, nullptr, nullptr, nullptr, keep);
    if (detail.empty()) {
        return out;
    }
    std::vector<Record> all;
    all.reserve(out.size() + detail.size());
    std::merge(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()),
               std::make_move_iterator(detail.begin()), std::make_move_iterator(detail.end()), std::back_inserter(all),
               [](const Record& a, const Record& b) { return earlier(&a, &b); });
    return all;
}

// The ring as the follower last read it.
struct RecordFollower::Ring {
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t capacity = 0;
    // The record area, each byte where the ring holds it; the bytes from
    // `resume` to the reservation are read anew at each look.
    std::unique_ptr<uint8_t[]> area;
    uint32_t resume = 0;
    bool atEntry = false; // `resume` starts an entry (else: walk as a full read does)
    bool known = false;
    struct Seen {
        uint32_t pos;
        uint32_t number;
    };
    std::deque<Seen> seen; // every record the ring held at the last look
    struct Kept {
        uint32_t pos;
        Record record;
    };
    std::deque<Kept> kept; // those of them the filter keeps
    uint64_t overwritten = 0;

    void forget()
    {
        known = false;
        area.reset();
        seen.clear();
        kept.clear();
        overwritten = 0;
    }

    // Brings the records up to date with the ring open on `fd`; false
    // (nothing kept) when it cannot be read.
    bool update(int fd, const RecordFilter& keep)
    {
        struct stat st {};
        sp_trace_ring_hdr h {};
        if (::fstat(fd, &st) != 0 || ::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
            !ringHeaderValid(h, static_cast<uint64_t>(st.st_size))) {
            return false;
        }
        if (!known || st.st_dev != dev || st.st_ino != ino || h.capacity != capacity) {
            forget();
            dev = st.st_dev;
            ino = st.st_ino;
            capacity = h.capacity;
            area.reset(new uint8_t[static_cast<size_t>(capacity)]);
            known = true;
            resume = 0;
            atEntry = false;
        }
        const uint32_t head = static_cast<uint32_t>(h.reserve);
        const uint32_t start = ringWindowStart(h);
        const uint32_t span = head - start;
        uint32_t from = resume;
        if (from - start > span) {
            // Where the last look stopped is no longer in the ring: read it
            // all again.
            from = start;
            atEntry = false;
            seen.clear();
            kept.clear();
        }
        // The bytes written since (in two pieces where they run over the
        // area's end).
        const uint64_t mask = capacity - 1;
        uint64_t at = uint64_t {from} * 8;
        uint64_t left = uint64_t {span - (from - start)} * 8;
        while (left > 0) {
            const uint64_t off = at & mask;
            const uint64_t k = std::min(left, capacity - off);
            if (!preadAll(fd, area.get() + off, static_cast<size_t>(k),
                          static_cast<off_t>(SP_TRACE_RING_HDR_SIZE + off))) {
                return false;
            }
            at += k;
            left -= k;
        }
        uint64_t after = h.reserve;
        if (::pread(fd, &after, sizeof after, offsetof(sp_trace_ring_hdr, reserve)) != sizeof after) {
            return false;
        }
        // What the ring no longer holds (or writers may have overwritten
        // while it was read), and what is read again from `from` on.
        const uint32_t moved = static_cast<uint32_t>(after) - head;
        const uint32_t firstIntact = std::min<uint32_t>(moved, static_cast<uint32_t>(capacity / 8));
        const auto gone = [&](uint32_t pos) { return pos - start < firstIntact || pos - start >= span; };
        const auto again = [&](uint32_t pos) { return pos - start >= from - start; };
        while (!seen.empty() && gone(seen.front().pos)) {
            seen.pop_front();
        }
        while (!seen.empty() && again(seen.back().pos)) {
            seen.pop_back();
        }
        while (!kept.empty() && gone(kept.front().pos)) {
            kept.pop_front();
        }
        while (!kept.empty() && again(kept.back().pos)) {
            kept.pop_back();
        }
        std::list<std::vector<uint8_t>> wrapped;
        const uint32_t next = walkRingFrom(h, area.get(), after, from, atEntry, wrapped, [&](const RingEntry& e) {
            seen.push_back(Seen {e.pos, e.number});
            sp_trace_record_hdr rh {};
            std::memcpy(&rh, e.stored, sizeof rh);
            Record r;
            if (takeRecord(rh, e.stored + sizeof rh, keep, r)) {
                kept.push_back(Kept {e.pos, std::move(r)});
            }
        });
        atEntry = atEntry || next != from;
        resume = next;
        overwritten = seen.empty() ? h.reserve >> 32 : seen.front().number;
        return true;
    }
};

RecordFollower::RecordFollower(RecordFilter keep) : keep_(std::move(keep)), ring_(new Ring), detail_(new Ring) {}

RecordFollower::~RecordFollower() = default;

std::vector<const Record*> RecordFollower::look(uint64_t* overwritten)
{
    older_.clear();
    plain_.clear();
    readRecords(sp::platform::rootPath(SP_TRACE_FILE_OLD), older_, nullptr, nullptr, nullptr, keep_);
    const std::string path = sp::platform::rootPath(SP_TRACE_FILE);
    // A ring brought up to date; false when the file is not a readable ring.
    const auto follow = [this](const std::string& file, Ring& r, bool& present) {
        present = false;
        int fd = openRegular(file, nullptr);
        if (fd < 0) {
            r.forget();
            return false;
        }
        present = true;
        char magic[8] = {};
        bool ok = ::pread(fd, magic, sizeof magic, 0) == sizeof magic &&
                  std::memcmp(magic, SP_TRACE_RING_MAGIC, sizeof magic) == 0 && r.update(fd, keep_);
        ::close(fd);
        if (!ok) {
            r.forget();
        }
        return ok;
    };
    bool present = false;
    const bool ring = follow(path, *ring_, present);
    if (!ring && present) {
        readRecords(path, plain_, nullptr, nullptr, nullptr, keep_);
    }
    bool detailPresent = false;
    follow(sp::platform::rootPath(SP_TRACE_DETAIL_FILE), *detail_, detailPresent);
    if (overwritten) {
        *overwritten = ring ? ring_->overwritten : 0;
    }
    std::vector<const Record*> out;
    out.reserve(older_.size() + plain_.size() + ring_->kept.size() + detail_->kept.size());
    for (const Record& r : older_) {
        out.push_back(&r);
    }
    for (const Record& r : plain_) {
        out.push_back(&r);
    }
    for (const Ring::Kept& k : ring_->kept) {
        out.push_back(&k.record);
    }
    if (detail_->kept.empty()) {
        return out;
    }
    // The detail ring's records among them by time, as readAllRecords gives them.
    std::vector<const Record*> detail;
    detail.reserve(detail_->kept.size());
    for (const Ring::Kept& k : detail_->kept) {
        detail.push_back(&k.record);
    }
    std::vector<const Record*> all;
    all.reserve(out.size() + detail.size());
    std::merge(out.begin(), out.end(), detail.begin(), detail.end(), std::back_inserter(all), earlier);
    return all;
}

std::string levelName(uint32_t level)
{
    switch (level) {
    case SP_TRACE_LEVEL_ERROR: return "ERROR";
    case SP_TRACE_LEVEL_INFO: return "INFO";
    case SP_TRACE_LEVEL_DEBUG: return "DEBUG";
    case SP_TRACE_LEVEL_DEBUG2: return "DEBUG2";
    default: {
        char b[16];
        std::snprintf(b, sizeof b, "0x%04x", level);
        return b;
    }
    }
}

std::string formatRecord(const Record& r)
{
    char head[192];
    struct tm tm {};
    time_t t = static_cast<time_t>(r.sec);
    ::gmtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(head, sizeof head, "%s.%06uZ %u/%u %-6s region=%d module=%u id=0x%08x ", when,
                  static_cast<unsigned>(r.nsec / 1000 % 1000000), r.pid, r.tid, levelName(r.level).c_str(),
                  r.region, r.module, r.id);
    std::string line = head;
    auto wordList = [](const std::vector<uint32_t>& w) {
        std::string s;
        char b[16];
        for (size_t i = 0; i < w.size(); ++i) {
            std::snprintf(b, sizeof b, "%s0x%08x", i ? " " : "", w[i]);
            s += b;
        }
        return s;
    };
    if (r.kind == SP_TRACE_KIND_TEXT) {
        line += "text " + quoted(r.text());
    } else if (r.kind == SP_TRACE_KIND_TEXT_WORDS) {
        line += "text " + quoted(r.text()) + " words " + wordList(r.words());
    } else if (r.payload.empty()) {
        line += "(no data)";
    } else if (std::string t = r.text(); !t.empty()) {
        line += "text " + quoted(t);
    } else if (r.payload.size() % 4 == 0) {
        line += "words " + wordList(r.words());
    } else {
        line += "bytes";
        char b[8];
        for (uint8_t c : r.payload) {
            std::snprintf(b, sizeof b, " %02x", c);
            line += b;
        }
    }
    if (r.flags & SP_TRACE_FLAG_TRUNCATED) {
        line += " (cut)";
    }
    return line;
}

std::string formatText(const char* format, const char* str, const uint32_t* words, int count)
{
    std::string out;
    if (format == nullptr) {
        return out;
    }
    const size_t limit = SP_TRACE_TEXT_MAX - 1;
    int next = 0;
    bool strUsed = false;
    auto word = [&]() -> uint32_t {
        uint32_t v = (next < count && words != nullptr) ? words[next] : 0;
        ++next;
        return v;
    };
    const char* p = format;
    while (*p != '\0' && out.size() < limit) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Rebuild the conversion with bounded width and precision, and hand
        // snprintf a value of exactly the type it asks for.
        std::string spec = "%";
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            spec += *p++;
        }
        if (*p == '*') {
            ++p;
            spec += std::to_string(clampInt(static_cast<int32_t>(word()), -64, 64));
        } else {
            long w = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                w = w * 10 + (*p++ - '0');
                if (w > 64) {
                    w = 64;
                }
            }
            if (w > 0) {
                spec += std::to_string(w);
            }
        }
        if (*p == '.') {
            ++p;
            spec += '.';
            if (*p == '*') {
                ++p;
                spec += std::to_string(clampInt(static_cast<int32_t>(word()), 0, 64));
            } else {
                long w = 0;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    w = w * 10 + (*p++ - '0');
                    if (w > 64) {
                        w = 64;
                    }
                }
                spec += std::to_string(w);
            }
        }
        int shorts = 0;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) {
            if (*p == 'h') {
                ++shorts;
            }
            ++p;
        }
        char conv = *p;
        if (conv == '\0') {
            out.append(start, p);
            break;
        }
        ++p;
        char buf[SP_TRACE_TEXT_MAX];
        buf[0] = '\0';
        switch (conv) {
        case 'd':
        case 'i': {
            int32_t v = static_cast<int32_t>(word());
            if (shorts == 1) {
                v = static_cast<int16_t>(v);
            } else if (shorts >= 2) {
                v = static_cast<int8_t>(v);
            }
            spec += "lld";
            std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(v));
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint32_t v = word();
            if (shorts == 1) {
                v = static_cast<uint16_t>(v);
            } else if (shorts >= 2) {
                v = static_cast<uint8_t>(v);
            }
            spec += "ll";
            spec += conv;
            std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(v));
            break;
        }
        case 'c': {
            unsigned char c = static_cast<unsigned char>(word());
            if (c != 0) {
                spec += 'c';
                std::snprintf(buf, sizeof buf, spec.c_str(), c);
            }
            break;
        }
        case 's': {
            const char* s = (!strUsed && str != nullptr) ? str : "(null)";
            strUsed = strUsed || str != nullptr;
            spec += 's';
            std::snprintf(buf, sizeof buf, spec.c_str(), s);
            break;
        }
        case 'p':
            std::snprintf(buf, sizeof buf, "0x%x", word());
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            // The words are integers: no floating value to show.
            word();
            std::snprintf(buf, sizeof buf, "?");
            break;
        case 'n':
            break; // never writes anywhere
        default:
            out.append(start, p);
            continue;
        }
        out += buf;
    }
    if (out.size() > limit) {
        out.resize(limit);
    }
    return out;
}

} // namespace sp::trace

namespace {

// The newest records that fit in `size` bytes, laid out as a dump, up to
// the end of the records: returns the bytes written from the start (the
// rest of the dump is zeros, left to the caller).
size_t fillDumpRecords(const std::vector<const uint8_t*>& records, uint8_t* out, size_t size)
{
    // Keep the newest records that fit, in file order.
    size_t room = size - SP_TRACE_DUMP_DATA_OFFSET;
    size_t used = 0;
    size_t first = records.size();
    while (first > 0) {
        size_t need = sp::trace::storedSize(sp::trace::headerAt(records[first - 1]).length);
        if (used + need > room) {
            break;
        }
        used += need;
        --first;
    }
    // Every byte up to the records' end is written once: the caller's 32,
    // the header, the records.
    std::memset(out, 0, SP_TRACE_DUMP_HDR_OFFSET);
    size_t pos = SP_TRACE_DUMP_DATA_OFFSET;
    for (size_t i = first; i < records.size(); ++i) {
        const sp_trace_record_hdr h = sp::trace::headerAt(records[i]);
        sp::trace::storeInto(h, records[i] + sizeof h, h.length, out + pos);
        pos += sp::trace::storedSize(h.length);
    }
    sp_trace_dump_hdr h {};
    std::memcpy(h.magic, SP_TRACE_DUMP_MAGIC, 8);
    h.version = 1;
    h.bytes = static_cast<uint32_t>(used);
    h.count = static_cast<uint32_t>(records.size() - first);
    std::memcpy(out + SP_TRACE_DUMP_HDR_OFFSET, &h, sizeof h);
    return pos;
}

// The whole dump: its records and zeros after them.
int fillDump(const std::vector<const uint8_t*>& records, uint8_t* out, size_t size)
{
    const size_t pos = fillDumpRecords(records, out, size);
    std::memset(out + pos, 0, size - pos);
    return 0;
}

// Whether a record's stored bytes are already what storeInto makes of them
// (every record a writer stores is): then they are copied as they lie.
bool storedAsIs(const uint8_t* stored)
{
    const sp_trace_record_hdr h = sp::trace::headerAt(stored);
    if (h.length > SP_TRACE_PAYLOAD_MAX || h.size != sp::trace::storedSize(h.length) || h.reserved != 0 ||
        h.magic != SP_TRACE_MAGIC) {
        return false;
    }
    for (size_t i = sizeof h + h.length; i < h.size; ++i) {
        if (stored[i] != 0) {
            return false;
        }
    }
    return true;
}

// Writes all of `n` pieces (retrying short writes); false on an error.
bool writeAllv(int fd, iovec* v, int n)
{
    while (n > 0) {
        const ssize_t w = ::writev(fd, v, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        size_t left = static_cast<size_t>(w);
        while (n > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --n;
        }
        if (n > 0) {
            v->iov_base = static_cast<uint8_t*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

// Writes `records` to `fd` one after another, each as stored. The records
// are written from where they lie, not copied into one buffer first; only
// one that is not stored so already is made so. False on a write error.
bool writeRecords(int fd, const std::vector<const uint8_t*>& records)
{
    size_t remadeBytes = 0;
    for (const uint8_t* r : records) {
        if (!storedAsIs(r)) {
            remadeBytes += sp::trace::storedSize(sp::trace::headerAt(r).length);
        }
    }
    std::unique_ptr<uint8_t[]> remade(new uint8_t[remadeBytes > 0 ? remadeBytes : 1]);
    iovec pieces[IOV_MAX];
    int n = 0;
    size_t at = 0;
    bool ok = true;
    for (size_t i = 0; ok && i < records.size(); ++i) {
        const uint8_t* r = records[i];
        const sp_trace_record_hdr h = sp::trace::headerAt(r);
        const size_t size = sp::trace::storedSize(h.length);
        if (storedAsIs(r)) {
            pieces[n++] = iovec {const_cast<uint8_t*>(r), size};
        } else {
            sp::trace::storeInto(h, r + sizeof h, h.length, remade.get() + at);
            pieces[n++] = iovec {remade.get() + at, size};
            at += size;
        }
        if (n == IOV_MAX || i + 1 == records.size()) {
            ok = writeAllv(fd, pieces, n);
            n = 0;
        }
    }
    return ok;
}

// All records, older file first, into SP_TRACE_BACKUP_FILE (replaced whole).
int writeBackup(const std::vector<const uint8_t*>& records)
{
    std::string dir = sp::platform::rootPath(SP_TRACE_DIR);
    if (!sp::platform::makeDirs(dir, 0755)) {
        return -1;
    }
    std::string dest = sp::platform::rootPath(SP_TRACE_BACKUP_FILE);
    std::string tmp = dest + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (!writeRecords(fd, records)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return -1;
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), dest.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// What the previous snapshot of this process left: where in which ring its
// records ended, and the backup file as it wrote it. A snapshot that finds
// both as it left them reads and writes only what came after.
struct SnapshotMark {
    bool known = false;
    std::string ringPath;
    dev_t ringDev = 0;
    ino_t ringIno = 0;
    uint64_t capacity = 0;
    uint32_t resume = 0; // ring position where the next snapshot's walk goes on
    dev_t backupDev = 0;
    ino_t backupIno = 0;
    uint64_t backupSize = 0;
};

std::mutex g_snapshotLock;
SnapshotMark g_snapshot;

bool sameFile(const struct stat& st, dev_t dev, ino_t ino)
{
    return st.st_dev == dev && st.st_ino == ino;
}

// Remembers the backup file as it is now (after this snapshot wrote it).
bool markBackup(SnapshotMark& mark)
{
    struct stat st {};
    if (::lstat(sp::platform::rootPath(SP_TRACE_BACKUP_FILE).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    mark.backupDev = st.st_dev;
    mark.backupIno = st.st_ino;
    mark.backupSize = static_cast<uint64_t>(st.st_size);
    return true;
}

// Appends `records` to the backup when it is still the file the previous
// snapshot left (same file, same size); false when it is not (or the
// append failed), and the caller writes it whole.
bool appendBackup(SnapshotMark& mark, const std::vector<const uint8_t*>& records)
{
    const std::string dest = sp::platform::rootPath(SP_TRACE_BACKUP_FILE);
    const int fd = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, mark.backupDev, mark.backupIno) &&
              static_cast<uint64_t>(st.st_size) == mark.backupSize;
    if (ok && !writeRecords(fd, records)) {
        // Cut back to where it was: the file is written whole next.
        ok = false;
        (void)!::ftruncate(fd, st.st_size);
    }
    // Still the file at the backup's path (not one another process put in
    // its place meanwhile): it is then the one to go on with.
    struct stat now {};
    ok = ok && ::fstat(fd, &now) == 0 && markBackup(mark) && sameFile(now, mark.backupDev, mark.backupIno) &&
         static_cast<uint64_t>(now.st_size) == mark.backupSize;
    ::close(fd);
    return ok;
}

} // namespace

extern "C" {

int sp_trace_read(const char* path, sp_trace_record_fn fn, void* ctx)
{
    try {
        std::vector<sp::trace::Record> records;
        std::string p = path != nullptr ? std::string(path) : sp::trace::traceFilePath();
        if (!sp::trace::readRecords(p, records)) {
            return -1;
        }
        if (fn != nullptr) {
            for (const auto& r : records) {
                std::vector<uint8_t> bytes = sp::trace::serialize(r);
                sp_trace_record_hdr h {};
                std::memcpy(&h, bytes.data(), sizeof h);
                fn(&h, bytes.data() + sizeof h, ctx);
            }
        }
        return static_cast<int>(records.size());
    } catch (...) {
        return -1;
    }
}

int sp_trace_dump_n(void* buffer, size_t size)
{
    if (buffer == nullptr || size < SP_TRACE_DUMP_DATA_OFFSET) {
        return -1;
    }
    try {
        sp::trace::Stream older, ring;
        return fillDump(sp::trace::currentRecords(older, ring), static_cast<uint8_t*>(buffer), size);
    } catch (...) {
        return -1;
    }
}

int sp_trace_dump(void* buffer)
{
    return sp_trace_dump_n(buffer, SP_TRACE_DUMP_SIZE);
}

int sp_trace_backup(void)
{
    try {
        sp::trace::Stream older, ring;
        return writeBackup(sp::trace::currentRecords(older, ring));
    } catch (...) {
        return -1;
    }
}

int sp_trace_backup_dump(void* buffer, size_t* used, int* failed)
{
    if (failed != nullptr) {
        *failed = 0;
    }
    if (buffer == nullptr) {
        if (failed != nullptr) {
            *failed = 2;
        }
        return -1;
    }
    try {
        // One read of the files serves both: the backup and the dump hold
        // the same records.
        sp::trace::Stream older, ring;
        const std::vector<const uint8_t*> records = sp::trace::currentRecords(older, ring);
        if (writeBackup(records) != 0) {
            if (failed != nullptr) {
                *failed = 1;
            }
            return -1;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        if (used != nullptr) {
            *used = fillDumpRecords(records, out, SP_TRACE_DUMP_SIZE);
        } else if (fillDump(records, out, SP_TRACE_DUMP_SIZE) != 0) {
            if (failed != nullptr) {
                *failed = 2;
            }
            return -1;
        }
        return 0;
    } catch (...) {
        if (failed != nullptr && *failed == 0) {
            *failed = 1;
        }
        return -1;
    }
}

int sp_trace_snapshot(void* buffer, size_t* used, int* failed)
{
    if (failed != nullptr) {
        *failed = 0;
    }
    if (buffer == nullptr || used == nullptr) {
        if (failed != nullptr) {
            *failed = 2;
        }
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_snapshotLock);
    SnapshotMark& mark = g_snapshot;
    const auto whole = [&] {
        // The older file (a trace file from before the ring) or no ring:
        // read as a whole, and the next snapshot starts afresh.
        mark = SnapshotMark {};
        return sp_trace_backup_dump(buffer, used, failed);
    };
    struct stat older {};
    if (::lstat(sp::platform::rootPath(SP_TRACE_FILE_OLD).c_str(), &older) == 0) {
        return whole();
    }
    const std::string path = sp::platform::rootPath(SP_TRACE_FILE);
    for (int attempt = 0;; ++attempt) {
        const int fd = sp::trace::openRegular(path, nullptr);
        if (fd < 0) {
            return whole();
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer {fd};
        struct stat st {};
        sp_trace_ring_hdr h {};
        if (::fstat(fd, &st) != 0 || ::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
            std::memcmp(h.magic, SP_TRACE_RING_MAGIC, sizeof h.magic) != 0 ||
            !sp::trace::ringHeaderValid(h, static_cast<uint64_t>(st.st_size))) {
            return whole();
        }
        try {
            const uint32_t head = static_cast<uint32_t>(h.reserve);
            const uint32_t start = sp::trace::ringWindowStart(h);
            const uint32_t span = head - start;
            const uint64_t capacity = h.capacity;
            // Since the previous snapshot, when its mark still holds: the same
            // ring, its records since all still there, and the backup no more
            // than twice the ring once they are added (past that it is written
            // whole again: what it holds stays bounded).
            bool since = mark.known && mark.ringPath == path && sameFile(st, mark.ringDev, mark.ringIno) &&
                         mark.capacity == capacity &&
                         mark.resume - start <= span &&
                         mark.backupSize + uint64_t {head - mark.resume} * 8 <= 2 * capacity;
            // The dump's window: the records since, and at least the newest
            // SP_TRACE_SNAPSHOT_CONTEXT bytes' worth.
            // At most the newest SP_TRACE_SNAPSHOT_MAX bytes' worth: a snapshot
            // after a long quiet time (or the first of a process) codes no
            // more than that; the backup still gets every record.
            const uint32_t contextUnits = SP_TRACE_SNAPSHOT_CONTEXT / 8;
            const uint32_t context = span > contextUnits ? head - contextUnits : start;
            const uint32_t maxUnits = SP_TRACE_SNAPSHOT_MAX / 8;
            const uint32_t limit = span > maxUnits ? head - maxUnits : start;
            uint32_t from = start;
            bool atEntry = false;
            if (since) {
                from = mark.resume - start <= context - start ? mark.resume : context;
                atEntry = from == mark.resume;
            }
            // The area copy is the ring's size, addressed as the ring is; only
            // the part read is touched.
            std::unique_ptr<uint8_t[]> area(new uint8_t[static_cast<size_t>(capacity)]);
            const uint64_t mask = capacity - 1;
            uint64_t at = uint64_t {from} * 8;
            uint64_t left = uint64_t {head - from} * 8;
            while (left > 0) {
                const uint64_t off = at & mask;
                const uint64_t k = std::min(left, capacity - off);
                if (!sp::trace::preadAll(fd, area.get() + off, static_cast<size_t>(k),
                                         static_cast<off_t>(SP_TRACE_RING_HDR_SIZE + off))) {
                    return whole();
                }
                at += k;
                left -= k;
            }
            uint64_t after = h.reserve;
            if (::pread(fd, &after, sizeof after, offsetof(sp_trace_ring_hdr, reserve)) != sizeof after) {
                return whole();
            }
            std::list<std::vector<uint8_t>> wrapped;
            std::vector<const uint8_t*> all;
            std::vector<const uint8_t*> window;
            std::vector<const uint8_t*> fresh;
            const uint32_t sinceFrom = since ? mark.resume : start;
            const uint32_t next = sp::trace::walkRingFrom(h, area.get(), after, from, atEntry, wrapped,
                                                          [&](const sp::trace::RingEntry& e) {
                                                              all.push_back(e.stored);
                                                              if (e.pos - start >= limit - start) {
                                                                  window.push_back(e.stored);
                                                              }
                                                              if (e.pos - start >= sinceFrom - start) {
                                                                  fresh.push_back(e.stored);
                                                              }
                                                          });
            if (since && !appendBackup(mark, fresh) && attempt == 0) {
                // Replaced or changed by another since: the whole ring again,
                // and the backup written whole.
                mark = SnapshotMark {};
                continue;
            }
            if (!since || attempt > 0) {
                if (writeBackup(all) != 0 || !markBackup(mark)) {
                    mark = SnapshotMark {};
                    if (failed != nullptr) {
                        *failed = 1;
                    }
                    return -1;
                }
            }
            *used = fillDumpRecords(window, static_cast<uint8_t*>(buffer), SP_TRACE_DUMP_SIZE);
            mark.known = true;
            mark.ringPath = path;
            mark.ringDev = st.st_dev;
            mark.ringIno = st.st_ino;
            mark.capacity = capacity;
            mark.resume = (atEntry || next != from) ? next : sinceFrom;
            return 0;
        } catch (...) {
            mark = SnapshotMark {};
            if (failed != nullptr && *failed == 0) {
                *failed = 1;
            }
            return -1;
        }
    }
}

} // extern "C"
