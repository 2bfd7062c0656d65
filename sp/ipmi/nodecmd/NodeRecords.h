#pragma once
// The node's current information (property PROP_CURRENT_INFO of a node,
// 2048 bytes) as the node command library reads and writes it. Fields
// owned by other libraries (the hardware-log retraining counters) keep
// their offsets.

#include <stddef.h>
#include <stdint.h>

struct node_quiet_time_t {
    uint32_t tv_sec;
    uint32_t tv_usec;
};

struct current_node_info_t {
    uint8_t type;            // 16, 32 or 64: the node kind
    uint8_t bootMode;        // 0x20 / 0x40 device image, 0x80 fixed script
    uint8_t bootScriptNo;    // script of the next release (0xFF: default)
    uint8_t tmpBootScriptNo; // script the last boot data were built with
    uint8_t cpustartFlg;     // 1 once the boot firmware came up
    uint8_t intrFactFlg;
    uint8_t aliveLevel;
    uint8_t rsv0;
    uint32_t resetFactor; // 0x80000000 power-on, 0x40000000 node reset
    uint32_t watchStatus;
    uint32_t watchTime[8]; // seconds
    uint32_t veskarFileSize;
    char veskarFileName[256];
    uint32_t QuietTargetLogCnt[5];
    node_quiet_time_t QuietTargetLogSaveTime[5];
    char QuietTargetLogRASCode[5][16];
    uint8_t rsv1[20];
    uint32_t retrainCounter[2];
    // Energy history of the power log, entry 0 the newest.
    uint8_t energy_element[10][8];
    uint32_t energy_element_generation[10];
    uint8_t energy_element_diff[10];
    uint8_t energy_element_status[10];
    uint8_t rsv2[2048 - 616];
};
static_assert(sizeof(current_node_info_t) == 2048, "current_node_info_t is 2048 bytes");
static_assert(offsetof(current_node_info_t, resetFactor) == 8, "resetFactor at 8");
static_assert(offsetof(current_node_info_t, watchTime) == 16, "watchTime at 16");
static_assert(offsetof(current_node_info_t, veskarFileName) == 52, "veskarFileName at 52");
static_assert(offsetof(current_node_info_t, QuietTargetLogCnt) == 308, "QuietTargetLogCnt at 308");
static_assert(offsetof(current_node_info_t, QuietTargetLogSaveTime) == 328, "QuietTargetLogSaveTime at 328");
static_assert(offsetof(current_node_info_t, QuietTargetLogRASCode) == 368, "QuietTargetLogRASCode at 368");
static_assert(offsetof(current_node_info_t, retrainCounter) == 468, "retrainCounter at 468");
static_assert(offsetof(current_node_info_t, energy_element) == 476, "energy_element at 476");
static_assert(offsetof(current_node_info_t, energy_element_generation) == 556, "generations at 556");
static_assert(offsetof(current_node_info_t, energy_element_status) == 606, "energy status at 606");

// A node's own setup record (PROP_SETUP_INFO of a node, 256 bytes).
struct setup_node_info_t {
    uint8_t osDumpTime[3][8];
    uint8_t bootScriptPreset; // not 0: bootScriptPresetNo is the next script
    uint8_t bootScriptPresetNo;
    uint8_t rsv[230];
};
static_assert(sizeof(setup_node_info_t) == 256, "setup_node_info_t is 256 bytes");
static_assert(offsetof(setup_node_info_t, bootScriptPreset) == 0x18, "preset flag at 0x18");
