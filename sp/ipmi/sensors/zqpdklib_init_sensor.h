#pragma once
// Sensor initialisation at an AC-on start (defaults, PSUs, fan units,
// maintenance sensors, nodes), the FRU Error Status of a CMU's nodes, and
// the escalation tables: per instance, for every FRUE sensor, the FRU and
// FRUE sensors that go with it.

#include <stdint.h>

#define SNS_ESC_TABLE_FILE "/var/nvrdisk/current/sensor/esctable_inst%02d"
#define SNS_ACON_READY_FILE "/var/nvrdisk/.bmcinit_acon_ready"
#define SNS_ESC_TABLE_SIZE 4096

struct Esc_Sensor_t {
    int esc_spec; // group to look the sensor up in (0 to 3)
    int BMCInst;
    int Sensor_No;
};

// Both lists are malloc'd by zqpdklib_get_escalation_info; the caller frees.
struct Esc_Table_t {
    int frue_count;
    Esc_Sensor_t* frue_list;
    int esc_count;
    Esc_Sensor_t* esc_list;
};

// One group of an escalation table entry (4 bytes).
struct packed_clear_sensor_list {
    int8_t valid;
    int8_t BMCInst;
    uint8_t fru_sensor;
    uint8_t frue_sensor;
};
static_assert(sizeof(packed_clear_sensor_list) == 4, "packed_clear_sensor_list is 4 bytes");

// Default states (bit n = offset n; 0 = none), by sensor number.
extern const uint16_t (&BOB_SENSOR_INIT_VALUE)[256];
extern const uint16_t (&NODE_SENSOR_INIT_VALUE)[256];

extern "C" {
int ZQAPI_Sensor_Init(int BMCInst);
int zqpdklib_Init_Sensor_Bob(void);
int zqpdklib_Init_Sensor_PSU(void);
int zqpdklib_Init_Sensor_FANU(void);
int zqpdklib_Init_Sensor_Maintenance(void);
int zqpdklib_Init_Sensor_Node(int BMCInst);
int zqpdklib_Init_Sensor_Giou(int BMCInst);
int zqpdklib_Set_Sensor_Node(int BMCInst);
void zqpdklib_make_escalation_info(int BMCInst);
void zqpdklib_get_escalation_info(Esc_Sensor_t* in, Esc_Table_t* out);
}

namespace sp::sensors {
// The AC-on state: no ready file, or the AC-on flag file.
bool isAcOnStart();
} // namespace sp::sensors
