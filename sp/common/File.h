#pragma once
// A small file-system utility on one stored path (permissions, copy,
// compare, rename, parent, directory listing). The path is used exactly as
// given: callers put system paths through sp::platform::rootPath first.

#include <exception>
#include <string>
#include <vector>

namespace sp::util {

class FileException : public std::exception {
public:
    explicit FileException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class File {
public:
    explicit File(std::string path) : path_(std::move(path)) {}
    // A copy names the same path but holds no descriptor.
    File(const File& other) : path_(other.path_) {}
    File& operator=(const File& other);
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    // Flushes the standard output streams and closes the descriptor.
    virtual ~File();

    const std::string& getPath() const { return path_; }
    char separator() const { return '/'; }
    int descriptor() const { return fd_; }

    bool canRead() const;
    bool canWrite() const;
    bool canExecute() const;
    bool exists() const;                 // never throws
    int length() const;                  // bytes; throws "<path>not found"
    bool isDirectory() const;
    bool isFile() const;

    // Owner bit (0400/0200/0100) or all three (0444/0222/0111), set or
    // cleared; the other bits stay. False when the mode change fails.
    bool setReadable(bool on);
    bool setWritable(bool on);
    bool setExecutable(bool on);
    bool setReadableAll(bool on);
    bool setWritableAll(bool on);
    bool setExecutableAll(bool on);

    int touch();                         // creates an empty file when missing
    int mkdir();                         // one level, mode 0770
    int deleteThis();                    // closes the own descriptor, removes the path
    void renameTo(File& dest);           // this path becomes dest's path
    int copyTo(File& dest);              // bytes copied, or -1
    int compareTo(File& other);          // 0 when equal
    std::string getAbsolutePath() const;
    File getParent() const;
    int listFiles(std::vector<File>& out) const;

private:
    bool changeMode(unsigned bits, bool on);
    void closeOwn();

    int fd_ = -1;
    std::string path_;
};

} // namespace sp::util
