#pragma once
// Information cipher of transfer-file sections (part of libZCM): the data
// region of a section enciphered in place in 512-byte units under a fresh
// data key, and that key enciphered under a key derived from the region's
// first bytes. The block primitive is not part of this system: its update
// fails on every call, so every enciphering run fails at its first unit and
// leaves the data as it was. Process-wide, unguarded state: one enciphering
// sequence at a time per process.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZU_CRYPT_NEW_CONTEXT = 0x10,   // new key and vector (else continue)
    ZU_CRYPT_STORED_KEY = 0x01,    // use the stored information key
};

typedef struct DES_CBC_CTX {
    uint8_t opaque[64];
} DES_CBC_CTX;

int ZU_InfoCrypt(uint8_t flags, int fd, uint8_t* buffer, uint32_t offset, int32_t length);
int ZU_KeyCrypt(uint8_t flags, int fd, uint8_t* header, uint32_t offset);
int ZU_ScrambleVector(int mode, const uint8_t* input, uint8_t* output[2]);
int ZU_GenePseudoRand(uint16_t out[4]);
void ZU_SetInfoKey(const uint8_t key[8]);
// The current information key (8 bytes), for the writer's checks and tests.
void ZU_GetInfoKey(uint8_t key[8]);

void DES_CBCInit(DES_CBC_CTX* context, const uint8_t* key, const uint8_t* vector, int direction);
int DES_CBCUpdate(DES_CBC_CTX* context, uint8_t* output, const uint8_t* input, uint32_t length, int direction);
void DES_CBCRestart(DES_CBC_CTX* context);

#ifdef __cplusplus
}
#endif
