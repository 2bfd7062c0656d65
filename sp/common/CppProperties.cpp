#include "common/CppProperties.h"

#include "common/ReadFile.h"

#include <cstdlib>
#include <sstream>

namespace sp::util::config {

namespace {

void trimSpaces(std::string& s)
{
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    size_t e = s.find_last_not_of(' ');
    s = s.substr(b, e - b + 1);
}

int64_t convert(const std::string& value, int base)
{
    if (value.empty()) {
        return 0;
    }
    // strtoll stops at the first NUL, so embedded NUL bytes end the number.
    return std::strtoll(value.c_str(), nullptr, base);
}

} // namespace

void CppProperties::load(const std::string& path)
{
    // Only SPException leaves here; on any failure the content stays as it was.
    try {
        std::string data;
        std::string error;
        detail::ReadResult r = detail::readWholeFile(path, data, error);
        if (r == detail::ReadResult::OpenFailed) {
            throw SPException(E_OPEN, error);
        }
        if (r != detail::ReadResult::Ok) {
            throw SPException(E_READ, error);
        }
        std::istringstream in(data);
        read(in);
    } catch (const SPException&) {
        throw;
    } catch (...) {
        throw SPException(E_READ, "cannot read " + path);
    }
}

void CppProperties::parseLine(std::string& line)
{
    size_t hash = line.find('#');
    if (hash == 0) {
        return;
    }
    if (hash != std::string::npos && !lineCommentsOnly_) {
        line.resize(hash);
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return;
    }
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    trimSpaces(key);
    trimSpaces(value);
    props_[key] = value;
}

void CppProperties::read(std::istream& in)
{
    props_.clear();
    modified_ = true;
    std::string line;
    while (in.good() && std::getline(in, line)) {
        parseLine(line);
    }
}

void CppProperties::write(std::ostream& out) const
{
    for (const auto& [key, value] : props_) {
        out << key << "=" << value << '\n';
        out.flush();
    }
}

void CppProperties::put(std::ostream& out, const std::string& s)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    out.write(reinterpret_cast<const char*>(len), 4);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void CppProperties::get(std::istream& in, std::string& s)
{
    getCounted(in, s);
}

bool CppProperties::getCounted(std::istream& in, std::string& s)
{
    s.clear();
    unsigned char len[4] = {};
    uint32_t n = 0;
    bool counted = static_cast<bool>(in.read(reinterpret_cast<char*>(len), 4));
    if (counted) {
        n = static_cast<uint32_t>(len[0]) | static_cast<uint32_t>(len[1]) << 8 |
            static_cast<uint32_t>(len[2]) << 16 | static_cast<uint32_t>(len[3]) << 24;
    }
    // Read in pieces: a damaged count must not make us reserve gigabytes
    // before finding out that the stream is short.
    char buf[4096];
    while (n > 0 && in) {
        size_t want = n < sizeof buf ? n : sizeof buf;
        in.read(buf, static_cast<std::streamsize>(want));
        std::streamsize got = in.gcount();
        s.append(buf, static_cast<size_t>(got));
        n -= static_cast<uint32_t>(got);
    }
    return counted;
}

void CppProperties::save(std::ostream& out) const
{
    for (const auto& [key, value] : props_) {
        put(out, key);
        put(out, value);
    }
}

void CppProperties::load(std::istream& in)
{
    props_.clear();
    modified_ = true;
    while (in.good() && in.peek() != std::char_traits<char>::eof()) {
        std::string key;
        std::string value;
        // A pair whose key length cannot be read is not stored.
        if (!getCounted(in, key)) {
            break;
        }
        get(in, value);
        props_[key] = value;
    }
}

std::string CppProperties::getProperty(const std::string& key) const
{
    auto it = props_.find(key);
    return it == props_.end() ? std::string() : it->second;
}

bool CppProperties::exist(const std::string& key) const
{
    return !getProperty(key).empty();
}

int64_t CppProperties::getInt(const std::string& key) const
{
    return convert(getProperty(key), 10);
}

int64_t CppProperties::getHEX(const std::string& key) const
{
    return convert(getProperty(key), 16);
}

bool CppProperties::isOn(const std::string& key) const
{
    return getProperty(key) == "on";
}

std::string CppProperties::getProperty_(const std::string& key) const
{
    if (!exist(key)) {
        throw SPException(E_NO_PROPERTY);
    }
    return getProperty(key);
}

int64_t CppProperties::getInt_(const std::string& key) const
{
    if (!exist(key)) {
        throw SPException(E_NO_INT);
    }
    return getInt(key);
}

int64_t CppProperties::getHEX_(const std::string& key) const
{
    if (!exist(key)) {
        throw SPException(E_NO_HEX);
    }
    return getHEX(key);
}

bool CppProperties::isOn_(const std::string& key) const
{
    if (!exist(key)) {
        throw SPException(E_NO_ON);
    }
    return isOn(key);
}

void CppProperties::setProperty(const std::string& key, const std::string& value)
{
    auto [it, added] = props_.try_emplace(key);
    (void)added;
    if (it->second == value) {
        return;
    }
    it->second = value;
    modified_ = true;
}

void CppProperties::getKeys(std::vector<std::string>& keys) const
{
    for (const auto& kv : props_) {
        keys.push_back(kv.first);
    }
}

void CppProperties::clear()
{
    props_.clear();
    modified_ = true;
}

} // namespace sp::util::config
