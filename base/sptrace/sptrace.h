#pragma once
/*
 * The trace library: every process of the service processor writes its
 * trace records through these calls. Records land in one binary trace file
 * under the root ("/var/log/sptrace/sptrace.bin", see SP_TRACE_FILE), shared
 * by all processes and threads; `sptrace-dump` prints it. Detailed-debug
 * records (level 0x0001) and the simulated chassis's driver records go to a
 * second ring beside it (SP_TRACE_DETAIL_FILE), so that the product's
 * history is not wrapped over by them; `sptrace-dump` prints both, by time.
 *
 * Calling conventions (one library serves every caller):
 *
 *   sp_trace_write(region, level, module, id, data, length)
 *     The object-oriented libraries name the first argument the trace region
 *     and the third the module; the hardware-log and node-command libraries
 *     call the same two positions handle and region. The library keeps both
 *     words as given, by position: the first is stored (and printed) as
 *     "region", the third as "module".
 *
 *   sp_trace2(level, region, module, id, format, a, b, c, d)
 *     printf-style, region before module (as every caller passes them).
 *     sp_trace25 .. sp_trace28 take five to eight words, sp_trace4 a string
 *     for the "%s" of the format and then four words. The words are 32-bit
 *     values; the format is applied by a bounded formatter of the library,
 *     never by the C library's varargs: each integer conversion takes the
 *     next word (0 when none is left), "%s" takes the string argument
 *     (sp_trace4) once, "%n" and floating conversions never read memory.
 *     A wrong format therefore gives a wrong text, never a crash.
 *
 *   sp_trace1(level, region, module, id, text, a, b, c, d)
 *     a fixed text stored as it is (no format) together with four words.
 *
 * In C++ the trailing words of the text forms default to 0.
 *
 * Levels: 0x8002 error, 0x8001 information, 0x0801 debug, 0x0001 detailed
 * debug; a higher value is a more important level. The library drops every
 * record whose level is below the configured minimum (SP_TRACE_LEVEL in the
 * environment at start-up, a number or one of "error", "info", "debug",
 * "debug2"; sp_trace_set_level at run time); by default it keeps all. A
 * dropped record costs one compare. Tracing never fails its caller: every
 * call returns 0 when the record was written (or filtered out) and -1 when
 * it could not be (and the caller may ignore it).
 *
 * Storage: the trace file is a ring mapped into every writing process
 * (struct sp_trace_ring_hdr, then the record area). A record costs no system
 * call: the process identifier is kept per process (renewed in the child of
 * a fork), the thread identifier per thread, the time comes from the vDSO
 * clock, and the record's place is reserved with one atomic add on the
 * ring's reservation word. The record is copied in and then stamped; the
 * stamp is what makes it visible to readers, so a writer killed at any point
 * loses no record it had stamped, and a record it had not stamped is skipped.
 * The root (SP_ROOT) is read when the ring is mapped (sp_trace_start or a
 * first record), not per record; a process that changes its root does so
 * with sp::platform::changeRoot and the next record maps the new root's
 * ring. While the root does not change, sp_trace_write takes no lock and
 * allocates nothing, so a signal handler may call it. A full ring wraps over its oldest records; the readers tell how many
 * records were overwritten. The ring's size is SP_TRACE_MAX_BYTES
 * (environment, default 16 MiB, a power of two from 16 KiB to 1 GiB) when
 * the file is made; an existing ring keeps its size. A file in the ring's
 * place that is not a ring (an older trace file) is moved to
 * "sptrace.bin.1" and read before the ring.
 */

#include <stddef.h>
#include <stdint.h>

#define SP_TRACE_LEVEL_ERROR 0x8002u
#define SP_TRACE_LEVEL_INFO 0x8001u
#define SP_TRACE_LEVEL_DEBUG 0x0801u
#define SP_TRACE_LEVEL_DEBUG2 0x0001u

/* Trace file and rotation, system paths (put under the root). */
#define SP_TRACE_DIR "/var/log/sptrace"
#define SP_TRACE_FILE "/var/log/sptrace/sptrace.bin"
#define SP_TRACE_FILE_OLD "/var/log/sptrace/sptrace.bin.1"
#define SP_TRACE_BACKUP_FILE "/var/log/sptrace/sptrace.bak"
/* The detail ring: every detailed-debug record (level 0x0001) and the
 * records written with sp_trace_write_detail go there instead of the
 * trace ring, so that the chatty ones do not wrap the product's history
 * over. Same layout and size as the trace ring. */
#define SP_TRACE_DETAIL_FILE "/var/log/sptrace/sptrace-detail.bin"

/* Size of the buffer that sp_trace_dump fills (8 MiB). */
#define SP_TRACE_DUMP_SIZE 0x800000u

/* Longest payload kept in one record; longer payloads are cut and the
 * record carries SP_TRACE_FLAG_TRUNCATED. Texts of the formatted forms are
 * cut at SP_TRACE_TEXT_MAX - 1 characters. */
#define SP_TRACE_PAYLOAD_MAX 2048u
#define SP_TRACE_TEXT_MAX 512u

/* ------------------------------------------------------------------------
 * Stored record: a fixed 48-byte header, the payload, zero padding to a
 * multiple of 8 bytes. Host byte order (records are read on the machine
 * that wrote them). Same layout on the 64-bit host and the 32-bit target.
 */
#define SP_TRACE_MAGIC 0x52545053u /* "SPTR" in little-endian byte order */

enum sp_trace_kind {
    SP_TRACE_KIND_DATA = 1,       /* sp_trace_write: the caller's bytes */
    SP_TRACE_KIND_TEXT = 2,       /* formatted forms: text and NUL */
    SP_TRACE_KIND_TEXT_WORDS = 3, /* sp_trace1: four words, then text and NUL */
};

#define SP_TRACE_FLAG_TRUNCATED 0x01u

struct sp_trace_record_hdr {
    uint32_t magic;   /* SP_TRACE_MAGIC */
    uint16_t size;    /* whole record in bytes, padding included */
    uint8_t kind;     /* enum sp_trace_kind */
    uint8_t flags;    /* SP_TRACE_FLAG_* */
    int32_t region;   /* first argument of sp_trace_write */
    uint32_t level;
    uint16_t module;  /* third argument of sp_trace_write */
    uint16_t reserved;
    uint32_t id;      /* event identifier */
    uint32_t pid;
    uint32_t tid;     /* kernel thread id */
    int64_t sec;      /* wall-clock time of the record */
    uint32_t nsec;
    uint32_t length;  /* payload bytes that follow */
};

#ifdef __cplusplus
#define SP_TRACE_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define SP_TRACE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
SP_TRACE_STATIC_ASSERT(sizeof(struct sp_trace_record_hdr) == 48, "trace record header is 48 bytes");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, size) == 4, "size at 4");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, kind) == 6, "kind at 6");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, flags) == 7, "flags at 7");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, region) == 8, "region at 8");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, level) == 12, "level at 12");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, module) == 16, "module at 16");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, id) == 20, "id at 20");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, pid) == 24, "pid at 24");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, tid) == 28, "tid at 28");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, sec) == 32, "sec at 32");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, nsec) == 40, "nsec at 40");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_record_hdr, length) == 44, "length at 44");

/* The ring file: this header (one page), then `capacity` bytes of records.
 * Each entry in the record area is an 8-byte stamp followed by one stored
 * record (header, payload, padding); an entry may run over the end of the
 * area and continue at its start. Positions count 8-byte units from the
 * first record ever written, modulo 2^32; the entry at position p lies at
 * byte (p * 8) mod capacity of the area. The reservation word holds the
 * number of records reserved so far in its high 32 bits and the position
 * after the last reserved entry in its low 32 bits. A stamp holds the
 * record's number (high 32 bits) and its position (low 32 bits), written
 * last: an entry whose stamp does not name its own position is not a
 * record (never finished, or left from an earlier lap). */
#define SP_TRACE_RING_MAGIC "SPTRRING"
#define SP_TRACE_RING_VERSION 1u
#define SP_TRACE_RING_HDR_SIZE 4096u
#define SP_TRACE_RING_MIN 0x4000u
#define SP_TRACE_RING_MAX 0x40000000u
#define SP_TRACE_RING_DEFAULT 0x1000000u
struct sp_trace_ring_hdr {
    char magic[8];         /* SP_TRACE_RING_MAGIC, no NUL; written last at creation */
    uint32_t version;      /* SP_TRACE_RING_VERSION */
    uint32_t header_size;  /* SP_TRACE_RING_HDR_SIZE: the record area starts there */
    uint64_t capacity;     /* bytes of the record area: a power of two */
    uint32_t full;         /* 1 once the reservations have passed the capacity */
    uint32_t reserved0;
    uint8_t pad[32];
    uint64_t reserve;      /* reservation word (own cache line) */
    uint8_t pad2[56];
};
SP_TRACE_STATIC_ASSERT(sizeof(struct sp_trace_ring_hdr) == 128, "ring header is 128 bytes");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_ring_hdr, capacity) == 16, "capacity at 16");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_ring_hdr, full) == 24, "full at 24");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_ring_hdr, reserve) == 64, "reserve at 64");

/* sp_trace_dump buffer: bytes 0-31 are left zero for the caller (the log
 * store puts the firmware version there), bytes 32-63 hold this header,
 * the records follow from byte 64 (the newest that fit, oldest first). */
#define SP_TRACE_DUMP_MAGIC "SPTRDUMP"
struct sp_trace_dump_hdr {
    char magic[8];    /* SP_TRACE_DUMP_MAGIC, no NUL */
    uint32_t version; /* 1 */
    uint32_t bytes;   /* record bytes after byte 64 */
    uint32_t count;   /* records */
    uint32_t reserved[3];
};
SP_TRACE_STATIC_ASSERT(sizeof(struct sp_trace_dump_hdr) == 32, "dump header is 32 bytes");
SP_TRACE_STATIC_ASSERT(offsetof(struct sp_trace_dump_hdr, bytes) == 12, "bytes at 12");
#define SP_TRACE_DUMP_HDR_OFFSET 32u
#define SP_TRACE_DUMP_DATA_OFFSET 64u

#ifdef __cplusplus
#define SP_TRACE_W = 0
extern "C" {
#else
#define SP_TRACE_W
#endif

/* The calling process's and thread's kernel identifiers, as the records
 * carry them: taken once per process and once per thread (renewed in the
 * child of a fork), so asking costs no system call. */
int sp_trace_pid(void);
int sp_trace_tid(void);

/* Minimum level kept by this process (records below it are dropped). */
void sp_trace_set_level(unsigned int level);
unsigned int sp_trace_get_level(void);

/* Opens the trace file (creating its folder). 0 on success, -1 when it
 * cannot be opened. Records written before it open the file themselves. */
int sp_trace_start(void);
/* Lets go of this process's mapping of the trace file (a later record maps
 * it again). Always 0. */
int sp_trace_end(void);

/* One record of `length` bytes from `data` (null or length <= 0: none). */
int sp_trace_write(int region, unsigned int level, unsigned short module, unsigned long id,
                   const void* data, int length);

/* As sp_trace_write, into the detail ring whatever the level (the
 * simulated chassis writes its driver's records so). */
int sp_trace_write_detail(int region, unsigned int level, unsigned short module, unsigned long id,
                          const void* data, int length);

/* Fixed text and four words. */
int sp_trace1(unsigned int level, int region, unsigned short module, unsigned long id,
              const char* text, unsigned long a SP_TRACE_W, unsigned long b SP_TRACE_W,
              unsigned long c SP_TRACE_W, unsigned long d SP_TRACE_W);

/* printf-style forms (see above). */
int sp_trace2(unsigned int level, int region, unsigned short module, unsigned long id,
              const char* format, unsigned long a SP_TRACE_W, unsigned long b SP_TRACE_W,
              unsigned long c SP_TRACE_W, unsigned long d SP_TRACE_W);
int sp_trace4(unsigned int level, int region, unsigned short module, unsigned long id,
              const char* format, const char* str, unsigned long a SP_TRACE_W,
              unsigned long b SP_TRACE_W, unsigned long c SP_TRACE_W, unsigned long d SP_TRACE_W);
int sp_trace25(unsigned int level, int region, unsigned short module, unsigned long id,
               const char* format, unsigned long a, unsigned long b, unsigned long c,
               unsigned long d, unsigned long e);
int sp_trace26(unsigned int level, int region, unsigned short module, unsigned long id,
               const char* format, unsigned long a, unsigned long b, unsigned long c,
               unsigned long d, unsigned long e, unsigned long f);
int sp_trace27(unsigned int level, int region, unsigned short module, unsigned long id,
               const char* format, unsigned long a, unsigned long b, unsigned long c,
               unsigned long d, unsigned long e, unsigned long f, unsigned long g);
int sp_trace28(unsigned int level, int region, unsigned short module, unsigned long id,
               const char* format, unsigned long a, unsigned long b, unsigned long c,
               unsigned long d, unsigned long e, unsigned long f, unsigned long g,
               unsigned long h);

/* Copies the trace files (older one first) into SP_TRACE_BACKUP_FILE,
 * replacing it whole. 0 when done, -1 on failure. */
int sp_trace_backup(void);
/* Fills `buffer` (SP_TRACE_DUMP_SIZE bytes) with the newest records as laid
 * out above; 0 when filled (also with no records), -1 on failure. */
int sp_trace_dump(void* buffer);
/* The same for a buffer of `size` bytes (at least SP_TRACE_DUMP_DATA_OFFSET). */
int sp_trace_dump_n(void* buffer, size_t size);
/* sp_trace_backup and then sp_trace_dump, from one read of the trace files
 * (the backup and the dump hold the same records). With `used` not null,
 * the dump's zeros after its records are left to the caller: the buffer is
 * filled up to the records' end only, and *used receives how many bytes
 * that is (a dump file is those bytes, then zeros up to the dump's size).
 * 0 when both are done; -1 on failure, with *failed (when not null) set to
 * 1 when the backup failed or 2 when the dump did. */
int sp_trace_backup_dump(void* buffer, size_t* used, int* failed);

/* The trace snapshot of an error: the backup brought up to date and the
 * dump filled (up to its records' end, *used bytes, as sp_trace_backup_dump
 * with `used`), with work bounded by what was traced since this process's
 * previous snapshot rather than by the ring's size. The records traced
 * since then are appended to SP_TRACE_BACKUP_FILE when it is still the file
 * that snapshot left; otherwise (the first snapshot, the backup replaced or
 * changed by another, records since lost to the ring's wrap, the backup
 * past twice the ring's size) it is written whole as sp_trace_backup does.
 * The dump holds the records since the previous snapshot, at least those
 * of the newest SP_TRACE_SNAPSHOT_CONTEXT bytes of the ring and at most
 * those of its newest SP_TRACE_SNAPSHOT_MAX bytes (so also the first
 * snapshot of a process): the trace that led to the error, not all that
 * was traced since the previous one (the backup holds every record). With
 * an older trace file beside the ring, it is sp_trace_backup_dump. Results
 * as sp_trace_backup_dump; `used` must not be null. */
#define SP_TRACE_SNAPSHOT_CONTEXT 0x10000u
#define SP_TRACE_SNAPSHOT_MAX 0x40000u
int sp_trace_snapshot(void* buffer, size_t* used, int* failed);

/* Read-back for tests and tools. Calls `fn` once per valid record of a
 * trace file or dump file (`path`, or the current trace file when null), in
 * file order; `payload` points at hdr->length bytes. Returns the number of
 * records, or -1 when the file cannot be read. Damaged stretches are
 * skipped. */
typedef void (*sp_trace_record_fn)(const struct sp_trace_record_hdr* hdr, const void* payload,
                                   void* ctx);
int sp_trace_read(const char* path, sp_trace_record_fn fn, void* ctx);

#undef SP_TRACE_W

#ifdef __cplusplus
}

#include <functional>
#include <memory>
#include <string>
#include <vector>

/* C++ side of the library: the trace manager of the processes that hold
 * the facility for the life of main, and the read-back of records. */
class SPTraceManager {
public:
    SPTraceManager() = default;
    virtual ~SPTraceManager() = default;
    int start() { return sp_trace_start(); }
    int end() { return sp_trace_end(); }
};

namespace sp::trace {

struct Record {
    int32_t region = 0;
    uint32_t level = 0;
    uint16_t module = 0;
    uint32_t id = 0;
    uint32_t pid = 0;
    uint32_t tid = 0;
    int64_t sec = 0;
    uint32_t nsec = 0;
    uint8_t kind = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> payload;

    // The payload's leading 32-bit words (kind DATA: whole words of the
    // payload; kind TEXT_WORDS: the four words).
    std::vector<uint32_t> words() const;
    // The text of a TEXT or TEXT_WORDS record, or of a DATA record whose
    // payload is a NUL-terminated text; "" otherwise.
    std::string text() const;
};

// The current trace file under the root.
std::string traceFilePath();

// Which records a reader keeps: it is shown a record's fields before its
// payload is read (the payload is empty then). Empty: every record.
using RecordFilter = std::function<bool(const Record&)>;

// All records of a trace ring, trace file or dump file, oldest first.
// Returns false (with *error set, naming the path) when the file cannot be
// read or is not a regular file; damaged stretches are skipped and counted
// (entries of a ring that were never finished are skipped without counting).
// For a ring, *overwritten receives the number of records the ring has
// wrapped over (0 for other files).
bool readRecords(const std::string& path, std::vector<Record>& out, std::string* error = nullptr,
                 size_t* skippedBytes = nullptr, uint64_t* overwritten = nullptr, const RecordFilter& keep = {});
// The same on bytes already in memory (a trace file's or a dump's);
// returns the number of damaged bytes skipped.
size_t parseRecords(const void* data, size_t size, std::vector<Record>& out);
// Records of the older file (when there is one) and then of the trace ring,
// with the detail ring's among them by time; *overwritten counts the trace
// ring's.
std::vector<Record> readAllRecords(uint64_t* overwritten = nullptr, const RecordFilter& keep = {});

// readAllRecords for a reader that looks again and again (the steps of a
// test): it keeps what it has read of each ring and reads only what was
// written after its last look (a full ring is 16 MiB). Each look gives what
// readAllRecords(overwritten, keep) gives at that moment: the kept records
// of the older file and then of the trace ring, oldest first, with the
// detail ring's among them by time. The records pointed
// to stay valid until the next look.
class RecordFollower {
public:
    explicit RecordFollower(RecordFilter keep = {});
    ~RecordFollower();
    RecordFollower(const RecordFollower&) = delete;
    RecordFollower& operator=(const RecordFollower&) = delete;
    std::vector<const Record*> look(uint64_t* overwritten = nullptr);

private:
    struct Ring;
    RecordFilter keep_;
    std::vector<Record> older_; // the older file's
    std::vector<Record> plain_; // a trace file's that is no ring
    std::unique_ptr<Ring> ring_;
    std::unique_ptr<Ring> detail_;
};

// One line a person can read: time, pid/tid, level, region, module, id and
// the words or text.
std::string formatRecord(const Record& r);
// Level name used by formatRecord ("ERROR", "INFO", "DEBUG", "DEBUG2" or hex).
std::string levelName(uint32_t level);

// The formatter of the printf-style forms (exposed for tests).
std::string formatText(const char* format, const char* str, const uint32_t* words, int count);

} // namespace sp::trace
#endif
