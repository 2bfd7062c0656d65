#pragma once
// Routines and entries of the I/O controller plug-in (module "CPUIOC").
//
// The I/O controller is reached through its I2C register mailbox on the
// node's "IOC" unit: register N at offset (0x80 | N) << 24, one offset
// byte, device 0, transfer flags 3; 32-bit registers move 4 bytes, 64-bit
// ones 8. CSRs go through mailbox registers 0x20 (address) and 0x40 (data);
// a CSR address travels as two words, high first: byte enables in bits
// 31-24 of the high word (0xFF all, 0x0F lower half, 0xF0 upper half) and
// address bits 39-32 in its bits 7-0.

#include "hap/cpuicc/common/icc_frame.h"

#include <stdint.h>

// The plug-in's own debug word (DBGW_CPUIOCHAP_N(0)) and the next one.
constexpr unsigned DBGW_CPUIOCHAP = 40;
constexpr unsigned DBGW_CPUIOCHAP2 = 41;

// ---- SBus commands (the interconnect plug-in's implementation) ----
int CPUIOC_COM_SBUS_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                        unsigned int* data);
int CPUIOC_COM_SBUS_JTAG_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                             unsigned int* data);
unsigned short SUB_CPUIOC_SWAP_IR_FOR_JTAG_SCAN(unsigned short ir);

// ---- register access ----
// in: address high, address low, operation (2 read, 1 write); data: value high, low.
int LOCAL_IOC_REG_RW(HCEInfo* info, Component* ioc, const unsigned int* in, unsigned int* data);
// in: address high, low; data: value high, low, mask high, low.
int LOCAL_IOC_REG_RMW(HCEInfo* info, Component* ioc, const unsigned int* in, unsigned int* data);
// in: SBus address (receiver << 8 | register), operation (2 read, 1 write, 3 code 0); data: the word.
int LOCAL_IOC_SBUS_RW(HCEInfo* info, Component* ioc, const unsigned int* in, unsigned int* data);
// in: lane selector, interrupt word, mode (5 one lane, 4 all lanes); data: 8 result words.
int LOCAL_IOC_SERDES_INT(HCEInfo* info, Component* ioc, const unsigned int* in, unsigned int* data);
// in: history register index; data: value high, low.
int LOCAL_IOC_HISTORY_SET(HCEInfo* info, Component* ioc, const unsigned int* in, unsigned int* data);
int LOCAL_IOC_ERASMASK_WRITE(HCEInfo* info, Component* ioc, unsigned int* data);
int CPSW_POLLING_STOP(HCEInfo* info, Component* node);
int CPSW_POLLING_RESTART(HCEInfo* info, Component* node);
void SUB_CPUIOC_B2W(const unsigned char* b, unsigned int* w);
void SUB_CPUIOC_W2B(unsigned int w, unsigned char* b);
void SUB_CPUIOC_B2DW(const unsigned char* b, unsigned long long* v);
void SUB_CPUIOC_DW2B(unsigned long long v, unsigned char* b);
unsigned int SUB_CPUIOC_CSR_ADR(unsigned long long address);
int SUB_CPUIOC_HIS_REG_MAP(unsigned int index, unsigned int* out);
// Register map tables of the PBG, PEU and SMMU blocks: the CSR address of
// an index; 0, or -1 past the end.
int SUB_CPUIOC_PBG_MEM_MAP(unsigned int index, unsigned int* out);
int SUB_CPUIOC_PEU_MEM_MAP(unsigned int index, unsigned int* out);
int SUB_CPUIOC_SMMU_MEM_MAP(unsigned int index, unsigned int* out);
// SBus register tables of the PCS, SerDes and SBus master receivers (n from
// 1; 0 outside the table).
unsigned char SUB_CPUIOC_PCS_AD(unsigned int n);
unsigned char SUB_CPUIOC_SDS_AD(unsigned int n);
unsigned char SUB_CPUIOC_SNP_AD(unsigned int n);

// PE core BIST. in: start word mask (bits 0-6), target word mask (bits 0-9).
int LOCAL_IOC_BIST(HCEInfo* info, Component* ioc, const unsigned int* in, unsigned int* data);

// SerDes micro-controller start of the PCIe ring: its SBus master
// (setup.is_sbus 1) or all its SerDes by broadcast, over JTAG.
int CPUIOC_COM_SPICO_START(HCEInfo* info, Component* ring, Component* cpu, Component* node, fw_setup_info_t setup);

namespace ioc {

// Mailbox registers of the I/O controller. -1 when the access failed
// (or the automatic-return test fired).
int read32(icc::Frame& f, Component* ioc, uint8_t reg, uint32_t& v);
int read64(icc::Frame& f, Component* ioc, uint8_t reg, uint64_t& v);
int write32(icc::Frame& f, Component* ioc, uint8_t reg, uint32_t v);
int write64(icc::Frame& f, Component* ioc, uint8_t reg, uint64_t v);
int blockStart(icc::Frame& f);
int blockEnd(icc::Frame& f);
int wait(icc::Frame& f, unsigned ms);
// CSR helpers over LOCAL_IOC_REG_RW / _RMW.
int csrWrite(icc::Frame& f, Component* ioc, uint32_t hi, uint32_t lo, uint32_t vh, uint32_t vl);
int csrRead(icc::Frame& f, Component* ioc, uint32_t hi, uint32_t lo, uint32_t& vh, uint32_t& vl);
int csrUpdate(icc::Frame& f, Component* ioc, uint32_t hi, uint32_t lo, uint32_t vh, uint32_t vl, uint32_t mh,
              uint32_t ml);
int sbusWrite(icc::Frame& f, Component* ioc, uint32_t address, uint32_t value);

// The IOC target selection: one "NODE" target (its count printed with
// `countText`), one "CPU" target with one "IOC" under it. HAP_ARG_UNIT_CEI
// with `nodeCode` / `cpuCode` otherwise. 0 or -1.
struct Units {
    IccUnits nodes, cpus, iocs;
};
int selectIoc(icc::Frame& f, const char* countText, uint32_t nodeCode, uint32_t cpuCode, Units& u);
// Its two halves: the "NODE" target (count printed unless `countText` is
// null), and the "CPU" target with its "IOC".
int selectNode(icc::Frame& f, const char* countText, uint32_t nodeCode, Units& u);
int selectCpuIoc(icc::Frame& f, uint32_t cpuCode, Units& u);
// Whether a node carries PCIe I/O: node 4, or nodes 2 and 10 with an
// installed GIOU target. -1 when an API call failed.
int ioNode(icc::Frame& f, Component* node);
// The selection of the entries that act only on I/O nodes: one "NODE"
// target (`nodeCode`), the I/O node test (`testCode`), then one "CPU" with
// one "IOC" (`cpuCode`). 0 or -1.
int selectIoNode(icc::Frame& f, const char* countText, uint32_t nodeCode, uint32_t testCode, uint32_t cpuCode,
                 Units& u);
// The entries that hand their words to one routine of the access layer
// on the selected IOC: trace, IOC target selection, the routine's result.
using IocRoutine = int (*)(HCEInfo*, Component*, const unsigned int*, unsigned int*);
struct PassThrough {
    const char* file;
    const char* countText;
    unsigned paraBytes, dataBytes;
    uint32_t nodeCode, cpuCode;
    IocRoutine routine;
};
int passThrough(const PassThrough& p, HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
// The stopped state, in one I2C block: only the fatal error open in the
// ERAS mask, the PE core in reset with fatal reporting kept, the SBus
// master and SerDes parity checks off. 0 or -1.
int stopBlock(icc::Frame& f, Component* ioc);
// A 64-bit mailbox read into a caller's buffer (inside an I2C block the
// value arrives when the block is closed).
int read64Into(icc::Frame& f, Component* ioc, uint8_t reg, unsigned long long* v);

// A generation-data count bounded by its list's slots.
inline unsigned bounded(uint32_t count, unsigned slots) { return count < slots ? count : slots; }

// Polls without an attempt limit still end after this long on the clock.
constexpr uint64_t kUnlimitedPollMs = 60000;

} // namespace ioc

#define CPUIOC_ENTRY(name) \
    extern "C" int name(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
CPUIOC_ENTRY(CPUIOC_STS5_CHECK)
CPUIOC_ENTRY(CPUIOC_PECORE_UNUSED)
CPUIOC_ENTRY(CPUIOC_PECORE_UNUSED_ROUT)
CPUIOC_ENTRY(CPUIOC_PLL_START)
CPUIOC_ENTRY(CPUIOC_PLL_STOP)
CPUIOC_ENTRY(CPUIOC_COREMEM_CNT)
CPUIOC_ENTRY(CPUIOC_BIST)
CPUIOC_ENTRY(CPUIOC_T_SPICO_START)
CPUIOC_ENTRY(CPUIOC_INIT)
CPUIOC_ENTRY(CPUIOC_SERDES_INT)
CPUIOC_ENTRY(CPUIOC_SBUS_RW)
CPUIOC_ENTRY(CPUIOC_REG_RW)
CPUIOC_ENTRY(CPUIOC_REG_RMW)
CPUIOC_ENTRY(CPUIOC_REG_ACCESS)
CPUIOC_ENTRY(CPUIOC_REG_DUMP)
CPUIOC_ENTRY(CPUIOC_SBUS_RCV_DUMP)
CPUIOC_ENTRY(CPUIOC_SBUS_SNP_DUMP)
CPUIOC_ENTRY(CPUIOC_ERPAS_READ)
CPUIOC_ENTRY(CPUIOC_ERAS_READ)
CPUIOC_ENTRY(CPUIOC_ERAS_RESET)
CPUIOC_ENTRY(CPUIOC_ERASM_READ)
CPUIOC_ENTRY(CPUIOC_ERASM_WRITE)
CPUIOC_ENTRY(CPUIOC_ERASSET_WRITE)
CPUIOC_ENTRY(CPUIOC_RC_FREEZE)
CPUIOC_ENTRY(CPUIOC_RC_RELEASE)
CPUIOC_ENTRY(CPUIOC_QUIET_CTL)
CPUIOC_ENTRY(CPUIOC_RC_READ)
CPUIOC_ENTRY(CPUIOC_HISTORY_SET)
CPUIOC_ENTRY(CPUIOC_HISTORY_READ)
CPUIOC_ENTRY(CPUIOC_PE_MSI)
CPUIOC_ENTRY(CPUIOC_STOP)
CPUIOC_ENTRY(CPUIOC_SPDCHG)
CPUIOC_ENTRY(CPUIOC_I2C_RW)
CPUIOC_ENTRY(CPUIOC_SMMU_CACHE_DUMP)
