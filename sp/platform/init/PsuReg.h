#pragma once
// PSU controller register positions of a PSU number (0 to 17), shared with
// the power-log library.

#include <stdint.h>

extern "C" {
// Entry of the controller's `bob` array that holds PSU n.
int psuGroup(int n);
// The bit of PSU n in a word-organised status word (`common`).
int getWordReg(uint32_t reg, int n);
// Sets the bit of PSU n in a byte-organised word.
void setByteReg(uint32_t* reg, int n);
// The FRU status nibble of PSU n in a big-endian FRUStatus word.
uint32_t getFruStatus(uint32_t reg, int n);
// Replaces that nibble with value & 0xF.
void setFruStatus(uint32_t* reg, int n, uint32_t value);
}
