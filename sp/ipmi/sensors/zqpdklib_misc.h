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

#ifdef __cplusplus
}
#endif
