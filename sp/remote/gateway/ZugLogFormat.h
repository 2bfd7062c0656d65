#pragma once
// Layout of the gateway log: a 16-byte file head, then records of a 16-byte
// head (packed-BCD local time, level and component indices, big-endian
// process id, module and message numbers) with an optional NUL-terminated
// parameter text. One encoder for the writer, one decoder for every reader.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sp::remote::zug::logfmt {

constexpr size_t kFileHeadSize = 16;
constexpr size_t kRecordHeadSize = 16;
constexpr size_t kTextMax = 255;

// Offsets of the record head.
constexpr size_t kOffTime = 0;        // 6 bytes packed BCD: yy mm dd hh mi ss
constexpr size_t kOffHasText = 6;
constexpr size_t kOffKind = 7;        // level index << 4 | component index
constexpr size_t kOffPid = 8;         // big-endian 32-bit
constexpr size_t kOffModule = 12;     // big-endian 16-bit
constexpr size_t kOffMessage = 14;    // big-endian 16-bit

// "SCHLIB" 0 ... "CMD" 6; 15 for any other.
extern const char* const kComponents[7];

int levelIndex(char level);            // 'E' 0, 'W' 1, 'I' 2, other 15
int componentIndex(const char* name);  // 0..6, other 15

struct Time {
    int year, month, day, hour, minute, second;   // full year, month 1-12
};

uint8_t toBcd(int v);
int fromBcd(uint8_t b);

// The 16-byte head of one record.
std::vector<uint8_t> encodeHead(const Time& t, bool hasText, char level, const char* component, int32_t pid,
                                uint16_t module, uint16_t message);
// The 16-byte file head.
std::vector<uint8_t> encodeFileHead(int formatVersion, const char* magic);

// One decoded record.
struct Record {
    Time time {};
    char level = '?';
    std::string component;
    int32_t pid = 0;
    uint16_t module = 0;
    uint16_t message = 0;
    bool hasText = false;
    std::string text;
};

// Decodes a whole log image: the file head's version and magic, then every
// record. false when the image is damaged (a head or text running past the
// end); the records before the damage are kept.
bool decode(const std::string& image, int& formatVersion, std::string& magic, std::vector<Record>& records);

} // namespace sp::remote::zug::logfmt
