#pragma once
// The log store's zip writer (libarchive for whole folders, its own for
// the archives an error makes; no outside program). Packs a folder recursively into one
// zip file; entries are named by their system path without the root prefix
// and without the leading '/' ("logs/Node0/ID001a/error"), as "zip -r"
// names absolute paths.
// Entries are deflated at the fastest level: the archives are made while
// errors come in, when the service processor's CPU is scarcest, and the
// logs they hold (text, trace records, mostly empty databases) still shrink
// to a small part of their size; any zip reader reads them.

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace sp::splog {

// Writes the archive at `output` (a system path; created owner-only,
// replacing a file of that name) from the folder `folder` (a system path).
// Returns 0, or -1 with the reason in *why when given.
int zipFolder(const std::string& output, const std::string& folder, std::string* why = nullptr);
// The same for several files and folders (system paths, folders taken
// recursively), in the order given. A path that cannot be read fails the
// whole archive (no file is left at `output`).
int zipPaths(const std::string& output, const std::vector<std::string>& paths, std::string* why = nullptr);

// One entry of an archive made by zipItems, named as above (a system path):
// a folder, a file whose bytes are given, or a file read from `source` (a
// system path; left out when it is not there, as "zip" leaves out a listed
// file that is missing).
struct ZipItem {
    enum Kind { Folder, Bytes, File };
    Kind kind = Bytes;
    std::string name;
    std::string bytes;  // Bytes
    std::string source; // File
    time_t mtime = 0;   // Folder and Bytes; a File takes its own
    unsigned mode = 0600;
};
// Writes the archive at `output` from the items, in the order given, as
// zipPaths would from the same files and folders on disk: what is made in
// memory is archived without being written out and read back first. A
// small file whose bytes are those archived from it last time takes its
// coding of then again.
// Returns 0, or -1 with the reason in *why when given (no file is left at
// `output`).
int zipItems(const std::string& output, const std::vector<ZipItem>& items, std::string* why = nullptr);

// One file whose bytes are `data` (`used` bytes) followed by zeros up to
// `size` bytes, as the archive's only entry named `name` (a system path,
// named as above) with the given modification time and mode. The zeros
// are never compressed one by one: their coded form is made once per
// process and repeated, so the work is that of the `used` bytes. Returns 0,
// or -1 with the reason in *why when given (no file is left at `output`).
int zipZeroTailed(const std::string& output, const std::string& name, const void* data, uint64_t used, uint64_t size,
                  time_t mtime, unsigned mode, std::string* why = nullptr);

// The same archive as zipPaths of these regular files (system paths; with
// any other kind of path among them it is zipPaths): entries in the order
// given, named, dated and moded as zipPaths makes them.
// Every whole 64 KiB block of zeros of a file (at a multiple of 64 KiB) is
// coded as zipZeroTailed codes its zeros, once per process, so the work is
// that of the other bytes (the databases are mostly zeros). Returns 0, or
// -1 with the reason in *why when given (no file is left at `output`).
int zipFilesWithZeroBlocks(const std::string& output, const std::vector<std::string>& files,
                           std::string* why = nullptr);

} // namespace sp::splog
