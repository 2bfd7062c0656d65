#pragma once
// libsp_powerhist: power and environment events of the chassis turned into
// power history and environment logs, linked to the errors they explain.

#include "ipmistack/EnvLogPayload.h"
#include "splogger/SplogTypes.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Position of a unit for log registration and power history.
struct unit_info_t {
    uint8_t pos_depth;  // layers used
    uint8_t pos[3];     // unit number per layer; 0xff filled in at run time
    uint16_t compo[3];  // component type per layer
    uint16_t rsv;
};
static_assert(sizeof(unit_info_t) == 12, "unit_info_t is 12 bytes");

// The power snapshot stored as the first 712 bytes of a 1024-byte
// "detail" record (little-endian).
struct sensor_val_t {
    uint8_t sensor_no;
    uint8_t rsv;
    uint16_t sensor_val;
};
#pragma pack(push, 4)
struct pwr_log_detail_t {
    uint16_t adc12v[10];
    uint8_t rsv1[12];
    uint16_t cmuc_oe[8];
    uint16_t node_oe[16];
    uint8_t rsv2[16];
    uint32_t cmuc_pg[8];
    uint32_t node_psw_en[16];
    sensor_val_t sensor[2][32];
    uint32_t bob_energy_bmc_rt;
    uint32_t bob_shtdwn_energy_bmc_rt;
    uint64_t node_energy_elm_bmc_rt[16];
    uint64_t node_shtdwn_energy_elm_bmc_rt[16];
};
#pragma pack(pop)
static_assert(sizeof(pwr_log_detail_t) == 712, "pwr_log_detail_t is 712 bytes");
static_assert(offsetof(pwr_log_detail_t, cmuc_oe) == 32, "cmuc_oe at 32");
static_assert(offsetof(pwr_log_detail_t, node_oe) == 48, "node_oe at 48");
static_assert(offsetof(pwr_log_detail_t, cmuc_pg) == 96, "cmuc_pg at 96");
static_assert(offsetof(pwr_log_detail_t, node_psw_en) == 128, "node_psw_en at 128");
static_assert(offsetof(pwr_log_detail_t, sensor) == 192, "sensor at 192");
static_assert(offsetof(pwr_log_detail_t, bob_energy_bmc_rt) == 448, "bob_energy_bmc_rt at 448");
static_assert(offsetof(pwr_log_detail_t, node_energy_elm_bmc_rt) == 456, "node energy at 456");
static_assert(offsetof(pwr_log_detail_t, node_shtdwn_energy_elm_bmc_rt) == 584, "node shutdown energy at 584");

// PMBus status words of a PSU, a power switch and a POL regulator kept in
// their current information (property 263, 64 bytes each).
struct pmbus_status_t {
    uint16_t status_word;
    uint16_t status_vout;
    uint16_t status_iout;
    uint16_t status_input;
    uint16_t status_temperature;
    uint16_t status_cml;
    uint16_t status_mfr_specific;
    uint16_t status_fans_1_2;
    uint16_t mfr_fault1;
    uint16_t mfr_fault2;
    uint16_t mfr_fault3;
    uint16_t rsv1[5];
};
static_assert(sizeof(pmbus_status_t) == 32, "16 status words");
struct current_psu_info_t {
    pmbus_status_t status;
    uint32_t read_vout;
    uint8_t rsv[28];
};
struct current_psw_info_t {
    pmbus_status_t status;
    uint32_t read_vin;
    uint32_t read_vout;
    uint32_t read_iout;
    uint8_t rsv[20];
};
struct current_pol_info_t {
    pmbus_status_t status;
    uint8_t rsv[32];
};
static_assert(sizeof(current_psu_info_t) == 64 && sizeof(current_psw_info_t) == 64 && sizeof(current_pol_info_t) == 64,
              "64-byte current information");

// The kind under which a refused parts-change notice is counted
// (CountRefusedMsg).
constexpr const char* kRefusedPartsChangeNotice = "parts-change notice";
// The parts-change notice to the remote support service (1040 bytes).
struct ZumraReq_T {
    uint32_t id; // 1 parts change
    uint8_t reserve[12];
    uint8_t param[1024]; // bytes 0-7: the unit's position identifier
};
static_assert(sizeof(ZumraReq_T) == 1040, "ZumraReq_T is 1040 bytes");

// Log types used here.
#define PWRLOG_TYPE_DETAIL 0x70000u
#define PWRLOG_TYPE_SCAN_HISTORY 0x120000u

extern "C" {
int zqpdklib_pwr_log_save_link_log(splog_info* log_info, splog_linkup_info* link_info);
uint8_t get_pol_logspec(int compo_type, uint8_t pos);

void pwr_addlog_psu_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_addlog_pswc_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_addlog_pswg_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_addlog_pol_fail(splog_linkup_info* linkp, uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_addlog_power_event(splog_linkup_info* linkp, int BMCInst);
void pwr_addlog_power_emergency(splog_linkup_info* linkp, int BMCInst);

void pwr_sublog_pwr_history_cmu(splog_linkup_info* linkp, int BMCInst);
void pwr_sublog_pwr_history_psu(splog_linkup_info* linkp, int BMCInst);
void pwr_sublog_psu_error(uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_sublog_pswc_error(uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_sublog_pswc_inout(uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_sublog_pol_error(uint8_t logspec, unit_info_t* unitp, int BMCInst);
void pwr_sublog_adc_info(uint8_t logspec, unit_info_t* unitp, pwr_log_detail_t* detail, int BMCInst);
void pwr_sublog_energy_rt(pwr_log_detail_t* detail);
void pwr_sublog_shutdown_energy_rt(pwr_log_detail_t* detail);
void pwr_zumra_change_parts_notice(char* compo_path);

int exechap_pwrlog(const char* path, const char* hapName, const char* mode, const uint32_t* para, uint32_t* data);

// The power-log task's entries: a polled sensor's threshold crossing and
// an environment interrupt.
int zqpdklib_Polling(env_log_payload_t* env_logp);
int zqpdklib_Polling_Voltage(uint8_t SensorNum, uint8_t Level, int BMCInst);
int zqpdklib_Polling_Temp(uint8_t SensorNum, uint8_t Level, int BMCInst);
int zqpdklib_Polling_Fan(uint8_t SensorNum, uint8_t Level, int BMCInst);
int zqpdklib_Interrupt(env_log_payload_t* env_logp);
int zqpdklib_Interrupt_bobc(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_emergency(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_emergency_water(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_emergency_pwok(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_emergency_power(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_emergency_event(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_present(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_present_cmu(env_log_payload_t* p, uint32_t insert, int cmuno);
int zqpdklib_Interrupt_bobc_present_giou(env_log_payload_t* p, uint32_t insert, int giouno);
int zqpdklib_Interrupt_bobc_psu(env_log_payload_t* p);
int zqpdklib_Interrupt_bobc_fanc(env_log_payload_t* p);
void* zqpdklib_Interrupt_bobc_fanc_thread(void* arg);
void* zqpdklib_Interrupt_bobc_valve_monitor_thread(void* arg);
int zqpdklib_Interrupt_cmuc(env_log_payload_t* p, int cmuno);
int zqpdklib_Interrupt_cmuc_emergency(env_log_payload_t* p, int cmuno);
int zqpdklib_Interrupt_cmuc_present(env_log_payload_t* p, int cmuno);
int zqpdklib_Interrupt_node(env_log_payload_t* p, int nodeno);
int zqpdklib_Interrupt_fanu_present(env_log_payload_t* p);

// Periodic environment logs and power checks of the power-log task.
void zqpdk_envlog_inlet(int BMCInst);
void zqpdk_envlog_psuenv(int BMCInst);
void zqpdk_envlog_cmuenv(int BMCInst);
void zqpdk_envlog_psu_electrical(int BMCInst);
void zqpdk_envlog_pol_electrical(int BMCInst);
void zqpdk_calc_power(int BMCInst);
void zqpdk_check_iorc(int BMCInst);
void zqpdk_check_sbc(int BMCInst);
uint16_t zqpdklib_sensor_factor(int snsno, int BMCInst);
void zqpdk_direct_temp_read(uint16_t* result);
}

std::string get_ras_code_trc(const std::string& compo_name, int compo_no, const std::string& ras_code);
std::string get_ras_code_trc(const std::string& name1, int no1, const std::string& name2, int no2,
                             const std::string& ras_code);

namespace powerlog {

// Gzip'ed tar archive of the existing files among `paths` (system paths
// under "/logs", stored by their names from "Node" on), built in memory;
// empty when none exists or the archive cannot be built.
std::string historyArchive(const std::vector<std::string>& paths);

// Board controller register access on a descriptor: the read, and the
// write, OR-write or AND-write (any other request is refused, -1).
int sbc_regr(int sbc_fd, uint32_t adrs, int size, void* data);
int sbc_regw(int sbc_fd, uint32_t adrs, int size, void* data, unsigned long request);
int sbc_regw(uint32_t adrs, int size, void* data, unsigned long request);

// One record of region 40, module 158.
void trace(unsigned level, unsigned long id, const char* format, long a = 0, long b = 0, long c = 0, long d = 0);
void traceText(unsigned level, unsigned long id, const char* format, const char* text, long a = 0, long b = 0);

constexpr unsigned kInfo = 0x8001;
constexpr unsigned kError = 0x8002;
constexpr unsigned kDebug = 0x0801;
constexpr unsigned kDetail = 1;

} // namespace powerlog
