#pragma once
// The persistent resource of the tree: text-keyed values in a file of fixed
// size that every process maps shared. Which of the three files an object
// uses follows from the resource name ("SETUP", "FRU", anything else: the
// current database). Every value operation runs under the file's named
// lock. A value whose length changes is appended as a new record, made
// visible whole, and only then is its old record marked dead. A value that
// keeps its length is patched in place, its changed bytes only, through a
// patch journal beside the database ("<path>.patch", written and synced
// first), so a writer killed (or a chassis losing power) half-way leaves
// the old or the new value, never a mixture. Dead records are squeezed out
// by a compaction once their number reaches the file's threshold, made by
// the next write (never by a read: a process that only reads does not copy
// the file), or earlier when a write would not fit otherwise.
//
// File format (little-endian u32):
//   header, 16 bytes: "dbfile\0", 5 zero bytes, u32 end (next record offset)
//   records from 16, each at a multiple of 16: 32-byte key, u32 key length,
//   u32 own offset, u32 value length, u32 marker (live 0x4E444200, dead
//   "YEKD"), the value, zero padding to 16.
// A compaction is built apart and committed through a journal file beside
// the database ("<path>.gc"), so a crash at any point leaves either the old
// or the compacted contents; byte 8 of the header is non-zero only while a
// committed journal is being copied in (1: the compaction's, 2: a patch's).

#include "objtree/Database.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>

#include <map>
#include <string>
#include <vector>

namespace sp::sysobj {

struct DbTableEntry {
    char path[64];
    uint32_t maxSize;
    char lockName[60];
    uint32_t threshold;
    uint32_t notify;
};
static_assert(sizeof(DbTableEntry) == 136, "database table entry");
static_assert(offsetof(DbTableEntry, maxSize) == 64 && offsetof(DbTableEntry, lockName) == 68 &&
                  offsetof(DbTableEntry, threshold) == 128 && offsetof(DbTableEntry, notify) == 132,
              "database table entry offsets");

struct DbFileHeader {
    char magic[7];     // "dbfile" and a zero byte
    uint8_t zero[5];   // zero; zero[1] (file byte 8) flags a journal being copied in
    uint32_t end;      // little-endian
};
static_assert(sizeof(DbFileHeader) == 16 && offsetof(DbFileHeader, end) == 12, "database file header");

struct DbRecordHeader {
    char key[32];
    uint32_t keyLength;
    uint32_t offset;
    uint32_t valueLength;
    uint32_t marker;
};
static_assert(sizeof(DbRecordHeader) == 48, "database record header");
static_assert(offsetof(DbRecordHeader, keyLength) == 32 && offsetof(DbRecordHeader, offset) == 36 &&
                  offsetof(DbRecordHeader, valueLength) == 40 && offsetof(DbRecordHeader, marker) == 44,
              "database record header offsets");

class BMCRelationalDB : public Database {
public:
    static constexpr uint32_t LIVE_MARKER = 0x4E444200u;
    static const DbTableEntry TABLE[3];

    BMCRelationalDB();
    ~BMCRelationalDB() override;

    // Resource
    std::string toString() override { return "BMCRelationalDB"; }
    void lock() override {}
    void unlock() override {}
    void initialize(const std::string& name) override;

    // Database
    void getValue(const std::string& key, std::string& value) override;
    void setValue(const std::string& key, const std::string& value) override;
    void clearValue(const std::string& key) override;
    // The file's device and inode, and the count of writes to the database
    // of this name kept beside its lock (shared by every process).
    bool changeMark(uint64_t& identity, uint64_t& count) override;

    void dbbackup_sync();
    void datasync(uint32_t offset, uint32_t length);
    int dbfile_open();
    void dbfile_load();
    void size_adjust(int fd, uint32_t size);
    void garbage_collect();
    void getValue_internal(const std::string& key, std::string& value);
    void setValue_internal(const std::string& key, const std::string& value);

    int getIndex() const { return index_; }
    int getDeadCount() const { return deadCount_; }
    uint32_t getEnd() const { return end_; }
    size_t getLiveCount() const { return keyIndex_.size(); }
    const DbTableEntry& getEntry() const { return entry_; }
    // The file's path under the root.
    std::string filePath() const;
    std::string journalPath() const;

    // Test seam: called at numbered steps of a write and of a compaction
    // (see the .cpp); a test may end the process there.
    static void setStepHook(void (*hook)(int step));

private:
    class ChangeCount;
    // A compaction that also stores `key` = `value` in place of the key's
    // current record (null: a plain compaction). Throws "Dbfile overflow."
    // without changing anything when the live data do not fit.
    void compact(const std::string* key, const std::string* value);
    // Copies the journal's image into the file; `written`: the image the
    // caller has just written to the journal (taken over), else the
    // journal is read and checked. A patch journal (flag 2) goes to
    // replayPatch.
    void replayJournal(std::vector<uint8_t>* written = nullptr);
    // The same-length rewrite of the record `h`: its changed bytes through
    // the patch journal. False (nothing changed) when the journal could not
    // be written: the caller appends instead.
    bool patchInPlace(const DbRecordHeader& h, const std::string& value);
    // Copies a committed patch journal's ranges into the file (again: the
    // copy is idempotent) and clears the flag.
    void replayPatch();
    std::string patchPath() const;
    void flush(uint32_t offset, uint32_t length);
    void notifySync();
    bool recordIsCurrent(const DbRecordHeader& h) const;
    void appendRecord(const std::string& key, const std::string& value, uint32_t at);
    uint32_t fileEnd() const;
    // Extends a short file to the maximum size once its records were read.
    void extendToMaximum();
    static uint32_t recordSize(uint32_t valueLength) { return (48u + valueLength + 15u) & ~15u; }

    int index_ = 0;
    uint32_t pageSize_ = 4096;
    DbTableEntry entry_{};
    int fd_ = -1;
    uint64_t identity_ = 0;
    uint64_t* changes_ = nullptr;  // shared write count, null when it could not be mapped
    uint8_t* map_ = static_cast<uint8_t*>(MAP_FAILED);
    uint32_t end_ = 16;
    std::map<std::string, DbRecordHeader> keyIndex_;
    int deadCount_ = 0;
    int syncPid_ = 0;
    // Whether the sync process was looked for and not found, when (steady
    // clock, ms) and the last process id the kernel had given out then.
    bool syncMissed_ = false;
    uint64_t syncMissMs_ = 0;
    long syncMissLastPid_ = 0;
    int signal_ = 0;
    // Bytes the file held when it was opened (before any extension), up to
    // the maximum size; records must end within them on the first load.
    uint32_t sizeAtOpen_ = 0;
    // Why the file could not be opened, for the exception's text.
    std::string openError_;
};

} // namespace sp::sysobj
