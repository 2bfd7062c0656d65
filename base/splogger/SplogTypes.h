#pragma once
// The error records shared by every library that registers, stores or
// forwards errors (the process utilities, the engine interface, the log store
// and the error registration): the registration input, the link to saved
// logs, the stored 128-byte error record, and the unit replacement record.
// This header is their one definition; stored layouts are little-endian and
// asserted here for every build.

#include <stddef.h>
#include <stdint.h>

// A log type id (the store's log types are 0x00010000 "error" and so on).
typedef uint32_t splog_type;

// A RAS code is at most 15 characters, kept NUL-terminated in 16 bytes.
#define SPLOG_RAS_CODE_SIZE 16
#define SPLOG_RAS_CODE_MAX 15

// The service processor's struct timeval: two 32-bit words on every host.
struct splog_timeval {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct splog_time_stamp {
    splog_timeval time;
};
static_assert(sizeof(splog_time_stamp) == 8, "splog_time_stamp is 8 bytes");

// One latched register value or error detail word.
struct splog_latch_code {
    uint32_t latch_code;
};
static_assert(sizeof(splog_latch_code) == 4, "splog_latch_code is 4 bytes");

// Input of one registration (80 bytes).
struct splog_info {
    char ras_code[SPLOG_RAS_CODE_SIZE];
    uint8_t BMCInst;
    uint8_t direction; // event direction for a PSU unit's sensor lookup; 0 otherwise
    uint8_t rsv[2];
    uint8_t part1_pos[6];
    uint8_t part2_pos[6];
    uint32_t latch_code[8]; // the eight splog_latch_code words
    uint8_t detail[16];
};
static_assert(sizeof(splog_info) == 80, "splog_info is 80 bytes");
static_assert(offsetof(splog_info, BMCInst) == 16, "BMCInst at 16");
static_assert(offsetof(splog_info, direction) == 17, "direction at 17");
static_assert(offsetof(splog_info, part1_pos) == 20, "part1_pos at 20");
static_assert(offsetof(splog_info, part2_pos) == 26, "part2_pos at 26");
static_assert(offsetof(splog_info, latch_code) == 32, "latch_code at 32");
static_assert(offsetof(splog_info, detail) == 64, "detail at 64");

// Link of an error to the logs saved with it (32 bytes, the target's
// layout on every host). log_id: the temporary folder's number before the
// registration, the error's SEL record id after it; a zeroed record is a
// valid input (nothing collected yet).
struct splog_linkup_info {
    splog_time_stamp time;
    uint32_t log_id;
    int32_t num;
    int32_t BMCInst;
    uint32_t rsv;
    uint64_t link_type;
};
static_assert(sizeof(splog_linkup_info) == 32, "splog_linkup_info is 32 bytes");
static_assert(offsetof(splog_linkup_info, log_id) == 8, "log_id at 8");
static_assert(offsetof(splog_linkup_info, BMCInst) == 16, "BMCInst at 16");
static_assert(offsetof(splog_linkup_info, link_type) == 24, "link_type at 24");

// Members of the error information of a stored error record.
struct splog_error_incident {
    uint16_t err_level;
    uint8_t status1;
    uint8_t rsv1;
};
struct splog_error_code {
    uint8_t detect_module; // error code, high byte
    uint8_t module_id;     // error code, second byte
    uint16_t fault_code;   // error code, low half
};
struct splog_error_fru {
    uint8_t fru1;
    uint8_t fru2;
    uint8_t rsv[6];
};
struct splog_error_parts {
    uint8_t code1;
    uint8_t spec1;
    uint8_t code2;
    uint8_t spec2;
};
struct splog_error_position {
    uint8_t position1[6];
    uint8_t position2[6];
};

// Error information of a stored error record (32 bytes).
struct splog_error_info {
    splog_error_incident incident;
    splog_error_code code;
    splog_error_fru fru_info;
    splog_error_parts parts;
    splog_error_position position;
};
static_assert(sizeof(splog_error_info) == 32, "splog_error_info is 32 bytes");
static_assert(offsetof(splog_error_info, code) == 4, "code at 4");
static_assert(offsetof(splog_error_info, fru_info) == 8, "fru_info at 8");
static_assert(offsetof(splog_error_info, parts) == 16, "parts at 16");
static_assert(offsetof(splog_error_info, position) == 20, "position at 20");
static_assert(offsetof(splog_error_info, position.position2) == 26, "position2 at 26");

// The stored error record: one entry of a node's error log (128 bytes).
// link_type sits at offset 20, not on an 8-byte boundary.
#pragma pack(push, 4)
struct splog_error_log {
    splog_time_stamp time;
    uint8_t rsv1[8];
    uint16_t log_id; // SEL record id of the error; names its folder ID%04x
    uint16_t rsv2;
    uint64_t link_type;
    uint32_t rsv3;
    splog_error_info error_info;
    uint8_t log_control;
    uint8_t rsv4;
    uint8_t sensor_num;
    uint8_t BMCInst;
    uint8_t rsv5[12];
    uint8_t detail[16];
    splog_latch_code latch_code[8];
};
#pragma pack(pop)
static_assert(sizeof(splog_error_log) == 128, "splog_error_log is 128 bytes");
static_assert(offsetof(splog_error_log, log_id) == 16, "log_id at 16");
static_assert(offsetof(splog_error_log, link_type) == 20, "link_type at 20");
static_assert(offsetof(splog_error_log, error_info) == 32, "error_info at 32");
static_assert(offsetof(splog_error_log, log_control) == 64, "log_control at 64");
static_assert(offsetof(splog_error_log, sensor_num) == 66, "sensor_num at 66");
static_assert(offsetof(splog_error_log, BMCInst) == 67, "BMCInst at 67");
static_assert(offsetof(splog_error_log, detail) == 80, "detail at 80");
static_assert(offsetof(splog_error_log, latch_code) == 96, "latch_code at 96");

// Serial numbers before and after a unit replacement (1024 bytes).
struct unit_replace_serial_t {
    uint8_t serial_bmc[16];
    uint8_t serial_aoc[16];
    uint8_t rsv[992];
};
static_assert(sizeof(unit_replace_serial_t) == 1024, "unit_replace_serial_t is 1024 bytes");
static_assert(offsetof(unit_replace_serial_t, serial_aoc) == 16, "serial_aoc at 16");

extern "C" {
// Saves one log of `type` linked to an error (`data` holds one record of the
// type), for BMC instance BMCInst, and marks the type in link->link_type.
// 0 on success.
int zqpdklib_log_save_link_log(splog_type type, void* data, splog_linkup_info* link, int BMCInst);
// Registers an error named by its RAS code. 0 on success.
int zqpdklib_log_save_sel_error_log(splog_info* info, splog_linkup_info* link);
}
