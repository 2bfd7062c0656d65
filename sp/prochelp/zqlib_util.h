#pragma once
// Process utilities of the service processor: one-call process start-up
// (component tree, board-controller descriptors, engine), HAP and table
// execution by unit path, reset requests, PSU, LED, optical-module and
// system-record helpers.
//
// Results of the exported functions: 0 success; -1 HAP failed (or not
// found / out of range for the queries that say so); -2 bad argument or a
// unit path that names no unit; -4 semaphore lock failed; -5 engine
// exception or no engine (process not initialised).

#include "sbcfd/SbcFd.h"

#include <stdint.h>

class ModelSysobjFactory;

namespace sp::hce::hce {
class HCE;
}

// PSU controller image exchanged with BOB_R_BOBC_PSUC.
struct psuc_bob_t {
    uint32_t PresentInt;
    uint32_t ACOKInt;
    uint32_t PWOKInt;
    uint32_t PSONInt;
    uint32_t PresentMask;
    uint32_t ACOKMask;
    uint32_t PWOKMask;
    uint32_t PSONMask;
    uint32_t CheckEnabe;
    uint32_t FRUStatus;
    uint32_t PSONCntl;
    uint32_t PSONAndCntl;
    uint32_t PWOKCompareEnable;
};
static_assert(sizeof(psuc_bob_t) == 52, "psuc_bob_t is 52 bytes");

struct psuc_common_t {
    uint32_t reg[8];
};
static_assert(sizeof(psuc_common_t) == 32, "psuc_common_t is 32 bytes");

struct psuc_all_t {
    psuc_bob_t bob[3];
    psuc_common_t common;
};
static_assert(sizeof(psuc_all_t) == 188, "psuc_all_t is 188 bytes");

extern "C" {
// Lets the platform start-up store the engine instance of the host process.
extern sp::hce::hce::HCE** _notipmi_hce_p_;

// ---- start-up and execution by unit path ----
void zqlib_proc_initialize(void);
int zqlib_notipmi_hce_init(void);
int zqlib_notipmi_exechaptbl(const char* path, const char* haptablename);
int zqlib_notipmi_exechap(const char* path, const char* hapName, const char* mode, const unsigned int* para,
                          unsigned int* data);
int zqlib_notipmi_exechapNS(const char* path, const char* hapName, const char* mode, const unsigned int* para,
                            unsigned int* data);
// 1 once zqlib_proc_initialize has been called in this process (the flag is
// set before its work, which may since have failed).
int zqlib_proc_is_initialized(void);

// ---- reset requests ----
void zqlib_bmcreset(uint32_t reason) __attribute__((noreturn));
int zqlib_bmcreset_bg(uint32_t reason);
void zqlib_pseudo_ac_offon(void) __attribute__((noreturn));
int zqlib_pseudo_ac_offon_bg(void);

// ---- PSU ----
int zqlib_bob_slotid(void);
void zqlib_psucache_purge(void);
int zqlib_psu_ctlinfo(int psuno, int* infop);
int zqlib_cvt_psu_no(int rpsuno);
int zqlib_cvt_psu_no_to_bob_no(int psuno);
int zqlib_available_psu_slots(void);
int zqlib_set_psu_fru_status_reg(int psuno, uint32_t fru_status);
int zqlib_mainte_psu_fru_status_reg(int psuno, uint32_t mainte_status);
int zqlib_write_psuc_reg(uint32_t bob_target, uint32_t common_target, psuc_bob_t* psuc_bob,
                         psuc_common_t* psuc_common, uint32_t mode);

// ---- LEDs ----
int zqlib_led_control(int compo_type, int compo_no, int led_type, int led);
int zqlib_led_controlNS(int compo_type, int compo_no, int led_type, int led);
int zqlib_led_read(int compo_type, int compo_no, int led_type, int led);
int zqlib_led_readNS(int compo_type, int compo_no, int led_type, int led);

// ---- optical modules ----
void zqlib_DBinitializeAOC(int cmuno, uint32_t aoc_target);

// ---- system records ----
int zqlib_brand_check(uint16_t check_id);
int zqlib_is_cold_maintenance(void);
int zqlib_getLogic2PhysicPortNo(int BMCInst, int lport_num);
int zqlib_getPhysic2LosicPortNo(int BMCInst, int pport_num);
}

// The model's component factory that the process utilities build with.
extern ModelSysobjFactory ModelFactory;
