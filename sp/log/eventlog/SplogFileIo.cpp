// The file layer of the log store: head files opened under the node lock and
// read (or mapped) private, entries saved, freed, read, searched and
// rewritten. Every file and folder the store creates is owner-only (0600 /
// 0700).

#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogPaths.h"
#include "log/eventlog/SplogTrace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace sp::splog;

namespace {

SplogTrace& tr()
{
    return SplogTrace::getSplogTrace();
}

splog_head* headOf(void* map)
{
    return static_cast<splog_head*>(map);
}

// The index entries follow the head without a gap. The indexed rows of the type table have sizes
// that fit a 32-byte head and 16-byte entries: 256 entries need 32 + 256 * 16 = 4128 bytes, and
// slot 3 then starts at byte 80. The slot isn't checked here, so callers compare it with max_entry
// first.
splog_index* entryOf(void* map, unsigned long slot)
{
    return reinterpret_cast<splog_index*>(static_cast<char*>(map) + sizeof(splog_head)) + slot;
}

// In the indexed form the head file holds only time and id entries, and each record lies in a data
// file of its own. In the ring form the records themselves follow the head in the same file.
bool isIndexed(const splog_file& f)
{
    return storageForm(f) == SPLOG_FORM_INDEXED;
}

bool validForm(const splog_file& f)
{
    return storageForm(f) == SPLOG_FORM_RING || isIndexed(f);
}

// A write that failed, named by its path (the numeric record before it
// carries the slot and sizes).
void traceWriteFailed(unsigned long id, const std::string& path, int err)
{
    // An err of 0 is reported as EIO, so the message never reads as a success when a short write
    // left no error code.
    tr().error(id, (path + ": " + strerror(err ? err : EIO)).c_str());
}

// Writes the whole buffer at an offset of the head file.
bool writeAt(int fd, off_t offset, const void* data, int length)
{
    // A short write counts as a failure, and the descriptor's offset is moved. The const_cast is
    // there only because splog_file_write takes a plain pointer; that function just reads from the
    // buffer.
    return lseek(fd, offset, SEEK_SET) == offset &&
           splog_file_write(fd, const_cast<void*>(data), length) == length;
}

// The data file of an indexed entry as the read and search see it.
std::string entryDataPath(const splog_file& f, int n, unsigned long slot, const splog_index& e)
{
    // Numbered types name their files by slot, so a %02x template gives "03" for slot 3. The other
    // types, apart from the console snapshot with its one fixed name, use the log id kept in the
    // entry: id 0x1a leads to the folder ID001a. The slot and the entry must therefore belong
    // together.
    if (isNumberedType(f.type))
        return fillTemplate(f.data_path, n, static_cast<unsigned>(slot));
    if (f.type == SPLOG_TYPE_CONSDUMP_SNAP)
        return fillTemplate(f.data_path, n);
    return fillTemplate(f.data_path, n, e.log_id);
}

// Reads exactly record_size bytes of an entry's data file into buf.
int readEntryData(const std::string& path, void* buf, uint32_t size, unsigned long failCode,
                  unsigned long shortCode)
{
    const int fd = open(real(path).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        tr().error(failCode, errno, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    const int got = splog_file_read(fd, buf, static_cast<int>(size));
    close(fd);
    // splog_file_read returns fewer bytes at the end of the file, so a data file shorter than its
    // record is refused here. By then buf may already hold part of it.
    if (got != static_cast<int>(size)) {
        tr().error(shortCode, got, size, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    return SPLOG_OK;
}

// The comparison is strict: two equal times are not before each other in either order. inRange
// relies on this to include both ends.
bool timeBefore(int32_t s1, int32_t u1, int32_t s2, int32_t u2)
{
    return s1 < s2 || (s1 == s2 && u1 < u2);
}

bool inRange(int32_t s, int32_t u, const splog_search_time& r)
{
    // Both ends belong to the range. With from 100 s and to 200 s, a record at exactly 200 s 0 us
    // is in, and one at 200 s 1 us is out.
    return !timeBefore(s, u, r.from.tv_sec, r.from.tv_usec) && !timeBefore(r.to.tv_sec, r.to.tv_usec, s, u);
}

// The temporary folder of a link-up: "TMP%05d" or "TMP%05d_%d".
std::string tmpFolder(const splog_linkup_info& link)
{
    // The id is printed in decimal here, unlike the hexadecimal ID folders. Log id 42 gives
    // TMP00042 when num is 0, and TMP00042_2 when num is 2.
    return link.num == 0 ? format("TMP%05u", link.log_id) : format("TMP%05u_%d", link.log_id, link.num);
}

bool sameTime(const splog_index& e, const splog_time_stamp& t)
{
    // The entry keeps its time in unsigned fields that were cast from the link-up's stamp when
    // saved, so they are cast back to signed before the comparison.
    return static_cast<int32_t>(e.tv_sec) == t.time.tv_sec && static_cast<int32_t>(e.tv_usec) == t.time.tv_usec;
}

// Frees the ID folder of the error entry being overwritten. SEL ids repeat,
// so the folder is removed only when its error record is that entry's (same
// time and id); a newer error that reused the id keeps its logs.
int freeErrorFolder(int n, const splog_index& old)
{
    const std::string folder = format("/logs/Node%d/ID%04x", n, old.log_id);
    splog_error_log rec;
    const int fd = open(real(folder + "/error").c_str(), O_RDONLY | O_CLOEXEC);
    // Stays false when the error record can't be opened or is too short. Without proof that the
    // folder belongs to the old entry, it is kept.
    bool ours = false;
    if (fd >= 0) {
        ours = splog_file_read(fd, &rec, sizeof rec) == static_cast<int>(sizeof rec) && rec.log_id == old.log_id &&
               sameTime(old, rec.time);
        close(fd);
    }
    // Keeping the folder is reported as success, so the save that asked for the space goes on and
    // reuses the slot.
    if (!ours) {
        tr().info(0x20a0005, old.log_id, old.tv_sec, 0, 0);
        return SPLOG_OK;
    }
    std::error_code ec;
    // The error_code form reports a failure through ec instead of throwing. A folder that is
    // already gone is no error for remove_all.
    std::filesystem::remove_all(real(folder), ec);
    if (ec) {
        tr().error(0x20a0004, ec.value(), old.log_id, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    tr().debug(0x20a0005, old.log_id, 0, 0, 0);
    return SPLOG_OK;
}

} // namespace

// On success the node semaphore stays locked, and the caller must pass the descriptor and the same
// file to splog_file_close to release it. On failure the lock has already been given back, so a
// caller that gets -1 has nothing to undo.
int splog_file_open(splog_file* file)
{
    tr().debug2(0x2000000, file ? file->type : 0, 0, 0, 0);
    if (!file)
        return -1;
    tr().debug2(0x2000002, file->sem_id, 0, 0, 0);
    if (splog_semaphore_lock(file->sem_id, 0, 0) != 0) {
        tr().error(0x2000004, file->sem_id, 0, 0, 0);
        return -1;
    }
    tr().debug2(0x2000003, file->sem_id, 0, 0, 0);
    const std::string path = real(file->head_path);
    // A failed attempt is a retry (info); only the end of the attempts is
    // an error, traced once with the last errno. A head file that does not
    // exist will not appear by trying again at once: the first ENOENT ends
    // the attempts.
    int err = 0;
    // Up to ten attempts are made directly after each other, without a pause, while the lock is
    // held.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        err = errno;
        tr().info(0x2000005, attempt, err, 0, 0);
        if (err == ENOENT)
            break;
    }
    tr().error(0x2000006, file->type, err, 0, 0);
    // The lock must be released here, because splog_file_close returns early for a descriptor of
    // -1 and would leave it locked.
    if (splog_semaphore_unlock(file->sem_id, 0) != 0)
        tr().error(0x2000008, file->sem_id, 0, 0, 0);
    else
        tr().debug2(0x2000007, file->sem_id, 0, 0, 0);
    return -1;
}

// Closes the head file first and unlocks after that, so the next holder of the lock starts when
// this descriptor is gone. With a null file only the descriptor is closed and no semaphore is
// touched.
void splog_file_close(int fd, splog_file* file)
{
    tr().debug2(0x2010000, fd, 0, 0, 0);
    if (fd == -1) {
        tr().debug2(0x2010001, fd, 0, 0, 0);
        return;
    }
    close(fd);
    tr().debug2(0x2010002, fd, 0, 0, 0);
    if (file) {
        if (splog_semaphore_unlock(file->sem_id, 0) != 0)
            tr().error(0x2010004, file->sem_id, 0, 0, 0);
        else
            tr().debug2(0x2010003, file->sem_id, 0, 0, 0);
    }
    tr().debug2(0x2010005, fd, 0, 0, 0);
}

// A head file up to this size is read into the process's memory instead of
// being mapped: the error path's heads are a few KiB, and a private mapping
// of them costs a mapping, a copy-on-write fault on the first change and an
// unmapping, the last two each flushing the TLBs of every CPU the process's
// other threads run on (sixteen analyses at once pay that on each other).
// The larger ring heads (hundreds of KiB, of which a save touches a page or
// two) stay mapped. Either way the head is the caller's private copy: every
// change is also written to the file through the descriptor.
constexpr uint32_t kHeadReadMax = 64 * 1024;

// Returns a private copy of the head file that the caller must hand to splog_file_unmap with the
// same file, since head_size decides there how it is released. A change made in this memory
// reaches the disk only if it is also written through the descriptor.
void* splog_file_map(int fd, splog_file* file)
{
    tr().debug2(0x2020000, fd, 0, 0, 0);
    if (fd == -1 || !file) {
        tr().error(0x2020001, fd, 0, 0, 0);
        return nullptr;
    }
    // A head file shorter than its type's size would fault on access past
    // its end (or be read short): such a file is refused here.
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < file->head_size) {
        tr().error(0x2020002, EINVAL, 0, 0, 0);
        return nullptr;
    }
    void* p = nullptr;
    if (file->head_size <= kHeadReadMax) {
        p = malloc(file->head_size);
        // pread leaves the descriptor's offset alone. A short count is treated like an error, so a
        // partly filled head is never returned.
        if (!p || pread(fd, p, file->head_size, 0) != static_cast<ssize_t>(file->head_size)) {
            tr().error(0x2020002, p ? (errno ? errno : EIO) : ENOMEM, 0, 0, 0);
            free(p);
            return nullptr;
        }
    } else {
        // MAP_PRIVATE keeps changed pages in this process, which gives the mapped heads the same
        // behaviour as the ones read into malloc memory.
        p = mmap(nullptr, file->head_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            tr().error(0x2020002, errno, 0, 0, 0);
            return nullptr;
        }
    }
    // Later slot checks use the max_entry stored in the file and not the one in the type table, so
    // it has to fit the memory obtained here. For an indexed type with 4128 bytes, 256 entries
    // just fit, while 257 would need 4144 and are refused. The product is taken in 64 bits so that
    // a huge stored count can't wrap round to a small one. The slot pointers in the head aren't
    // checked here; the methods that use them do that.
    if (headOf(p)->max_entry == 0 ||
        sizeof(splog_head) + uint64_t(headOf(p)->max_entry) *
                                 (isIndexed(*file) ? sizeof(splog_index) : file->record_size) >
            file->head_size) {
        splog_file_unmap(p, file);
        tr().error(0x2020002, EINVAL, 0, 0, 0);
        return nullptr;
    }
    tr().debug2(0x2020003, fd, 0, 0, 0);
    return p;
}

int splog_file_unmap(void* map, splog_file* file)
{
    tr().debug2(0x2030000, 0, 0, 0, 0);
    if (!map || !file) {
        tr().error(0x2030001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    // This must be the same size test as in splog_file_map, or free would be called on a mapping
    // or munmap on heap memory.
    if (file->head_size <= kHeadReadMax) {
        free(map);
    } else if (munmap(map, file->head_size) != 0) {
        tr().error(0x2030002, errno, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    tr().debug2(0x2030003, 0, 0, 0, 0);
    return SPLOG_OK;
}

// Goes on after partial writes until the whole length is out, and repeats a call that a signal
// interrupted. Returns the number of bytes written, 0 for a length of 0 or less, or
// SPLOG_ERR_FILE_IO. Callers compare the result with the length they asked for.
int splog_file_write(int fd, void* buffer, int length)
{
    tr().debug2(0x2080000, fd, length, 0, 0);
    if (length <= 0)
        return 0;
    const char* p = static_cast<const char*>(buffer);
    int done = 0;
    while (done < length) {
        const ssize_t n = write(fd, p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) {
                tr().info(0x2080001, fd, done, 0, 0);
                continue;
            }
            tr().error(0x2080002, fd, errno, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        done += static_cast<int>(n);
    }
    tr().debug2(0x2080004, fd, done, 0, 0);
    return done;
}

// Works like splog_file_write, but the end of the file stops the loop early. A result smaller than
// length is therefore not an error here, and the caller has to compare the two.
int splog_file_read(int fd, void* buffer, int length)
{
    tr().debug2(0x2090000, fd, length, 0, 0);
    char* p = static_cast<char*>(buffer);
    int done = 0;
    while (done < length) {
        const ssize_t n = read(fd, p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) {
                tr().info(0x2090001, fd, done, 0, 0);
                continue;
            }
            tr().error(0x2090002, fd, errno, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    tr().debug2(0x2090004, fd, done, 0, 0);
    return done;
}

// Saves one record under the node lock: open, take the private head, free the entry about to be
// overwritten, write the new one, release. Ring types overwrite their record in place and need no
// link-up; indexed types can't be saved without one, because it supplies the time, the id and the
// node.
int splog_save_fsbx_log(splog_file* file, void* data, splog_linkup_info* link)
{
    if (!file)
        return SPLOG_ERR_BAD_ARG;
    if (isIndexed(*file) && !link)
        return SPLOG_ERR_SYSTEM;
    const int fd = splog_file_open(file);
    if (fd == -1)
        return SPLOG_ERR_FILE_IO;
    void* map = splog_file_map(fd, file);
    if (!map) {
        splog_file_close(fd, file);
        return SPLOG_ERR_FILE_IO;
    }
    // Deleting doesn't move next_slot, so the value taken here still holds for the write below.
    const unsigned long slot = headOf(map)->next_slot;
    int rc = SPLOG_OK;
    // The old entry must be freed before the write, because its index entry is what names the old
    // file or folder, and the write replaces that entry. If freeing fails, nothing new is written.
    if (isIndexed(*file)) {
        rc = splog_delete_fsbfr_file(fd, map, file, headOf(map)->oldest_slot, link);
        if (rc != SPLOG_OK) {
            splog_file_unmap(map, file);
            splog_file_close(fd, file);
            return rc;
        }
    }
    if (splog_file_write_data(fd, map, file, data, slot, link) != SPLOG_OK)
        rc = SPLOG_ERR_FILE_IO;
    // An unmap failure replaces an earlier result, and the descriptor and the lock are released in
    // either case.
    if (splog_file_unmap(map, file) != SPLOG_OK)
        rc = SPLOG_ERR_SYSTEM;
    splog_file_close(fd, file);
    return rc;
}

// Writes the record first, then its index entry if the type has one, and the head last. Failing
// before the last step leaves the pointers in the head file at their old values. The changes to
// state and slots are made in the private copy and are lost with it if they weren't written.
int splog_file_write_data(int fd, void* map, splog_file* file, void* data, unsigned long slot,
                          splog_linkup_info* link)
{
    tr().debug2(0x2060000, fd, slot, 0, 0);
    if (fd == -1 || !map || !file || !data) {
        tr().error(0x2060001, fd, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!validForm(*file) || (isIndexed(*file) && !link)) {
        tr().error(0x2060002, file->flags, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    splog_head* head = headOf(map);
    if (slot >= head->max_entry) {
        tr().error(0x2060003, slot, head->max_entry, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    // pointerUpdate says whether next_slot and oldest_slot move on, and headerWrite whether the
    // head goes to the file at all. The branches below switch them off for special cases.
    bool pointerUpdate = true;
    bool headerWrite = true;
    if (!isIndexed(*file)) {
        // The record's place in a ring head file. For 16-byte records behind a 32-byte head, slot
        // 2 starts at 32 + 2 * 16 = 64.
        const off_t off = static_cast<off_t>(sizeof(splog_head) + slot * file->record_size);
        memcpy(static_cast<char*>(map) + off, data, file->record_size);
        tr().debug2(0x2060004, slot, 0, 0, 0);
        if (!writeAt(fd, off, data, static_cast<int>(file->record_size))) {
            // Kept before tracing, since the trace call may itself change errno.
            const int err = errno;
            tr().error(0x2060005, slot, 0, 0, 0);
            traceWriteFailed(0x2060005, file->head_path, err);
            return SPLOG_ERR_FILE_IO;
        }
    } else {
        const int n = nodeOf(link->BMCInst);
        std::string path;
        // SPLOG_STATE_FILE00 tells whether file 00 of a numbered type is in use. While it is
        // clear, the record goes to file 00 whatever slot was passed, and the pointers move only
        // if that slot was 0 anyway. With next_slot 0 the save fills file 00 and moves next_slot
        // to 1; with next_slot 2 it fills file 00 and entry 0, and next_slot stays 2.
        if (isNumberedType(file->type)) {
            if (head->state & SPLOG_STATE_FILE00) {
                path = fillTemplate(file->data_path, n, static_cast<unsigned>(slot));
            } else {
                head->state |= SPLOG_STATE_FILE00;
                path = fillTemplate(file->data_path, n, 0u);
                pointerUpdate = slot == 0;
                slot = 0;
            }
        } else if (file->type == SPLOG_TYPE_CONSDUMP_SNAP) {
            path = fillTemplate(file->data_path, n);
        } else if (strstr(file->data_path, "ID")) {
            // The template decides which folder takes the file. For node 2 and log id 42, an
            // ID%04x template gives a path in /logs/Node2/ID002a, and a %s template one in
            // /logs/Node2/TMP00042 when num is 0. The second form collects logs under the
            // temporary name.
            path = fillTemplate(file->data_path, n, link->log_id);
        } else {
            path = fillTemplate(file->data_path, n, tmpFolder(*link));
        }
        tr().debug2(0x206000e, path.c_str());
        struct stat before {};
        // The size from before the write is needed further down to cut a scan file back after a
        // failed append.
        const bool existed = stat(real(path).c_str(), &before) == 0;
        // There is no O_TRUNC, because scan files must keep the records they already hold. O_CREAT
        // makes the file but not its folder, so the folder has to exist.
        const int dfd = open(real(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (dfd < 0) {
            const int err = errno;
            tr().error(0x2060006, err, 0, 0, 0);
            traceWriteFailed(0x2060006, path, err);
            return SPLOG_ERR_FILE_IO;
        }
        tr().debug2(0x2060007, dfd, 0, 0, 0);
        // Scan types collect several records in one file, so the new one goes to the end. Other
        // types overwrite from the start.
        if (isScanType(file->type))
            lseek(dfd, 0, SEEK_END);
        // Cleared so that a value left behind by an earlier call isn't reported as the reason for
        // this write's failure.
        errno = 0;
        const int wrote = splog_file_write(dfd, data, static_cast<int>(file->record_size));
        const int err = errno ? errno : ENOSPC;
        if (wrote != static_cast<int>(file->record_size)) {
            // A record cut short does not stay to be taken for one: the file
            // goes back to what it held (a file made here goes).
            if (existed && isScanType(file->type) && ftruncate(dfd, before.st_size) == 0) {
                close(dfd);
            } else {
                // Reached for a new file, for a type that overwrites from the start, and for a
                // scan file that couldn't be cut back. In the second case the old content is
                // already partly replaced and can't be restored, so the file is removed. The index
                // entry hasn't been touched yet.
                close(dfd);
                unlink(real(path).c_str());
            }
            tr().error(0x2060008, wrote, file->record_size, 0, 0);
            traceWriteFailed(0x2060008, path, err);
            return SPLOG_ERR_FILE_IO;
        }
        close(dfd);
        splog_index* e = entryOf(map, slot);
        const splog_index old = *e;
        // Value initialisation zeroes the fields not set below. The id is cut to 16 bits, so
        // 0x12345 is stored as 0x2345, and comparisons with an entry must cut the other side in
        // the same way.
        splog_index fresh{};
        fresh.tv_sec = static_cast<uint32_t>(link->time.time.tv_sec);
        fresh.tv_usec = static_cast<uint32_t>(link->time.time.tv_usec);
        fresh.log_id = static_cast<uint16_t>(link->log_id);
        *e = fresh;
        if (old.log_id != fresh.log_id && file->type != SPLOG_TYPE_CONSDUMP_SNAP &&
            !writeAt(fd, static_cast<off_t>(sizeof(splog_head) + slot * sizeof(splog_index)), e,
                     sizeof(splog_index))) {
            tr().error(0x2060009, slot, 0, 0, 0);
            traceWriteFailed(0x2060009, file->head_path, errno);
            return SPLOG_ERR_FILE_IO;
        }
        // Further scan records for the same id go to the same file, so they shouldn't use up
        // slots. With id 7 in entry 5 and next_slot 6, another save of id 7 finds 7 in the slot
        // before its own and leaves the head in the file unchanged, so the next save gets slot 6
        // again. A type with a single entry has no other slot to look at and compares with the id
        // it held before.
        if (isScanType(file->type)) {
            uint16_t before = old.log_id;
            if (head->max_entry != 1)
                before = entryOf(map, slot == 0 ? head->max_entry - 1 : slot - 1)->log_id;
            headerWrite = before != fresh.log_id;
        }
    }
    head->state |= SPLOG_STATE_WRITTEN;
    unsigned long next = slot + 1;
    // The last slot has been filled. Ordinary types go on at slot 0. Numbered types stay on the
    // last slot, because splog_delete_fsbfr_file shifts their files down to make room there.
    if (slot + 1 == head->max_entry) {
        head->state |= SPLOG_STATE_WRAPPED;
        next = isNumberedType(file->type) ? slot : 0;
    }
    // Before the first wrap oldest_slot is left alone. After it, the oldest entry is the one
    // following the slot just written. With 10 entries, writing slot 9 sets it to 0, and then
    // writing slot 0 sets it to 1.
    if (pointerUpdate) {
        head->next_slot = static_cast<uint32_t>(next);
        if (head->state & SPLOG_STATE_WRAPPED)
            head->oldest_slot = slot + 1 == head->max_entry ? 0 : static_cast<uint32_t>(slot + 1);
    }
    if (headerWrite && !writeAt(fd, 0, head, sizeof(splog_head))) {
        tr().error(0x206000c, 0, 0, 0, 0);
        traceWriteFailed(0x206000c, file->head_path, errno);
        return SPLOG_ERR_FILE_IO;
    }
    tr().debug(0x206000d, file->type, head->next_slot, 0, 0);
    return SPLOG_OK;
}

// Makes room for a save by removing the data that belongs to the given slot, normally the oldest.
// Most indexed types lose one file, the error type can lose its whole ID folder, and numbered
// types also have their remaining files and entries moved down by one. The caller must hold the
// lock and the head copy.
int splog_delete_fsbfr_file(int fd, void* map, splog_file* file, unsigned long slot, splog_linkup_info* link)
{
    tr().debug2(0x20a0000, fd, slot, 0, 0);
    if (!map || !link || fd == -1 || !file) {
        tr().error(0x20a0001, fd, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!isIndexed(*file)) {
        tr().error(0x20a0002, file->flags, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    splog_head* head = headOf(map);
    // Until the slots have wrapped, the next one is unused and there is nothing to free. The same
    // holds for a numbered type whose file 00 is free, because splog_file_write_data will fill
    // that file first.
    if (!(head->state & SPLOG_STATE_WRAPPED) ||
        (isNumberedType(file->type) && !(head->state & SPLOG_STATE_FILE00))) {
        tr().debug2(0x20a0003, head->state, 0, 0, 0);
        return SPLOG_OK;
    }
    if (slot >= head->max_entry)
        return SPLOG_ERR_BAD_ARG;
    // A copy of the entry, whose id and time identify what is to be removed.
    const splog_index old = *entryOf(map, slot);
    const int n = nodeOf(link->BMCInst);
    if (file->type == SPLOG_TYPE_ERROR)
        return freeErrorFolder(n, old);

    // The data path comes from a new lookup of the type and not from the caller's file. Only
    // data_path is used from this copy, and a result of SPLOG_ERR_SYSTEM doesn't stop the method.
    splog_file fresh;
    int rc = splog_file_get_file_info(file->type, link->BMCInst, &fresh);
    if (rc != SPLOG_OK && rc != SPLOG_ERR_SYSTEM)
        return rc;
    std::string victim;
    if (isScanType(file->type)) {
        // The entry holds 16 bits of the id: the saved id is compared in 16
        // bits too, or an id above 0xFFFF would never be recognised as the
        // one being saved and another error's scan file would go.
        if (old.log_id != static_cast<uint16_t>(link->log_id))
            victim = fillTemplate(fresh.data_path, n, old.log_id);
    } else if (file->type == SPLOG_TYPE_CONSDUMP_SNAP) {
        victim = fillTemplate(fresh.data_path, n);
    } else if (isNumberedType(file->type)) {
        victim = fillTemplate(fresh.data_path, n, static_cast<unsigned>(slot));
    } else {
        victim = fillTemplate(fresh.data_path, n, old.log_id);
    }
    rc = SPLOG_OK;
    // A file that is already gone counts as removed. An empty victim means that the slot already
    // belongs to the id being saved, so its scan file stays.
    if (!victim.empty() && unlink(real(victim).c_str()) != 0 && errno != ENOENT) {
        tr().error(0x20a0006, errno, 0, 0, 0);
        rc = SPLOG_ERR_FILE_IO;
    }
    // For these types the index entry stays as it is, since the save that follows replaces it.
    if (!isNumberedType(file->type)) {
        tr().debug2(0x20a0007, rc, 0, 0, 0);
        return rc;
    }
    // Moves each later file and its entry down one place. With 3 entries, 01 becomes 00 and 02
    // becomes 01, which frees the name 02 for the new record. The order must be ascending, or a
    // rename would replace a file not yet moved. Entries are shifted in the head file only: the
    // private copy keeps its old order, so entryOf(map, i + 1) still gives the right source in
    // each round.
    for (unsigned i = 0; i + 1 < head->max_entry; ++i) {
        const std::string from = real(fillTemplate(fresh.data_path, n, i + 1));
        const std::string to = real(fillTemplate(fresh.data_path, n, i));
        if (rename(from.c_str(), to.c_str()) != 0) {
            tr().error(0x20a0008, i, errno, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        if (!writeAt(fd, static_cast<off_t>(sizeof(splog_head) + i * sizeof(splog_index)), entryOf(map, i + 1),
                     sizeof(splog_index))) {
            tr().error(0x20a0009, i, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
    }
    tr().debug2(0x20a000a, 0, 0, 0, 0);
    return SPLOG_OK;
}

// Copies records from first up to but not including stop, wrapping at the end, and at most count
// of them. With 10 entries, first 8, stop 2 and count 10 give slots 8, 9, 0 and 1. The buffer must
// have room for count records. If a data file can't be read, the records copied before it remain
// in the buffer.
int splog_file_read_data(int BMCInst, void* map, splog_file* file, void* buffer, unsigned long first,
                         unsigned long stop, unsigned long count)
{
    tr().debug2(0x2050000, BMCInst, first, stop, count);
    if (!file || !buffer || !map) {
        tr().error(0x2050001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!validForm(*file)) {
        tr().error(0x2050002, file->flags, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const uint32_t max = headOf(map)->max_entry;
    // stop must be a valid slot as well. A value equal to max would never be reached, because the
    // walk wraps to 0 before it.
    if (count > max || first >= max || stop >= max) {
        tr().error(0x2050003, count, first, stop, max);
        return SPLOG_ERR_BAD_ARG;
    }
    tr().debug2(0x2050006, first, stop, count, 0);
    if (count == 0)
        return SPLOG_OK;
    const int n = nodeOf(BMCInst);
    char* out = static_cast<char*>(buffer);
    unsigned long slot = first;
    unsigned long copied = 0;
    // stop is tested after the first step, so first equal to stop means a full round and not an
    // empty range: first 0, stop 0 and count 10 read ten entries.
    do {
        if (!isIndexed(*file)) {
            memcpy(out, static_cast<char*>(map) + sizeof(splog_head) + slot * file->record_size, file->record_size);
            tr().debug2(0x2050007, slot, 0, 0, 0);
        } else {
            const int rc = readEntryData(entryDataPath(*file, n, slot, *entryOf(map, slot)), out, file->record_size,
                                         0x2050008, 0x205000a);
            if (rc != SPLOG_OK)
                return rc;
            tr().debug2(0x2050009, slot, 0, 0, 0);
        }
        out += file->record_size;
        ++copied;
        slot = slot + 1 == max ? 0 : slot + 1;
    } while (slot != stop && copied < count);
    tr().debug2(0x205000c, copied, 0, 0, 0);
    return SPLOG_OK;
}

// Walks the slots from oldest to newest when direction is 1, otherwise from newest to oldest, and
// copies matching records until maximum is reached or the walk ends. pos carries the place between
// calls, so a long search can be split; without it each call starts anew. The buffer must have
// room for maximum records.
int splog_file_search_data(int BMCInst, void* map, splog_file* file, void* buffer, splog_search_time range,
                           splog_search_info* pos, unsigned long direction, unsigned long maximum,
                           unsigned long* found)
{
    tr().debug2(0x2070000, BMCInst, direction, maximum, 0);
    if (!file || !map || !found || !buffer) {
        tr().error(0x2070001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    if (!validForm(*file)) {
        tr().error(0x2070002, file->flags, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const splog_head* head = headOf(map);
    const uint32_t max = head->max_entry;
    // A maximum of 0 would not bound the copying: it is refused.
    if (maximum > max || maximum == 0) {
        tr().error(0x2070003, maximum, max, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const bool forward = direction == 1;
    unsigned long start, end;
    if (!pos || (pos->position == SPLOG_SEARCH_NEW && pos->end_slot == SPLOG_SEARCH_NEW)) {
        if (isNumberedType(file->type) && (head->state & SPLOG_STATE_WRAPPED)) {
            // A wrapped numbered type keeps its newest file in the last slot,
            // where next_slot stays: walk every slot, 0 the oldest.
            start = end = forward ? 0 : max - 1;
        } else if (forward) {
            // end is the first slot not visited. With oldest 0 and next 4, slots 0 to 3 are read.
            // In a wrapped ring both are equal, and since end is tested only after a step, the
            // whole ring is read.
            start = head->oldest_slot;
            end = head->next_slot;
        } else {
            // The same walk backwards, with both ends stepped down by one. With 10 entries, oldest
            // 0 and next 4, it starts at 3 and ends before 9, reading 3, 2, 1 and 0.
            start = head->next_slot == 0 ? max - 1 : head->next_slot - 1;
            end = head->oldest_slot == 0 ? max - 1 : head->oldest_slot - 1;
        }
        if (start >= max || end >= max) {
            tr().error(0x2070004, start, end, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
    } else {
        if (pos->position >= max || pos->end_slot >= max) {
            tr().error(0x2070004, pos->position, pos->end_slot, 0, 0);
            return SPLOG_ERR_BAD_ARG;
        }
        // Equal values mean that the previous call finished its walk, because that is what it
        // stored. Without this test the search would start another full round.
        if (pos->position == pos->end_slot) {
            *found = 0;
            tr().info(0x2070005, pos->position, 0, 0, 0);
            return SPLOG_OK;
        }
        start = pos->position;
        end = pos->end_slot;
    }
    tr().debug2(0x2070006, start, end, 0, 0);
    const int n = nodeOf(BMCInst);
    char* out = static_cast<char*>(buffer);
    *found = 0;
    unsigned long slot = start;
    unsigned long visits = 0;
    bool walkEnded = false;
    for (;;) {
        if (!isIndexed(*file)) {
            // A ring record begins with its seconds and microseconds. The 16-bit id follows at
            // byte 16 in the error class and at byte 8 in the others. memcpy reads them without
            // relying on alignment.
            const char* rec = static_cast<const char*>(map) + sizeof(splog_head) + slot * file->record_size;
            int32_t s, u;
            uint16_t id;
            memcpy(&s, rec, 4);
            memcpy(&u, rec + 4, 4);
            memcpy(&id, rec + (typeClass(*file) == SPLOG_CLASS_ERROR ? 16 : 8), 2);
            // In a ring both conditions must hold, with a log id of 0 matching any id. Indexed
            // types differ: a given id is compared without regard to the time.
            if ((range.log_id == 0 || range.log_id == id) && inRange(s, u, range)) {
                memcpy(out, rec, file->record_size);
                out += file->record_size;
                ++*found;
                tr().debug2(0x2070007, slot, 0, 0, 0);
            }
        } else {
            // With no id asked for, an entry is taken if its time is in the range, and also
            // whatever its time if its id is 0.
            const splog_index& e = *entryOf(map, slot);
            const bool take = range.log_id != 0
                                  ? e.log_id == range.log_id
                                  : (inRange(static_cast<int32_t>(e.tv_sec), static_cast<int32_t>(e.tv_usec), range) ||
                                     e.log_id == 0);
            if (take) {
                const int rc =
                    readEntryData(entryDataPath(*file, n, slot, e), out, file->record_size, 0x2070008, 0x2070009);
                if (rc != SPLOG_OK)
                    return rc;
                out += file->record_size;
                ++*found;
                tr().debug2(0x207000a, slot, 0, 0, 0);
            }
        }
        ++visits;
        slot = forward ? (slot + 1 == max ? 0 : slot + 1) : (slot == 0 ? max - 1 : slot - 1);
        // The end is tested before the maximum. If the last wanted record lies in the final slot,
        // the walk counts as ended, and the next call returns nothing instead of going round
        // again.
        if (slot == end || visits >= max) {
            walkEnded = true;
            break;
        }
        if (*found == maximum)
            break;
    }
    // A zeroed record marks the end of the results when fewer than maximum were found. The
    // condition also ensures that there is room for it behind the last match.
    if (isIndexed(*file) && walkEnded && *found < maximum)
        memset(out, 0, file->record_size);
    // An unfinished walk stores the next slot to look at, and a finished one stores end twice,
    // which the following call recognises. Stopping after slot 5 in a forward walk with end 8
    // stores 6 and 8.
    if (pos) {
        pos->position = static_cast<uint32_t>(walkEnded ? end : slot);
        pos->end_slot = static_cast<uint32_t>(end);
    }
    tr().debug2(0x207000c, *found, 0, 0, 0);
    return SPLOG_OK;
}

// Replaces the time and id of an entry already saved with those now in the link-up. id_rewrite
// selects whether this goes to the index in the head file, to the start of the data file, or to
// both. slot is the next slot to be written, and the search runs backwards from the one before it.
int splog_file_rewrite_id(int fd, void* map, splog_file* file, unsigned long slot, splog_linkup_info* link,
                          uint32_t tmp_id)
{
    tr().debug2(0x20b0000, fd, slot, 0, 0);
    if (fd == -1 || !map || !file) {
        tr().error(0x20b0001, fd, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    const splog_head* head = headOf(map);
    if (!validForm(*file) || !link || file->id_rewrite == 0 || slot >= head->max_entry) {
        tr().error(0x20b0002, file->flags, slot, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    // The entry to rewrite is the newest one saved with this link-up: by
    // the temporary log id it was born with when the caller names it (the
    // link-up's time may have changed since), else by its time stamp. With
    // registrations overlapping, the entry written last may be another
    // error's. None found: nothing to rewrite.
    const uint32_t max = head->max_entry;
    unsigned long index = slot == 0 ? max - 1 : slot - 1;
    // In a wrapped numbered type next_slot stays on the last slot, which itself holds the newest
    // entry, so the search must start there and not one before.
    if (isNumberedType(file->type) && (head->state & SPLOG_STATE_WRAPPED))
        index = max - 1;
    bool match = false;
    for (uint32_t k = 0; k < max && !match; ++k) {
        const splog_index& e = *entryOf(map, index);
        // An entry of zeros is an unused slot and must not match a link-up whose time is zero. The
        // temporary id is cut to 16 bits like the stored one: 0x12345 is looked for as 0x2345.
        match = (e.tv_sec != 0 || e.tv_usec != 0 || e.log_id != 0) &&
                (tmp_id != 0 ? e.log_id == static_cast<uint16_t>(tmp_id) : sameTime(e, link->time));
        if (!match)
            index = index == 0 ? max - 1 : index - 1;
    }
    if (!match) {
        tr().info(0x20b0006, 0, 0, 0, 0);
        return SPLOG_OK;
    }
    splog_index* e = entryOf(map, index);
    splog_index fresh{};
    fresh.tv_sec = static_cast<uint32_t>(link->time.time.tv_sec);
    fresh.tv_usec = static_cast<uint32_t>(link->time.time.tv_usec);
    fresh.log_id = static_cast<uint16_t>(link->log_id);
    *e = fresh;
    if ((file->id_rewrite & SPLOG_REWRITE_HEAD) &&
        !writeAt(fd, static_cast<off_t>(sizeof(splog_head) + index * sizeof(splog_index)), e, sizeof *e)) {
        tr().error(0x20b0003, index, 0, 0, 0);
        return SPLOG_ERR_FILE_IO;
    }
    if (file->id_rewrite & SPLOG_REWRITE_DATA) {
        const int n = nodeOf(link->BMCInst);
        // The path is built with the link-up's present id, so the ID folder must already exist
        // under that id. Numbered types find their file by the slot of the matched entry.
        const std::string path = isNumberedType(file->type) ? fillTemplate(file->data_path, n, unsigned(index))
                                                            : fillTemplate(file->data_path, n, link->log_id);
        const int dfd = open(real(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (dfd < 0) {
            tr().error(0x20b0004, errno, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
        // The entry overwrites the time and id fields inside the record itself, which begin at
        // byte 32 in an OS dump and at byte 0 in the other types. The rest of the record is left
        // as it is.
        const bool ok = writeAt(dfd, file->type == SPLOG_TYPE_OSDUMP ? 32 : 0, e, sizeof *e);
        close(dfd);
        if (!ok) {
            tr().error(0x20b0005, 0, 0, 0, 0);
            return SPLOG_ERR_FILE_IO;
        }
    }
    tr().debug2(0x20b0006, index, 0, 0, 0);
    return SPLOG_OK;
}

// Goes through the names found in the folder, turns each into a log type, and updates the entry of
// each type that belongs to this link-up and allows rewriting. The lock is taken and released for
// each type separately, so other users of the store can get in between two types. An error after
// some types were done leaves those rewritten.
int splog_rewrite_log_id(const char* folder, splog_linkup_info* link, uint32_t tmp_id)
{
    tr().debug2(0x20c0000, 0, 0, 0, 0);
    if (!folder || !link)
        return SPLOG_ERR_BAD_ARG;
    std::vector<std::string> names;
    const int rc = splog_scanning_directory(folder, "", 8, names);
    if (rc != SPLOG_OK) {
        tr().error(0x20c0007, format("rewrite_log_id there are no target at %s", folder).c_str());
        return rc;
    }
    for (const auto& name : names) {
        splog_type type = 0;
        if (splog_filename_to_logtype(name, &type) != SPLOG_OK)
            continue;
        if (!(splog_conv_logtype_to_linktype(type) & link->link_type))
            continue;
        splog_file f;
        if (splog_file_get_file_info(type, link->BMCInst, &f) != SPLOG_OK || f.id_rewrite == 0)
            continue;
        tr().debug2(0x20c0001, type, f.id_rewrite, 0, 0);
        const int fd = splog_file_open(&f);
        // A head file that can't be opened skips only its own type, and splog_file_open has
        // already released the lock. Failures after this point end the whole run, and each of them
        // has to close the file to unlock.
        if (fd == -1)
            continue;
        void* map = splog_file_map(fd, &f);
        if (!map) {
            tr().error(0x20c0003, type, 0, 0, 0);
            splog_file_close(fd, &f);
            return SPLOG_ERR_FILE_IO;
        }
        // next_slot is passed as it is, because splog_file_rewrite_id steps back from it to the
        // newest entry. A link-up with no matching entry also returns SPLOG_OK, so the loop goes
        // on to the next name.
        if (splog_file_rewrite_id(fd, map, &f, headOf(map)->next_slot, link, tmp_id) != SPLOG_OK) {
            tr().error(0x20c0005, type, 0, 0, 0);
            splog_file_unmap(map, &f);
            splog_file_close(fd, &f);
            return SPLOG_ERR_FILE_IO;
        }
        if (splog_file_unmap(map, &f) != SPLOG_OK) {
            tr().error(0x20c0008, type, 0, 0, 0);
            splog_file_close(fd, &f);
            return SPLOG_ERR_FILE_IO;
        }
        splog_file_close(fd, &f);
    }
    tr().debug2(0x20c0006, 0, 0, 0, 0);
    return SPLOG_OK;
}
