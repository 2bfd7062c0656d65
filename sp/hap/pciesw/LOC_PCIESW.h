#pragma once
// The PCIe switch plug-in's shared routines: switch, expander and PESMU
// access with retries, the error-detail stack, the capability walk, the
// identifier record, the equalisation reads, the RAS item table and the
// error record, and the polling stop and restart of the I/O board's
// controller. Every entry reaches the hardware through these.

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

using sp::hce::hapapi::HAPAPIImpl;
using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

// HAP error codes recorded by the plug-in.
constexpr uint32_t HAP_ARG_UNIT_CEI = 0x1020000;
constexpr uint32_t HAP_ARG_PARA_CEI = 0x1020002;
constexpr uint32_t HAP_HW_ACCESS_UE = 0x4020000;
constexpr uint32_t HAP_HW_ACCESS_CEI = 0x4020001;

// Transfer modes of the switch (the API's I2C transfer option).
constexpr uint8_t PSW_MODE_PLAIN = 0;
constexpr uint8_t PSW_MODE_SMBUS = 3;

// Debug-flag word of the switch and its bits.
constexpr unsigned PSW_DBG_WORD = 42;
constexpr uint32_t PSW_DBG_NOHW = 0x1;
constexpr uint32_t PSW_DBG_PLAIN = 0x800;
constexpr uint32_t PSW_DBG_PORT10 = 0x1000;
constexpr uint32_t PSW_DBG_PLAIN_N10 = 0x2000;
constexpr uint32_t PSW_DBG_REPLAY = 0x4000;
constexpr uint32_t PSW_DBG_DUMP = 0x8000;
constexpr uint32_t PSW_DBG_MODE204 = 0x10000;
constexpr uint32_t PSW_DBG_NOHW2 = 0x20000;

// The error record that the error entries take and return (128 bytes).
constexpr size_t PSW_RECORD_BYTES = 128;
constexpr size_t PSW_RECORD_RAS = 0;
constexpr size_t PSW_RECORD_BDF = 18;
constexpr size_t PSW_RECORD_POS1 = 20;
constexpr size_t PSW_RECORD_POS2 = 26;
constexpr size_t PSW_RECORD_LATCH = 32;
constexpr size_t PSW_RECORD_IORAS = 80;

// The identifier record of GET_VENDEV_ID: 62 words, indexed by part kind.
constexpr int PSW_IDS_WORDS = 62;
enum frue : uint32_t {
    FRUE_CPU = 4,
    FRUE_PCIESW = 22,
    FRUE_PCIECARD = 23,
    FRUE_SSD = 26,
    FRUE_GBE = 34,
    FRUE_NODE = 38,
    FRUE_CARDLINK = 59,
    FRUE_NONE = 61,
};

struct rasItem_t {
    char rasItemNum[16];
    uint32_t errType;
    uint32_t targetDevice;
    uint32_t part1Kind;
    uint32_t part2Kind;
};
static_assert(sizeof(rasItem_t) == 32, "a RAS item row is 32 bytes");
constexpr int PSW_RAS_ITEMS = 96;
extern const rasItem_t rasItemTable[PSW_RAS_ITEMS];

namespace pciesw {

using Units = std::vector<Component*>;

sp::hce::hapapi::HAPAPIImpl* api(HCEInfo* info);
// The automatic-return rule: the last API call failed with automatic return on.
inline bool autoRtn(HCEInfo* info)
{
    return info->getAPIRtnValue() < 0 && info->getAPIAutoRtn() == 1;
}
// Debug-flag word n (the API's copy).
uint32_t debugWord(unsigned n);
// Transfer mode of the entries that follow bit 11 of word 42.
uint8_t transferMode();
// The port-0 register whose write pair (0xD70, 0xD71) switches the
// management interface of node n's switch to SMBus: node 4's switch takes
// it at 0x344, the others at 0x2C8.
inline uint32_t smbusEnableReg(int n)
{
    return n == 4 ? 0x344 : 0x2C8;
}
bool replayMode();
// The units of `kind` below (or above) `parent`: the count, -1 under the
// automatic-return rule.
int units(HCEInfo* info, const char* kind, Component* parent, Units& out);
int target(HCEInfo* info, const char* kind, Units& out);
// The identifier record's word for a part kind.
uint32_t idOf(const uint32_t* ids, uint32_t kind);
// Runs an entry's body; an exception never leaves the entry: it is printed,
// recorded as HAP_HW_ACCESS_UE and the entry fails.
int guard(HCEInfo* info, const char* name, int (*body)(HCEInfo*, const char*, const unsigned int*, unsigned int*),
          const char* mode, const unsigned int* para, unsigned int* data);
// The 64 debug words as 16 trace lines.
void traceDebugFlags(HCEInfo* info);
// A record's RAS code when it is 1 to 15 characters long.
bool recordCode(const uint8_t* record, char out[16]);
const rasItem_t* rasItem(const char* code);
// A 32-bit word of the record at a byte offset, in the processor's order.
uint32_t recordWord(const uint8_t* record, size_t offset);

// The units of the error entries: the one node, its switch, its CPU and
// the CPU's I/O controller. A wrong count records HAP_ARG_UNIT_CEI (detail
// 0 and the count or the node number) and gives false. With stopEarly the
// polling is stopped right after the node number check (else after the
// I/O controller); *stopped tells whether it was.
struct ErrUnits {
    Component* node = nullptr;
    Component* sw = nullptr;
    Component* ioc = nullptr;
    int n = -1;
};
bool errorUnits(HCEInfo* info, const char* name, ErrUnits& u, bool stopEarly, bool* stopped);
// The start of the equalisation entries: arguments traced, the transfer
// mode from para[1] (0 SMBus, else plain), the units: one node, 2 or 10,
// and its one switch; -1 (nothing recorded) otherwise.
int eqStart(HCEInfo* info, const char* name, const char* mode, const unsigned int* para, unsigned int* data,
            Component*& sw, int& n, uint8_t& tm);
// The units of the service entries: one node with a non-negative number
// and its switch. Without a switch (or, with oneSwitch, with more than one)
// -1 and nothing recorded.
int serviceUnits(HCEInfo* info, const char* name, Component*& sw, int& n, bool oneSwitch, Units* nodes = nullptr);
// The result of an entry that collects errors: -1 when a code is recorded.
int recordedResult(HCEInfo* info);
// The common start of the error entries: arguments traced, automatic
// return off, the record traced, the units (the polling stopped), the debug
// flags traced, the record's code (1 to 15 characters) looked up in the RAS
// item table. False after a unit error, with the polling given back when it
// had been stopped.
struct ErrStart {
    ErrUnits u;
    uint8_t* record = nullptr;
    bool codeOk = false;
    char code[16] = {};
    const rasItem_t* item = nullptr;
    uint32_t bdf = 0;
    uint32_t port = 0;
};
bool errEntryStart(HCEInfo* info, const char* name, const char* mode, unsigned int* data, bool stopEarly,
                   bool tracePort, ErrStart& s);
// The common end: the record rewritten for `code` (kept when null), the
// polling restarted, the record traced. Returns 0.
int errEntryEnd(HCEInfo* info, ErrStart& s, const char* code, uint32_t* latch, const uint32_t* ids);
// The node's GPIO units (at most 4, else HAP_ARG_UNIT_CEI against the node)
// traced, and the switch's expander among them: null with nothing recorded
// when none; -1 in *rc on a count error.
Component* expanderOfNode(HCEInfo* info, const char* name, Component* node, int* rc);
// The AER registers of a function and the switch's device-specific error
// status (0 where not read).
struct Aer {
    uint32_t ue = 0, ce = 0, capctl = 0, hl[4] = {}, ds[4] = {};
};
// The AER registers of a switch port (0xFB8 on) and its device-specific
// status: 0x700-0x718, or 0x1C0 and 0x1CC with node4Status. Failed reads
// leave 0.
void readPortAer(HCEInfo* info, Component* sw, int n, uint32_t port, uint8_t mode, bool node4Status, Aer& v);
void traceAer(HCEInfo* info, const char* name, const Aer& v);
// The switch's expander among the node's GPIO units: the last one numbered
// 1 or 11, null when none.
Component* expanderOf(const Units& gpio);

} // namespace pciesw

#define PSW_PRINT(info, ...) pciesw::api(info)->hapi_print((info), __FILE__, __LINE__, __VA_ARGS__)

extern "C" {

uint32_t SUB_I2C_CMD_SW_RD(int node, uint32_t port, uint32_t offset);
uint32_t SUB_I2C_CMD_SW_WT(int node, uint32_t port, uint32_t offset);
int PCIESW_I2C_RD(HCEInfo* info, Component* unit, int node, uint32_t port, uint32_t offset, uint32_t* data,
                  uint8_t mode);
int PCIESW_I2C_WT(HCEInfo* info, Component* unit, int node, uint32_t port, uint32_t offset, uint32_t* data,
                  uint8_t mode);
int PCIESW_I2C_RMW(HCEInfo* info, Component* unit, int node, uint32_t port, uint32_t offset, uint32_t* data,
                   uint32_t mask, uint8_t mode);
int GPIO_I2C_RD(HCEInfo* info, Component* unit, uint32_t reg, uint8_t* data);
int GPIO_I2C_WT(HCEInfo* info, Component* unit, uint32_t reg, uint8_t* data);
void ADD_ERR_INFO(HCEInfo* info, Component* unit, uint32_t code, uint32_t detail0, uint32_t detail1);
int PESMU_INDIRECT_RD(HCEInfo* info, Component* ioc, uint32_t bdf, uint32_t offset, uint32_t* data, uint8_t option,
                      bool replay);
int PESMU_INDIRECT_WT(HCEInfo* info, Component* ioc, uint32_t bdf, uint32_t offset, uint32_t* data, uint8_t option,
                      bool replay);
int GET_CAPABILITY_OFFSET(HCEInfo* info, Component* ioc, uint32_t bdf, uint32_t* capOffset, uint32_t* extOffset,
                          bool replay);
int GET_VENDEV_ID(HCEInfo* info, Component* ioc, Component* pciesw, int node, uint32_t* record, uint8_t mode,
                  bool replay);

int EQTAB_OPEN(HCEInfo* info, Component* sw, int node, uint8_t mode);
int GET_COEF_STS(HCEInfo* info, Component* sw, int node, uint32_t port, uint8_t* nearPre, uint8_t* nearMain,
                 uint8_t* nearPost, uint8_t* farPre, uint8_t* farMain, uint8_t* farPost, uint8_t mode);
int GET_ATTBST(HCEInfo* info, Component* sw, int node, uint32_t port, uint8_t* att, uint8_t* bst, uint8_t mode);

void SUB_SET_LOG_INFO(uint8_t* record, int node, const char* rasCode, uint32_t* latch, const uint32_t* ids);
void SUB_SET_LOG_INFO_POS(uint8_t* pos, int node, uint32_t kind);
int SUB_STRCMP(const char* a, const char* b);
void SUB_SET_LOG_INFO_IORASDETAIL(uint8_t* dest, const uint32_t* words);
void DUMP_ERR_LOG(HCEInfo* info, const uint8_t* record);

int PSW_POLLING_STOP(HCEInfo* info, Component* node);
int PSW_POLLING_RESTART(HCEInfo* info, Component* node);

int SPDCHG_INT_DISABLE(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode);
int SPDCHG_INT_ENABLE(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode);
int SPDCHG_STS_CLEAR(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode);
int SPDCHG_STS_QUIET(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode);

} // extern "C"
