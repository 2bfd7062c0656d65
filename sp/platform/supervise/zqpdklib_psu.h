#pragma once
// PSU redundancy supervision: whether the PSUs usable now still give the
// chassis its configured redundancy, kept in the chassis PSU redundancy
// sensor (0x81) and registered as an error on each change.

#include "prochelp/zqlib_util.h"

#include <stdint.h>

extern "C" {
// Mode 1 (power-on job), 2 (PSU interrupt) or 3 (also registers recovery).
// 0 redundant, 1 lost, 2 shortage, -1 failure or bad mode.
int zqpdklib_check_psu_redundancy(int mode);
// Mode 17: the check without registration, not counting slot psuno.
int zqpdklib_check_psu_redundancy_for_psu_control(int mode, int psuno);
}

int check_psu_redundancy(int mode, int logregist, int psuno);
void addlog_psu_config();
int is_regist_redundancy_lost(int mnt_bob, int mnt_psu_no, psuc_all_t* psureg);
uint32_t getByteReg(uint32_t reg, int n);
uint32_t getWordReg(uint32_t reg, int n);
uint32_t getFruStatus(uint32_t reg, int n);
