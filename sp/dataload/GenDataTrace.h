#pragma once
// Trace records of the generation data loader: region 43 (power-on
// initialisation library), module 139 (generation data). Records of four
// words are 16 bytes; text records are the text and its terminating zero.
// Values read from the files never go into a trace record, only keys, file
// names and numbers the loader computes itself.

#include <cstdint>
#include <string>

namespace sp::dataload::trace {

constexpr int kRegion = 43;             // T_REGION_LIB_POWER_INIT
constexpr unsigned short kModule = 139; // SP_MID_LIB_GENDATA

constexpr uint32_t kInfo = 0x8001;
constexpr uint32_t kError = 0x8002;
constexpr uint32_t kDebug2 = 0x0001;

// Event identifiers.
constexpr uint32_t kFillStart = 0;       // factory flag, component id
constexpr uint32_t kFillWritten = 1;     // factory flag, component id
constexpr uint32_t kEntrySelected = 2;   // generation id, entry, component id
constexpr uint32_t kNotInstalled = 3;    // component type, component number
constexpr uint32_t kFileLoadFailed = 256;  // file name (at most 31 characters)
constexpr uint32_t kMissingKey = 257;      // key (info) / whole path (error)
constexpr uint32_t kNoEntry = 258;         // generation id, component id
constexpr uint32_t kNullComponent = 259;   // 16 zero bytes
constexpr uint32_t kValueOutOfBounds = 260; // key (at most 31 characters), limit
constexpr uint32_t kFileRejected = 261;     // reason text (file, line, problem)
constexpr uint32_t kWrongKind = 262;        // expected type, unit's type, component id

void words(uint32_t level, uint32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept;
// The text cut to maxChars characters (0: whole), with its terminating zero.
void text(uint32_t level, uint32_t id, const std::string& s, size_t maxChars = 0) noexcept;

} // namespace sp::dataload::trace
