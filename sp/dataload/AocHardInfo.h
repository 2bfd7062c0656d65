#pragma once
// Current hardware data of an active optical module (AOC, property 264,
// 9216 bytes).
//
// `password` is the module's access code. It is a secret: it stays in the
// record because the optical module plug-in needs it to unlock the module,
// but nothing may print, trace or dump it (the loader's dumps mask it).

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

struct gen_aoc_info_t {
    uint32_t chk_genid;
    uint32_t password;  // secret: never printed or traced
    uint8_t bitrate;
    uint8_t input_eq;
    uint8_t output_emp;
    uint8_t output_amp;
    uint16_t rssi_threshold;
    uint8_t auto_padding[8178];
};

static_assert(sizeof(gen_aoc_info_t) == 8192, "gen_aoc_info_t is 8192 bytes");
static_assert(offsetof(gen_aoc_info_t, chk_genid) == 0, "chk_genid");
static_assert(offsetof(gen_aoc_info_t, password) == 4, "password");
static_assert(offsetof(gen_aoc_info_t, bitrate) == 8, "bitrate");
static_assert(offsetof(gen_aoc_info_t, input_eq) == 9, "input_eq");
static_assert(offsetof(gen_aoc_info_t, output_emp) == 10, "output_emp");
static_assert(offsetof(gen_aoc_info_t, output_amp) == 11, "output_amp");
static_assert(offsetof(gen_aoc_info_t, rssi_threshold) == 12, "rssi_threshold");
static_assert(offsetof(gen_aoc_info_t, auto_padding) == 14, "auto_padding");

struct current_aoc_hard_info_t {
    aoc_info_t info;
    gen_aoc_info_t gendata;
    uint8_t reserve1[480];
    uint8_t reserve2[512];
};

static_assert(sizeof(current_aoc_hard_info_t) == 9216, "current_aoc_hard_info_t is 9216 bytes");
static_assert(offsetof(current_aoc_hard_info_t, gendata) == 32, "gendata");
static_assert(offsetof(current_aoc_hard_info_t, reserve1) == 8224, "reserve1");
static_assert(offsetof(current_aoc_hard_info_t, reserve2) == 8704, "reserve2");
