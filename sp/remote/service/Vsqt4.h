#pragma once
// vsqt4: the service library's block compressor. Every file that goes into
// a transfer file is cut into blocks of at most 32768 bytes, each coded on
// its own into a 2-byte header and a payload by an adaptive splay-tree
// prefix code (128 order-1 contexts) with a match step coding the length of
// a predicted repeat. Blocks that would not shrink, and blocks of fewer than
// 3 bytes, are stored through a fixed byte scramble table. The centre's
// reader decodes them, so the encoder's output is fixed bit for bit.
//
// The work area belongs to the caller; the codec allocates nothing, opens
// nothing and prints nothing. One call at a time per work area. A block
// resets only the parts of the tables it uses, so the cost of a short block
// does not include the whole work area.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VSQT4_BLOCK_MAX = 32768,
    VSQT4_CODED_MAX = VSQT4_BLOCK_MAX + 2,   // header and the largest payload
    VSQT4_DONE = 1,
    VSQT4_DAMAGED = 0,                       // decoder: the payload is damaged
    VSQT4_PATH_TOO_LONG = 5,                 // encoder: cannot happen with these trees
};

// Scramble tables: value(i) = 2^i in GF(2^8) reduced by this polynomial
// (x^8 + x^4 + x^3 + x^2 + 1, primitive, so the 255 powers are distinct).
// The centre's reader uses the same constant.
#define VSQT4_SCRAMBLE_POLY 0x11Du

typedef struct vsqt4_work {
    uint8_t main_up[128][513];       // parent of node i (1..512) per context
    uint16_t main_kids[128][256][2]; // left and right child of internal node j
    uint8_t len_up[64];              // length tree: parent of node i (1..63)
    uint8_t len_kids[32][2];
    uint16_t match[8192];            // 0 empty, 1 switched off, else a position
    uint8_t scramble[256];           // stored blocks, encoder
    uint8_t unscramble[256];         // its inverse, decoder
    uint16_t bit_count;              // decoder: bits left in the current byte
    uint8_t cur_byte;                // decoder: the byte being read
    uint8_t* cursor;
    uint8_t* block_start;
    uint8_t* block_end;
    uint8_t* coded;
    uint8_t* coded_limit;
} vsqt4_work;

// Builds the scramble tables; once per work area before its first block.
int32_t vsqt4_init(vsqt4_work* work);

// Codes one block of 1..32768 bytes into output (at least 32770 bytes):
// header and payload, total size in *coded_length. VSQT4_DONE, or
// VSQT4_PATH_TOO_LONG (an encoder failure; never with these tree sizes).
int32_t vsqt4_encode(const uint8_t* input, uint8_t* output, uint16_t length, uint16_t* coded_length,
                     vsqt4_work* work);

// Decodes the payload that follows a block header into output (32768
// bytes); stored is non-zero when bit 7 of the header's first byte is set.
// VSQT4_DONE with *plain_length set, or VSQT4_DAMAGED.
int32_t vsqt4_decode(const uint8_t* payload, uint8_t* output, uint16_t payload_length, uint16_t* plain_length,
                     int16_t stored, vsqt4_work* work);

#ifdef __cplusplus
}
#endif
