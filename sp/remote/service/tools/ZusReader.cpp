#include "ZusReader.h"

#include "remote/service/Vsqt4.h"

#include <fstream>
#include <iterator>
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
    const size_t body = bytes.size() - 88;
    need(t.msgLength % 8 == 0 && t.msgUnpadded <= t.msgLength && t.msgLength <= body, "message section bounds");
    t.message = decodeBlocks(h + 80, t.msgUnpadded);
    need(t.message.size() == t.msgPlain && t.message.size() >= 240, "message record length");
    const uint8_t* m = t.message.data();
    t.devId.assign(reinterpret_cast<const char*>(m), 40);
    t.devId = t.devId.c_str();
    t.host = reinterpret_cast<const char*>(m + 40);
    t.time.assign(reinterpret_cast<const char*>(m + 168), 19);
    t.zone.assign(reinterpret_cast<const char*>(m + 187), 5);
    const uint32_t extraLength = be(m + 192, 4);
    need(extraLength <= 40, "extra length");
    t.extra.assign(m + 196, m + 196 + extraLength);
    const uint32_t textLength = be(m + 236, 4);
    need(textLength >= 1 && 240 + textLength == t.message.size(), "text length");
    t.text = reinterpret_cast<const char*>(m + 240);
    if (!t.idxPresent)
        return t;
    need(t.idxOffset == t.msgLength && t.idxUnpadded <= t.idxLength && t.idxOffset + t.idxLength <= body,
         "index section bounds");
    std::vector<uint8_t> index = decodeBlocks(h + 80 + t.idxOffset, t.idxUnpadded);
    need(index.size() == t.idxPlain && index.size() >= 8 && index[2] == 1, "index record");
    const uint32_t count = be(index.data(), 2);
    need(index.size() == 8 + 56ull * count, "index entries");
    need(t.dataOffset == t.idxOffset + t.idxLength && t.dataOffset + t.dataLength <= body, "data section bounds");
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
        need(en.offset + en.length <= t.dataUnpadded, "entry " + std::to_string(i) + " outside the data");
        if (en.flags & 0x10)
            en.data = decodeBlocks(data + en.offset, en.length, &en.blockInputs);
        else
            en.data.assign(data + en.offset, data + en.offset + en.length);
        t.entries.push_back(std::move(en));
    }
    return t;
}

TransferFile read(const std::string& realPath)
{
    std::ifstream in(realPath, std::ios::binary);
    need(static_cast<bool>(in), "cannot open " + realPath);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(bytes);
}

} // namespace sp::remote::zu::reader
