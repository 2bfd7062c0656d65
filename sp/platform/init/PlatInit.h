#pragma once
// Platform start-up of the IPMI host process: the hooks the IPMI stack calls
// at its own start-up, the start-up state, the start-up error buffer and
// its registration once every process is ready, and the process-ready
// messages.

#include "baseutil/procready.h"
#include "ipmi/sensors/zqpdklib_upid.h"
#include "splogger/SplogTypes.h"

#include <pthread.h>
#include <stdint.h>

// Thread list of the IPMI stack (2560 bytes on the target).
#define IPMI_MAX_THREADS 512
struct IPMI_THREAD_T {
    pthread_t gthreadIDs[IPMI_MAX_THREADS];
    int8_t thread_type[IPMI_MAX_THREADS];
};
#if !defined(__LP64__)
static_assert(sizeof(IPMI_THREAD_T) == 2560, "IPMI_THREAD_T is 2560 bytes on the target");
#endif

struct FileTransMonitor_T {
    uint32_t UpTimeout[15];
    uint32_t DownTimeout[15];
};
static_assert(sizeof(FileTransMonitor_T) == 120, "FileTransMonitor_T is 120 bytes");

// Start-up error buffer.
#define BMC_INIT_ERROR_BUFFER_MAX 100
#define BMC_INIT_LINK_DATA_SIZE 1024
#define BMC_INIT_CHASSIS_INST 17

// A power request of the power button on "/var/PowerManagerTaskQ".
struct PowerManagerReq_t {
    uint8_t source; // 0 power button
    uint8_t option;
    uint16_t rsv1;
    uint32_t job_type; // 1 power on, 2 power off
    uint32_t job_unit;
    uint32_t job_number;
};
static_assert(sizeof(PowerManagerReq_t) == 16, "PowerManagerReq_t is 16 bytes");

// Boot causes of the init-complete event.
enum BMC_INIT_READY_STS {
    BMC_READY_FACT_ACON = 1,
    BMC_READY_FACT_FPGA_WDT,
    BMC_READY_FACT_BMC_WDT,
    BMC_READY_FACT_OPE_REBOOT,
    BMC_READY_FACT_SELF_REBOOT,
    BMC_READY_FACT_FWUP1,
    BMC_READY_FACT_FWUP2,
    BMC_READY_FACT_SD_ALL,
    BMC_READY_FACT_SD_BKUP,
    BMC_READY_FACT_SD_BMC,
    BMC_READY_FACT_SD_FACTORY,
    BMC_READY_FACT_UNKNOWN
};

// Boot-loader interface file: the error list it holds.
#define UBOOT_IF_FILE "/var/nvrdisk/current/bootlog/uboot_if.bin"
#define UBOOT_IF_SIZE 1024
#define UBOOT_IF_COUNT_OFFSET 84
#define UBOOT_IF_ENTRY_OFFSET 88
#define UBOOT_IF_ENTRY_SIZE 32
#define UBOOT_IF_MAX_ENTRIES 29 // (1024 - 88) / 32

extern "C" {
// ---- start-up state ----
extern uint32_t bmc_init_debug_flag;
extern uint32_t bmc_init_comp_flag;
extern IPMI_THREAD_T g_ipmithread;
extern FileTransMonitor_T g_FileTransMonitor;
int is_init_state_acon(void);
int is_boot_fact_acon(void);
// The debug word from the root's setup words 0 and 8.
uint32_t zqpdklib_init_debug_word(uint32_t word0, uint32_t word8);

// ---- start-up error buffer ----
extern splog_info bmc_init_error_buffer[BMC_INIT_ERROR_BUFFER_MAX];
extern splog_linkup_info bmc_init_error_link_buffer[BMC_INIT_ERROR_BUFFER_MAX];
extern void* bmc_init_error_link_data[BMC_INIT_ERROR_BUFFER_MAX];
extern pthread_mutex_t Regist_Buffered_Error_mutex;
void zqpdklib_Set_Error_Buffer(const char* ras_code, int BMCInst, unit_position_id_t* p1, unit_position_id_t* p2,
                               const void* detail, const void* vlinkp);
void zqpdklib_Set_Error_Buffer_nopos(const char* ras_code, int BMCInst, const void* detail, const void* linkp);
void zqpdklib_Set_Error_Buffer_compos(const char* ras_code, int BMCInst, sp::sysobj::Component* compo1,
                                      sp::sysobj::Component* compo2, const void* detail, const void* linkp);
void zqpdklib_Set_Error_Buffer_Hap(const splog_info* infop, const splog_linkup_info* linkp);
void Regist_Buffered_Error(void);

// ---- unit preparation ----
// Prepares a unit's hardware record before its generation data is loaded:
// a CMU (data null) gives its own record its generation and every mounted
// CPU, with its I/O controller, router and interface parts, the CPU kind,
// revision and generations of the CMU's FRU copy (and the CPU its FRU
// internal-use area); a BIOU or GIOU its generation from its FRU copy; an
// optical module (data: two u16, kind and generation) those two. A unit
// whose FRU copy holds no internal-use area keeps its records.
void zqlib_hardinfo_init(sp::sysobj::Component* unit, const void* data);

// ---- process readiness ----
// (The ready names and their sender: baseutil/procready.h.)
extern const char* const BMC_INIT_NODE_MSGHNDLR_READY_MSGS[18];
int wait_other_process(void);
int zqpdklib_set_init_comp_Msghndlr(int BMCInst);
int zqpdklib_wait_node_bmcs_Msghndlr(int BMCInst);

// ---- readiness and registration of the start-up errors ----
int zqpdklib_BMC_Ready(void);
int zqpdklib_Regist_Init_Error(void);
extern uint64_t acon_fan_error_flag;

// ---- hooks called by the IPMI stack ----
int ZQPDK_PlatformInit(void);
int zqpdk_hook_pre_create_task(void);
int zqpdk_hook_post_create_task(void);
int ZQPDK_AfterCreatingTasks(int BMCInst);
int zqpdk_hook_after_child_end(void);
int zqpdk_hook_wait_interrupts(void);
// called from the hooks above
int zqpdk_hook_pre_PlatformInit(void);
int zqpdk_hook_post_PlatformInit(void);
int zqpdk_hook_pre_after_create_task(void);
int zqpdk_hook_post_after_create_task(void);
int zqpdk_hook_post_process_ready(void);
int zqpdk_hook_post_save_init_err(void);

// ---- unit start-up steps ----
int init_hardware_bmc(void);
int zqpdklib_init_hardware_iorc(void);
int zqpdklib_init_hardware_biou(void);
int zqpdklib_init_hardware_psu(int psuno);
int zqpdklib_init_hardware_bobc(void);
int zqpdklib_init_hardware_cmu(int cmuno);
int zqpdklib_check_leakage(void);
int zqpdklib_init_diag_fpga_conf(void);
int zqpdklib_init_writeCPU(void);
int zqpdklib_init_writeSpico(void);
// Refreshes the AC-on FPGA watchdog flag file from the hardware flag.
void check_wdt_in_acon(void);
int zqpdklib_tmp_loading(void);
// Inventory: mode 0 writes the two inventory files, any other mode the
// hardware-configuration snapshot of FromID (letters, digits, '-', '_').
void zqpdklib_init_fruinfo_file(int mode, char* FromID);
int HardConf_GetSensorReading(uint8_t SensorNum, int BMCInst, uint16_t* Status);
int zqpdklib_init_ready_led(void);
int zqpdklib_init_led(int compo_type, int compo_no, int led_type, int led);
int zqpdklib_energy_setup(void);
int zqpdklib_spready_notice(void);
int zqpdklib_init_mask_open(void);
int zqpdklib_init_mask_close(void);
void zqpdklib_init_hardware_giou(int no);
void zqpdklib_init_hardware_aoc(int cmuno, int no);
// ---- unit removal ----
void zqpdklib_unins_hardware_psu(int no);
void zqpdklib_unins_hardware_cmu(int no);
void zqpdklib_unins_hardware_aoc(int cmuno, int no);
void zqpdklib_unins_hardware_giou(int no);
// FRU ROM check of a unit: 0, or negative on a ROM failure; *status the
// unit's trouble status.
int zqpdklib_hardware_frurom(int kind, int no, uint32_t* status, uint32_t* option);
// ---- fan units ----
int zqpdklib_get_fanu_present(uint16_t* attach, uint16_t* detach);
int zqpdklib_get_fanu_changed_present(uint16_t* attach, uint16_t* detach);
void zqpdklib_init_hardware_fanu(int no);
// A fan unit inserted or removed while the service processor runs (the
// fan-presence task of the host process calls them for each changed unit).
void zqpdklib_ins_hardware_fanu(int no);
void zqpdklib_unins_hardware_fanu(int no);
extern int bmcif_board_nothing;
}
