#pragma once
// Whole writes to a file descriptor: a write that is cut short or
// interrupted by a signal goes on until every byte is written; a write
// that fails or writes nothing ends it.

#include <stddef.h>

#include <string>

namespace sp::platform {

bool writeAll(int fd, const void* data, size_t n);

// Replaces the file at path (already under the root prefix) whole and
// durably: the bytes go to path + ".new" (made afresh, owner-only, a link
// there is removed, not followed), which is synced and renamed into place,
// and then the folder is synced. A kill or a power loss at any moment
// leaves the old file or the new one, never a part. The fixed side name
// means the caller holds a lock that keeps other writers of path out.
// false with errno set (the side file is removed).
bool replaceDurably(const std::string& path, const void* data, size_t n);

} // namespace sp::platform
