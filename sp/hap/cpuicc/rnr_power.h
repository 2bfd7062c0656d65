#pragma once
// Router power and start: unit selection, the verified forms of the RNR's
// command registers, FLAG words, the DBGFLAG pass bits and the step error
// record, shared by the power-on, power-off, start and stop entries.
//
// A failed step fills HAP_HW_UNEXP_DATA_UE with the step code (the step
// label read as hexadecimal, major number in the high byte) in detail 2,
// the FLAG word in 3, a poll count or list index in 4, the register offset
// in 5, the value read back in 6/7 and the value written in 8/9.

#include "hap/cpuicc/cpuicc.h"

#include <cstdint>

namespace rnrpwr {

constexpr unsigned kRnrRecordBytes = 9216, kRouterRecordBytes = 512;
// Byte offsets in the RNR unit's current-hardware record.
constexpr unsigned kPllControl = 32, kPllSetup = 40, kPmCfg = 88, kErpasm = 96, kErasmRnr = 100, kSyOpsr = 188,
                   kXbOpsr = 256, kTdOpsrOffset = 896;
// The ROUTER record: selfId then phyPort[0..9], 16 bytes each; the port's
// id byte at offset 8, coordinates X, Y, Z, A, B, C at 0-5.
constexpr unsigned kSelfId = 0, kPhyPort = 16, kPortInfoBytes = 16, kIdByte = 8;
constexpr int kPorts = 10;

// The crossbar operation registers written from xb_opsr[0..19], in order.
extern const uint32_t kXbRegisters[20];

// The 64-bit crossbar port-identifier value of the router record: the upper
// four bits of phyPort[k].id in bits 4k..4k+3.
uint64_t xbPortIds(const unsigned char* router);
// The own-coordinate value of selfId.
uint64_t ownCoordinates(const unsigned char* router);

// A register as a step saw it: its command, the value written and the
// value read back.
struct Reg {
    uint8_t cmd = 0;
    uint32_t written = 0, read = 0;
};

class Steps {
public:
    Steps(HCEInfo* info, const char* file);

    icc::Frame f;
    Component* router = nullptr;
    Component* cpu = nullptr;
    Component* rnr = nullptr;
    uint32_t dbg = 0;   // DBGFLAG

    enum RouterRule { NoRouter, OneRouter, SomeRouter };
    // The ROUTER (by rule), CPU and RNR units; -1 after an argument error
    // or the automatic-return test. The start entry also names the failed
    // check in detail 3 (1 CPU, 2 RNR).
    // A router leads to no CPU in the tree: with no CPU handed, the CPU is
    // the router's own and the RNR the one below the router (as the
    // router tables hand it, joined with its CMU controller).
    int select(RouterRule rule, bool checkInDetail3);
    // DBGFLAG from debug word 29: its low (word 29 & 0xF) bits.
    void formDbgFlag();
    bool pass(uint32_t bit) const { return (dbg & bit) != 0; }

    // Each form returns -1 when the automatic-return test ends the entry,
    // else 0 with the FLAG word built.
    // Three-bit form: write, read back, compare under `compare`.
    int verifiedWrite(uint8_t cmd, uint32_t value, uint32_t compare, uint32_t& flag, Reg& reg);
    // Four-bit form: read, set/clear bits, write, read back, compare under `compare`.
    int modify(uint8_t cmd, uint32_t set, uint32_t clear, uint32_t compare, uint32_t& flag, Reg& reg);
    // Batch form in one I2C block: bit k per register, bit 31 for the
    // block; `reg` the last failing register in list order (the first of
    // the list when only the block failed).
    int batch(const uint8_t* cmds, const uint32_t* values, int n, uint32_t& flag, Reg& reg);
    // A plain write (no read-back): 0 or 1 for a failed write; -1 ends.
    int write(uint8_t cmd, uint32_t value);
    int write64(uint8_t cmd, uint64_t value);
    // A read (option as given): 0 or 1; -1 ends.
    int read(uint8_t cmd, uint32_t& value, unsigned char option = ICC_SP_FLAGS);
    // A CSR write of one 64-bit word with the completion check: 0, or 1
    // when the mailbox reported the failure (the routine's record stands
    // until the step's own replaces it); -1 when an API failure ends the
    // entry.
    int csrWrite(uint64_t address, uint64_t value);
    int csrRead(uint64_t address, uint64_t& value);

    // The step error record; -1.
    int stepFail(int line, uint32_t step, uint32_t flag, uint32_t d4, uint32_t offset, uint64_t read,
                 uint64_t written);
    int stepFail(int line, uint32_t step, uint32_t flag, const Reg& reg)
    {
        return stepFail(line, step, flag, 0, static_cast<uint32_t>(reg.cmd) << 24, reg.read, reg.written);
    }
};

} // namespace rnrpwr
