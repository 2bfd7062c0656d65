// The support centre's transfer-file reader on arbitrary bytes: it either
// reads the file or says what is wrong, never reads outside the bytes it
// was given, and every entry it gives lies inside the file, right after the
// one before; entries are decoded a block at a time as zus_read does, each
// to at most its full length, all within the reader's cap. The total
// length and the checksum are made to match first, so that the input
// reaches the sections behind them.
#include "remote/service/tools/ZusReader.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 88 && static_cast<uint64_t>(bytes.size()) <= 0xFFFFFFFFull) {
        const auto total = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            sum = (sum + bytes[i]) & 0xFFFFFF;
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    }
    namespace rd = sp::remote::zu::reader;
    try {
        const rd::TransferFile t = rd::scan(bytes);
        if (t.message.size() < 240 || t.host.size() >= 128 || t.text.size() >= t.message.size() - 240 + 1)
            std::abort();
        uint64_t next = 0, full = 0;
        for (const auto& e : t.entries) {
            if (static_cast<uint64_t>(e.offset) + e.length > t.dataUnpadded || t.dataUnpadded > t.dataLength ||
                static_cast<uint64_t>(t.dataOffset) + t.dataLength > bytes.size() - 88 || e.offset != next)
                std::abort();
            next += e.length;
            full += e.fullLength;
            if (full > rd::kPlainMax)
                std::abort();
            const std::string shown = rd::printable(e.name);
            for (const char c : shown)
                if (c < 0x20 || c > 0x7e)
                    std::abort();
            (void)rd::plainName(e.name);
        }
        for (const auto& e : t.entries) {
            uint64_t seen = 0;
            const uint64_t n = rd::streamEntry(t, e, [&](const uint8_t*, size_t k) { seen += k; });
            if (n != seen || ((e.flags & 0x10) && n > e.fullLength))
                std::abort();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
