#pragma once
// Whole-file read used by the configuration readers: reports open and read
// failures (a directory, a FIFO or device in the file's place, an I/O error)
// with the file name and the reason. Only regular files are read.

#include <string>

namespace sp::util::detail {

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// Reads at most maxBytes; a longer file is a read failure.
ReadResult readWholeFile(const std::string& path, std::string& data, std::string& error,
                         size_t maxBytes = 256u * 1024 * 1024);

} // namespace sp::util::detail
