#pragma once
// One event of the power-log task (84 bytes, little-endian): a polled
// sensor's threshold crossing or an environment interrupt of a board
// controller, handed to the power-log library's entries.

#include <stddef.h>
#include <stdint.h>

#include "splogger/SplogTypes.h"

#pragma pack(push, 1)
struct env_log_header_t {
    uint8_t env_log_instance; // BMC instance (1-16 node n - 1, 17 chassis)
    uint8_t env_log_reason;   // why the task called (kEnvReason*)
    uint16_t log_rsv1;
};
struct env_log_polling_t {
    uint8_t env_poll_sensor_no;
    uint8_t env_poll_sensor_offset; // event level 1-4
    uint8_t env_poll_sensor_assert;
    uint8_t poll_rsv1[5];
};
struct env_log_interrupt_t {
    uint32_t env_intr_resource;   // bits 0-15 nodes, 16-23 CMU controllers, 24 BOBC, 28 fan units
    uint32_t env_intr_reg;        // factor register of the resource
    uint32_t env_intr_detail_reg; // detail register of the factor group
    uint32_t env_intr_status;     // status register of the group
    uint8_t env_intr_psu_flag;
    uint8_t env_intr_psu_no;
    uint16_t intr_rsv1;
    // PSU snapshot of a PSU event (envlog::psuSnapshot): the PSU
    // controller's registers as the task found them.
    uint8_t env_intr_psu_intr[4];  // PresentInt, ACOKInt, PWOKInt, PSONInt of the PSU's group
    uint8_t env_intr_psu_mask[4];  // PresentMask, ACOKMask, PWOKMask, PSONMask of the PSU's group
    uint32_t env_intr_psu_sts[4];  // PresentSts, ACOKSts, PWOKSts, PSONSts (all groups)
    uint32_t env_intr_psu_fru[3];  // FRUStatus of groups 0, 1, 2
};
struct env_log_payload_t {
    env_log_header_t header;
    union {
        env_log_polling_t polling;
        env_log_interrupt_t interrupt;
        splog_info env_hap_error;
    } u;
};
#pragma pack(pop)
static_assert(sizeof(env_log_interrupt_t) == 56, "interrupt view is 56 bytes");
static_assert(sizeof(env_log_payload_t) == 84, "env_log_payload_t is 84 bytes");
static_assert(offsetof(env_log_payload_t, u) == 4, "the views start at 4");

// Reasons of the power-log task.
enum { kEnvReasonPolling = 1, kEnvReasonInterrupt = 2 };

// Where the power-log task of the host process finds each environment
// group of a board controller (offsets inside the controller's slice, 32
// bits; write 1 to clear unless said otherwise). The factor register's
// environment class is 0xD800.
namespace envlog {
constexpr int kEnvChCmuc0 = 16;  // channels 0-15 nodes, 16-23 CMU controllers
constexpr int kEnvChBobc = 24;
constexpr uint32_t kEnvFactor = 0x40100;
constexpr uint32_t kEnvGroupEmergency = 0x8000; // BOBC emergency, CMU rails, node thermal
constexpr uint32_t kEnvGroupPresence = 0x4000;  // BOBC CMU/GIOU/fan-unit presence, CMU optical modules
constexpr uint32_t kEnvGroupPsu = 0x1000;       // BOBC PSU events
constexpr uint32_t kEnvGroupFanc = 0x0800;      // BOBC fan controllers
constexpr uint32_t kEnvEmgState = 0x400C0;      // active state
constexpr uint32_t kEnvEmgDetail = 0x400C8;     // bits fired since last cleared
constexpr uint32_t kEnvPresence = 0x40010;      // BOBC: 0-7 CMU, 8-9 GIOU, 16-19 fan units; CMU: 0-2 AOC
constexpr uint32_t kEnvPresenceChange = 0x40014;
constexpr uint32_t kEnvPsuEvent = 0x40020;      // oldest event: code 0-7, PSU 8-15; a write takes it
constexpr uint32_t kEnvFancDetail = 0x40028;    // 0x23 controller 0, 0x4c controller 1
} // namespace envlog

namespace envlog {
// Fills the PSU snapshot of `rec` for PSU `psu` (0-17; its group is
// (psu % 9) / 3) from the PSU controller, read with the engine's
// "BOB_R_BOBC_PSUC" on the chassis board controller (no error registered
// when the read fails). False, with the snapshot left zero, when the
// number is out of range, the engine interface is not in the process or
// the read fails.
bool psuSnapshot(int psu, env_log_interrupt_t& rec);
} // namespace envlog
