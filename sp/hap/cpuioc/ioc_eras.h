#pragma once
// The I/O controller's ERAS word (mailbox register 0x18) and the PBG error
// registers behind it: per ERAS bit, the bits of its severity block that
// raise it (written to the block's set register) and clear it (written to
// the block's write-one-to-clear status register).

#include "hap/cpuioc/cpuioc.h"

#include <stdint.h>

namespace ioc {

constexpr uint32_t kErpas = 0x80000000u;

// PBG error registers (CSR high word 0xFF000000).
constexpr uint32_t kPbgFeSts = 0x62008000u, kPbgFeQuiet = 0x62008010u, kPbgFeSet = 0x62008018u;
constexpr uint32_t kPbgUeSts = 0x62008020u, kPbgUeQuiet = 0x62008030u, kPbgUeSet = 0x62008038u;
constexpr uint32_t kPbgCeSts = 0x62008040u, kPbgCeQuiet = 0x62008050u, kPbgCeSet = 0x62008058u;
constexpr uint32_t kSerdesStatus = 0x680060C8u, kSbusMasterStatus = 0x68006000u;

struct ErasBit {
    unsigned bit;
    const char* setText;     // printed by the set entry
    const char* clearText;   // printed by the release entry
    uint32_t setRegister, setValue;
    uint32_t statusRegister, clearHigh, clearLow;
};

// Bits 31 down to 24, in the order the entries walk them. FE is raised
// and released through the mailbox too (0x1E, 0x1C); CE first clears the
// SerDes ring's single-bit errors.
constexpr ErasBit kErasBits[8] = {
    {31, "****FE SET!****", "PBG_FE_STS_SP", kPbgFeSet, 0x01FFFFFFu, kPbgFeSts, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {30, "****UE SET!****", "PBG_UE_STS_SP", kPbgUeSet, 0x00000FCFu, kPbgUeSts, 0, 0x00000FCFu},
    {29, "****IOMAJOR SET!****", "PBG_UE_STS_SP(IOMajor)", kPbgUeSet, 0x00000030u, kPbgUeSts, 0, 0x00000030u},
    {28, "****CE SET!****", "PBG_CE_STS_SP", kPbgCeSet, 0x00000CFFu, kPbgCeSts, 0, 0x00000CFFu},
    {27, "****SPDCHG SET!****", "PBG_CE_STS_SP(SPDCHG)", kPbgCeSet, 0x00000200u, kPbgCeSts, 0, 0x00000200u},
    {26, "****EQREQ SET!****", "PBG_CE_STS_SP(EQREQ)", kPbgCeSet, 0x00000100u, kPbgCeSts, 0, 0x00000100u},
    {25, "****PCIUE SET!****", "PBG_UE_STS_SP(PCIUE)", kPbgUeSet, 0x00001000u, kPbgUeSts, 0, 0x00001000u},
    {24, "****PCICE SET!****", "PBG_CE_STS_SP(PCICE)", kPbgCeSet, 0x00001000u, kPbgCeSts, 0, 0x00001000u},
};

// The one-word ERAS entries' common start: the input word check (the
// ERPAS word), then the IOC target selection. 0 or -1.
int erasStart(icc::Frame& f, const unsigned int* para, const char* countText, uint32_t code, Units& u);
// The read entries' rest: mailbox register `reg` (32 bits) into DATA[31].
int erasWord(icc::Frame& f, const Units& u, uint8_t reg, unsigned int* data);

} // namespace ioc
