#pragma once
// Reader of transfer files as the support centre reads them: header,
// checksum, message record, index and data sections, codec blocks. For
// tests and the demo. Throws std::runtime_error naming what is wrong.
//
// Every size is the file's word and bounded before it is believed: the
// archived files lie one after another in the data section, in index order
// and without overlapping; a file decodes to at most its entry's full
// length; all of them together to at most kPlainMax bytes. An entry is
// decoded one coded block at a time, so a reader that streams entries
// (zus_read) holds the file and one block, never a whole decoded file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sp::remote::zu::reader {

// The most that the archived files of one transfer file may decode to,
// all together (the sum of their full lengths): 256 MiB, the size of the
// largest data file the system handles whole.
constexpr uint64_t kPlainMax = 256ull << 20;
// The most that a message or index section may decode to: a message record
// is 240 bytes and its text, an index 8 bytes and 56 per entry (at most
// 65535).
constexpr size_t kMessageMax = 1u << 20;
constexpr size_t kIndexMax = 8 + 56 * 65535;

struct Entry {
    uint8_t type = 0, attribute = 0, flags = 0, fileNo = 0;
    uint16_t code = 0, part = 0, parts = 0;
    std::string name;
    uint32_t offset = 0, length = 0, fullLength = 0;
    std::vector<uint32_t> blockInputs;   // plain bytes of each coded block
    std::vector<uint8_t> data;           // decoded (or copied) bytes
};

struct TransferFile {
    std::vector<uint8_t> raw;
    uint32_t totalLength = 0;
    uint16_t version = 0, machineChar = 0, pieces = 0;
    uint8_t msgPresent = 0, msgFlags = 0, delegation = 0;
    uint8_t idxPresent = 0, idxFlags = 0, dataPresent = 0, dataFlags = 0;
    uint32_t msgLength = 0, msgPlain = 0, msgUnpadded = 0;
    uint32_t idxOffset = 0, idxLength = 0, idxPlain = 0, idxUnpadded = 0;
    uint32_t dataOffset = 0, dataLength = 0, dataPlain = 0, dataUnpadded = 0;
    uint8_t key[8] = {};
    uint32_t checksum = 0;
    // Message record.
    std::vector<uint8_t> message;
    std::string devId, host, time, zone, text;
    std::vector<uint8_t> extra;
    std::vector<Entry> entries;
};

// Decodes a run of codec blocks of `length` bytes, at most `limit` plain
// bytes (more is refused); the plain size of each block is appended to
// sizes when given.
std::vector<uint8_t> decodeBlocks(const uint8_t* p, size_t length, size_t limit,
                                  std::vector<uint32_t>* sizes = nullptr);

// Header, message and index with every entry's place checked; no entry's
// data is decoded (Entry::data stays empty).
TransferFile scan(std::vector<uint8_t> bytes);
// scan, then every entry decoded into its Entry::data.
TransferFile parse(const std::vector<uint8_t>& bytes);
TransferFile read(const std::string& realPath);
// The file at realPath scanned (a regular file of at most the data-file
// cap).
TransferFile readScanned(const std::string& realPath);

// Hands an entry's plain bytes to sink a piece at a time (a coded block,
// or the copied bytes), refusing more than its full length; returns the
// count.
uint64_t streamEntry(const TransferFile& t, const Entry& e,
                     const std::function<void(const uint8_t*, size_t)>& sink);

// True for a name an entry may be written under: not empty, no "/", not "."
// or "..".
bool plainName(const std::string& name);
// Text of the file (names, host, message) for a terminal: control bytes
// (but line ends and tabs with keepLines), bytes above 0x7e and the
// backslash as \xNN, so that no byte of the file reaches the terminal as a
// command.
std::string printable(const std::string& text, bool keepLines = false);
// Writes an entry's bytes (e.data) to a new file of its name in outDir (an
// existing file or link of that name is never written through); throws
// naming what is wrong.
void writeEntry(const std::string& outDir, const Entry& e);
// Decodes an entry of a scanned file straight into a new file of its name
// in outDir, as writeEntry; a file cut short by a refusal is removed.
// Returns the bytes written.
uint64_t extractEntry(const std::string& outDir, const TransferFile& t, const Entry& e);

} // namespace sp::remote::zu::reader
