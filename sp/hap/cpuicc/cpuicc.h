#pragma once
// Routines and entries of the interconnect controller plug-in.

#include "hap/cpuicc/common/icc_frame.h"

// ---- SBus ----
int CPUICC_COM_SBUS_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                        unsigned int* data);
int CPUICC_COM_SBUS_JTAG_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                             unsigned int* data);
// A SerDes link register of the router, waiting for the SerDes to finish.
int CPUICC_COM_LINKREG_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                          unsigned int* data);

// ---- crossbar history and router monitor ----
constexpr unsigned CPUICC_XB_RT_WORDS = 472;
constexpr uint64_t kHistoryControl = 0x4A000210, kHistoryAccess = 0x4A000218;
// History selectors, in the order the histories are read and cleared.
constexpr uint64_t kHistorySelectors[3] = {0x8000000000000020ull, 0x8000000000000010ull, 0x8000000000000000ull};
int CPUICC_COM_XB_RT_RD(HCEInfo* info, Component* unit, unsigned int* words);
int CPUICC_COM_XB_HISTORY_RELEASE(HCEInfo* info, Component* unit);

// ---- port masks ----
// Router port of optical module n (and of the X, Y, Z lane reversal).
constexpr uint32_t kPortBit[3] = {0x80, 0x20, 0x02};
int CPUICC_COM_AOC_CHK(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                       unsigned int* data);
int CPUICC_COM_LANEREV_CHK(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                           unsigned int* data);

// ---- SerDes micro-controller firmware ----
int CPUICC_COM_SPICO_START(HCEInfo* info, Component* access, Component* cpu, Component* node, Component* errUnit,
                           fw_setup_info_t setup);
// The built-in images (32-bit words): the interconnect ring's SBus master
// and the interconnect SerDes.
extern const unsigned int cpuicc_spico_sbus_image[];
extern const unsigned int cpuicc_spico_sbus_image_words;
extern const unsigned int cpuicc_spico_serdes_image[];
extern const unsigned int cpuicc_spico_serdes_image_words;

// ---- transfer controllers ----
// A TC's internal RAMs through its RAM controller. PARA: TC, RAM, operation
// bits, phase selector (1: address phase only), RAM address, words per
// port, ports. DATA: write: the three port words; read: DATA[0] the end
// offset, the words from DATA[64] on.
int CPUICC_COM_TC_RAMC(HCEInfo* info, Component* unit, const char* mode, const unsigned long long* para,
                       unsigned long long* data);

#define CPUICC_ENTRY(name) extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
CPUICC_ENTRY(CPUICC_COM_I2C_RW)
CPUICC_ENTRY(CPUICC_COM_REG_RW)
CPUICC_ENTRY(CPUICC_COM_HIS_CTL)
CPUICC_ENTRY(CPUICC_COM_CORE_MEM_RST)
CPUICC_ENTRY(CPUICC_COM_RBIST)
CPUICC_ENTRY(CPUICC_COM_RBIST_SINGLE)
CPUICC_ENTRY(CPUICC_COM_TC_EG_RW)
CPUICC_ENTRY(CPUICC_COM_TC_OPSR_RMW)
CPUICC_ENTRY(CPUICC_COM_TC_CMP_STP_SET)
CPUICC_ENTRY(CPUICC_COM_TC_HIS_SET)
CPUICC_ENTRY(CPUICC_COM_TC_RX_HIS_PTN_SET)
CPUICC_ENTRY(CPUICC_COM_TC_MON_REG_READ)
CPUICC_ENTRY(CPUICC_COM_TC_SOFT_PA_READ)
CPUICC_ENTRY(CPUICC_E_RNI_ERAS_READ)
CPUICC_ENTRY(CPUICC_E_RNI_ERAS_RESET)
CPUICC_ENTRY(CPUICC_E_RNI_ERASM_READ)
CPUICC_ENTRY(CPUICC_E_RNI_ERASM_WRITE)
CPUICC_ENTRY(CPUICC_E_RNI_ERASSET_WRITE)
CPUICC_ENTRY(CPUICC_E_RNI_ERPAS_READ)
CPUICC_ENTRY(CPUICC_E_RNR_LINK_CHECK)
CPUICC_ENTRY(CPUICC_E_RNI_HISTORY_READ)
CPUICC_ENTRY(CPUICC_E_RNI_RC_FREEZE)
CPUICC_ENTRY(CPUICC_E_RNI_RC_RELEASE)
CPUICC_ENTRY(CPUICC_E_RNI_RC_READ)
CPUICC_ENTRY(CPUICC_E_RNI_CONFIG_READ)
CPUICC_ENTRY(CPUICC_T_RNI_START)
CPUICC_ENTRY(CPUICC_T_RNI_STOP)
CPUICC_ENTRY(CPUICC_T_RNI_ONLINE)
CPUICC_ENTRY(CPUICC_T_RNI_OFFLINE)
CPUICC_ENTRY(CPUICC_COM_SMMU_CACHE_DUMP)
CPUICC_ENTRY(CPUICC_T_SPICO_START)
CPUICC_ENTRY(CPUICC_T_RNR_PON)
CPUICC_ENTRY(CPUICC_T_RNR_POFF)
CPUICC_ENTRY(CPUICC_T_RNR_START)
CPUICC_ENTRY(CPUICC_T_RNR_STOP)
CPUICC_ENTRY(CPUICC_T_RNR_LINK_UP)
CPUICC_ENTRY(CPUICC_T_RNR_LINK_DOWN)
CPUICC_ENTRY(CPUICC_COM_TD_FER_CTL)
CPUICC_ENTRY(CPUICC_COM_TD_LOOPBACK)
CPUICC_ENTRY(CPUICC_E_RNR_WAIT_CHK)
CPUICC_ENTRY(CPUICC_E_RNR_HISTORY_READ)
CPUICC_ENTRY(CPUICC_E_RNR_CONFIG_READ)
CPUICC_ENTRY(CPUICC_E_RNR_RC_READ)
