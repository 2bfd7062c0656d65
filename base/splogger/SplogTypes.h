#pragma once
// Records of the error log registration that the process utilities hand to
// the error log library: the error record, the link to saved logs and the
// unit replacement record.

#include <stddef.h>
#include <stdint.h>

typedef uint32_t splog_type;

// Error record of one registration (80 bytes).
struct splog_info {
    char ras_code[16];
    uint8_t BMCInst;
    uint8_t rsv[3];
    uint8_t part1_pos[6];
    uint8_t part2_pos[6];
    uint32_t latch_code[8];
    uint8_t detail[16];
};
static_assert(sizeof(splog_info) == 80, "splog_info is 80 bytes");
static_assert(offsetof(splog_info, BMCInst) == 16, "BMCInst at 16");
static_assert(offsetof(splog_info, part1_pos) == 20, "part1_pos at 20");
static_assert(offsetof(splog_info, part2_pos) == 26, "part2_pos at 26");
static_assert(offsetof(splog_info, latch_code) == 32, "latch_code at 32");
static_assert(offsetof(splog_info, detail) == 64, "detail at 64");

// The target's struct timeval: two 32-bit words.
struct splog_timeval {
    int32_t tv_sec;
    int32_t tv_usec;
};

// Link of an error to the logs saved with it (32 bytes, the target's
// layout on every host).
struct splog_linkup_info {
    splog_timeval time;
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

// Serial numbers before and after a unit replacement (1024 bytes).
struct unit_replace_serial_t {
    uint8_t serial_bmc[16];
    uint8_t serial_aoc[16];
    uint8_t rsv[992];
};
static_assert(sizeof(unit_replace_serial_t) == 1024, "unit_replace_serial_t is 1024 bytes");
static_assert(offsetof(unit_replace_serial_t, serial_aoc) == 16, "serial_aoc at 16");

extern "C" {
// Saves the replacement record as a log of `type` for BMC instance BMCInst,
// linked through `link`. 0 on success.
int zqpdklib_log_save_link_log(splog_type type, unit_replace_serial_t* data, splog_linkup_info* link,
                               uint8_t BMCInst);
// Registers the error record, linked to the log saved before. 0 on success.
int zqpdklib_log_save_sel_error_log(splog_info* info, splog_linkup_info* link);
}

// Where this library records what it is given (a system path).
#define SPLOGGER_RECORD_FILE "/var/log/ipmi_splogger.log"
