#pragma once
// What the network-interface (RNI) sequence and dump entries share: the
// node/CPU/RNI unit chain, traced service-port accesses, the capture
// condition word, and the calls of the dump entries that go on past a
// routine's failure.

#include "dataload/RniHardInfo.h"
#include "hap/cpuicc/common/icc_frame.h"
#include "hap/cpuicc/icc_tc.h"

// Copies a register group description of the configuration read: the 50
// addresses, the four run bounds and the four parameter words.
void SUB_CPUICC_RNI_CFGRD_ARYCP(unsigned long long* srcList, unsigned long long* list, int* srcBounds, int* bounds,
                                int* srcParams, int* params);

namespace icc::rni {

// Service-port registers of the network interface (command bytes).
constexpr uint8_t kLogOnline = 0x86, kRstControl = 0x88, kClkControl = 0x89, kHisCtrl = 0x8C, kCaptureFreeze = 0xAE,
                  kCaptureRelease = 0xAF, kDbgPacket = 0xFA;

// Exactly one NODE target, one CPU target and one RNI unit under the CPU:
// HAP_ARG_UNIT_CEI {0, 5}, {0, 1} or {0, 7} otherwise. 0 or -1.
int selectWithNode(Frame& f, Component*& node, Component*& rni);

// The RNI's current hardware data; -1 when it cannot be read.
int gendata(Frame& f, Component* rni, current_rni_hard_info_t& out);
// Prints the 64 tc_opsr words.
void printOpsr(Frame& f, const current_rni_hard_info_t& g);

// Service-port accesses followed by their traces, "I2C READ adrs:<name>(...)"
// and "I2C WRITE adrs:<name>(...)". -1 when the access failed.
int tracedRead(Frame& f, Component* rni, uint8_t command, const char* name, uint32_t& value);
int tracedWrite(Frame& f, Component* rni, uint8_t command, const char* name, uint32_t value);

// The capture freeze/release condition word of an error-kind selection: a
// selected TC bit selects its whole group, groups 3 and 4 every lower group
// too, bit 31 the crossbar, bit 30 nothing.
uint32_t conditionWord(uint32_t selection);
// The body of the capture freeze (0xAE) and release (0xAF) entries: the
// condition word of PARA[1] to the register; the release of the crossbar
// bit also releases the crossbar history.
int conditionEntry(HCEInfo* info, const char* file, const char* mode, const unsigned int* para, unsigned int* data,
                   uint8_t command);

// A CSR request whose failure the dump entries do not act on at once:
// -1 when the automatic-return test fires (the entry ends), else 0 (a
// failure recorded by the routine marks the entry's result, finish()).
int goOnCsr(Frame& f, Component* rni, const char* mode, std::initializer_list<unsigned long long> request,
            unsigned long long* data, unsigned long long* mask);
// Service-port register read and write (through CPUICC_COM_I2C_WRITE32),
// likewise.
int goOnRead(Frame& f, Component* rni, uint8_t command, uint32_t& value);
int goOnWrite(Frame& f, Component* rni, uint8_t command, uint32_t value);
// CPUICC_COM_TC_RAMC "READ" of one region, likewise.
int goOnRamc(Frame& f, Component* rni, const unsigned long long (&request)[9], unsigned long long* buffer);

// The TC-RAM read buffer: the values of pass p (1-based), value e of n per
// pass.
inline unsigned long long ramcValue(const unsigned long long* buffer, unsigned p, unsigned n, unsigned e)
{
    return buffer[64 + (p - 1) * n + e];
}

// Stores the values of a TC-RAM read as the dump records hold them: per
// pass the low words (n), then for passes 1 and 2 the high words (n).
// Returns the number of words written.
unsigned storeRamPasses(const unsigned long long* buffer, unsigned passes, unsigned n, unsigned int* out);

} // namespace icc::rni
