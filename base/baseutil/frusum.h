#pragma once
/*
 * Checksums of a FRU ROM image as the service processor keeps it (C linkage).
 *
 * Kinds: 13 an 8192-byte board image (common header at 6144, board area of
 * 96 bytes at 6152), 15 a 65536-byte CMU image (common header at 63488,
 * board area at 63496), 28 a 256-byte power-supply image (common header at
 * 0, product area of 88 bytes at 16). Each area is right when its bytes,
 * its last byte (the checksum) included, add up to 0 modulo 256.
 */

#ifdef __cplusplus
extern "C" {
#endif

#define FRUSUM_KIND_BOARD 13
#define FRUSUM_KIND_CMU 15
#define FRUSUM_KIND_PSU 28

/* 0 when both checksums of the image are right; 1 when the common header's
 * is wrong, 2 when the board's or product area's is wrong; -1 for a null
 * image or an unknown kind. `type` (the unit's component type) is not
 * used: the kind alone fixes the layout. */
int zqlib_frusum_check(int type, int kind, const void* image);

#ifdef __cplusplus
}
#endif
