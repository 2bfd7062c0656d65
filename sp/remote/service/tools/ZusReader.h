#pragma once
// Reader of transfer files as the support centre reads them: header,
// checksum, message record, index and data sections, codec blocks. For
// tests and the demo. Throws std::runtime_error naming what is wrong.

#include <cstdint>
#include <string>
#include <vector>

namespace sp::remote::zu::reader {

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

// Decodes a run of codec blocks of `length` bytes; the plain size of each
// block is appended to sizes when given.
std::vector<uint8_t> decodeBlocks(const uint8_t* p, size_t length, std::vector<uint32_t>* sizes = nullptr);

TransferFile read(const std::string& realPath);
TransferFile parse(const std::vector<uint8_t>& bytes);

// True for a name an entry may be written under: not empty, no "/", not "."
// or "..".
bool plainName(const std::string& name);
// Writes an entry's bytes to a new file of its name in outDir (an existing
// file or link of that name is never written through); throws naming what
// is wrong.
void writeEntry(const std::string& outDir, const Entry& e);

} // namespace sp::remote::zu::reader
