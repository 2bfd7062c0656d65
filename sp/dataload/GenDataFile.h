#pragma once
// A generation data file: key=value lines read by the properties rules
// (sp::util::config::CppProperties without line-only comments): '#'
// anywhere starts a comment, a line without '=' is ignored, spaces around
// key and value are removed, a later line for a key replaces an earlier one,
// and an empty value counts as a missing key. Values convert as strtoull
// with base 16 does (leading blanks, optional "0x", up to the first
// character that is not a hexadecimal digit; nothing convertible gives 0);
// "gen.num" as strtoll with base 10.
//
// Only a file that cannot be opened or read, or one larger than the limit,
// is refused (GenDataFileError naming the file). Values never appear in an
// error text or a trace record (one of them is a module password).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/CppProperties.h"
#include "common/SPException.h"

namespace sp::dataload {

// Error codes (module 0x1e, the properties-file reader's).
constexpr uint32_t kErrFileOpen = 0x1e0001;    // the file cannot be opened
constexpr uint32_t kErrFileRead = 0x1e0002;    // reading failed, or the file is too large

class GenDataFileError : public SPException {
public:
    GenDataFileError(uint32_t code, const std::string& text) : SPException(code, text) {}
};

struct GenDataFileLimits {
    size_t maxFileBytes = 8u << 20;  // the largest real file is about 0.5 MiB
};

class GenDataFile {
public:
    // Parses the text of a file; `name` labels the error texts.
    static std::unique_ptr<GenDataFile> parse(const std::string& text, const std::string& name,
                                              const GenDataFileLimits& limits = GenDataFileLimits());
    // Reads and parses a file (a real path: the caller has put the root in front).
    static std::unique_ptr<GenDataFile> load(const std::string& path,
                                             const GenDataFileLimits& limits = GenDataFileLimits());

    // True when the key has a non-empty value.
    bool exist(const std::string& key) const;
    // The value's text ("" when missing).
    std::string getProperty(const std::string& key) const;
    // The value converted to 64 bits (hexadecimal, or decimal for
    // "gen.num"); false when the key is missing or empty.
    bool getNumber(const std::string& key, uint64_t& value) const;
    // The number of keys with a non-empty value.
    size_t size() const;
    const std::string& name() const { return name_; }

    // The key of the decimal count of generation entries.
    static constexpr const char* kGenNumKey = "gen.num";

private:
    GenDataFile() = default;
    sp::util::config::CppProperties props_{false};
    std::string name_;
};

} // namespace sp::dataload
