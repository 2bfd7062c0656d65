#pragma once
// The log store's zip writer (libarchive; no outside program). Packs a
// folder recursively into one zip file; entries are named by their system
// path without the root prefix and without the leading '/'
// ("logs/Node0/ID001a/error"), as "zip -r" names absolute paths.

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

} // namespace sp::splog
