#pragma once
// A generation data file: key=value lines, '#' anywhere starting a comment,
// blanks around key and value removed. Every value is a hexadecimal number
// (an optional "0x", 1 to 16 hexadecimal digits) except "gen.num", which is
// decimal; an empty value counts as a missing key.
//
// The reader is strict, because these values go straight into hardware
// registers: a line without '=', a value that is not a whole number, a key
// given twice, an over-long line, a NUL byte or a last line without its end
// of line (a file cut short) rejects the whole file with GenDataFileError,
// whose text names the file, the line and the problem. Values never appear
// in an error text (one of them is a module password).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/SPException.h"

namespace sp::dataload {

// Error codes (module 0x1e, the properties-file reader's).
constexpr uint32_t kErrFileOpen = 0x1e0001;    // the file cannot be opened
constexpr uint32_t kErrFileRead = 0x1e0002;    // reading failed, or the file is too large
constexpr uint32_t kErrFileFormat = 0x1e0003;  // a malformed line

class GenDataFileError : public SPException {
public:
    GenDataFileError(uint32_t code, const std::string& text) : SPException(code, text) {}
};

struct GenDataFileLimits {
    size_t maxFileBytes = 8u << 20;  // the largest real file is about 0.5 MiB
    size_t maxLineLength = 1024;     // characters, end of line excluded
    size_t maxKeyLength = 127;       // longer keys could never be looked up
    size_t maxKeys = 1u << 18;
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
    // The value as a 64-bit number (hexadecimal, or decimal for "gen.num");
    // false when the key is missing or empty.
    bool getNumber(const std::string& key, uint64_t& value) const;
    // The number of keys with a non-empty value.
    size_t size() const { return nonEmpty_; }
    const std::string& name() const { return name_; }

    // The key of the decimal count of generation entries.
    static constexpr const char* kGenNumKey = "gen.num";

private:
    struct Entry {
        std::string text;
        uint64_t number = 0;
        uint32_t line = 0;
    };
    GenDataFile() = default;
    std::unordered_map<std::string, Entry> map_;
    std::string name_;
    size_t nonEmpty_ = 0;
};

} // namespace sp::dataload
