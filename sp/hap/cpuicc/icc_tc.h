#pragma once
// What the transfer-controller (TC) routines of the interconnect plug-in
// share: the TC register window, the error-gate and operation-status
// register tables, the standard unit selection, the TC-number check and the
// extended indirect access bracket; and the RAM self-test tables.

#include "hap/cpuicc/common/icc_frame.h"

namespace icc::tc {

// TC n's window: 0x48000000 + n * 0x100000.
constexpr uint64_t kWindow = 0x48000000, kWindowStep = 0x100000;
constexpr uint64_t kRamcCtrl = 0x400;
constexpr unsigned kTcs = 6;
inline uint64_t address(uint32_t tc, uint64_t offset)
{
    return kWindow + static_cast<uint64_t>(tc) * kWindowStep + offset;
}

// A TC register by index: its window offset and whether it sits behind the
// extended indirect access interface.
struct Reg {
    uint32_t offset;
    bool extended;
};
extern const Reg kEg[13];
extern const Reg kOpsr[15];

// Standard unit selection: the CPU targets and, when there is exactly one,
// the RNI units under it. 0, or -1 with the error recorded.
int select(Frame& f, IccUnits& cpus, IccUnits& rnis);
// The TC-number check with the given detail words ({0, TC} unless the
// entry completes them); true when refused, recorded with `push` as error
// units.
bool refused(Frame& f, int line, uint32_t tc, std::initializer_list<uint32_t> detail, IccUnits& push);
// Writes 0 to TC_RAMC_CTRL of the TC and prints where; -1 when it failed.
int clearRamc(Frame& f, Component* rni, uint32_t tc);

// Runs `access` with TC_RAMC_CTRL cleared before and after when the
// register needs it (printing `message` first). A failed access ends it
// without the second clear. 0 or -1.
template <class F>
int bracketed(Frame& f, Component* rni, uint32_t tc, bool extended, F access)
{
    if (extended && clearRamc(f, rni, tc) < 0)
        return -1;
    if (access() < 0)
        return -1;
    if (extended && clearRamc(f, rni, tc) < 0)
        return -1;
    return 0;
}

} // namespace icc::tc

namespace icc::rni {

// Exactly one CPU target and exactly one RNI unit under it: the unit of
// every access. 0, or -1 with HAP_ARG_UNIT_CEI {0, 1} or {0, 7} recorded
// (no error units).
int select(Frame& f, Component*& rni);

// RNI error registers (service-port commands).
constexpr uint8_t kErpas = 0xA0, kEras = 0xA9, kErasMask = 0xAA, kErasSet = 0xAC, kResetReg = 0xFB;
// The error-status reset word for ERAS bits `d` and switch `p`.
uint32_t resetWord(uint32_t p, uint32_t d);

// The bodies of the switched register entries: with PARA[0] = 1 one read
// of `command` into DATA[0] (and DATA[1..clear] zeroed after it), or one
// write of DATA[0]; any other PARA[0] touches nothing. Traced on entry and
// with "HAP_OUT" at the end.
int switchedRead(HCEInfo* info, const char* file, const char* mode, const unsigned int* para, unsigned int* data,
                 uint8_t command, unsigned clear);
int switchedWrite(HCEInfo* info, const char* file, const char* mode, const unsigned int* para, unsigned int* data,
                  uint8_t command);

} // namespace icc::rni

namespace icc::rbist {

// The phase words of a RAM test, in order.
extern const unsigned long long kPhases[7];
constexpr unsigned kUnits = 7;
// One RAM of a TC internal unit or of a TD: RAM ID and size (last address).
struct Ram {
    uint8_t id;
    uint16_t size;
};
// TC internal unit u: result-register offset and its RAMs in test order.
struct TcUnit {
    uint32_t resultOffset;
    unsigned count;
    Ram rams[8];
};
extern const TcUnit kTcUnits[kUnits];
extern const Ram kTdRams[3];

// Result-register offset and size of one RAM as the single test derives them.
uint32_t tcResultOffset(unsigned unit);
uint16_t tcSize(unsigned unit, unsigned ramId);
uint16_t tdSize(unsigned ramId);

// Registers (TC n or TD n adds n * 0x100000).
constexpr uint64_t kTcSetting = 0x48001008, kTcPhase = 0x48001010, kTcResult = 0x48001018;
constexpr uint64_t kTdSetting = 0x490000E0, kTdPhase = 0x490000E8, kTdResult = 0x490000F0;
constexpr uint64_t kUnitStep = 0x100000;

// Result word: bit 63 failed; failing address and bit.
inline bool failed(unsigned long long r)
{
    return (r >> 63) & 1u;
}
inline uint32_t tcFailAddress(unsigned long long r)
{
    return static_cast<uint32_t>((r >> 32) & 0x3FFu);
}
inline uint32_t tcFailBit(unsigned long long r)
{
    return static_cast<uint32_t>((r >> 48) & 0x7Fu);
}
inline uint32_t tdFailAddress(unsigned long long r)
{
    return static_cast<uint32_t>(r & 0x3FFu);
}
inline uint32_t tdFailBit(unsigned long long r)
{
    return static_cast<uint32_t>((r >> 12) & 0x7Fu);
}

// The start both self-test entries share: argument trace, debug flags, the
// CPUs and the RNI ("TC") or RNR ("TD") units. 0, or -1 with the error
// recorded.
struct Start {
    bool tc = false;
    bool suppress = false;   // failing results are not reported
    IccUnits cpus, units;
};
int start(Frame& f, const char* mode, const unsigned int* para, unsigned paraBytes, bool single, Start& s);

} // namespace icc::rbist
