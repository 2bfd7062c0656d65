#pragma once
// The one reader of the files the system expects: configuration, settings
// and definition files, tables, catalogues and tool parameter files. Such
// a file is a regular file of bounded size. The open never blocks (a FIFO
// in the file's place is refused, not waited on); a folder, FIFO, socket or
// device there, or a link to one, is refused; so is a file over the cap of
// its kind, before anything is read. Every refusal names the path.

#include <stddef.h>

#include <string>

namespace sp::platform {

// Caps by kind of file. Settings, definition and parameter files are a few
// hundred lines at most; the largest shipped table (a generation data file)
// is about 230 KB.
constexpr size_t kSettingsFileMax = 1u << 20;   // 1 MiB
constexpr size_t kTableFileMax = 16u << 20;     // 16 MiB
// Data files read whole (records, results, files copied or converted).
constexpr size_t kDataFileMax = 256u << 20;     // 256 MiB

// Reads the whole file at path (already under the root prefix) into data.
// 0, or -1 with errno set (EISDIR, EINVAL for a file that is not regular,
// EFBIG over maxBytes, ENOMEM when it does not fit in memory, or the
// open's or read's errno) and *error, when
// given, "cannot open PATH: reason" or "cannot read PATH: reason". data is empty after a failure;
// *openFailed, when given, tells whether the open itself failed (nothing
// reachable there) rather than what it found.
int readRegularFile(const std::string& path, std::string& data, size_t maxBytes, std::string* error = nullptr,
                    bool* openFailed = nullptr);

} // namespace sp::platform
