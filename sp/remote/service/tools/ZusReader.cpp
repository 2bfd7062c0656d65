#include "ZusReader.h"

#include "platform/FdIo.h"
#include "platform/RegularFile.h"
#include "remote/service/Vsqt4.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sp::remote::zu::reader {
namespace {

uint32_t be(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

void need(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("transfer file: " + what);
}

} // namespace

std::vector<uint8_t> decodeBlocks(const uint8_t* p, size_t length, std::vector<uint32_t>* sizes)
{
    auto work = std::make_unique<vsqt4_work>();
    vsqt4_init(work.get());
    std::vector<uint8_t> out, block(VSQT4_BLOCK_MAX);
    size_t pos = 0;
    while (pos < length) {
        need(length - pos >= 2, "block header cut");
        const bool stored = p[pos] & 0x80;
        size_t field = ((p[pos] & 0x7Fu) << 8) | p[pos + 1];
        if (stored && field == 0)
            field = VSQT4_BLOCK_MAX;
        need(length - pos - 2 >= field, "block payload cut");
        uint16_t n = 0;
        need(vsqt4_decode(p + pos + 2, block.data(), static_cast<uint16_t>(field), &n, stored ? 1 : 0,
                          work.get()) == VSQT4_DONE,
             "damaged block at " + std::to_string(pos));
        out.insert(out.end(), block.begin(), block.begin() + n);
        if (sizes)
            sizes->push_back(n);
        pos += 2 + field;
    }
    return out;
}

TransferFile parse(const std::vector<uint8_t>& bytes)
{
    TransferFile t;
    t.raw = bytes;
    need(bytes.size() >= 88, "shorter than a header");
    const uint8_t* h = bytes.data();
    t.totalLength = be(h, 4);
    need(t.totalLength == bytes.size(), "total length " + std::to_string(t.totalLength) + " but " +
                                            std::to_string(bytes.size()) + " bytes");
    uint32_t sum = 0;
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
    need(t.msgLength % 8 == 0 && t.msgUnpadded <= t.msgLength && t.msgLength <= body, "message section bounds");
    t.message = decodeBlocks(h + 80, t.msgUnpadded);
    need(t.message.size() == t.msgPlain && t.message.size() >= 240, "message record length");
    const uint8_t* m = t.message.data();
    t.devId.assign(reinterpret_cast<const char*>(m), 40);
    t.devId = t.devId.c_str();
    // The host field is 128 bytes: its text ends inside it.
    const void* hostEnd = memchr(m + 40, 0, 128);
    need(hostEnd != nullptr, "host name without its end");
    t.host.assign(reinterpret_cast<const char*>(m + 40), static_cast<const uint8_t*>(hostEnd) - (m + 40));
    t.time.assign(reinterpret_cast<const char*>(m + 168), 19);
    t.zone.assign(reinterpret_cast<const char*>(m + 187), 5);
    const uint32_t extraLength = be(m + 192, 4);
    need(extraLength <= 40, "extra length");
    t.extra.assign(m + 196, m + 196 + extraLength);
    const uint32_t textLength = be(m + 236, 4);
    need(textLength >= 1 && 240 + uint64_t{textLength} == t.message.size(), "text length");
    // The text ends inside the record.
    const void* textEnd = memchr(m + 240, 0, textLength);
    need(textEnd != nullptr, "message text without its end");
    t.text.assign(reinterpret_cast<const char*>(m + 240), static_cast<const uint8_t*>(textEnd) - (m + 240));
    if (!t.idxPresent)
        return t;
    need(t.idxOffset == t.msgLength && t.idxUnpadded <= t.idxLength && uint64_t{t.idxOffset} + t.idxLength <= body,
         "index section bounds");
    std::vector<uint8_t> index = decodeBlocks(h + 80 + t.idxOffset, t.idxUnpadded);
    need(index.size() == t.idxPlain && index.size() >= 8 && index[2] == 1, "index record");
    const uint32_t count = be(index.data(), 2);
    need(index.size() == 8 + 56ull * count, "index entries");
    need(t.dataOffset == uint64_t{t.idxOffset} + t.idxLength && t.dataUnpadded <= t.dataLength &&
             uint64_t{t.dataOffset} + t.dataLength <= body,
         "data section bounds");
    const uint8_t* data = h + 80 + t.dataOffset;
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
        need(uint64_t{en.offset} + en.length <= t.dataUnpadded, "entry " + std::to_string(i) + " outside the data");
        if (en.flags & 0x10)
            en.data = decodeBlocks(data + en.offset, en.length, &en.blockInputs);
        else
            en.data.assign(data + en.offset, data + en.offset + en.length);
        t.entries.push_back(std::move(en));
    }
    return t;
}

bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void writeEntry(const std::string& outDir, const Entry& e)
{
    need(plainName(e.name), "entry name \"" + e.name + "\" is not a plain file name");
    const int dir = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        throw std::runtime_error("cannot open " + outDir + ": " + std::strerror(errno));
    // Made anew, never through a link and never over a file that is there.
    const int fd = ::openat(dir, e.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int err = errno;
    ::close(dir);
    if (fd < 0)
        throw std::runtime_error("cannot write " + outDir + "/" + e.name + ": " + std::strerror(err));
    const bool ok = sp::platform::writeAll(fd, e.data.data(), e.data.size());
    const int werr = errno;
    if (::close(fd) != 0 || !ok)
        throw std::runtime_error("cannot write " + outDir + "/" + e.name + ": " + std::strerror(ok ? errno : werr));
}

TransferFile read(const std::string& realPath)
{
    std::string bytes, error;
    if (sp::platform::readRegularFile(realPath, bytes, sp::platform::kDataFileMax, &error) != 0)
        throw std::runtime_error(error);
    return parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace sp::remote::zu::reader
