#pragma once
// The router's link recovery: the state one run shares between its halves
// (masking, stop and drain; SerDes restart and reopening), its access forms
// and its error model.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_link.h"

#include <array>
#include <cstdint>

namespace rnrrecov {

using rnrlink::kPorts;
constexpr unsigned kRecordBytes = 9216;

// CSRs of port p (offset | p << 20).
constexpr uint64_t kRxif = 0x49000000, kFcpe = 0x49000040, kPaClear = 0x49000080, kLsmSetting2 = 0x49000178;
constexpr uint64_t kRecovStatus = 0x49000180, kRcvData0 = 0x49000210, kRcvData1 = 0x49000218;
constexpr uint64_t kErrorMask = 0x49000350, kReady = 0x490004B0, kRxbus = 0x490004C8, kLsmState = 0x490010E8;
constexpr uint64_t kErrorMaskMon = 0x49000750;
constexpr uint64_t kXbFull1 = 0x4A0000B8, kXbFull2 = 0x4A000228;
inline uint64_t at(uint64_t reg, int p) { return reg | (static_cast<uint64_t>(p) << 20); }

// Markers of the error record (detail word 1).
constexpr uint32_t kMarkStop = 0x2400, kMarkEnable = 0x1400, kMarkTap = 0x1440, kMarkDfe = 0x1460;
constexpr uint32_t kMarkState = 2, kMarkReadyRead = 0x1422, kMarkReadyTimeout = 0x1444;

// The DFE tap code of equalisation word j (3-19).
uint32_t dfeTapCode(int j);
// The interrupt word of equalisation word w at index j; 0 when w is not sent.
uint32_t dfeTapWord(int j, uint32_t w);
// The equalisation set of a module by its 16-character vendor name (four
// words, first character in the most significant byte).
int eqSetOf(const uint32_t name[4]);
// Whether a receive-bus word shows its virtual channel idle.
bool vcIdle(uint64_t v);

struct Run {
    Run(HCEInfo* info, const char* mode, const unsigned int* para);

    icc::Frame f;
    const char* mode;
    const unsigned int* para;
    Component* router = nullptr;
    Component* cmuc = nullptr;
    Component* rnr = nullptr;

    std::array<unsigned char, kRecordBytes> record{};
    uint64_t opsr(int i) const;
    uint32_t txEq(int k, int j) const;
    bool enabled(unsigned bit) const { return (opsr(86) >> bit) & 1u; }

    uint32_t linkregFlags = 0;
    bool serdesIgnore = false, rdyIgnore = false;

    uint32_t selected = 0;
    uint32_t aocPorts = 0, aocInfoSelect = 0;
    bool aocInfoError = false;
    std::array<std::array<uint32_t, 4>, kPorts> vendor{};
    std::array<std::array<uint32_t, 32>, kPorts> eq{};
    std::array<uint64_t, kPorts> maskMon{}, rxifSaved{};
    uint32_t busyPorts = 0, drainedPorts = 0;
    uint32_t recovPorts = 0, recovLanes = 0;

    // The entry's error record (cases 2 and 3 of the error model).
    HAP_ERR_T rec{};
    uint32_t failedLanes = 0;
    // Case 2: after a SerDes command, the HAP error it left; a unit of
    // `failed` (a lane bit, or a port bit of the port-wise steps) joins
    // failed_lanes, and the first such failure fills the record.
    void serdesFailure(uint32_t marker, uint32_t failed);
    // Case 3 notes of one step (a read that returned nonzero).
    uint32_t notedPorts = 0;
    uint32_t notedDetail = 0;
    bool noted = false;
    void note(int p);
    // Ends a step's notes: with a note and serdes_error_ignore clear the
    // record becomes {0x4020006, 0, marker, detail, 0.., ports}; true then.
    bool endNotes(uint32_t marker, uint32_t ports);
    // A SerDes command whose result the recovery does not act on (the DFE
    // enable for electrical idle off) recorded an error: the error is kept
    // (Frame::keepError) and the entry ends with it after the reopening,
    // so the failure is not reported as success.
    bool untestedFailure = false;
    // "Check": the record holds a code and serdes_error_ignore is clear.
    bool mustEnd() const { return rec.code != 0 && !serdesIgnore; }
    // The error report: -1.
    int report(int line);

    // Access forms: -1 when the automatic-return test fires, else the
    // routine's result (0 or 1).
    int read(uint64_t a, uint64_t* v, unsigned count = 1);
    // The reads and writes of the error model's case 3 and the SerDes
    // commands of case 2 run with automatic return off: 1 when the routine
    // recorded HAP_HW_UNEXP_STATE_UE or _DATA_UE (the entry decides), -1
    // for any other failure (as the automatic return would end it).
    int tolerated(int rc);
    int readNoted(uint64_t a, uint64_t* v);
    int writeNoted(uint64_t a, uint64_t v);
    int write(uint64_t a, const uint64_t* v, unsigned count = 1);
    int write1(uint64_t a, uint64_t v) { return write(a, &v, 1); }
    // One SerDes interrupt to lane l: {rcv, 3, b, 1, 1, 0, expect, flags}.
    int serdes(int lane, uint32_t word, unsigned b, uint32_t expect, bool compare, uint32_t* answer = nullptr,
               bool both = false);
    int wait(unsigned ms);
};

// The halves, in their order; -1 ends the entry at once, 1 skips the
// restart (the recovery-state polls ran out).
int stopAndDrain(Run& r);
int restart(Run& r);
int reopen(Run& r);

} // namespace rnrrecov
