/*
 * Describes one part of a CPU as a fixed memory image that the loader fills and the interconnect
 * plug-in reads by byte offset. The shared CPU head comes first, then 2784 bytes of settings, then
 * reserve up to the fixed record size. Assertions pin the offsets within the settings block and
 * within the record, so a shifted field stops the build.
 */
#pragma once
// Current hardware data of a CPU's interconnect router part (RNR unit,
// property 264, 9216 bytes): PLL and power settings, error masks and the
// operation-status values of the system, crossbar and transfer blocks, and
// the SerDes transmitter equalisation words.

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

struct gen_rnr_info_t {
    uint32_t pll_control[2];
    // These 64-bit values start at byte 8 without padding because the two control words before
    // them take exactly 8 bytes.
    uint64_t pll_setup[6];
    uint32_t pm_cfg[2];
    uint32_t erpasm;
    uint32_t erasm_rnr;
    uint32_t erasm_tl[10];  // per router port: the port's interrupt mask word
    uint32_t erasq_rnr;
    uint32_t erasq_tl[10];
    // The odd length matters: 156 + 17 * 4 = 224 is a multiple of 8, so xb_opsr follows without
    // padding. With 16 words a hidden 4-byte gap would appear and the offset assertions would
    // still pass.
    uint32_t sy_opsr[17];
    uint64_t xb_opsr[80];
    uint64_t td_opsr[112];
    // Stored row by row: element [2][5] is at 1760 + (2 * 32 + 5) * 4 = 2036 in the block, 2068 in
    // the record.
    uint32_t tx_eq_ctrl[8][32];
};

static_assert(sizeof(gen_rnr_info_t) == 2784, "gen_rnr_info_t is 2784 bytes");
static_assert(offsetof(gen_rnr_info_t, pll_control) == 0, "pll_control");
static_assert(offsetof(gen_rnr_info_t, pll_setup) == 8, "pll_setup");
static_assert(offsetof(gen_rnr_info_t, pm_cfg) == 56, "pm_cfg");
static_assert(offsetof(gen_rnr_info_t, erpasm) == 64, "erpasm");
static_assert(offsetof(gen_rnr_info_t, erasm_rnr) == 68, "erasm_rnr");
static_assert(offsetof(gen_rnr_info_t, erasm_tl) == 72, "erasm_tl");
static_assert(offsetof(gen_rnr_info_t, erasq_rnr) == 112, "erasq_rnr");
static_assert(offsetof(gen_rnr_info_t, erasq_tl) == 116, "erasq_tl");
static_assert(offsetof(gen_rnr_info_t, sy_opsr) == 156, "sy_opsr");
static_assert(offsetof(gen_rnr_info_t, xb_opsr) == 224, "xb_opsr");
static_assert(offsetof(gen_rnr_info_t, td_opsr) == 864, "td_opsr");
static_assert(offsetof(gen_rnr_info_t, tx_eq_ctrl) == 1760, "tx_eq_ctrl");

struct current_rnr_hard_info_t {
    soc_info_t info;
    gen_rnr_info_t gendata;
    // 9216 - 32 - 2784 = 6400 bytes; it shrinks as settings are added, so the record keeps its
    // size.
    uint8_t reserve[9216 - 32 - sizeof(gen_rnr_info_t)];
};

static_assert(sizeof(current_rnr_hard_info_t) == 9216, "current_rnr_hard_info_t is 9216 bytes");
static_assert(sizeof(current_rnr_hard_info_t) == 0x2400, "current_rnr_hard_info_t is 0x2400 bytes");
// Byte offsets in the record as the interconnect plug-in reads them.
static_assert(offsetof(current_rnr_hard_info_t, gendata.pll_control) == 32, "pll_control");
static_assert(offsetof(current_rnr_hard_info_t, gendata.pll_setup) == 40, "pll_setup");
static_assert(offsetof(current_rnr_hard_info_t, gendata.pm_cfg) == 88, "pm_cfg");
static_assert(offsetof(current_rnr_hard_info_t, gendata.erpasm) == 96, "erpasm");
static_assert(offsetof(current_rnr_hard_info_t, gendata.erasm_rnr) == 100, "erasm_rnr");
static_assert(offsetof(current_rnr_hard_info_t, gendata.erasm_tl) == 104, "erasm_tl (port interrupt masks)");
static_assert(offsetof(current_rnr_hard_info_t, gendata.erasq_rnr) == 144, "erasq_rnr");
static_assert(offsetof(current_rnr_hard_info_t, gendata.erasq_tl) == 148, "erasq_tl");
static_assert(offsetof(current_rnr_hard_info_t, gendata.sy_opsr) == 188, "sy_opsr");
static_assert(offsetof(current_rnr_hard_info_t, gendata.xb_opsr) == 256, "xb_opsr");
static_assert(offsetof(current_rnr_hard_info_t, gendata.td_opsr) == 896, "td_opsr");
// 896 + 86 * 8 = 1584 = 0x630, which fixes the element width as well as the array's start.
static_assert(offsetof(current_rnr_hard_info_t, gendata.td_opsr[86]) == 0x630, "td_opsr[86]");
static_assert(offsetof(current_rnr_hard_info_t, gendata.tx_eq_ctrl) == 1792, "tx_eq_ctrl");
