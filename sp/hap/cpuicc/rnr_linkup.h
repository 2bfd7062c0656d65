#pragma once
// Router link bring-up: the state one call of the link-up entry shares
// between its preparation, the link register programming (step 0) and the
// steps that follow it (1 self test, 2 error clearing, 4-6 per-port reset
// and clock).

#include "hap/cpuicc/rnr_power.h"

#include <array>
#include <cstdint>

namespace rnrlinkup {

using rnrpwr::kPorts;
constexpr uint32_t kPortMask = 0x3FF;
constexpr int kSteps = 20;

// TD register r of port p.
inline uint64_t td(int p, uint32_t r) { return 0x49000000ull | (static_cast<uint64_t>(p) << 20) | r; }

// A row of the link register table: CSR base, first and last td_opsr
// index, request words 1-5.
struct LinkRow {
    uint32_t base;
    int first, last;
    uint64_t words[5];
};
extern const LinkRow kLinkRows[18];

// The port identifier value of phyPort[p] (its id and far coordinates).
uint64_t portIdentifier(const unsigned char* router, int p);
// The lane reversal set from the check's mask, the router number and the
// debug words 30 and 31.
uint32_t reversalSet(uint32_t checked, int routerNo, uint32_t w30, uint32_t w31);

struct Up {
    Up(HCEInfo* info, const unsigned int* para, const char* file = "CPUICC_T_RNR_LINK_UP.cpp");

    rnrpwr::Steps s;
    const unsigned int* para;
    Component* cmuc = nullptr;
    int routerNo = 0;
    bool goOn = false, allPorts = false;
    uint32_t portSet = 0, second = 0, stepMask = 0;
    uint32_t stopped = 0, skip = 0, target = 0, secondTarget = 0, reversal = 0;
    std::array<uint32_t, kPorts> stepWord{};
    std::array<uint32_t, kSteps> stepTarget{}, secondStepTarget{};
    std::array<uint64_t, kPorts> portId{}, gp1{};
    std::array<uint64_t, 112> opsr{};
    unsigned char router[rnrpwr::kRouterRecordBytes] = {};
    // The step-0 error deferred to its end.
    bool deferred = false;
    uint32_t deferredCode = 0, deferredDetail = 0, deferredAt = 0;

    bool opsrBit(int i, unsigned b) const { return (opsr[static_cast<size_t>(i)] >> b) & 1u; }

    // A CSR request of the 9 words given (the rest 0); 0, 1 for a failure
    // the routine recorded, -1 when the entry ends.
    int csr(const char* mode, std::initializer_list<unsigned long long> req, unsigned long long* data,
            unsigned long long* mask = nullptr);
    // Debug word 29's go-on and all-ports modes and the step mask.
    void readModes();
    // "Get Gendata": the RNR unit's record (a buffer of the thread); null
    // when the entry ends.
    const unsigned char* rnrRecord(int line);
    int blockStart();
    int blockEnd();
    // A failed access with go-on mode off: the error already recorded
    // stands; only without one HAP_HW_ACCESS_UE names `at` in detail 1. -1.
    int accessFail(int line, uint32_t at);
    // A failed check: the record filled by the caller, the RNR unit pushed. -1.
    int checkFail(int line);
};

// The phases, in order; each returns -1 when the entry ends, else 0.
// `done` is set when the entry ends well before the steps.
int prepare(Up& u, bool& done);
int stepZero(Up& u);
int selfTest(Up& u);
int errorClear(Up& u);
int resetsAndClocks(Up& u);

// The handed router, its CPU (none taken as the router's own) and RNR.
int selectRouterUnits(Up& u, bool needCmuc);
// Exactly one unit handed (a router), then its CPU and RNR as above.
int selectHandedRouter(Up& u);

} // namespace rnrlinkup
