#include "log/eventlog/SplogZip.h"

#include "log/eventlog/SplogFile.h"
#include "platform/FdIo.h"
#include "platform/RegularFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace sp::splog {

namespace {

struct Writer {
    archive* a = archive_write_new();
    ~Writer() { archive_write_free(a); }
};

struct Entry {
    archive_entry* e = archive_entry_new();
    ~Entry() { archive_entry_free(e); }
};

// Deflate level of every entry (see SplogZip.h).
constexpr int kLevel = 1;

// A zip writer on `fd` at kLevel; false (with the reason) when it cannot start.
bool openZip(archive* a, int fd, const std::string& outReal, std::string& why)
{
    if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
        archive_write_set_format_option(a, "zip", "compression-level", std::to_string(kLevel).c_str()) <
            ARCHIVE_WARN ||
        archive_write_open_fd(a, fd) != ARCHIVE_OK) {
        why = outReal + ": " + archive_error_string(a);
        return false;
    }
    return true;
}

// The entry's header: a folder (name ending in '/') or a file of `size` bytes.
bool writeHeader(archive* a, const std::string& name, bool folder, unsigned mode, time_t mtime, int64_t size,
                 std::string& why)
{
    Entry entry;
    archive_entry_set_pathname(entry.e, folder ? (name + "/").c_str() : name.c_str());
    archive_entry_set_filetype(entry.e, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.e, mode & 07777);
    archive_entry_set_mtime(entry.e, mtime, 0);
    archive_entry_set_size(entry.e, folder ? 0 : static_cast<la_int64_t>(size));
    if (archive_write_header(a, entry.e) != ARCHIVE_OK) {
        why = name + ": " + archive_error_string(a);
        return false;
    }
    return true;
}

bool addEntry(archive* a, const fs::path& realPath, const std::string& name, std::string& why)
{
    struct stat st;
    if (lstat(realPath.c_str(), &st) != 0) {
        why = realPath.string() + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return true; // links, devices and sockets are not logs
    if (!writeHeader(a, name, S_ISDIR(st.st_mode), st.st_mode, st.st_mtime, st.st_size, why))
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    const int fd = open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = realPath.string() + ": " + strerror(errno);
        return false;
    }
    std::vector<char> buf(64 * 1024);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = realPath.string() + ": " + strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (archive_write_data(a, buf.data(), static_cast<size_t>(n)) != n) {
            why = name + ": " + archive_error_string(a);
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

// The name inside the archive: the system path without its leading and
// trailing '/'.
std::string entryName(std::string path)
{
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// An archive written under a temporary name beside its place: it appears
// whole or not at all.
struct PartFile {
    explicit PartFile(const std::string& output)
        : finalReal(real(output)), outReal(finalReal + ".part"),
          fd(open(outReal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
    }
    // Closes it and, when `ok`, puts it in its place; otherwise (or when
    // that fails) removes it. 0, or -1 with the reason in *why.
    int finish(bool ok, std::string reason, std::string* why)
    {
        if (close(fd) != 0 && ok) {
            reason = outReal + ": " + strerror(errno);
            ok = false;
        }
        if (ok && rename(outReal.c_str(), finalReal.c_str()) != 0) {
            reason = finalReal + ": " + strerror(errno);
            ok = false;
        }
        if (ok)
            return 0;
        unlink(outReal.c_str());
        if (why)
            *why = reason;
        return -1;
    }
    const std::string finalReal;
    const std::string outReal;
    const int fd;
};

} // namespace

int zipFolder(const std::string& output, const std::string& folder, std::string* why)
{
    return zipPaths(output, {folder}, why);
}

int zipPaths(const std::string& output, const std::vector<std::string>& inputs, std::string* why)
{
    std::string reason;
    PartFile part(output);
    const std::string& outReal = part.outReal;
    const int fd = part.fd;
    if (fd < 0) {
        if (why)
            *why = outReal + ": " + strerror(errno);
        return -1;
    }
    bool ok = true;
    {
        Writer w;
        ok = openZip(w.a, fd, outReal, reason);
        for (const std::string& input : inputs) {
            if (!ok)
                break;
            const fs::path inReal = real(input);
            const std::string top = entryName(input);
            ok = addEntry(w.a, inReal, top, reason);
            std::error_code ec;
            if (!ok || !fs::is_directory(fs::symlink_status(inReal, ec)))
                continue;
            std::vector<fs::path> paths;
            for (fs::recursive_directory_iterator it(inReal, ec), end; !ec && it != end; it.increment(ec))
                paths.push_back(it->path());
            if (ec) {
                reason = inReal.string() + ": " + ec.message();
                ok = false;
            }
            std::sort(paths.begin(), paths.end());
            for (const auto& p : paths) {
                if (!ok)
                    break;
                const std::string rel = p.lexically_relative(inReal).string();
                ok = addEntry(w.a, p, top + "/" + rel, reason);
            }
        }
        if (archive_write_close(w.a) != ARCHIVE_OK && ok) {
            reason = outReal + ": " + archive_error_string(w.a);
            ok = false;
        }
    }
    return part.finish(ok, reason, why);
}

namespace {

constexpr uLong kZeroChunk = 64 * 1024;

// Zeros are coded at the best level: they cost next to nothing to code, and
// their coded form is made once per process (the rest after the last whole
// chunk, less than a chunk, each time).
constexpr int kZeroLevel = Z_BEST_COMPRESSION;

// Raw deflate of `n` bytes of `in` at `level` appended to `out`, ending
// with `flush` (Z_FULL_FLUSH: byte-aligned, nothing after it refers back;
// Z_FINISH: the last block).
bool deflateInto(std::string& out, const void* in, uint64_t n, int flush, int level = kLevel)
{
    z_stream z {};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const auto* p = static_cast<const Bytef*>(in);
    std::vector<Bytef> buf(64 * 1024);
    bool ok = true;
    for (;;) {
        const uInt take = static_cast<uInt>(std::min<uint64_t>(n, 1u << 30));
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = take;
        p += take;
        n -= take;
        const int mode = n > 0 ? Z_NO_FLUSH : flush;
        int rc;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, mode);
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (!ok || n == 0)
            break;
    }
    deflateEnd(&z);
    return ok;
}

// The coded form of kZeroChunk zeros as a block run that starts and ends on
// a byte boundary and refers to nothing before it: copies of it follow each
// other in one stream. Never destroyed: a save thread still building an
// archive while the process exits may use it after static destruction.
const std::string& zeroChunk()
{
    static const std::string& chunk = *new std::string([] {
        std::string c;
        const std::vector<Bytef> zeros(kZeroChunk, 0);
        if (!deflateInto(c, zeros.data(), zeros.size(), Z_FULL_FLUSH, kZeroLevel))
            c.clear();
        return c;
    }());
    return chunk;
}

void put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

} // namespace

namespace {

// One file entry of a zip written here: its deflated bytes and what its
// headers say.
struct RawEntry {
    std::string name; // already an entry name
    std::string coded;
    uLong crc = 0;
    uint64_t size = 0;
    time_t mtime = 0;
    unsigned mode = 0600;
    bool folder = false; // a folder: no data, stored, name ending in '/'
};

// Zip of file (and folder) entries in the order given, without the 64-bit
// extensions (each entry and the whole archive below 4 GiB), written at
// `output` as a PartFile: the local header and data of each entry, the
// central folder, its end. Each entry has the DOS time of its mtime and the extended
// timestamp (the exact mtime) and its mode as a Unix file's; not the
// file's owner (zipPaths' entries do not carry it either). Returns 0, or -1
// with the reason in *why.
int writeRawZip(const std::string& output, const std::vector<RawEntry>& entries, std::string* why)
{
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return -1;
    };
    std::string local;
    std::string central;
    uint64_t offset = 0;
    PartFile part(output);
    if (part.fd < 0)
        return fail(part.outReal + ": " + strerror(errno));
    using sp::platform::writeAll;
    constexpr size_t kGather = 64 * 1024;
    std::string pending; // what is not written yet, in file order
    const auto flush = [&] {
        const bool ok = writeAll(part.fd, pending.data(), pending.size());
        pending.clear();
        return ok;
    };
    for (const RawEntry& e : entries) {
        if (e.size >= 0xffffffffull || e.coded.size() >= 0xffffffffull || e.name.size() > 0xffff ||
            offset >= 0xffffffffull)
            return part.finish(false, e.name + ": entry too large", why);
        struct tm t {};
        localtime_r(&e.mtime, &t);
        const uint32_t dosTime = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
        const uint32_t dosDate = t.tm_year < 80 ? (1 << 5) | 1
                                                : static_cast<uint32_t>(((t.tm_year - 80) << 9) |
                                                                        ((t.tm_mon + 1) << 5) | t.tm_mday);
        std::string extra;
        put16(extra, 0x5455); // extended timestamp: the modification time
        put16(extra, 5);
        extra += static_cast<char>(1);
        put32(extra, static_cast<uint32_t>(e.mtime));
        const auto common = [&](std::string& s) {
            put16(s, e.folder ? 10 : 20); // version needed: stored or deflate
            put16(s, 0);                  // flags
            put16(s, e.folder ? 0 : 8);   // stored or deflate
            put16(s, dosTime);
            put16(s, dosDate);
            put32(s, static_cast<uint32_t>(e.crc));
            put32(s, static_cast<uint32_t>(e.coded.size()));
            put32(s, static_cast<uint32_t>(e.size));
            put16(s, static_cast<uint32_t>(e.name.size()));
            put16(s, static_cast<uint32_t>(extra.size()));
        };
        local.clear();
        put32(local, 0x04034b50);
        common(local);
        local += e.name;
        local += extra;
        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made on Unix
        common(central);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, (static_cast<uint32_t>((e.folder ? S_IFDIR : S_IFREG) | (e.mode & 07777)) << 16) |
                           (e.folder ? 0x10u : 0u)); // and the DOS folder attribute
        put32(central, static_cast<uint32_t>(offset));
        central += e.name;
        central += extra;
        // Small entries (most of an error's) gather with their headers and
        // go out in one write; a large one is written from where it is.
        pending += local;
        const bool large = e.coded.size() >= kGather;
        if (!large)
            pending += e.coded;
        if ((large || pending.size() >= kGather) && !flush())
            return part.finish(false, part.outReal + ": " + strerror(errno), why);
        if (large && !writeAll(part.fd, e.coded.data(), e.coded.size()))
            return part.finish(false, part.outReal + ": " + strerror(errno), why);
        offset += local.size() + e.coded.size();
    }
    if (offset >= 0xffffffffull || entries.size() > 0xffff)
        return part.finish(false, part.outReal + ": archive too large", why);
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint32_t>(entries.size()));
    put16(end, static_cast<uint32_t>(entries.size()));
    put32(end, static_cast<uint32_t>(central.size()));
    put32(end, static_cast<uint32_t>(offset));
    put16(end, 0);
    pending += central;
    pending += end;
    const bool ok = flush();
    return part.finish(ok, part.outReal + ": " + strerror(errno), why);
}

// The CRC of kZeroChunk zeros.
uLong zeroChunkCrc()
{
    static const uLong crc = [] {
        const std::vector<Bytef> z(kZeroChunk, 0);
        return crc32(0L, z.data(), static_cast<uInt>(z.size()));
    }();
    return crc;
}

bool allZero(const Bytef* p, size_t n)
{
    return n == 0 || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0);
}

// A regular file (opened without following a link) as an entry: each whole
// kZeroChunk block of zeros at a multiple of kZeroChunk is the coded zero
// chunk, the bytes between are deflated at kLevel in one stream flushed
// before each such block. Reads at most the size the file had when opened.
bool codeFile(const std::string& realPath, RawEntry& e, std::string& why)
{
    const int fd = open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = realPath + ": " + strerror(errno);
        return false;
    }
    errno = 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = realPath + ": " + (errno != 0 ? strerror(errno) : "not a regular file");
        close(fd);
        return false;
    }
    e.mtime = st.st_mtime;
    e.mode = st.st_mode & 07777;
    const std::string& chunk = zeroChunk();
    z_stream z {};
    if (chunk.empty() || deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        why = "deflate: cannot start";
        close(fd);
        return false;
    }
    std::vector<Bytef> in(kZeroChunk);
    std::vector<Bytef> out(kZeroChunk + 1024);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    bool pending = false; // bytes given to the stream since its last flush
    bool ok = true;
    const auto run = [&](const Bytef* p, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR)
                return false;
            e.coded.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
        return true;
    };
    const uint64_t limit = static_cast<uint64_t>(st.st_size);
    while (ok && total < limit) {
        size_t got = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kZeroChunk, limit - total));
        while (got < want) {
            const ssize_t n = read(fd, in.data() + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = realPath + ": " + strerror(errno);
                ok = false;
            }
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (!ok || got == 0)
            break;
        if (got == kZeroChunk && allZero(in.data(), got)) {
            if (pending && !run(nullptr, 0, Z_FULL_FLUSH))
                ok = false;
            pending = false;
            e.coded += chunk;
            crc = crc32_combine(crc, zeroChunkCrc(), static_cast<z_off_t>(kZeroChunk));
        } else {
            ok = run(in.data(), got, Z_NO_FLUSH);
            pending = true;
            crc = crc32_z(crc, in.data(), got);
        }
        total += got;
        if (got < want)
            break; // the file ended early
    }
    if (ok && !run(nullptr, 0, Z_FINISH))
        ok = false;
    if (!ok && why.empty())
        why = realPath + ": deflate failed";
    deflateEnd(&z);
    close(fd);
    e.crc = crc;
    e.size = total;
    return ok;
}

} // namespace

int zipZeroTailed(const std::string& output, const std::string& name, const void* data, uint64_t used, uint64_t size,
                  time_t mtime, unsigned mode, std::string* why)
{
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return -1;
    };
    // One entry without the 64-bit extensions: sizes below 4 GiB.
    if (used > size || size >= 0xffffffffull || name.size() > 0xffff)
        return fail(name + ": entry too large");
    const std::string& chunk = zeroChunk();
    if (chunk.empty())
        return fail("deflate: cannot start");
    RawEntry e;
    e.name = entryName(name);
    e.size = size;
    e.mtime = mtime;
    e.mode = mode;
    uLong crc = crc32(0L, Z_NULL, 0);
    if (used > 0) {
        if (!deflateInto(e.coded, data, used, Z_FULL_FLUSH))
            return fail(name + ": deflate failed");
        crc = crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(used));
    }
    const uint64_t zeros = size - used;
    const uint64_t chunks = zeros / kZeroChunk;
    const uLong rest = static_cast<uLong>(zeros % kZeroChunk);
    e.coded.reserve(e.coded.size() + chunks * chunk.size() + 64);
    for (uint64_t i = 0; i < chunks; ++i) {
        e.coded += chunk;
        crc = crc32_combine(crc, zeroChunkCrc(), static_cast<z_off_t>(kZeroChunk));
    }
    // The rest of the zeros (none: an empty last block) ends the stream.
    const std::vector<Bytef> restZeros(rest > 0 ? rest : 1, 0);
    if (!deflateInto(e.coded, restZeros.data(), rest, Z_FINISH, kZeroLevel))
        return fail(name + ": deflate failed");
    if (rest > 0)
        crc = crc32_combine(crc, crc32(0L, restZeros.data(), static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
    e.crc = crc;
    return writeRawZip(output, {e}, why);
}

int zipFilesWithZeroBlocks(const std::string& output, const std::vector<std::string>& files, std::string* why)
{
    std::vector<RawEntry> entries;
    for (const std::string& f : files) {
        const std::string realPath = real(f);
        struct stat st;
        if (lstat(realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return zipPaths(output, files, why); // folders and the rest as ever
        entries.emplace_back();
        entries.back().name = entryName(f);
        std::string reason;
        if (!codeFile(realPath, entries.back(), reason)) {
            if (why)
                *why = reason;
            return -1;
        }
    }
    return writeRawZip(output, entries, why);
}

namespace {

// `bytes` as one whole entry: its coded form, CRC and size.
bool codeWhole(const std::string& bytes, RawEntry& e)
{
    e.coded.clear();
    if (bytes.size() >= 0xffffffffull || !deflateInto(e.coded, bytes.data(), bytes.size(), Z_FINISH))
        return false;
    e.crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    e.size = bytes.size();
    return true;
}

// The coded form of the small files last archived, by path: an error's
// archives take the same logs as the errors before it (every node's
// environment rings), most of them unchanged since; a file whose bytes are
// those coded last time takes that coding again (the coding is a function
// of the bytes alone). Bounded in files and in size.
class CodedFiles {
public:
    static CodedFiles& instance()
    {
        // Never destroyed: a save thread may still archive at exit.
        static CodedFiles* c = new CodedFiles;
        return *c;
    }
    // The kept coding of `bytes` read from `path` into `e`, if any.
    bool find(const std::string& path, const std::string& bytes, RawEntry& e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = kept_.find(path);
        if (it == kept_.end() || it->second.bytes != bytes)
            return false;
        e.coded = it->second.coded;
        e.crc = it->second.crc;
        e.size = bytes.size();
        return true;
    }
    void keep(const std::string& path, const std::string& bytes, const RawEntry& e)
    {
        if (bytes.size() > kMaxFile)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kMaxFiles && kept_.find(path) == kept_.end())
            kept_.erase(kept_.begin());
        kept_[path] = Coded{bytes, e.coded, e.crc};
    }

private:
    static constexpr size_t kMaxFile = 64 * 1024;
    static constexpr size_t kMaxFiles = 64;
    struct Coded {
        std::string bytes;
        std::string coded;
        uLong crc;
    };
    std::mutex mutex_;
    std::map<std::string, Coded> kept_;
};

} // namespace

int zipItems(const std::string& output, const std::vector<ZipItem>& items, std::string* why)
{
    const auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return -1;
    };
    std::vector<RawEntry> entries;
    entries.reserve(items.size());
    std::string bytes;
    for (const ZipItem& item : items) {
        RawEntry e;
        const std::string name = entryName(item.name);
        const std::string* data = &item.bytes;
        e.mtime = item.mtime;
        e.mode = item.mode;
        e.folder = item.kind == ZipItem::Folder;
        std::string source;
        if (item.kind == ZipItem::File) {
            source = real(item.source);
            struct stat st;
            if (lstat(source.c_str(), &st) != 0) {
                if (errno == ENOENT)
                    continue; // as "zip" leaves out a listed file that is missing
                return fail(source + ": " + strerror(errno));
            }
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                continue; // links, devices and sockets are not logs
            e.mtime = st.st_mtime;
            e.mode = st.st_mode & 07777;
            e.folder = S_ISDIR(st.st_mode);
            if (!e.folder) {
                std::string reason;
                if (sp::platform::readRegularFile(source, bytes, sp::platform::kDataFileMax, &reason) != 0)
                    return fail(reason);
                data = &bytes;
            }
        }
        e.name = e.folder ? name + "/" : name;
        // A file read from disk may have its coding kept from last time.
        const bool kept = !e.folder && !source.empty() && CodedFiles::instance().find(source, *data, e);
        if (!e.folder && !kept) {
            if (!codeWhole(*data, e))
                return fail(name + ": deflate failed");
            if (!source.empty())
                CodedFiles::instance().keep(source, *data, e);
        }
        entries.push_back(std::move(e));
    }
    return writeRawZip(output, entries, why);
}

} // namespace sp::splog
