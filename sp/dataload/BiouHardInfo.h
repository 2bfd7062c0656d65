/*
 * Lays out the BIOU record as a fixed byte image: a 32-byte head, the generation block and filler
 * up to the full size. Nothing here runs; the work is done by the static_asserts, which check the
 * fields of the block against their offsets in the block and, from the first mask setting on, in
 * the whole record. A field that is added, resized or moved therefore stops the build instead of
 * shifting what readers find at a given offset.
 */
#pragma once
// Current hardware data of the BIOU (property 264, 9760 bytes): watch times
// and the error-interrupt mask settings (ERASM/ASGM parameter and data
// words) of the board controllers, and chassis-controller settings. The
// board controller plug-in reads the first 0xCB bytes; platform start-up
// reads the watch times.

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

// The words come first and the single bytes last, so each member falls on its natural boundary and
// no padding is inserted: 41 words and 20 bytes make 184.
struct gen_biou_info_t {
    uint32_t watchTime[8];  // seconds
    // Follows the 8 * 4 = 32 bytes of watch times, so it lies at 32 in the block and at 64 in the
    // record.
    uint32_t sbc_bobc_erasm_para;
    uint32_t sbc_bobc_erasm_data[3];
    uint32_t sbc_cmuc_erasm_para;
    // The cmuc and node settings come as a plain and a close set, bobc as one set. Both para words
    // stand ahead of both data arrays, so a para word is not directly followed by its own data in
    // the plain set.
    uint32_t sbc_cmuc_erasm_close_para;
    uint32_t sbc_cmuc_erasm_data[2];
    uint32_t sbc_cmuc_erasm_close_data[2];
    uint32_t sbc_node_erasm_para;
    uint32_t sbc_node_erasm_close_para;
    uint32_t sbc_node_erasm_data[4];
    uint32_t sbc_node_erasm_close_data[4];
    // The order differs from the sets above: here each para word is directly followed by its own
    // two data words.
    uint32_t sbc_node_sbch_erasm_open_para;
    uint32_t sbc_node_sbch_erasm_open_data[2];
    uint32_t sbc_node_sbch_erasm_close_para;
    uint32_t sbc_node_sbch_erasm_close_data[2];
    // The asgm settings have one data word per set and no para word. The seven words fill bytes
    // 136 to 163.
    uint32_t sbc_bobc_asgm_data;
    uint32_t sbc_cmuc_asgm_data;
    uint32_t sbc_cmuc_asgm_close_data;
    uint32_t sbc_node_asgm_data;
    uint32_t sbc_node_asgm_close_data;
    uint32_t sbc_node_sbch_asgm_open_data;
    uint32_t sbc_node_sbch_asgm_close_data;
    // Single bytes start here, at 164. The mask and the timer behind it fill four bytes, up to
    // 167.
    uint8_t sbc_sbcc_emg_mask[3];
    uint8_t sbc_sbcc_pwc_timer;
    uint8_t sbc_sbcc_dbg_cntl;
    // Starts at the odd offset 169, which works because these are bytes; a wider type here would
    // bring in padding.
    uint8_t sbc_sbcc_emg_cntl[2];
    // Takes the block from 171 to 184, a multiple of 4, so the compiler adds no tail padding. A
    // new byte field in front of it has to be taken out of these 13.
    uint8_t sbc_t_reserved[13];
};

// The size needs its own check, since a change in the length of the last field moves no offset
// inside the block.
static_assert(sizeof(gen_biou_info_t) == 184, "gen_biou_info_t is 184 bytes");
static_assert(offsetof(gen_biou_info_t, watchTime) == 0, "watchTime");
static_assert(offsetof(gen_biou_info_t, sbc_bobc_erasm_para) == 32, "sbc_bobc_erasm_para");
// Each offset is the previous one plus the size of the previous field: 36 + 3 * 4 gives 48 for the
// next.
static_assert(offsetof(gen_biou_info_t, sbc_bobc_erasm_data) == 36, "sbc_bobc_erasm_data");
static_assert(offsetof(gen_biou_info_t, sbc_cmuc_erasm_para) == 48, "sbc_cmuc_erasm_para");
static_assert(offsetof(gen_biou_info_t, sbc_cmuc_erasm_close_para) == 52, "sbc_cmuc_erasm_close_para");
static_assert(offsetof(gen_biou_info_t, sbc_cmuc_erasm_data) == 56, "sbc_cmuc_erasm_data");
static_assert(offsetof(gen_biou_info_t, sbc_cmuc_erasm_close_data) == 64, "sbc_cmuc_erasm_close_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_erasm_para) == 72, "sbc_node_erasm_para");
static_assert(offsetof(gen_biou_info_t, sbc_node_erasm_close_para) == 76, "sbc_node_erasm_close_para");
static_assert(offsetof(gen_biou_info_t, sbc_node_erasm_data) == 80, "sbc_node_erasm_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_erasm_close_data) == 96, "sbc_node_erasm_close_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_sbch_erasm_open_para) == 112, "sbc_node_sbch_erasm_open_para");
static_assert(offsetof(gen_biou_info_t, sbc_node_sbch_erasm_open_data) == 116, "sbc_node_sbch_erasm_open_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_sbch_erasm_close_para) == 124, "sbc_node_sbch_erasm_close_para");
static_assert(offsetof(gen_biou_info_t, sbc_node_sbch_erasm_close_data) == 128, "sbc_node_sbch_erasm_close_data");
static_assert(offsetof(gen_biou_info_t, sbc_bobc_asgm_data) == 136, "sbc_bobc_asgm_data");
static_assert(offsetof(gen_biou_info_t, sbc_cmuc_asgm_data) == 140, "sbc_cmuc_asgm_data");
static_assert(offsetof(gen_biou_info_t, sbc_cmuc_asgm_close_data) == 144, "sbc_cmuc_asgm_close_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_asgm_data) == 148, "sbc_node_asgm_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_asgm_close_data) == 152, "sbc_node_asgm_close_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_sbch_asgm_open_data) == 156, "sbc_node_sbch_asgm_open_data");
static_assert(offsetof(gen_biou_info_t, sbc_node_sbch_asgm_close_data) == 160, "sbc_node_sbch_asgm_close_data");
static_assert(offsetof(gen_biou_info_t, sbc_sbcc_emg_mask) == 164, "sbc_sbcc_emg_mask");
static_assert(offsetof(gen_biou_info_t, sbc_sbcc_pwc_timer) == 167, "sbc_sbcc_pwc_timer");
static_assert(offsetof(gen_biou_info_t, sbc_sbcc_dbg_cntl) == 168, "sbc_sbcc_dbg_cntl");
static_assert(offsetof(gen_biou_info_t, sbc_sbcc_emg_cntl) == 169, "sbc_sbcc_emg_cntl");
static_assert(offsetof(gen_biou_info_t, sbc_t_reserved) == 171, "sbc_t_reserved");

struct current_biou_hard_info_t {
    biou_info_t info;
    gen_biou_info_t gendata;
    // Computed from the block size, now 9760 - 32 - 184 = 9544, so the record keeps its total when
    // the block grows or shrinks. The 32 is the size of the head and is written out by hand.
    uint8_t reserve[9760 - 32 - sizeof(gen_biou_info_t)];
};

static_assert(sizeof(current_biou_hard_info_t) == 9760, "current_biou_hard_info_t is 9760 bytes");
// Fails if biou_info_t stops taking up 32 bytes, which would also upset the filler above.
static_assert(offsetof(current_biou_hard_info_t, gendata) == 32, "gendata");
// Byte offsets of the mask settings as the board controller plug-in reads them.
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_bobc_erasm_para) == 0x40, "0x40");
// A record offset is the block offset plus the 32 bytes of the head: 36 + 32 = 68 = 0x44.
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_bobc_erasm_data) == 0x44, "0x44");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_cmuc_erasm_para) == 0x50, "0x50");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_cmuc_erasm_close_para) == 0x54, "0x54");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_cmuc_erasm_data) == 0x58, "0x58");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_cmuc_erasm_close_data) == 0x60, "0x60");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_erasm_para) == 0x68, "0x68");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_erasm_close_para) == 0x6C, "0x6C");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_erasm_data) == 0x70, "0x70");
// Block offset 96 plus 32 is 128, or 0x80.
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_erasm_close_data) == 0x80, "0x80");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_sbch_erasm_open_para) == 0x90, "0x90");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_sbch_erasm_open_data) == 0x94, "0x94");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_sbch_erasm_close_para) == 0x9C, "0x9C");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_sbch_erasm_close_data) == 0xA0, "0xA0");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_bobc_asgm_data) == 0xA8, "0xA8");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_cmuc_asgm_data) == 0xAC, "0xAC");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_cmuc_asgm_close_data) == 0xB0, "0xB0");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_asgm_data) == 0xB4, "0xB4");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_asgm_close_data) == 0xB8, "0xB8");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_sbch_asgm_open_data) == 0xBC, "0xBC");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_node_sbch_asgm_close_data) == 0xC0, "0xC0");
// From here the offsets advance by single bytes: 164 + 32 = 196 = 0xC4, and three mask bytes later
// the timer is at 0xC7.
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_sbcc_emg_mask) == 0xC4, "0xC4");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_sbcc_pwc_timer) == 0xC7, "0xC7");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_sbcc_dbg_cntl) == 0xC8, "0xC8");
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_sbcc_emg_cntl) == 0xC9, "0xC9");
// 171 + 32 = 203 = 0xCB, so the last setting byte is at 0xCA and the reserved bytes lie just
// outside that range.
static_assert(offsetof(current_biou_hard_info_t, gendata.sbc_t_reserved) == 0xCB, "end of the mask settings");
