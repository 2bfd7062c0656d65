#pragma once
// Emergency outage of the chassis, a CMU controller with its nodes, or one
// node: the marks in the component tree, the board controllers' Emergency
// Active State registers and their masks; a HAP run whose failure on a unit
// in outage is expected and registers nothing; the wait for the BMC; and
// the clearing of status bits of a unit's part of the component tree.
//
// Unit kinds are the component types 303 (BoB controller, number 0), 302
// (CMU controller 0-7) and 301 (node 0-15). Where stated, number 255 means
// every unit of the kind.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the emergency_outage mark (0 none, 1 or 2 in outage) of the unit and
// of the units under it: the BoB controller covers every CMU controller and
// node, a CMU controller the nodes that hold it. 0, or -1 for a bad argument.
int zqpdklib_setEmergencyOutage(int type, int no, int val);
// zqpdklib_setEmergencyOutage(type, no, 0).
int zqpdklib_clearEmergencyOutage(int type, int no);
// 1 when the unit is in emergency outage (by its board controllers'
// Emergency Active State registers, or else by its mark), 0 when not, -1
// for a bad argument (255 is not accepted here).
int zqpdklib_checkEmergencyOutage(int type, int no);
// zqpdklib_checkEmergencyOutage for the unit chosen from a comma-separated
// list of component paths (the first node or router wins; among CMU
// controllers and the BoB controller the last one), or -1.
int zqpdklib_checkEmergencyOutageByPath(const char* path);
// Writes 0 to the Emergency Active State Mask Register of the unit's board
// controllers (BoB controller: all 25; CMU controller: it and its nodes).
// 0, -1 for a bad argument, or the negative result of a failed write.
int zqpdklib_setEmergencyMaskReg(int type, int no);
// Runs the HAP through the host process's engine interface. A negative
// result is registered as an error and returned, unless the unit of `path`
// is in emergency outage: then 0 and nothing is registered.
int zqpdklib_exechap(const char* path, const char* hapName, const char* mode, const uint32_t* para, uint32_t* data);
// Waits until the BMC's initialisation is complete (BIOU 0 status bit
// 0x40000000), checking once a second. 0.
int zqpdklib_wait_BMCReady(void);

// Clear the bits of mask in the status of a unit's components.
int zqpdklib_cleardb_system(int no, uint32_t mask);
int zqpdklib_cleardb_biou(int no, uint32_t mask);
int zqpdklib_cleardb_giou(int no, uint32_t mask);
int zqpdklib_cleardb_psu(int no, uint32_t mask);
int zqpdklib_cleardb_cmu(int no, uint32_t mask);
int zqpdklib_cleardb_iorc(int no, uint32_t mask);
int zqpdklib_cleardb_fanu(int no, uint32_t mask);

// BMC reboot outage: emergency_outage 2 (val 2) or 0 (val 0) on the unit
// and the units under it, never over an emergency outage (1). 0, or -1 for
// a bad argument.
int zqpdklib_setBMCRebootOutage(int type, int no, uint8_t val);
int zqpdklib_clearBMCRebootOutage(int type, int no);

// Units with a control sequence in progress (shared block): mode 1 sets the
// target bits, 2 clears them (both 0); any other mode returns the target
// bits that are set.
uint64_t zqpdklib_shmem_sequence_flags(int mode, uint64_t target);
// Registered jobs per instance: mode 1 registers, 2 removes, 4 copies the
// whole 2 x 18 table to datap (144 bytes) and clears it. Row 1 holds
// regist_method 3, row 0 the others. 0, or -1 for an instance outside 0-17.
int zqpdklib_shmem_morvel_job_regist_flags(int mode, int BMCInst, uint8_t regist_mode, uint8_t regist_method,
                                           void* datap);
// Monitoring of an instance (1-17): -1 when a node instance's power is
// killed, 1 while a sequence runs on its units, 0 otherwise.
int zqpdklib_monitor_enable_check(int BMCInst);
// Node status monitoring (1-16): 1 when the status sensor shows none of the
// abnormal bits 0x01F8, or shows them during the node's power-off sequence.
int zqpdklib_monitor_enable_check_gio(int BMCInst);

#ifdef __cplusplus
}
#endif
