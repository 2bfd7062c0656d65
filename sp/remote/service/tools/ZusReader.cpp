/*
 * Turns a transfer file into a TransferFile and hands out the plain bytes of its archived files.
 * scan checks the length and checksum, decodes the message and index, and records the entries
 * while leaving their data coded in raw. entryBlocks later decodes an entry from raw, so an entry
 * is only usable with the TransferFile it was scanned into. parse and read gather the plain bytes
 * in the entries, while streamEntry and extractEntry pass them on as they are decoded. A failed
 * check throws std::runtime_error, mostly through need.
 */
#include "ZusReader.h"

#include "platform/FdIo.h"
#include "platform/RegularFile.h"
#include "remote/service/Vsqt4.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sp::remote::zu::reader {
namespace {

// Reads big-endian: 01 2C with width 2 gives (0x01 << 8) | 0x2C = 300. Width is at most 4, beyond
// which the leading bytes would be shifted out.
uint32_t be(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The message is built before the call even when the check passes, so its expressions must be
// valid either way.
void need(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("transfer file: " + what);
}

} // namespace

namespace {

// Walks a run of codec blocks of `length` bytes, handing each block's plain
// bytes to sink; refuses more than `limit` plain bytes in all.
uint64_t forEachBlock(const uint8_t* p, size_t length, uint64_t limit,
                      const std::function<void(const uint8_t*, size_t)>& sink, std::vector<uint32_t>* sizes)
{
    // One work area serves the whole run. It must be initialised before the first decode, and
    // nothing carries over from one block to the next.
    auto work = std::make_unique<vsqt4_work>();
    vsqt4_init(work.get());
    std::vector<uint8_t> block(VSQT4_BLOCK_MAX);
    uint64_t total = 0;
    size_t pos = 0;
    while (pos < length) {
        need(length - pos >= 2, "block header cut");
        const bool stored = p[pos] & 0x80;
        // The low 15 bits hold the payload length, which cannot express a full stored block of
        // 32768, so a stored 0 stands for that: 80 00 is 32768 bytes, 81 2C is 300.
        size_t field = ((p[pos] & 0x7Fu) << 8) | p[pos + 1];
        if (stored && field == 0)
            field = VSQT4_BLOCK_MAX;
        // The header check above guarantees at least two bytes from pos, so this subtraction
        // cannot wrap.
        need(length - pos - 2 >= field, "block payload cut");
        uint16_t n = 0;
        need(vsqt4_decode(p + pos + 2, block.data(), static_cast<uint16_t>(field), &n, stored ? 1 : 0,
                          work.get()) == VSQT4_DONE,
             "damaged block at " + std::to_string(pos));
        // total stays at or below limit, so limit - total cannot wrap. Checking before the sink
        // keeps bytes beyond the limit from reaching it, though it has already received the
        // earlier blocks when a later one fails.
        need(n <= limit - total, "block at " + std::to_string(pos) + " decodes beyond " + std::to_string(limit) +
                                     " bytes");
        total += n;
        sink(block.data(), n);
        if (sizes)
            sizes->push_back(n);
        // Moves on by at least the two header bytes, so the loop ends even with empty payloads.
        pos += 2 + field;
    }
    return total;
}

} // namespace

// The limit is a cap, not an expected length: a shorter result is returned as it is, and callers
// that know the exact size compare it themselves.
std::vector<uint8_t> decodeBlocks(const uint8_t* p, size_t length, size_t limit, std::vector<uint32_t>* sizes)
{
    std::vector<uint8_t> out;
    forEachBlock(
        p, length, limit, [&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); }, sizes);
    return out;
}

TransferFile scan(std::vector<uint8_t> file)
{
    TransferFile t;
    // The bytes are kept because entries are decoded from them after scan has returned.
    t.raw = std::move(file);
    const std::vector<uint8_t>& bytes = t.raw;
    need(bytes.size() >= 88, "shorter than a header");
    const uint8_t* h = bytes.data();
    t.totalLength = be(h, 4);
    need(t.totalLength == bytes.size(), "total length " + std::to_string(t.totalLength) + " but " +
                                            std::to_string(bytes.size()) + " bytes");
    uint32_t sum = 0;
    // Sums everything but the last four bytes, modulo 2^24. The stored value is read as 32 bits,
    // so its top byte must be zero to match.
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        sum = (sum + bytes[i]) & 0xFFFFFF;
    t.checksum = be(h + bytes.size() - 4, 4);
    need(sum == t.checksum, "checksum");
    t.version = static_cast<uint16_t>(be(h + 4, 2));
    t.machineChar = static_cast<uint16_t>(be(h + 6, 2));
    t.msgPresent = h[8];
    t.msgFlags = h[9];
    t.delegation = h[10];
    t.msgLength = be(h + 16, 4);
    t.msgPlain = be(h + 20, 4);
    t.msgUnpadded = be(h + 24, 4);
    t.idxPresent = h[28];
    t.idxFlags = h[29];
    t.pieces = static_cast<uint16_t>(be(h + 30, 2));
    t.idxOffset = be(h + 32, 4);
    t.idxLength = be(h + 36, 4);
    t.idxPlain = be(h + 40, 4);
    t.idxUnpadded = be(h + 44, 4);
    t.dataPresent = h[48];
    t.dataFlags = h[49];
    t.dataOffset = be(h + 52, 4);
    t.dataLength = be(h + 56, 4);
    t.dataPlain = be(h + 60, 4);
    t.dataUnpadded = be(h + 64, 4);
    std::copy(h + 72, h + 80, t.key);
    // Every offset and length is the file's word: bounded in 64 bits
    // against its section and the file before anything is read through it.
    const uint64_t body = bytes.size() - 88;
    // Sections start at byte 80 and end eight bytes before the end of the file, hence body = size
    // - 88. msgLength includes padding: 241 coded bytes can sit in a section of 248.
    need(t.msgLength % 8 == 0 && t.msgUnpadded <= t.msgLength && t.msgLength <= body, "message section bounds");
    // A declared size above kMessageMax cannot pass: decoding either exceeds the cap and throws,
    // or ends with a size different from msgPlain.
    t.message = decodeBlocks(h + 80, t.msgUnpadded, std::min<size_t>(t.msgPlain, kMessageMax));
    need(t.message.size() == t.msgPlain && t.message.size() >= 240, "message record length");
    const uint8_t* m = t.message.data();
    t.devId.assign(reinterpret_cast<const char*>(m), 40);
    // Cuts the field at its first zero byte. With no zero among the 40 bytes, the string's own
    // terminator ends it and the text stays whole.
    t.devId = t.devId.c_str();
    // The host field is 128 bytes: its text ends inside it.
    const void* hostEnd = memchr(m + 40, 0, 128);
    need(hostEnd != nullptr, "host name without its end");
    t.host.assign(reinterpret_cast<const char*>(m + 40), static_cast<const uint8_t*>(hostEnd) - (m + 40));
    t.time.assign(reinterpret_cast<const char*>(m + 168), 19);
    t.zone.assign(reinterpret_cast<const char*>(m + 187), 5);
    const uint32_t extraLength = be(m + 192, 4);
    // The extra bytes occupy offsets 196 to 235, just before the text length at 236, so at most 40
    // fit.
    need(extraLength <= 40, "extra length");
    t.extra.assign(m + 196, m + 196 + extraLength);
    const uint32_t textLength = be(m + 236, 4);
    // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 240 would become 224. The
    // length counts the closing zero, so it is at least 1.
    need(textLength >= 1 && 240 + uint64_t{textLength} == t.message.size(), "text length");
    // The text ends inside the record.
    const void* textEnd = memchr(m + 240, 0, textLength);
    need(textEnd != nullptr, "message text without its end");
    t.text.assign(reinterpret_cast<const char*>(m + 240), static_cast<const uint8_t*>(textEnd) - (m + 240));
    // Without an index, entries stays empty and the index and data sections are not decoded.
    if (!t.idxPresent)
        return t;
    need(t.idxOffset == t.msgLength && t.idxUnpadded <= t.idxLength && uint64_t{t.idxOffset} + t.idxLength <= body,
         "index section bounds");
    std::vector<uint8_t> index = decodeBlocks(h + 80 + t.idxOffset, t.idxUnpadded, std::min<size_t>(t.idxPlain, kIndexMax));
    need(index.size() == t.idxPlain && index.size() >= 8 && index[2] == 1, "index record");
    const uint32_t count = be(index.data(), 2);
    // An 8-byte head and 56 bytes per entry, with nothing left over: three entries need exactly
    // 176 bytes. The fixed offsets in the loop below rely on this.
    need(index.size() == 8 + 56ull * count, "index entries");
    need(t.dataOffset == uint64_t{t.idxOffset} + t.idxLength && t.dataUnpadded <= t.dataLength &&
             uint64_t{t.dataOffset} + t.dataLength <= body,
         "data section bounds");
    // The files lie one after another, in index order: no two entries
    // share bytes (one coded block read as many files), and their full
    // lengths together stay within kPlainMax before anything is decoded.
    uint64_t next = 0, plain = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = index.data() + 8 + 56 * i;
        Entry en;
        en.type = e[0];
        en.attribute = e[1];
        en.flags = e[2];
        en.fileNo = e[3];
        en.code = static_cast<uint16_t>(be(e + 4, 2));
        en.part = static_cast<uint16_t>(be(e + 6, 2));
        en.parts = static_cast<uint16_t>(be(e + 8, 2));
        en.name.assign(reinterpret_cast<const char*>(e + 12), 31);
        en.name = en.name.c_str();
        en.offset = be(e + 44, 4);
        en.length = be(e + 48, 4);
        en.fullLength = be(e + 52, 4);
        const std::string which = "entry " + std::to_string(i);
        need(uint64_t{en.offset} + en.length <= t.dataUnpadded, which + " outside the data");
        // Entries of 100 and 50 bytes must therefore start at 0 and 100.
        need(en.offset == next, which + " at " + std::to_string(en.offset) + ", not where the one before ends (" +
                                    std::to_string(next) + ")");
        next += en.length;
        // Flag 0x10 marks data held as codec blocks, which may outgrow its plain form: one stored
        // byte takes three with its header. Unflagged data is handed out as it stands, so its
        // length must already fit.
        need((en.flags & 0x10) || en.length <= en.fullLength, which + " longer than its full length");
        plain += en.fullLength;
        need(plain <= kPlainMax, "full lengths beyond " + std::to_string(kPlainMax) + " bytes at " + which);
        t.entries.push_back(std::move(en));
    }
    return t;
}

namespace {

// Relies on the bounds scan checked and repeats none of them. Unflagged data reaches the sink in
// one call and adds nothing to sizes; coded data arrives block by block, with fullLength as the
// cap.
uint64_t entryBlocks(const TransferFile& t, const Entry& e, const std::function<void(const uint8_t*, size_t)>& sink,
                     std::vector<uint32_t>* sizes)
{
    const uint8_t* data = t.raw.data() + 80 + t.dataOffset + e.offset;
    if (!(e.flags & 0x10)) {
        sink(data, e.length);
        return e.length;
    }
    try {
        return forEachBlock(data, e.length, e.fullLength, sink, sizes);
    } catch (const std::runtime_error& ex) {
        // Names the file, since the block position in the message counts from the start of this
        // entry's data. A runtime_error thrown by the sink while blocks are decoded passes through
        // here too.
        throw std::runtime_error(std::string(ex.what()) + " in file " + std::to_string(e.fileNo) + " \"" +
                                 printable(e.name) + "\" (full length " + std::to_string(e.fullLength) + ")");
    }
}

// Appends to each entry's data and blockInputs, so it expects entries fresh from scan; a second
// run would double them.
TransferFile decodeAll(TransferFile t)
{
    for (Entry& en : t.entries)
        entryBlocks(
            t, en, [&](const uint8_t* b, size_t n) { en.data.insert(en.data.end(), b, b + n); }, &en.blockInputs);
    return t;
}

} // namespace

uint64_t streamEntry(const TransferFile& t, const Entry& e, const std::function<void(const uint8_t*, size_t)>& sink)
{
    return entryBlocks(t, e, sink, nullptr);
}

TransferFile parse(const std::vector<uint8_t>& bytes)
{
    return decodeAll(scan(bytes));
}

// Keeps a name to a single component, so opening it relative to a directory cannot lead elsewhere
// by path. Control bytes are still allowed, which is why messages show names through printable.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string printable(const std::string& text, bool keepLines)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // char may be signed; without the cast, bytes from 0x80 up would give negative table
        // indexes. The backslash is escaped as \x5c, so an escape in the output cannot be confused
        // with the same characters in the text.
        const auto b = static_cast<unsigned char>(c);
        if (keepLines && (c == '\n' || c == '\t'))
            out += c;
        else if (b < 0x20 || b > 0x7e || b == '\\')
            out += {'\\', 'x', d[b >> 4], d[b & 15]};
        else
            out += c;
    }
    return out;
}

namespace {

// Writes one entry to a new file of its name in outDir: `fill` hands the
// bytes to the writer given to it. A failure removes the file.
uint64_t writeNew(const std::string& outDir, const Entry& e,
                  const std::function<uint64_t(const std::function<void(const uint8_t*, size_t)>&)>& fill)
{
    need(plainName(e.name), "entry name \"" + printable(e.name) + "\" is not a plain file name");
    // Creation and removal both go through this descriptor, so they act on the same directory even
    // if its path is renamed meanwhile.
    const int dir = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        throw std::runtime_error("cannot open " + outDir + ": " + std::strerror(errno));
    const std::string shown = outDir + "/" + printable(e.name);
    // Made anew, never through a link and never over a file that is there.
    const int fd = ::openat(dir, e.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first because close may change errno.
        const int err = errno;
        ::close(dir);
        throw std::runtime_error("cannot write " + shown + ": " + std::strerror(err));
    }
    // A failure while filling is held here instead of leaving at once, so that the file is closed
    // and removed and the directory closed before it is thrown.
    std::string failure;
    uint64_t written = 0;
    try {
        written = fill([&](const uint8_t* p, size_t n) {
            if (!sp::platform::writeAll(fd, p, n))
                throw std::runtime_error("cannot write " + shown + ": " + std::strerror(errno));
        });
    } catch (const std::runtime_error& ex) {
        failure = ex.what();
    }
    // An error on close can mean written data was lost, so it counts as a failure, but it does not
    // replace an earlier message.
    if (::close(fd) != 0 && failure.empty())
        failure = "cannot write " + shown + ": " + std::strerror(errno);
    // O_EXCL ensures the name was created by this call; a file that was already there fails at the
    // open and is not removed.
    if (!failure.empty())
        ::unlinkat(dir, e.name.c_str(), 0);
    ::close(dir);
    if (!failure.empty())
        throw std::runtime_error(failure);
    return written;
}

} // namespace

// Writes the bytes gathered by parse or read. An entry that has only been scanned has empty data
// and would give an empty file.
void writeEntry(const std::string& outDir, const Entry& e)
{
    writeNew(outDir, e, [&](const std::function<void(const uint8_t*, size_t)>& sink) {
        sink(e.data.data(), e.data.size());
        return uint64_t{e.data.size()};
    });
}

// Needs only a scanned entry and decodes straight into the file. If a later block is damaged, the
// part already written is removed with the file.
uint64_t extractEntry(const std::string& outDir, const TransferFile& t, const Entry& e)
{
    return writeNew(outDir, e,
                    [&](const std::function<void(const uint8_t*, size_t)>& sink) { return streamEntry(t, e, sink); });
}

TransferFile readScanned(const std::string& realPath)
{
    std::string bytes, error;
    if (sp::platform::readRegularFile(realPath, bytes, sp::platform::kDataFileMax, &error) != 0)
        throw std::runtime_error(error);
    std::vector<uint8_t> file(bytes.begin(), bytes.end());
    // Swapping with an empty string releases the buffer, which clear() need not do, so the file is
    // not held twice during the scan.
    std::string().swap(bytes);
    return scan(std::move(file));
}

TransferFile read(const std::string& realPath)
{
    return decodeAll(readScanned(realPath));
}

} // namespace sp::remote::zu::reader
