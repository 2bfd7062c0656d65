#pragma once
// Current hardware data of a CPU (component property 264, 13312 bytes).
//
// The generation data loader writes the version slot of the head, every field
// of `gendata` but its padding, and `opsr_c5_save`. The FRU internal-use area
// and the update area are written by the unit's preparation (FRU read) and by
// platform initialisation; the CPU plug-in reads the record whole.

#include <cstddef>
#include <cstdint>

#include "dataload/HardInfoHead.h"

// Generation block of a CPU: register initial values and parameters that the
// reset-release, clock and memory bring-up sequences load. Fields of one
// element are arrays of one so that their keys carry element index 0.
struct gen_cpu_info_t {
    uint32_t opsr[40];
    uint32_t opsr_c[24];
    uint32_t opsr_a[24];
    uint32_t dbgr[2];
    uint32_t dbgr_c[2];
    uint32_t dbgr_a[2];
    uint32_t cucr_c[6];
    uint32_t cucr_a[6];
    uint32_t pw_coef[2];
    uint32_t ckcr[5];
    uint32_t imr_root[1];
    uint32_t imr[3];
    uint32_t imr_c[1];
    uint32_t imr_a[1];
    uint32_t aqr[2];
    uint32_t aqr_c[1];
    uint32_t aqr_a[1];
    uint32_t quiet[7];
    uint32_t quiet_c[1];
    uint32_t quiet_a[1];
    uint32_t elmtr[2];
    uint32_t i2c_cfr[5];
    uint32_t gb_cfr[5];
    uint64_t pw_cfr[17];
    uint64_t pllsr[10];
    uint16_t rc_len[256];  // capture-array lengths in bits, by array id
    uint32_t opsr_m[13][26];
    uint32_t rcr[13][7];
    uint32_t deskew_set[13][2];
    uint32_t err_ctrl_m[1];
    uint32_t erasm_m[1];
    uint32_t power_coef_m[2];
    uint32_t post_utility[2];
    uint32_t threshold_pce[2];
    uint32_t threshold_ice[2];
    uint32_t ptrl_interval[4];
    uint32_t hbm_phy_parameter[320];
    uint32_t hbm_tmrs_parameter[3][256];
    uint32_t hbm_rd_training_parameter[8];
    uint32_t pll_ctrl_m[25];
    uint32_t temp_parameter[16];
    uint32_t dbgr_m[8];
    uint32_t hbm_rescue_setting[1];
    uint8_t auto_padding[4524];
};

static_assert(sizeof(gen_cpu_info_t) == 12288, "gen_cpu_info_t is 12288 bytes");
static_assert(offsetof(gen_cpu_info_t, opsr) == 0, "opsr");
static_assert(offsetof(gen_cpu_info_t, opsr_c) == 160, "opsr_c");
static_assert(offsetof(gen_cpu_info_t, opsr_a) == 256, "opsr_a");
static_assert(offsetof(gen_cpu_info_t, dbgr) == 352, "dbgr");
static_assert(offsetof(gen_cpu_info_t, dbgr_c) == 360, "dbgr_c");
static_assert(offsetof(gen_cpu_info_t, dbgr_a) == 368, "dbgr_a");
static_assert(offsetof(gen_cpu_info_t, cucr_c) == 376, "cucr_c");
static_assert(offsetof(gen_cpu_info_t, cucr_a) == 400, "cucr_a");
static_assert(offsetof(gen_cpu_info_t, pw_coef) == 424, "pw_coef");
static_assert(offsetof(gen_cpu_info_t, ckcr) == 432, "ckcr");
static_assert(offsetof(gen_cpu_info_t, imr_root) == 452, "imr_root");
static_assert(offsetof(gen_cpu_info_t, imr) == 456, "imr");
static_assert(offsetof(gen_cpu_info_t, imr_c) == 468, "imr_c");
static_assert(offsetof(gen_cpu_info_t, imr_a) == 472, "imr_a");
static_assert(offsetof(gen_cpu_info_t, aqr) == 476, "aqr");
static_assert(offsetof(gen_cpu_info_t, aqr_c) == 484, "aqr_c");
static_assert(offsetof(gen_cpu_info_t, aqr_a) == 488, "aqr_a");
static_assert(offsetof(gen_cpu_info_t, quiet) == 492, "quiet");
static_assert(offsetof(gen_cpu_info_t, quiet_c) == 520, "quiet_c");
static_assert(offsetof(gen_cpu_info_t, quiet_a) == 524, "quiet_a");
static_assert(offsetof(gen_cpu_info_t, elmtr) == 528, "elmtr");
static_assert(offsetof(gen_cpu_info_t, i2c_cfr) == 536, "i2c_cfr");
static_assert(offsetof(gen_cpu_info_t, gb_cfr) == 556, "gb_cfr");
static_assert(offsetof(gen_cpu_info_t, pw_cfr) == 576, "pw_cfr");
static_assert(offsetof(gen_cpu_info_t, pllsr) == 712, "pllsr");
static_assert(offsetof(gen_cpu_info_t, rc_len) == 792, "rc_len");
static_assert(offsetof(gen_cpu_info_t, opsr_m) == 1304, "opsr_m");
static_assert(offsetof(gen_cpu_info_t, rcr) == 2656, "rcr");
static_assert(offsetof(gen_cpu_info_t, deskew_set) == 3020, "deskew_set");
static_assert(offsetof(gen_cpu_info_t, err_ctrl_m) == 3124, "err_ctrl_m");
static_assert(offsetof(gen_cpu_info_t, erasm_m) == 3128, "erasm_m");
static_assert(offsetof(gen_cpu_info_t, power_coef_m) == 3132, "power_coef_m");
static_assert(offsetof(gen_cpu_info_t, post_utility) == 3140, "post_utility");
static_assert(offsetof(gen_cpu_info_t, threshold_pce) == 3148, "threshold_pce");
static_assert(offsetof(gen_cpu_info_t, threshold_ice) == 3156, "threshold_ice");
static_assert(offsetof(gen_cpu_info_t, ptrl_interval) == 3164, "ptrl_interval");
static_assert(offsetof(gen_cpu_info_t, hbm_phy_parameter) == 3180, "hbm_phy_parameter");
static_assert(offsetof(gen_cpu_info_t, hbm_tmrs_parameter) == 4460, "hbm_tmrs_parameter");
static_assert(offsetof(gen_cpu_info_t, hbm_rd_training_parameter) == 7532, "hbm_rd_training_parameter");
static_assert(offsetof(gen_cpu_info_t, pll_ctrl_m) == 7564, "pll_ctrl_m");
static_assert(offsetof(gen_cpu_info_t, temp_parameter) == 7664, "temp_parameter");
static_assert(offsetof(gen_cpu_info_t, dbgr_m) == 7728, "dbgr_m");
static_assert(offsetof(gen_cpu_info_t, hbm_rescue_setting) == 7760, "hbm_rescue_setting");
static_assert(offsetof(gen_cpu_info_t, auto_padding) == 7764, "auto_padding");

// One HBM stack as described by the CPU's FRU data.
struct intnl_use_area_cpumem_t {
    uint8_t cpuHBMUnmount;  // 0: stack mounted
    uint8_t cpuHBMVendor;
    uint8_t cpuHBMCapacity;
    uint8_t cpuHBMPart;
    uint16_t cpuHBMDateCode;
    uint8_t cpuHBMTrmsType;
    uint8_t reserve0[1];
    uint64_t cpuHBMSerial;
    uint16_t cpuHBMRate;  // MHz
    uint8_t reserve1[14];
};

static_assert(sizeof(intnl_use_area_cpumem_t) == 32, "intnl_use_area_cpumem_t is 32 bytes");
static_assert(offsetof(intnl_use_area_cpumem_t, cpuHBMDateCode) == 4, "cpuHBMDateCode");
static_assert(offsetof(intnl_use_area_cpumem_t, cpuHBMTrmsType) == 6, "cpuHBMTrmsType");
static_assert(offsetof(intnl_use_area_cpumem_t, cpuHBMSerial) == 8, "cpuHBMSerial");
static_assert(offsetof(intnl_use_area_cpumem_t, cpuHBMRate) == 16, "cpuHBMRate");

// The CPU's FRU internal-use area as kept in the record (written by the
// unit's preparation from the FRU ROM, never by the generation data loader).
struct intnl_use_area_cpu_t {
    uint8_t cpuSerialNo[9];
    uint8_t reserve1[3];
    uint16_t BaseFrequency;   // MHz
    uint16_t BoostFrequency;  // MHz
    uint8_t cpuCoreNum;
    uint8_t cpuAssistCoreNum;
    uint16_t cpuAvailableCore[4];  // per CMG, bit 15 - j = core j
    uint8_t reserve2[6];
    uint16_t cpuiTLBEntry;
    uint16_t cpudTLBEntry;
    uint8_t reserve3[12];
    uint8_t cpuDegradeTLB[64];
    uint16_t cpuL1IChacheCapacity;
    uint16_t cpuL1IChacheSize;
    uint8_t cpuL1IChacheWay;
    uint8_t reserve4[1];
    uint16_t cpuL1DChacheCapacity;
    uint16_t cpuL1DChacheSize;
    uint8_t cpuL1DChacheWay;
    uint8_t reserve5[1];
    uint8_t reserve6[4];
    uint8_t cpuDegradeL1Way[64];
    uint8_t reserve7[16];
    uint16_t cpuL2ChacheCapacity;
    uint16_t cpuL2ChacheSize;
    uint16_t cpuL2ChacheWay;
    uint8_t reserve8[10];
    uint32_t cpuDegradeSXWay[4][2];
    uint32_t cpuDegradeTAGDWay[4][2];
    uint32_t cpuPLLStateReg[10];
    uint8_t reserve9[8];
    uint16_t cpuVoltageTbl[8];   // operating-point voltages, mV (630 to 1260)
    uint8_t cpuFrequencyTbl[8];  // operating-point frequency codes
    uint8_t cpuThrotting;
    uint8_t reserve10[7];
    uint8_t cpuSRAMchain[16];
    uint16_t cpuSRAMBistVolt[2];
    uint8_t reserve11[44];
    uint8_t reserve12[64];
    uint8_t cpuAvailableMAC;  // bit 7 - m: memory controller m available
    uint8_t reserve13[31];
    intnl_use_area_cpumem_t mem[4];
};

static_assert(sizeof(intnl_use_area_cpu_t) == 656, "intnl_use_area_cpu_t is 656 bytes");
static_assert(offsetof(intnl_use_area_cpu_t, BaseFrequency) == 12, "BaseFrequency");
static_assert(offsetof(intnl_use_area_cpu_t, cpuAvailableCore) == 18, "cpuAvailableCore");
static_assert(offsetof(intnl_use_area_cpu_t, cpuDegradeSXWay) == 224, "cpuDegradeSXWay");
static_assert(offsetof(intnl_use_area_cpu_t, cpuPLLStateReg) == 288, "cpuPLLStateReg");
static_assert(offsetof(intnl_use_area_cpu_t, cpuVoltageTbl) == 336, "cpuVoltageTbl");
static_assert(offsetof(intnl_use_area_cpu_t, cpuFrequencyTbl) == 352, "cpuFrequencyTbl");
static_assert(offsetof(intnl_use_area_cpu_t, cpuAvailableMAC) == 496, "cpuAvailableMAC");
static_assert(offsetof(intnl_use_area_cpu_t, mem) == 528, "mem");

struct intnl_use_area_cpu_updt_t {
    uint16_t cpuAvailableCore[4];  // working cores left usable, per CMG
};

static_assert(sizeof(intnl_use_area_cpu_updt_t) == 8, "intnl_use_area_cpu_updt_t is 8 bytes");

struct current_cpu_hard_info_t {
    soc_info_t info;
    gen_cpu_info_t gendata;
    intnl_use_area_cpu_t fru_intnl_use_area;
    intnl_use_area_cpu_updt_t fru_intnl_use_area_updt;
    uint8_t reserve1[320];
    uint32_t opsr_c5_save;            // opsr_c[5] as loaded from the generation data
    uint32_t opsr_c5_variant_enable;  // set by platform initialisation
};

static_assert(sizeof(current_cpu_hard_info_t) == 13312, "current_cpu_hard_info_t is 13312 bytes");
static_assert(sizeof(current_cpu_hard_info_t) == 0x3400, "current_cpu_hard_info_t is 0x3400 bytes");
static_assert(offsetof(current_cpu_hard_info_t, info) == 0, "info");
static_assert(offsetof(current_cpu_hard_info_t, gendata) == 32, "gendata");
static_assert(offsetof(current_cpu_hard_info_t, fru_intnl_use_area) == 12320, "fru_intnl_use_area");
static_assert(offsetof(current_cpu_hard_info_t, fru_intnl_use_area_updt) == 12976, "fru_intnl_use_area_updt");
static_assert(offsetof(current_cpu_hard_info_t, reserve1) == 12984, "reserve1");
static_assert(offsetof(current_cpu_hard_info_t, opsr_c5_save) == 13304, "opsr_c5_save");
static_assert(offsetof(current_cpu_hard_info_t, opsr_c5_variant_enable) == 13308, "opsr_c5_variant_enable");
