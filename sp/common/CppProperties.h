#pragma once
// Properties read from key '=' value lines, and their length-prefixed
// binary form. Plain in-memory object without locks: a user that shares
// one between threads locks it itself.
//
// Text form: a '#' cuts the line wherever it stands (whole-line comments
// only when built with lineCommentsOnly = true); a line without '=' is
// ignored; key and value are trimmed of space characters (0x20) only; a
// later line overrides an earlier one. Missing keys read as "" and 0.
//
// Errors of load(path): SPException 0x1e0001 (cannot open) and 0x1e0002
// (cannot read); their text names the file.

#include "common/SPException.h"

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace sp::util::config {

class CppProperties {
public:
    static constexpr uint32_t E_OPEN = 0x1e0001;
    static constexpr uint32_t E_READ = 0x1e0002;
    static constexpr uint32_t E_NO_PROPERTY = 0x1080;
    static constexpr uint32_t E_NO_INT = 0x1081;
    static constexpr uint32_t E_NO_HEX = 0x1082;
    static constexpr uint32_t E_NO_ON = 0x1083;

    explicit CppProperties(bool lineCommentsOnly = false) : lineCommentsOnly_(lineCommentsOnly) {}
    virtual ~CppProperties() = default;

    // Text form.
    void load(const std::string& path);
    void read(std::istream& in);
    void write(std::ostream& out) const;

    // Length-prefixed form: per property in key order the key and then the
    // value, each a little-endian 32-bit byte count and that many bytes.
    void save(std::ostream& out) const;
    void load(std::istream& in);
    static void put(std::ostream& out, const std::string& s);
    static void get(std::istream& in, std::string& s);

    std::string getProperty(const std::string& key) const;
    bool exist(const std::string& key) const;   // a non-empty value is stored
    int64_t getInt(const std::string& key) const;
    int64_t getHEX(const std::string& key) const;
    bool isOn(const std::string& key) const;     // exactly "on"
    // The same, throwing SPException 0x1080..0x1083 when exist() is false.
    std::string getProperty_(const std::string& key) const;
    int64_t getInt_(const std::string& key) const;
    int64_t getHEX_(const std::string& key) const;
    bool isOn_(const std::string& key) const;

    void setProperty(const std::string& key, const std::string& value);
    void getKeys(std::vector<std::string>& keys) const;
    void clear();
    bool isModified() const { return modified_; }
    void setModified(const bool& modified) { modified_ = modified; }
    bool lineCommentsOnly() const { return lineCommentsOnly_; }

private:
    void parseLine(std::string& line);
    // get(), telling whether the byte count could be read.
    static bool getCounted(std::istream& in, std::string& s);

    std::map<std::string, std::string> props_;
    bool lineCommentsOnly_; // fixed at construction
    bool modified_ = false;
};

} // namespace sp::util::config
