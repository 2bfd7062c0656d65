#pragma once
// Current hardware data of a CPU's interconnect interface part (RNI unit,
// property 264, 9216 bytes): the error masks and the 64 initial values of
// the network interface's operation-status registers.

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

struct gen_rni_info_t {
    uint32_t erasm_rni;
    uint32_t erasq_rni;
    uint64_t tc_opsr[64];
};

static_assert(sizeof(gen_rni_info_t) == 520, "gen_rni_info_t is 520 bytes");
static_assert(offsetof(gen_rni_info_t, erasm_rni) == 0, "erasm_rni");
static_assert(offsetof(gen_rni_info_t, erasq_rni) == 4, "erasq_rni");
static_assert(offsetof(gen_rni_info_t, tc_opsr) == 8, "tc_opsr");

struct current_rni_hard_info_t {
    soc_info_t info;
    gen_rni_info_t gendata;
    uint8_t reserve[9216 - 32 - sizeof(gen_rni_info_t)];
};

static_assert(sizeof(current_rni_hard_info_t) == 9216, "current_rni_hard_info_t is 9216 bytes");
static_assert(offsetof(current_rni_hard_info_t, gendata.erasm_rni) == 32, "erasm_rni");
static_assert(offsetof(current_rni_hard_info_t, gendata.tc_opsr) == 40, "tc_opsr");
