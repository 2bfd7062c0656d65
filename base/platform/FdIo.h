#pragma once
// Whole writes to a file descriptor: a write that is cut short or
// interrupted by a signal goes on until every byte is written; a write
// that fails or writes nothing ends it.

#include <stddef.h>

namespace sp::platform {

bool writeAll(int fd, const void* data, size_t n);

} // namespace sp::platform
