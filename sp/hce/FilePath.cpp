#include "hce/FilePath.h"

#include <cctype>

namespace sp::hce::hce {

FilePath::~FilePath() = default;

FilePath& FilePath::operator=(const char* p)
{
    if (p)
        path_ = p;
    return *this;
}

FilePath& FilePath::operator=(const std::string& p)
{
    path_ = p;
    return *this;
}

FilePath& FilePath::operator=(const FilePath& p)
{
    path_ = p.path_;
    return *this;
}

void FilePath::erasePrefix(const std::string& prefix)
{
    if (path_.empty() || prefix.empty())
        return;
    if (path_.compare(0, prefix.size(), prefix) == 0)
        path_.erase(0, prefix.size());
}

void FilePath::erasePrefix(const char* prefix)
{
    if (prefix)
        erasePrefix(std::string(prefix));
}

void FilePath::erasePath()
{
    auto slash = path_.rfind('/');
    if (slash != std::string::npos)
        path_.erase(0, slash + 1);
}

std::string::size_type FilePath::extensionDot() const
{
    auto dot = path_.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::string::npos;
    auto slash = path_.rfind('/');
    if (slash != std::string::npos && (dot < slash || dot == slash + 1))
        return std::string::npos;
    return dot;
}

void FilePath::eraseFileExtension()
{
    auto dot = extensionDot();
    if (dot != std::string::npos)
        path_.erase(dot);
}

void FilePath::eraseNotExtension()
{
    auto dot = extensionDot();
    if (dot == std::string::npos || dot + 1 == path_.size())
        return;
    path_ = path_.substr(dot + 1);
}

void FilePath::eraseSeparatorBackFirstOf(const std::string& sep)
{
    if (path_.empty() || sep.empty())
        return;
    auto at = path_.find(sep);
    if (at != std::string::npos)
        path_.erase(at);
}

void FilePath::eraseSeparatorBackFirstOf(const char* sep)
{
    if (sep)
        eraseSeparatorBackFirstOf(std::string(sep));
}

void FilePath::eraseSeparatorBackFirstOf(char sep)
{
    eraseSeparatorBackFirstOf(std::string(1, sep));
}

void FilePath::toUpper()
{
    for (char& c : path_)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void FilePath::toLower()
{
    for (char& c : path_)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool FilePath::isUsedValidChars(std::vector<std::pair<char, char> > ranges) const
{
    for (char ch : path_) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool ok = false;
        for (const auto& r : ranges) {
            if (c >= static_cast<unsigned char>(r.first) && c <= static_cast<unsigned char>(r.second)) {
                ok = true;
                break;
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

std::vector<std::string> FilePath::getSpecificStringSplitValue(const char& separator) const
{
    std::vector<std::string> parts;
    if (path_.empty())
        return parts;
    std::string cur;
    for (char c : path_) {
        if (c == separator) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

} // namespace sp::hce::hce
