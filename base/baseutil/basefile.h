#pragma once
/*
 * File helpers of the base firmware (C linkage). Paths are system paths;
 * the root prefix is put in front here. Files made here are owner-only
 * (0600).
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Creates an empty file when missing (an existing one is left as it is).
 * 0, or -1 with errno set. */
int touch(const char* path);

/* Copies `from` to `to`: the copy is written under a temporary name in the
 * destination's folder, created exclusively, and renamed into place, so a
 * link planted at `to` is replaced, never followed. 0, or -1. */
int copyFile(const char* from, const char* to);

/* Replaces `path` whole with `len` bytes: written under a temporary name in
 * its folder, created exclusively, and renamed into place, so readers see
 * the old file or the new one, never a part. 0, or -1. */
int replaceFile(const char* path, const void* data, unsigned long len);

#ifdef __cplusplus
}
#endif
