#pragma once
// Records of the component tree that the process utilities, the sensor
// utilities, the log store and the platform start-up share: the common
// information of every component and the root's setup and current records,
// with the small helpers that go with them. The layouts are stored in the
// tree's databases and asserted here.

#include "platform/RootPath.h"

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

// Common information of every component (property 262, 32 bytes).
struct current_common_info_t {
    uint32_t status; // 0x80000000 installed, 0x40000000 initialisation complete
    uint8_t rsv1[10];
    uint8_t emergency_outage; // 1 emergency outage, 2 reboot outage
    uint8_t rsv2;
    uint32_t sequence; // node: 0x400000 power-off sequence running
    uint32_t zumra_status; // low byte: level of the last remote support report (32, 64, 128)
    uint32_t zumra_time;   // time of that report, seconds since the epoch
    uint8_t rsv3[4];

    bool checkStatus(uint32_t mask) const { return (status & mask) == mask; }
    bool isInstalled() const { return checkStatus(0x80000000u); }
    bool isInitializeComplete() const { return checkStatus(0x40000000u); }
};
static_assert(sizeof(current_common_info_t) == 32, "current_common_info_t is 32 bytes");
static_assert(offsetof(current_common_info_t, emergency_outage) == 14, "emergency_outage at 14");
static_assert(offsetof(current_common_info_t, sequence) == 16, "sequence at 16");
static_assert(offsetof(current_common_info_t, zumra_status) == 20 && offsetof(current_common_info_t, zumra_time) == 24,
              "remote support level and time at 20 and 24");

// A node's place in the interconnect.
struct rilo_position_t {
    int8_t X;
    int8_t Y;
    int8_t Z;
    int8_t B;
};
static_assert(sizeof(rilo_position_t) == 4, "rilo_position_t is 4 bytes");

// Setup information of the root (property 258, 768 bytes).
struct setup_system_info_t {
    uint32_t debug_flag[64]; // word 0 common, 5 log and escalation, 8 start-up
    uint8_t rsv0;
    uint8_t waterState; // bits 0 and 1
    uint8_t variant4;   // product variant character (']' selects the variant setting of the CPUs)
    uint8_t rsv1[13];
    rilo_position_t riloPosition; // this node
    rilo_position_t riloSpace[2]; // minimum, maximum of each coordinate
    uint8_t maintenance_location_led[9]; // saved LED state: system, then CMU 0 to 7
    uint8_t rsv2[103];
    uint8_t maintenance_sensor[36]; // offsets of the maintenance sensors
    uint16_t Job_Memory_Use[16]; // per node: memory set aside for jobs, MB (0: none)
    uint8_t rsv3[304];
};
static_assert(sizeof(setup_system_info_t) == 768, "setup_system_info_t is 768 bytes");
static_assert(offsetof(setup_system_info_t, waterState) == 257, "waterState at 257");
static_assert(offsetof(setup_system_info_t, variant4) == 258, "variant4 at 258");
static_assert(offsetof(setup_system_info_t, riloPosition) == 272, "riloPosition at 272");
static_assert(offsetof(setup_system_info_t, riloSpace) == 276, "riloSpace at 276");
static_assert(offsetof(setup_system_info_t, maintenance_location_led) == 284, "maintenance_location_led at 284");
static_assert(offsetof(setup_system_info_t, maintenance_sensor) == 396, "maintenance_sensor at 396");
static_assert(offsetof(setup_system_info_t, Job_Memory_Use) == 432, "Job_Memory_Use at 432");

// Identification of the installation (root, property 257, 128 bytes).
struct setup_system_id_info_t {
    char serialNo[16];
    char systemID[16];
    uint8_t SystemConfigurationCheckNumber;
    uint8_t reserve1[2];
    uint8_t zumraSystemType;
    char zumraID[40]; // remote support identifier
    char systemType[4];
    char seriesName[16];
    uint8_t reserve12[16];
    uint8_t rsv[16];
};
static_assert(sizeof(setup_system_id_info_t) == 128, "setup_system_id_info_t is 128 bytes");
static_assert(offsetof(setup_system_id_info_t, zumraSystemType) == 35, "zumraSystemType at 35");
static_assert(offsetof(setup_system_id_info_t, zumraID) == 36, "zumraID at 36");
static_assert(offsetof(setup_system_id_info_t, systemType) == 76, "systemType at 76");
static_assert(offsetof(setup_system_id_info_t, seriesName) == 80, "seriesName at 80");
static_assert(offsetof(setup_system_id_info_t, reserve12) == 96, "reserve12 at 96");

// Current information of the root (property 263, 2048 bytes).
#pragma pack(push, 4)
struct current_system_info_t {
    uint8_t rsv0;
    uint8_t alarm_led; // the recorded alarm LED state
    uint8_t rsv1[10];
    uint8_t bobid; // this BoB's slot identifier in bits 0-1
    uint8_t rsv2;
    uint8_t available_psu_slots;
    uint8_t available_psu_count; // installed PSUs counted at start-up
    uint8_t ledsave[16]; // LED states the LED control records, by LED kind
    uint8_t rsv4[9];
    uint8_t psu_redandancy_check_enable;
    uint16_t brand_data;
    uint8_t rsv5[18];
    uint8_t fan_check_phase;
    uint8_t rsv6;
    uint64_t fanfull_reason;
    uint32_t fan_start_time[8];
    uint8_t fan_check_result[8];
    uint32_t fan_start_time_by_attach;
    uint8_t psu_type[3];
    uint8_t BoBoff_executing;
    uint8_t NodeOn_cycle;
    uint8_t rsv7;
    uint16_t fanu_present; // bit u: fan unit u present
    uint8_t psu_type_more[15]; // type bytes of PSUs 3 to 17 (see psuTypeByte)
    uint8_t rsv8a;
    uint16_t psu_on_disable;  // bit n: PSU n may not be powered on
    uint16_t node_on_disable; // bit n: node n may not be powered on (its CMU is off)
    uint8_t psu_customProductInfo[6]; // the custom product code every custom PSU must carry
    uint8_t rsv8b[2];
    char acpi_name[8];   // the platform's ACPI OEM identity, NUL-padded
    char brand_name[32]; // the product brand shown to the node firmware, NUL-terminated
    uint8_t rsv8[1856];
};
#pragma pack(pop)
static_assert(sizeof(current_system_info_t) == 2048, "current_system_info_t is 2048 bytes");
static_assert(offsetof(current_system_info_t, alarm_led) == 1, "alarm_led at 1");
static_assert(offsetof(current_system_info_t, bobid) == 12, "bobid at 12");
static_assert(offsetof(current_system_info_t, available_psu_slots) == 14, "available_psu_slots at 14");
static_assert(offsetof(current_system_info_t, ledsave) == 16, "ledsave at 16");
static_assert(offsetof(current_system_info_t, psu_redandancy_check_enable) == 41, "psu check enable at 41");
static_assert(offsetof(current_system_info_t, brand_data) == 42, "brand_data at 42");
static_assert(offsetof(current_system_info_t, fan_check_phase) == 62, "fan_check_phase at 62");
static_assert(offsetof(current_system_info_t, fanfull_reason) == 64, "fanfull_reason at 64");
static_assert(offsetof(current_system_info_t, fan_start_time) == 72, "fan_start_time at 72");
static_assert(offsetof(current_system_info_t, fan_check_result) == 104, "fan_check_result at 104");
static_assert(offsetof(current_system_info_t, fan_start_time_by_attach) == 112, "fan_start_time_by_attach at 112");
static_assert(offsetof(current_system_info_t, available_psu_count) == 15, "available_psu_count at 15");
static_assert(offsetof(current_system_info_t, fanu_present) == 122, "fanu_present at 122");
static_assert(offsetof(current_system_info_t, psu_type) == 116, "psu_type at 116");
static_assert(offsetof(current_system_info_t, BoBoff_executing) == 119, "BoBoff_executing at 119");
static_assert(offsetof(current_system_info_t, NodeOn_cycle) == 120, "NodeOn_cycle at 120");
static_assert(offsetof(current_system_info_t, psu_type_more) == 124, "psu_type_more at 124");
static_assert(offsetof(current_system_info_t, psu_on_disable) == 140, "psu_on_disable at 140");
static_assert(offsetof(current_system_info_t, node_on_disable) == 142, "node_on_disable at 142");
static_assert(offsetof(current_system_info_t, psu_customProductInfo) == 144, "psu_customProductInfo at 144");
static_assert(offsetof(current_system_info_t, acpi_name) == 152, "acpi_name at 152");
static_assert(offsetof(current_system_info_t, brand_name) == 160, "brand_name at 160");

// The type byte of PSU n (0 to 17): PSUs 0 to 2 in `psu_type`, the others
// in `psu_type_more`. A number out of range reads 0 and writes nothing.
inline uint8_t psuTypeByte(const current_system_info_t& info, int n)
{
    if (n >= 0 && n < 3)
        return info.psu_type[n];
    if (n >= 3 && n < 18)
        return info.psu_type_more[n - 3];
    return 0;
}
inline void setPsuTypeByte(current_system_info_t& info, int n, uint8_t type)
{
    if (n >= 0 && n < 3)
        info.psu_type[n] = type;
    else if (n >= 3 && n < 18)
        info.psu_type_more[n - 3] = type;
}

// Holds a mutex for one scope.
class ScopeLock {
public:
    explicit ScopeLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~ScopeLock() { pthread_mutex_unlock(m_); }
    ScopeLock(const ScopeLock&) = delete;
    ScopeLock& operator=(const ScopeLock&) = delete;

private:
    pthread_mutex_t* m_;
};

// The root prefix of the service processor's file paths, and a system path
// with it in front (the prefix is the simulated root, not empty, here).
inline std::string getSPRoot()
{
    return sp::platform::rootPrefix();
}
inline std::string getSPFilePath(const char* path)
{
    return sp::platform::rootPath(path ? path : "");
}
