/*
 * Fixes the byte layout of a record that passes between writer and reader as one raw block, so the
 * struct itself is the interface. A 32-byte head carries the generation id and version, a 604-byte
 * block of 32-bit settings follows, and reserve bytes fill the rest. The loader picks a generation
 * from the head, and readers then find the settings at fixed offsets. Compile-time assertions pin
 * those offsets, so a moved or resized field stops the build rather than shifting later values.
 */
#pragma once
// Current hardware data of a GIOU (property 264, 9216 bytes): the settings
// of its one PCIe switch (no switch index, unlike the CMU's).

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

// Made of 32-bit words throughout, so there is no padding: 151 words give 604 bytes. The p0 and p8
// settings share a run of 14 fields in the same order, with the p8 run 420 bytes further on.
struct gen_giou_info_t {
    uint32_t pciesw_18_mrgn_overwrite_enable;
    uint32_t pciesw_18_mrgn;
    uint32_t pciesw_33_mrgn_overwrite_enable;
    uint32_t pciesw_33_mrgn;
    // The p0 run starts here at byte 16 and ends before byte 180: five single words, then nine
    // arrays of four, 20 + 144 = 164 bytes.
    uint32_t pciesw_p0_tx_mrgn_override;
    uint32_t pciesw_p0_tx_mrgn;
    uint32_t pciesw_p0_tx_swing;
    uint32_t pciesw_p0_rx_eval_period;
    uint32_t pciesw_p0_rx_eval_threshold;
    // In these four-element arrays element i lies 4 * i bytes past the array's offset, so
    // pciesw_p0_rate3_att_start[2] is at 52 + 8 = 60.
    uint32_t pciesw_p0_rate3_rx_auto_cal_disable[4];
    uint32_t pciesw_p0_rate3_att_start[4];
    uint32_t pciesw_p0_rate3_bst_start[4];
    uint32_t pciesw_p0_rate3_rx_auto_cal_initial_att_en[4];
    uint32_t pciesw_p0_rate3_rx_auto_cal_initial_bst_en[4];
    uint32_t pciesw_p0_rate3_rx_auto_cal_beftxeq_att_en[4];
    uint32_t pciesw_p0_rate3_rx_auto_cal_beftxeq_bst_en[4];
    uint32_t pciesw_p0_rate3_rx_auto_cal_afttxeq_att_en[4];
    uint32_t pciesw_p0_rate3_rx_auto_cal_afttxeq_bst_en[4];
    uint32_t pciesw_p8_selectable_deemphasis;
    uint32_t pciesw_p8_lane_eq_control[8];
    // Five parallel arrays of 11, 44 bytes apart; one index takes the same entry from each. Entry
    // 3 has its enable word at 216 + 12 = 228 and its preshoot word at 260 + 12 = 272.
    uint32_t pciesw_p8_tx_preset_override_enable[11];
    uint32_t pciesw_p8_tx_preset_override_preshoot[11];
    uint32_t pciesw_p8_tx_preset_override_main[11];
    uint32_t pciesw_p8_tx_preset_override_deemphasis[11];
    uint32_t pciesw_p8_tx_preset_override_gen3fsval[11];
    // Start of the p8 run at byte 436, which is 16 + 420. The constant distance holds only while
    // both runs keep the same order and array lengths.
    uint32_t pciesw_p8_tx_mrgn_override;
    uint32_t pciesw_p8_tx_mrgn;
    uint32_t pciesw_p8_tx_swing;
    uint32_t pciesw_p8_rx_eval_period;
    uint32_t pciesw_p8_rx_eval_threshold;
    uint32_t pciesw_p8_rate3_rx_auto_cal_disable[4];
    uint32_t pciesw_p8_rate3_att_start[4];
    uint32_t pciesw_p8_rate3_bst_start[4];
    uint32_t pciesw_p8_rate3_rx_auto_cal_initial_att_en[4];
    uint32_t pciesw_p8_rate3_rx_auto_cal_initial_bst_en[4];
    uint32_t pciesw_p8_rate3_rx_auto_cal_beftxeq_att_en[4];
    uint32_t pciesw_p8_rate3_rx_auto_cal_beftxeq_bst_en[4];
    uint32_t pciesw_p8_rate3_rx_auto_cal_afttxeq_att_en[4];
    uint32_t pciesw_p8_rate3_rx_auto_cal_afttxeq_bst_en[4];
    uint32_t pciesw_ups_hot_reset_control;
};

// The total catches a field appended at the end, which would leave the offsets below unchanged.
static_assert(sizeof(gen_giou_info_t) == 604, "gen_giou_info_t is 604 bytes");
static_assert(offsetof(gen_giou_info_t, pciesw_18_mrgn_overwrite_enable) == 0, "18_mrgn_overwrite_enable");
static_assert(offsetof(gen_giou_info_t, pciesw_18_mrgn) == 4, "18_mrgn");
static_assert(offsetof(gen_giou_info_t, pciesw_33_mrgn_overwrite_enable) == 8, "33_mrgn_overwrite_enable");
static_assert(offsetof(gen_giou_info_t, pciesw_33_mrgn) == 12, "33_mrgn");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_tx_mrgn_override) == 16, "p0_tx_mrgn_override");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_tx_mrgn) == 20, "p0_tx_mrgn");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_tx_swing) == 24, "p0_tx_swing");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rx_eval_period) == 28, "p0_rx_eval_period");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rx_eval_threshold) == 32, "p0_rx_eval_threshold");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_disable) == 36, "p0_rate3_rx_auto_cal_disable");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_att_start) == 52, "p0_rate3_att_start");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_bst_start) == 68, "p0_rate3_bst_start");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_initial_att_en) == 84, "p0 initial_att_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_initial_bst_en) == 100, "p0 initial_bst_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_beftxeq_att_en) == 116, "p0 beftxeq_att_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_beftxeq_bst_en) == 132, "p0 beftxeq_bst_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_afttxeq_att_en) == 148, "p0 afttxeq_att_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p0_rate3_rx_auto_cal_afttxeq_bst_en) == 164, "p0 afttxeq_bst_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_selectable_deemphasis) == 180, "p8_selectable_deemphasis");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_lane_eq_control) == 184, "p8_lane_eq_control");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_preset_override_enable) == 216, "p8 override_enable");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_preset_override_preshoot) == 260, "p8 override_preshoot");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_preset_override_main) == 304, "p8 override_main");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_preset_override_deemphasis) == 348, "p8 override_deemphasis");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_preset_override_gen3fsval) == 392, "p8 override_gen3fsval");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_mrgn_override) == 436, "p8_tx_mrgn_override");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_mrgn) == 440, "p8_tx_mrgn");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_tx_swing) == 444, "p8_tx_swing");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rx_eval_period) == 448, "p8_rx_eval_period");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rx_eval_threshold) == 452, "p8_rx_eval_threshold");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_disable) == 456, "p8_rate3_rx_auto_cal_disable");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_att_start) == 472, "p8_rate3_att_start");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_bst_start) == 488, "p8_rate3_bst_start");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_initial_att_en) == 504, "p8 initial_att_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_initial_bst_en) == 520, "p8 initial_bst_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_beftxeq_att_en) == 536, "p8 beftxeq_att_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_beftxeq_bst_en) == 552, "p8 beftxeq_bst_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_afttxeq_att_en) == 568, "p8 afttxeq_att_en");
static_assert(offsetof(gen_giou_info_t, pciesw_p8_rate3_rx_auto_cal_afttxeq_bst_en) == 584, "p8 afttxeq_bst_en");
static_assert(offsetof(gen_giou_info_t, pciesw_ups_hot_reset_control) == 600, "ups_hot_reset_control");

struct current_giou_hard_info_t {
    giou_info_t info;
    gen_giou_info_t gendata;
    // Takes up what the head and settings leave, 9216 - 32 - 604 = 8580 bytes. The extent follows
    // the block's size, so new settings shrink it and the record size stays the same.
    uint8_t reserve[9216 - 32 - sizeof(gen_giou_info_t)];
};

static_assert(sizeof(current_giou_hard_info_t) == 9216, "current_giou_hard_info_t is 9216 bytes");
// The head is exactly 32 bytes long, so the word-aligned settings follow it without a gap. Add 32
// to a block offset to get the offset in the record: 600 becomes 632.
static_assert(offsetof(current_giou_hard_info_t, gendata) == 32, "gendata");
