#pragma once
// The exported face of the log store towards the other subsystems: message
// lookup, log references and the unit position helpers. Results are the log
// store's codes (0, -252, -253, -254, -255) unless a function says otherwise.

#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogFile.h"

#include <stdint.h>
#include <sys/time.h>

// Item codes of zqlib_logmsg_get_data (source; output size).
#define LOGMSG_ITEM_HOSTNAME 0x80001  // error record; 2 x 256
#define LOGMSG_ITEM_SELREC_MSG 1      // selRec; 256
#define LOGMSG_ITEM_MESSAGE 2         // error record; 256
#define LOGMSG_ITEM_SEVERITY 5        // 1
#define LOGMSG_ITEM_ERR_LEVEL 6       // 2
#define LOGMSG_ITEM_NODE_ESC 0x15     // 2
#define LOGMSG_ITEM_BOB_ESC 0x16      // 2
#define LOGMSG_ITEM_PORT1_ESC 0x17    // 2
#define LOGMSG_ITEM_PORT2_ESC 0x18    // 2
#define LOGMSG_ITEM_FRU_ESC 0x19      // 2
#define LOGMSG_ITEM_FRU_LED 0x20      // 1
#define LOGMSG_ITEM_BOB_LED 0x21      // 1
#define LOGMSG_ITEM_TROUBLE 0x30      // 1
#define LOGMSG_ITEM_REPORT 0x31       // 1
#define LOGMSG_ITEM_LOG_MASK 0x40     // RAS code; 8
#define LOGMSG_ITEM_QUIET 0x50        // RAS code; 25
#define LOGMSG_ITEM_FRU_NAME 0x40001  // error record; 2 x 32
#define LOGMSG_ITEM_PART_NAME 0x40002 // error record; 2 x 64

// Clear targets of a sensor.
enum LOG_CLEAR_SENSOR_TARGET {
    LOG_CLEAR_PARENT = 0,
    LOG_CLEAR_EVEN_NODE = 1,
    LOG_CLEAR_ODD_NODE = 2,
    LOG_CLEAR_BOB = 3,
    MAX_CLEAR_SENSOR_TARGET = 4,
};

struct splog_clear_sensor_list {
    int valid;
    int BMCInst;
    int fru_sensor;
    int frue_sensor;
};
static_assert(sizeof(splog_clear_sensor_list) == 16, "splog_clear_sensor_list is 16 bytes");

extern "C" {
int zqlib_logmsg_get_data(uint32_t item, const void* source, void* out);
int logmsg_notarget_err(void);
int logmsg_param_err(void);
int logmsg_internal_err(void);

int zqlib_log_part_ref(uint32_t type, int BMCInst, uint32_t first, uint32_t count, void* buffer, uint32_t* number);
int zqlib_log_link_search_ref(uint32_t type, splog_linkup_info* link, uint32_t count, int direction, void* buffer,
                              splog_search_info* range, uint32_t* number);
int zqlib_log_specified_time_ref(uint32_t type, int BMCInst, struct timeval from, struct timeval to, uint32_t count,
                                 int direction, void* buffer, splog_search_info* range, uint32_t* number);
int zqlib_log_conv_ras_code_to_fault_code(const char* rasCode, errCode* out);
int zqlib_log_get_sel_info(uint8_t* out, uint8_t* sensorType, const uint8_t* position, const char* rasCode,
                           int BMCInst);
int zqlib_log_get_clear_sensor_list(int BMCInst, int sensor, splog_clear_sensor_list* list);
}

// Exported under their C++ names.
int zqlib_log_get_sensor_classificate(int sensor, int BMCInst);
int zqlib_set_position(unsigned char kind, int BMCInst, unsigned char* position);
int zqlib_set_opposite_pos_trp(int BMCInst, unsigned char* position);
int zqlib_set_opposite_pos_aoc(int BMCInst, unsigned char* position);
