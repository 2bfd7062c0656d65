#pragma once
// Small string utility of the engine for file names and separated lists.
// Every operation changes the held path in place.

#include <string>
#include <utility>
#include <vector>

namespace sp::hce::hce {

class FilePath {
public:
    FilePath() = default;
    FilePath(const char* p) : path_(p ? p : "") {}
    FilePath(const std::string& p) : path_(p) {}
    FilePath(const FilePath&) = default;
    virtual ~FilePath();

    FilePath& operator=(const char* p);
    FilePath& operator=(const std::string& p);
    FilePath& operator=(const FilePath& p);

    const std::string& str() const { return path_; }

    // Removes `prefix` from the front when the path begins with it.
    void erasePrefix(const std::string& prefix);
    void erasePrefix(const char* prefix);
    // Removes everything up to and including the last '/'.
    void erasePath();
    // Removes the extension (last '.' to the end), unless there is none,
    // the '.' is the first character, lies before the last '/', or
    // directly follows a '/'.
    void eraseFileExtension();
    // Keeps only the extension, without its '.' (same conditions; also
    // unchanged when the '.' is the last character).
    void eraseNotExtension();
    // Removes everything from the first occurrence of the separator on.
    void eraseSeparatorBackFirstOf(const char* sep);
    void eraseSeparatorBackFirstOf(char sep);
    void eraseSeparatorBackFirstOf(const std::string& sep);
    void toUpper();
    void toLower();
    // True when every byte lies in one of the ranges (inclusive, unsigned).
    bool isUsedValidChars(std::vector<std::pair<char, char> > ranges) const;
    // The parts between separators, empty parts included; an empty path
    // gives none.
    std::vector<std::string> getSpecificStringSplitValue(const char& separator) const;

private:
    // Position of the extension's '.', or npos when the rules give none.
    std::string::size_type extensionDot() const;

    std::string path_;
};

} // namespace sp::hce::hce
