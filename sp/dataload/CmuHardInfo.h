#pragma once
// Current hardware data of a CPU memory unit (CMU, property 264, 11264
// bytes). The generation block holds the settings of the CMU's two PCIe
// switches; every field is per switch (first index s = 0 or 1). Behind the
// generation block the record carries the regulator set-points that the
// board power plug-in checks and the CMU's quiet-counter table of the error
// analysis; the generation data loader never writes those.

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

// Parameters of one switch port, for ports 8, 9, 10 and 16 (port 0 lacks the
// first two). Expanded into flat fields named after their keys
// ("pciesw_p8_tx_swing").
#define SP_PCIESW_PORT_TAIL_FIELDS(p)                          \
    uint32_t pciesw_##p##_tx_preset_override_enable[2][11];    \
    uint32_t pciesw_##p##_tx_preset_override_preshoot[2][11];  \
    uint32_t pciesw_##p##_tx_preset_override_main[2][11];      \
    uint32_t pciesw_##p##_tx_preset_override_deemphasis[2][11];\
    uint32_t pciesw_##p##_tx_preset_override_gen3fsval[2][11]; \
    uint32_t pciesw_##p##_tx_mrgn_override[2];                 \
    uint32_t pciesw_##p##_tx_mrgn[2];                          \
    uint32_t pciesw_##p##_tx_swing[2];                         \
    uint32_t pciesw_##p##_rx_eval_period[2];                   \
    uint32_t pciesw_##p##_rx_eval_threshold[2];                \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_disable[2][4];     \
    uint32_t pciesw_##p##_rate3_att_start[2][4];               \
    uint32_t pciesw_##p##_rate3_bst_start[2][4];               \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_initial_att_en[2][4]; \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_initial_bst_en[2][4]; \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_beftxeq_att_en[2][4]; \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_beftxeq_bst_en[2][4]; \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_afttxeq_att_en[2][4]; \
    uint32_t pciesw_##p##_rate3_rx_auto_cal_afttxeq_bst_en[2][4];

#define SP_PCIESW_PORT_FIELDS(p)                     \
    uint32_t pciesw_##p##_selectable_deemphasis[2];  \
    uint32_t pciesw_##p##_lane_eq_control[2][8];     \
    SP_PCIESW_PORT_TAIL_FIELDS(p)

struct gen_cmu_info_t {
    uint32_t pciesw_p3_selectable_deemphasis[2];
    uint32_t pciesw_rx_eq_level[2][16];
    uint32_t pciesw_signal_detect_level[2][16];
    uint32_t pciesw_ups_hot_reset_control[2];
    uint32_t pciesw_p0_link_control_2_tx_margin[2];
    uint8_t pciesw_t_reserved[2][4];
    uint32_t pciesw_18_mrgn_overwrite_enable[2];
    uint32_t pciesw_18_mrgn[2];
    uint32_t pciesw_33_mrgn_overwrite_enable[2];
    uint32_t pciesw_33_mrgn[2];
    SP_PCIESW_PORT_TAIL_FIELDS(p0)
    SP_PCIESW_PORT_FIELDS(p8)
    SP_PCIESW_PORT_FIELDS(p9)
    SP_PCIESW_PORT_FIELDS(p10)
    SP_PCIESW_PORT_FIELDS(p16)
};

static_assert(sizeof(gen_cmu_info_t) == 4448, "gen_cmu_info_t is 4448 bytes");
static_assert(offsetof(gen_cmu_info_t, pciesw_p3_selectable_deemphasis) == 0, "p3_selectable_deemphasis");
static_assert(offsetof(gen_cmu_info_t, pciesw_rx_eq_level) == 8, "rx_eq_level");
static_assert(offsetof(gen_cmu_info_t, pciesw_signal_detect_level) == 136, "signal_detect_level");
static_assert(offsetof(gen_cmu_info_t, pciesw_ups_hot_reset_control) == 264, "ups_hot_reset_control");
static_assert(offsetof(gen_cmu_info_t, pciesw_p0_link_control_2_tx_margin) == 272, "p0_link_control_2_tx_margin");
static_assert(offsetof(gen_cmu_info_t, pciesw_t_reserved) == 280, "t_reserved");
static_assert(offsetof(gen_cmu_info_t, pciesw_18_mrgn_overwrite_enable) == 288, "18_mrgn_overwrite_enable");
static_assert(offsetof(gen_cmu_info_t, pciesw_18_mrgn) == 296, "18_mrgn");
static_assert(offsetof(gen_cmu_info_t, pciesw_33_mrgn_overwrite_enable) == 304, "33_mrgn_overwrite_enable");
static_assert(offsetof(gen_cmu_info_t, pciesw_33_mrgn) == 312, "33_mrgn");
// Port groups: port 0 at 320 (768 bytes), ports 8, 9, 10, 16 (840 bytes each).
static_assert(offsetof(gen_cmu_info_t, pciesw_p0_tx_preset_override_enable) == 320, "port 0 group");
static_assert(offsetof(gen_cmu_info_t, pciesw_p8_selectable_deemphasis) == 1088, "port 8 group");
static_assert(offsetof(gen_cmu_info_t, pciesw_p9_selectable_deemphasis) == 1928, "port 9 group");
static_assert(offsetof(gen_cmu_info_t, pciesw_p10_selectable_deemphasis) == 2768, "port 10 group");
static_assert(offsetof(gen_cmu_info_t, pciesw_p16_selectable_deemphasis) == 3608, "port 16 group");

// Offsets inside a port group (port 8 shown; ports 9, 10, 16 repeat it and
// port 0 starts 72 bytes into the same pattern).
#define SP_PCIESW_ASSERT_PORT(p, base, skip)                                                           \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_preset_override_enable) == (base) + 72 - (skip), #p);    \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_preset_override_preshoot) == (base) + 160 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_preset_override_main) == (base) + 248 - (skip), #p);     \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_preset_override_deemphasis) == (base) + 336 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_preset_override_gen3fsval) == (base) + 424 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_mrgn_override) == (base) + 512 - (skip), #p);            \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_mrgn) == (base) + 520 - (skip), #p);                     \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_tx_swing) == (base) + 528 - (skip), #p);                    \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rx_eval_period) == (base) + 536 - (skip), #p);              \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rx_eval_threshold) == (base) + 544 - (skip), #p);           \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_disable) == (base) + 552 - (skip), #p);   \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_att_start) == (base) + 584 - (skip), #p);             \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_bst_start) == (base) + 616 - (skip), #p);             \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_initial_att_en) == (base) + 648 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_initial_bst_en) == (base) + 680 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_beftxeq_att_en) == (base) + 712 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_beftxeq_bst_en) == (base) + 744 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_afttxeq_att_en) == (base) + 776 - (skip), #p); \
    static_assert(offsetof(gen_cmu_info_t, pciesw_##p##_rate3_rx_auto_cal_afttxeq_bst_en) == (base) + 808 - (skip), #p);

SP_PCIESW_ASSERT_PORT(p0, 320, 72)
SP_PCIESW_ASSERT_PORT(p8, 1088, 0)
SP_PCIESW_ASSERT_PORT(p9, 1928, 0)
SP_PCIESW_ASSERT_PORT(p10, 2768, 0)
SP_PCIESW_ASSERT_PORT(p16, 3608, 0)
static_assert(offsetof(gen_cmu_info_t, pciesw_p8_lane_eq_control) == 1088 + 8, "p8 lane_eq_control");
static_assert(offsetof(gen_cmu_info_t, pciesw_p16_lane_eq_control) == 3608 + 8, "p16 lane_eq_control");
#undef SP_PCIESW_ASSERT_PORT

struct current_cmu_hard_info_t {
    cmu_info_t info;
    gen_cmu_info_t gendata;
    uint8_t reserve0[8228 - 32 - sizeof(gen_cmu_info_t)];
    uint16_t cmu_vout_setting;  // mV; a CMU rail set-point shared by both router positions
    uint8_t reserve1[8264 - 8230];
    // Regulator set-points in mV: entry i of position p is POL i (p = 0) or
    // POL 10 + i (p = 1) of the router at that position; entries 0 to 6 used.
    uint16_t router_pol_vout[2][24];
    // Quiet counters of the error analysis: 8 registers x 32 bits x 8 bytes.
    uint8_t quiet_info[8][256];
    uint8_t reserve2[11264 - 10408];
};

static_assert(sizeof(current_cmu_hard_info_t) == 11264, "current_cmu_hard_info_t is 11264 bytes");
static_assert(sizeof(current_cmu_hard_info_t) == 0x2C00, "current_cmu_hard_info_t is 0x2C00 bytes");
static_assert(offsetof(current_cmu_hard_info_t, gendata) == 32, "gendata");
static_assert(offsetof(current_cmu_hard_info_t, cmu_vout_setting) == 0x2024, "cmu_vout_setting");
static_assert(offsetof(current_cmu_hard_info_t, router_pol_vout) == 0x2048, "router_pol_vout");
static_assert(offsetof(current_cmu_hard_info_t, router_pol_vout[1][0]) == 0x2048 + 48, "router_pol_vout[1]");
static_assert(offsetof(current_cmu_hard_info_t, router_pol_vout[1][0]) == 8312, "POL 10 set-point");
static_assert(offsetof(current_cmu_hard_info_t, quiet_info) == 8360, "quiet_info");
// Word indices of the switch parameter block as the PCIe switch plug-in reads
// the record (word = byte / 4).
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_ups_hot_reset_control) == 74 * 4, "word 74");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p0_tx_preset_override_enable) == 88 * 4, "word 88");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p0_tx_mrgn_override) == 198 * 4, "word 198");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p0_rate3_rx_auto_cal_afttxeq_bst_en) == 272 * 4, "word 272");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p8_selectable_deemphasis) == 280 * 4, "word 280");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p9_selectable_deemphasis) == 490 * 4, "word 490");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p10_selectable_deemphasis) == 700 * 4, "word 700");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p16_selectable_deemphasis) == 910 * 4, "word 910");
static_assert(offsetof(current_cmu_hard_info_t, gendata.pciesw_p16_rate3_rx_auto_cal_afttxeq_bst_en) == (910 + 202) * 4, "word 1112");

#undef SP_PCIESW_PORT_FIELDS
#undef SP_PCIESW_PORT_TAIL_FIELDS
