#pragma once
#include "hap/aoc/aoc_frame.h"

namespace aoc {
// PARA: module mask, register, length (1); DATA[0]: the byte.
int window(HCEInfo* info, const char* file, bool write, const char* mode, const unsigned int* para, unsigned int* data);
}
