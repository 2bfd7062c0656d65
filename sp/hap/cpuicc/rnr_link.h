#pragma once
// The router link check: the state one run shares between its phases, the
// constant tables, the control bits of the router's generation data and the
// access forms every phase uses.
//
// Control words: A = td_opsr[86], B = td_opsr[93] of the RNR unit's record.
// Ports 0-9 with two lanes each; lane l of port p is 2p + l.

#include "hap/cpuicc/cpuicc.h"

#include <array>
#include <cstdint>

namespace rnrlink {

constexpr int kPorts = 10, kLanes = 20;
constexpr uint32_t kAllLanes = 0xFFFFF, kAllPorts = 0x3FF;
constexpr unsigned kRecordBytes = 9216;
// Byte offsets in the RNR unit's current-hardware record.
constexpr unsigned kPortImr = 104, kTdOpsr = 896, kTxEqCtrl = 1792;

extern const uint8_t kRcvSbus[kLanes];
extern const uint8_t kMldPcsSbus[kLanes];
constexpr int kRecipes = 13;
extern const uint32_t kRecipe[kRecipes][5];
extern const int kRecipeLength[kRecipes];
extern const int kRecipeRdyStep[kRecipes];

inline uint32_t portLanes(int p) { return 3u << (2 * p); }
// Both lanes of every port in the mask.
uint32_t lanesOf(uint32_t ports);
// The ports that have a lane in the mask.
uint32_t portsOf(uint32_t lanes);

// TD register r of port p, and FCS counter r of port p.
inline uint64_t td(int p, uint32_t r) { return 0x49000000ull | (static_cast<uint64_t>(p) << 20) | r; }
inline uint64_t fcs(int p, uint32_t r) { return 0x46000000ull | (static_cast<uint64_t>(p) << 12) | r; }
// Per-port I2C command words of the router: ((base + p) | 0x80) << 24.
inline uint32_t portCmd(uint32_t base, int p) { return ((base + static_cast<uint32_t>(p)) | 0x80u) << 24; }
constexpr uint32_t kFrzSts = 0x58, kFrzSet = 0x62, kFrzRls = 0x6C, kEras = 0x30, kImr = 0x3A;
constexpr uint32_t kErrStatusCmd = 0xFB000000, kDebugPacketCmd = 0xFA000000, kErrPartsCmd = 0xA0000000;
constexpr uint32_t kXbTdCmd = 0x86000000, kMldRxCmd = 0x87000000, kClockCmd = 0x89000000;
constexpr uint32_t kRcRelease = 0x1CE;
constexpr uint64_t kGp1DebugMask = 0x1FFFFFFFFFFFFFF0ull;
constexpr uint64_t kRsbSlice = 0x0700000000000000ull, kRsbCounter = 1ull << 48;

// The control bits of one run.
struct Control {
    uint64_t a = 0, b = 0;
    bool A(unsigned n) const { return (a >> n) & 1u; }
    bool B(unsigned n) const { return (b >> n) & 1u; }
    // The recipe row the control bits choose (the last that holds wins).
    int recipe() const;
    // Passes of the DFE calibration: 3, 10 with A56, 4 with B59.
    int passLimit() const;
    // Whether a recipe bit, A51 or A55 enables the port check; without A55
    // (the bits that enable the stop/re-tune of each pass).
    bool portCheck() const;
    bool portCheckWithoutA55() const;
};

// A run's shared state (all zero at entry).
struct Run {
    Run(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);

    icc::Frame f;
    const char* mode;
    const unsigned int* para;
    unsigned int* data;
    Component* router = nullptr;
    Component* rnr = nullptr;

    // inputs
    Control ctl;
    std::array<unsigned char, kRecordBytes> record{};
    uint64_t opsr(int i) const;
    uint32_t txEq(int k, int j) const;
    uint32_t portImr(int p) const;
    uint32_t linkregFlags = 0;
    int recipe = 0, passLimit = 3;

    // snapshot
    uint32_t aocPorts = 0, aocLanes = 0;
    std::array<unsigned long long, kPorts> status010{}, status020{};
    std::array<uint64_t, kPorts> tdGp1{}, rsbErrlog{}, linkEvent{}, gp1Word0{};
    std::array<uint32_t, kLanes> icalThr1{}, icalThr2{}, icalRetry{}, icalConsecutive{};
    std::array<uint32_t, kLanes> recheckRetry{}, recheckConsecutive{};
    std::array<std::array<uint32_t, 2>, kPorts> mldPcs{};
    std::array<uint32_t, kPorts> laneState{};
    std::array<uint8_t, kPorts> linkOff{}, linkUp{}, beaconOk{}, beaconNg{}, beaconClear{};
    std::array<uint64_t, kPorts> errMaskMon{};
    uint32_t checkPorts = 0, checkEnLanes = 0, tuneCompLanes = 0, eidLanes = 0;

    // DFE passes
    bool dfeLoopRan = false;
    int pass = 0;
    uint32_t badLanes = 0, revLanes = 0, dfeLanes = 0;
    bool force = false, brk = false;
    std::array<uint64_t, kLanes> rcvCount{}, fcs1{}, fcs2{};
    std::array<uint32_t, kLanes> hiber{};
    uint32_t stopPorts = 0;
    uint32_t errStatusWord = 7;

    // after the loop
    std::array<uint64_t, kPorts> gp1Word1{}, gp1Word2{}, gp1Word3{};

    // Access forms. Each returns -1 when the automatic-return test ends the
    // entry; otherwise the routine's own result (0 or nonzero), which a
    // routine that failed without an API failure carries to the end.
    int csrRead(uint64_t a, uint64_t& v, uint64_t stride = 1);
    // A read inside an I2C block: `out` is filled when the block ends.
    int csrReadTo(uint64_t a, unsigned long long* out, uint64_t stride = 1);
    int csrWrite(uint64_t a, uint64_t v, uint64_t stride = 1);
    int csrWriteN(uint64_t a, const uint64_t* v, unsigned n);
    int csrReadN(uint64_t a, uint64_t* v, unsigned n);
    int csrMasked(uint64_t a, uint64_t v, uint64_t mask);
    int serdes(int lane, uint32_t word, uint32_t& result, unsigned s = 2, uint32_t expect = 0);
    int serdesFlags(int lane, uint32_t word, uint32_t& result, unsigned s, uint32_t expect, uint32_t flags);
    int mldRead(int lane, uint32_t reg, uint32_t& v);
    int mldWrite(int lane, uint32_t reg, uint32_t v);
    int i2cRead(uint32_t cmd, uint32_t& v);
    int i2cWrite(uint32_t cmd, uint32_t v);
    // An I2C command write whose routine result is carried: 0, or -1.
    int put(uint32_t cmd, uint32_t v);
    int wait(unsigned ms);
    int blockStart();
    int blockEnd();
    // A routine's result that the entry does not act on.
    void carry(int rc) { f.goOn(rc); }
};

// The phases, in their order; each returns -1 when the entry ends at once.
int snapshot(Run& r);        // status snapshot, DATA, notices
int checkPorts(Run& r);      // monitor masks, check ports, steps before the DFE passes
int exitWaitLoop(Run& r);
int tuneCompletePoll(Run& r, uint32_t lanes, bool beforeEid);
int icalReread(Run& r);
int rsbRelease(Run& r, uint32_t ports, bool afterStop);
int fcpeStart(Run& r, uint32_t ports, const char* label);
int dfePasses(Run& r);
int paClear(Run& r);
int reversalCheck(Run& r);
int receiveCheck(Run& r, const char* prefix, uint32_t& bad);
int fcsCheck(Run& r, bool recheck);
int stopAndRetune(Run& r);   // inside a pass
int reopen(Run& r);          // inside a pass, after the re-tune
int errorDump(Run& r, int p, const char* kind);
// ERAS clear of the ports (`notMonitor` gets the ports whose status showed
// neither bit 0 nor 5 when asked for); then the error status register and
// the TD debug packet status with the ports.
int erasClear(Run& r, uint32_t ports, uint32_t* notMonitor);
int statusClear(Run& r, uint32_t ports);
// The idle detect of the ports in `cand` whose receive clock is present.
int idleDetectClocked(Run& r, uint32_t cand, bool linkOff);
// One FCS counter reading of the check ports.
int fcsReading(Run& r, std::array<uint64_t, kLanes>& out, const char* prefix, const char* text);
int afterLoop(Run& r);       // debug record, link-up opening
int recoveryCheck(Run& r);
int beaconClear(Run& r);
int idleDetect(Run& r, uint32_t ports, bool linkOff);
int linkClose(Run& r);
int notices(Run& r);         // optical-module notices and the end

// The lanes a pass tunes: the idle lanes and the bad ones, a bad lane of a
// reversed port by its partner.
uint32_t selectLanes(uint32_t eid, uint32_t bad, uint32_t rev);

// The debug record's fields of a port: retry counts, HI-BER bits and RSB
// error log, each widened to 64 bits before it is shifted.
uint64_t gp1Counts(uint32_t retry0, uint32_t cons0, uint32_t retry1, uint32_t cons1);
uint64_t gp1Hiber(uint32_t hiber0, uint32_t hiber1);
uint64_t gp1Rsb(uint64_t rsb);

} // namespace rnrlink
