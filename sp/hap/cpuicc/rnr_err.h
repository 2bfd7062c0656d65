#pragma once
// The router's error registers: the register map, the 32-bit port error
// word with its four conversions to and from the 10-bit port register, the
// error-status reset and ERPAS words, the cause tables of the status read
// and the record of causes that fit no table.
//
// Port register bits h0-h9, port word bits d0-d31. Groups: A = h1/h6,
// B = h2/h7, C = h4/h9; h0/h5 map to d15 and h3/h8 to d14.

#include "hap/cpuicc/common/icc_frame.h"

#include <array>
#include <cstdint>

namespace rnrerr {

constexpr int kPorts = 10;
constexpr uint32_t kRouterBit = 1u << 10, kSelection = 0x7FF;

// Service-port commands of the router's error registers.
constexpr uint8_t kErasPort = 0xB0, kErasRouter = 0xA2;
constexpr uint8_t kMaskPort = 0xBA, kMaskRouter = 0xA3;
constexpr uint8_t kSetPort = 0xCE, kSetRouter = 0xA5;
constexpr uint8_t kErpas = 0xA0, kStatusReset = 0xFB;
constexpr uint8_t kFreezePort = 0xE2, kFreezeRouter = 0xA7, kReleasePort = 0xEC, kReleaseRouter = 0xA8;

// Word bits of each group, and of the group's register bits.
constexpr uint32_t kGroupA = 0x11110042, kGroupB = 0x22220084, kGroupC = 0x88882210;
constexpr uint32_t kD14 = 1u << 14, kD15 = 1u << 15;

// The four conversions (port words only).
uint32_t registerToWord(uint32_t r);   // mask read
uint32_t wordToSet(uint32_t w);        // set write: each register bit on its own
uint32_t wordToClear(uint32_t w);      // status clear: a group on any of its bits
uint32_t wordToMask(uint32_t w);       // mask write: a group only with all its bits

// The error-status reset word of port n for word w, and of the router.
uint32_t portResetWord(int n, uint32_t w);
uint32_t routerResetWord(uint32_t w);
// The ERPAS reset written for selection `para`, and DATA[0] of an ERPAS read.
uint32_t erpasReset(uint32_t para);
uint32_t erpasToData(uint32_t r);
// Selected bits among 0-10.
unsigned selectedCount(uint32_t para);

// The eleven capture condition words (ports 0-9, the router) for the error
// kinds of PARA[1..11]: port words of the port word layout, the router
// word of the router layout.
void conditionWords(const unsigned int* para, uint32_t out[kPorts + 1]);
// Whether the router kinds release the crossbar history too.
bool releasesCrossbar(uint32_t routerKinds);

// ---- cause classification ----
// Columns of the cause tables: router, link (R), link (U), optical module.
enum Column { T, R, U, O };
constexpr int kCaptures = 6;
extern const uint64_t kCauseMask[kCaptures][4];
extern const uint32_t kCauseGroupBit[kCaptures];
// Optical-module error word classes.
constexpr uint32_t kModuleBits = 0xFFE00000;
constexpr uint32_t kModuleA = 0x28000000, kModuleB = 0x07200000, kModuleC = 0x00400000, kModuleD = 0xD0800000;

struct Causes {
    std::array<uint32_t, 4> set{};   // T, R, U, O: group bits
    // Adds capture register k's value.
    void add(int k, uint64_t value);
};

// The classified port word for register r, module word m and the causes;
// `unexpected` receives bit g for each active group (shift 0, 1, 3) that
// no cause fits.
uint32_t classify(uint32_t r, uint32_t m, const Causes& c, bool optical, uint32_t& unexpected);

// The unexpected-data record: entries of eight detail words {port, group,
// 0, register, T, R, U, O} one after the other. The record holds 31 detail
// words: three entries whole and seven words of a fourth; what does not fit
// is dropped (nothing is overwritten).
struct Unexpected {
    unsigned entries = 0;
    void add(HAP_ERR_T& e, const std::array<uint32_t, 8>& words);
};

} // namespace rnrerr

namespace rnrerr {

// Exactly one CPU target (or, with no CPU handed, one router handed whose
// RNR unit a CPU holds: the tree links a router to its node's RNR) and
// exactly one RNR unit under it: the unit of every access. 0, or -1 with
// HAP_ARG_UNIT_CEI {0, 1} or {0, 8} recorded.
int selectRnr(icc::Frame& f, Component*& rnr);

// The unit chain of the capture condition entries: as selectRnr, with the
// traces "<name> ERR %d" before a count failure and "<name>
// HAPI_GET_TARGET OK %d %x" after.
int conditionUnits(icc::Frame& f, const char* name, Component*& rnr);

// The bodies of the capture freeze (0xE2 + n, 0xA7, in one batch) and
// release (0xEC + n, 0xA8, then the crossbar history when the router kinds
// ask for it) entries.
int writeConditions(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, bool freeze);

// The CPU of a router: the CPU targets, else the CPU that holds the
// router's RNR unit (the tree links a router to its node's RNR, not to the
// CPU). The count found.
int cpuOf(icc::Frame& f, Component* router, IccUnits& cpus);
// The CPU targets, else the CPUs of the router units handed, in router
// order (the optical module entries run the interconnect's register
// entries on a CMU controller's routers). None: HAP_ARG_UNIT_CEI with the
// CPU check number, -1. The count found.
int needRouterCpus(icc::Frame& f, IccUnits& cpus);
// The CPU targets, else (none handed) cpuOf the one router handed.
int cpuTargets(icc::Frame& f, IccUnits& cpus);
// The router handed: of the ROUTER targets, those among the handed units
// (a CMU controller handed with its router holds both of its routers).
int routerOf(icc::Frame& f, IccUnits& routers);

// One 32-bit register read into `out` (filled when a block ends); -1 when
// the automatic-return test fires.
int read32(icc::Frame& f, Component* rnr, uint8_t command, unsigned int* out);
int blockStart(icc::Frame& f);
int blockEnd(icc::Frame& f);

} // namespace rnrerr
