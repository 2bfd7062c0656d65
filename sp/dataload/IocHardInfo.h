/*
 * Defines the record as a memory image shared by the loader, which fills it, and the I/O
 * controller plug-in, which reads it by fixed byte offsets. The 32-byte CPU head comes first, then
 * the settings block, then reserve bytes up to 9216. A reader takes a list's count, then uses that
 * many leading indexes across the list's parallel arrays. Offsets are asserted twice, within the
 * settings block and within the record, so a shifted field stops the build. A layout change has to
 * reach loader and plug-in together.
 */
#pragma once
// Current hardware data of a CPU's I/O controller (property 264, 9216 bytes).
//
// Fixed tables (initial OPSR words, history masks, lane equalisation, Gen3
// equalisation) and register-setting lists. Each list is a count (the field
// ending in _num) followed by parallel slot arrays; the loader fills every
// slot, the count says how many are meaningful, and a count above the list's
// slots is refused by the loader (see kIocListSlots below).

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

// Order and widths are part of the format. Natural alignment leaves no gap before exp_width, and
// the only padding is 4 bytes at the tail. A word inserted near the front moves the later offsets,
// in both sets of assertions.
struct gen_ioc_info_t {
    uint32_t init_opsr[4];
    // Two arrays of 35 words that go together by index, the low array 140 bytes after the up
    // array: entry 10 is at 16 + 40 = 56 and 156 + 40 = 196.
    uint32_t his_data_up[35];
    uint32_t his_data_low[35];
    uint32_t peu_lane_eq_ctl[8];
    uint32_t dwc_eq_ctl;
    uint32_t dwc_eq_dir_ch;
    uint32_t peu_cfg_link_ctl_sts2;
    uint32_t gen3_eq_local_fs_lf;
    uint32_t gen3_eq_pset_coef_map[11];
    // Count for the six arrays that follow, 0 to 20. Slots from the count upward carry no meaning:
    // with a count of 3, use indexes 0, 1 and 2 only.
    uint32_t pe_reg_setting_num;
    // Each address, data value and mask is kept as separate up and low words, in arrays 80 bytes
    // apart. Setting 2 therefore takes the words at 400, 480, 560, 640, 720 and 800.
    uint32_t pe_reg_setting_addr_up[20];
    uint32_t pe_reg_setting_addr_low[20];
    uint32_t pe_reg_setting_data_up[20];
    uint32_t pe_reg_setting_data_low[20];
    uint32_t pe_reg_setting_mask_up[20];
    uint32_t pe_reg_setting_mask_low[20];
    // A shorter list form with one address word and one data word per setting: 4 + 2 * 64 = 132
    // bytes, so the next list starts at 872 + 132 = 1004.
    uint32_t sm_reg_setting_num;
    uint32_t sm_reg_setting_addr[16];
    uint32_t sm_reg_setting_data[16];
    uint32_t sd_reg_setting_num;
    uint32_t sd_reg_setting_addr[16];
    uint32_t sd_reg_setting_data[16];
    // A second list of the same shape as sd_reg_setting with a count of its own; neither count may
    // be used to walk the other list's slots.
    uint32_t sd_reg_set_aft_num;
    uint32_t sd_reg_set_aft_addr[16];
    uint32_t sd_reg_set_aft_data[16];
    // One count governs eleven arrays here. Setting 3 is spread over them at a stride of 64 bytes,
    // from mode at 1272 + 12 = 1284 to expef at 1912 + 12 = 1924.
    uint32_t int_reg_setting_num;
    uint32_t int_reg_setting_mode[16];
    uint32_t int_reg_setting_sernum[16];
    uint32_t int_reg_setting_data[16];
    // The suffixes 01 to ef run through the sixteen hexadecimal digits in pairs, which makes eight
    // words per setting. The asserted offsets fix this order.
    uint32_t int_reg_setting_exp01[16];
    uint32_t int_reg_setting_exp23[16];
    uint32_t int_reg_setting_exp45[16];
    uint32_t int_reg_setting_exp67[16];
    uint32_t int_reg_setting_exp89[16];
    uint32_t int_reg_setting_expab[16];
    uint32_t int_reg_setting_expcd[16];
    uint32_t int_reg_setting_expef[16];
    uint32_t i2c_reg_setting_bef32_num;
    // Four one-byte addresses fill exactly one word, so the data array after them stays aligned
    // without padding. A slot count that is not a multiple of four would open a gap.
    uint8_t i2c_reg_setting_bef32_addr[4];
    uint32_t i2c_reg_setting_bef32_data[4];
    uint32_t i2c_reg_setting_bef64_num;
    uint8_t i2c_reg_setting_bef64_addr[4];
    // A true 64-bit array, unlike the split up and low words above. The count and the address
    // bytes take 2000 to 2007, which puts it on the 8-byte boundary 2008. The 64-bit arrays also
    // give the whole struct its 8-byte alignment.
    uint64_t i2c_reg_setting_bef64_data[4];
    // The aft lists mirror the bef pair, 64 bytes further on: 1976 becomes 2040 and 2008 becomes
    // 2072.
    uint32_t i2c_reg_setting_aft32_num;
    uint8_t i2c_reg_setting_aft32_addr[4];
    uint32_t i2c_reg_setting_aft32_data[4];
    uint32_t i2c_reg_setting_aft64_num;
    uint8_t i2c_reg_setting_aft64_addr[4];
    uint64_t i2c_reg_setting_aft64_data[4];
    // At 2104 this ends the fields at 2108. One more 32-bit word after it would use the tail
    // padding and leave sizeof at 2112, so the size assertion would not reveal it.
    uint32_t exp_width;
};

// Slots of the register-setting lists.
constexpr unsigned kIocPeRegSlots = 20;
// These constants repeat the array extents as separate literals, so an extent and its constant
// have to change together. A bound of 17 here would cover sm_reg_setting_addr[16], whose place at
// 876 + 64 = 940 already belongs to sm_reg_setting_data[0].
constexpr unsigned kIocSmRegSlots = 16;
constexpr unsigned kIocSdRegSlots = 16;
constexpr unsigned kIocSdAftRegSlots = 16;
constexpr unsigned kIocIntRegSlots = 16;
// One bound serves the four i2c lists, 32-bit and 64-bit, bef and aft, because each has four
// slots.
constexpr unsigned kIocI2cRegSlots = 4;

// Offsets within the settings block, without the head. Each is the previous offset plus the
// previous field's size, for instance 16 + 35 * 4 = 156 for his_data_low.
static_assert(offsetof(gen_ioc_info_t, init_opsr) == 0, "init_opsr");
static_assert(offsetof(gen_ioc_info_t, his_data_up) == 16, "his_data_up");
static_assert(offsetof(gen_ioc_info_t, his_data_low) == 156, "his_data_low");
static_assert(offsetof(gen_ioc_info_t, peu_lane_eq_ctl) == 296, "peu_lane_eq_ctl");
static_assert(offsetof(gen_ioc_info_t, dwc_eq_ctl) == 328, "dwc_eq_ctl");
static_assert(offsetof(gen_ioc_info_t, dwc_eq_dir_ch) == 332, "dwc_eq_dir_ch");
static_assert(offsetof(gen_ioc_info_t, peu_cfg_link_ctl_sts2) == 336, "peu_cfg_link_ctl_sts2");
static_assert(offsetof(gen_ioc_info_t, gen3_eq_local_fs_lf) == 340, "gen3_eq_local_fs_lf");
static_assert(offsetof(gen_ioc_info_t, gen3_eq_pset_coef_map) == 344, "gen3_eq_pset_coef_map");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_num) == 388, "pe_reg_setting_num");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_addr_up) == 392, "pe_reg_setting_addr_up");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_addr_low) == 472, "pe_reg_setting_addr_low");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_data_up) == 552, "pe_reg_setting_data_up");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_data_low) == 632, "pe_reg_setting_data_low");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_mask_up) == 712, "pe_reg_setting_mask_up");
static_assert(offsetof(gen_ioc_info_t, pe_reg_setting_mask_low) == 792, "pe_reg_setting_mask_low");
static_assert(offsetof(gen_ioc_info_t, sm_reg_setting_num) == 872, "sm_reg_setting_num");
static_assert(offsetof(gen_ioc_info_t, sm_reg_setting_addr) == 876, "sm_reg_setting_addr");
static_assert(offsetof(gen_ioc_info_t, sm_reg_setting_data) == 940, "sm_reg_setting_data");
static_assert(offsetof(gen_ioc_info_t, sd_reg_setting_num) == 1004, "sd_reg_setting_num");
static_assert(offsetof(gen_ioc_info_t, sd_reg_setting_addr) == 1008, "sd_reg_setting_addr");
static_assert(offsetof(gen_ioc_info_t, sd_reg_setting_data) == 1072, "sd_reg_setting_data");
static_assert(offsetof(gen_ioc_info_t, sd_reg_set_aft_num) == 1136, "sd_reg_set_aft_num");
static_assert(offsetof(gen_ioc_info_t, sd_reg_set_aft_addr) == 1140, "sd_reg_set_aft_addr");
static_assert(offsetof(gen_ioc_info_t, sd_reg_set_aft_data) == 1204, "sd_reg_set_aft_data");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_num) == 1268, "int_reg_setting_num");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_mode) == 1272, "int_reg_setting_mode");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_sernum) == 1336, "int_reg_setting_sernum");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_data) == 1400, "int_reg_setting_data");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_exp01) == 1464, "int_reg_setting_exp01");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_exp23) == 1528, "int_reg_setting_exp23");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_exp45) == 1592, "int_reg_setting_exp45");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_exp67) == 1656, "int_reg_setting_exp67");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_exp89) == 1720, "int_reg_setting_exp89");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_expab) == 1784, "int_reg_setting_expab");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_expcd) == 1848, "int_reg_setting_expcd");
static_assert(offsetof(gen_ioc_info_t, int_reg_setting_expef) == 1912, "int_reg_setting_expef");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_bef32_num) == 1976, "i2c_reg_setting_bef32_num");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_bef32_addr) == 1980, "i2c_reg_setting_bef32_addr");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_bef32_data) == 1984, "i2c_reg_setting_bef32_data");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_bef64_num) == 2000, "i2c_reg_setting_bef64_num");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_bef64_addr) == 2004, "i2c_reg_setting_bef64_addr");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_bef64_data) == 2008, "i2c_reg_setting_bef64_data");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_aft32_num) == 2040, "i2c_reg_setting_aft32_num");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_aft32_addr) == 2044, "i2c_reg_setting_aft32_addr");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_aft32_data) == 2048, "i2c_reg_setting_aft32_data");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_aft64_num) == 2064, "i2c_reg_setting_aft64_num");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_aft64_addr) == 2068, "i2c_reg_setting_aft64_addr");
static_assert(offsetof(gen_ioc_info_t, i2c_reg_setting_aft64_data) == 2072, "i2c_reg_setting_aft64_data");
static_assert(offsetof(gen_ioc_info_t, exp_width) == 2104, "exp_width");
// 2108 bytes of fields, rounded to the block's 8-byte alignment.
static_assert(sizeof(gen_ioc_info_t) == 2112, "gen_ioc_info_t");

struct current_ioc_hard_info_t {
    // The head is common to the CPU's parts; the generation id and version slot named for this one
    // are ioc_gen_id and ioc_gen_version.
    soc_info_t info;
    gen_ioc_info_t gendata;
    // 7072 bytes here. The extent shrinks as the settings block grows, which holds the record at
    // 9216. A block above 9184 bytes would wrap the unsigned subtraction to a huge extent and fail
    // to compile.
    uint8_t reserve[9216 - 32 - sizeof(gen_ioc_info_t)];
};

static_assert(sizeof(current_ioc_hard_info_t) == 9216, "current_ioc_hard_info_t is 9216 bytes");
static_assert(offsetof(current_ioc_hard_info_t, gendata) == 32, "gendata");
// Byte offsets in the record as the I/O controller plug-in reads them.
static_assert(offsetof(current_ioc_hard_info_t, gendata.init_opsr) == 0x020, "init_opsr");
// Each value in this list is the block offset plus 0x20 for the head: 16 + 32 = 48 = 0x030. Both
// lists need updating when a field moves.
static_assert(offsetof(current_ioc_hard_info_t, gendata.his_data_up) == 0x030, "his_data_up");
static_assert(offsetof(current_ioc_hard_info_t, gendata.his_data_low) == 0x0BC, "his_data_low");
static_assert(offsetof(current_ioc_hard_info_t, gendata.peu_lane_eq_ctl) == 0x148, "peu_lane_eq_ctl");
static_assert(offsetof(current_ioc_hard_info_t, gendata.dwc_eq_ctl) == 0x168, "dwc_eq_ctl");
static_assert(offsetof(current_ioc_hard_info_t, gendata.dwc_eq_dir_ch) == 0x16C, "dwc_eq_dir_ch");
static_assert(offsetof(current_ioc_hard_info_t, gendata.peu_cfg_link_ctl_sts2) == 0x170, "peu_cfg_link_ctl_sts2");
static_assert(offsetof(current_ioc_hard_info_t, gendata.gen3_eq_local_fs_lf) == 0x174, "gen3_eq_local_fs_lf");
static_assert(offsetof(current_ioc_hard_info_t, gendata.gen3_eq_pset_coef_map) == 0x178, "gen3_eq_pset_coef_map");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_num) == 0x1A4, "pe_reg_setting_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_addr_up) == 0x1A8, "pe_reg_setting_addr_up");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_addr_low) == 0x1F8, "pe_reg_setting_addr_low");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_data_up) == 0x248, "pe_reg_setting_data_up");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_data_low) == 0x298, "pe_reg_setting_data_low");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_mask_up) == 0x2E8, "pe_reg_setting_mask_up");
static_assert(offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_mask_low) == 0x338, "pe_reg_setting_mask_low");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sm_reg_setting_num) == 0x388, "sm_reg_setting_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sm_reg_setting_addr) == 0x38C, "sm_reg_setting_addr");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sm_reg_setting_data) == 0x3CC, "sm_reg_setting_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sd_reg_setting_num) == 0x40C, "sd_reg_setting_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sd_reg_setting_addr) == 0x410, "sd_reg_setting_addr");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sd_reg_setting_data) == 0x450, "sd_reg_setting_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sd_reg_set_aft_num) == 0x490, "sd_reg_set_aft_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sd_reg_set_aft_addr) == 0x494, "sd_reg_set_aft_addr");
static_assert(offsetof(current_ioc_hard_info_t, gendata.sd_reg_set_aft_data) == 0x4D4, "sd_reg_set_aft_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_num) == 0x514, "int_reg_setting_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_mode) == 0x518, "int_reg_setting_mode");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_sernum) == 0x558, "int_reg_setting_sernum");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_data) == 0x598, "int_reg_setting_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_exp01) == 0x5D8, "int_reg_setting_exp01");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_exp23) == 0x618, "int_reg_setting_exp23");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_exp45) == 0x658, "int_reg_setting_exp45");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_exp67) == 0x698, "int_reg_setting_exp67");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_exp89) == 0x6D8, "int_reg_setting_exp89");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_expab) == 0x718, "int_reg_setting_expab");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_expcd) == 0x758, "int_reg_setting_expcd");
static_assert(offsetof(current_ioc_hard_info_t, gendata.int_reg_setting_expef) == 0x798, "int_reg_setting_expef");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_bef32_num) == 0x7D8, "bef32_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_bef32_addr) == 0x7DC, "bef32_addr");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_bef32_data) == 0x7E0, "bef32_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_bef64_num) == 0x7F0, "bef64_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_bef64_addr) == 0x7F4, "bef64_addr");
// The head's 32 bytes are a multiple of 8, so the 64-bit arrays keep their alignment in the
// record: 0x7F8 is 2040, or 255 * 8.
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_bef64_data) == 0x7F8, "bef64_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft32_num) == 0x818, "aft32_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft32_addr) == 0x81C, "aft32_addr");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft32_data) == 0x820, "aft32_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft64_num) == 0x830, "aft64_num");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft64_addr) == 0x834, "aft64_addr");
static_assert(offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft64_data) == 0x838, "aft64_data");
static_assert(offsetof(current_ioc_hard_info_t, gendata.exp_width) == 0x858, "exp_width");
