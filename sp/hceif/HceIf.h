#pragma once
// The engine interface of the IPMI host process: HAPs, hardware-control
// tables and component properties reached by unit path. Inside the host
// process the engine runs in-process, set up by zqlib_hce_init.
//
// Unit paths are tree paths ("/SYSTEM#0/NODE#3"), several joined by ','; a
// path written without its leading '/' ("SYSTEM#0") is taken from the root
// all the same. Results: 0 success, -2 a path names no unit (or the
// arguments are unusable), -5 the engine refused or the HAP/table failed,
// -1 the interface is not initialised.

#include "splogger/SplogTypes.h"

#include <stdint.h>

extern "C" {
// 0 once the engine runs (again 0 at later calls); -6 when the path
// configuration or the engine configuration is unusable, -5 for any other
// failure (a plug-in or table that does not load): the reason, naming the
// file or key, on the error output.
int zqlib_hce_init(void);
int zqlib_hce_exechap(const char* paths, const char* hap, const char* mode, uint32_t* input, uint32_t* data);
int zqlib_hce_exechaptbl(const char* paths, const char* table);
// Without error log registration; `scratch` (256 bytes of the caller) is
// not used.
int zqlib_hce_exechap_noerrlogregist(const char* paths, const char* hap, const char* mode, uint32_t* input,
                                     uint32_t* data, void* scratch);
int zqlib_hce_exechap_noerrlogregist_withlinklog(const char* paths, const char* hap, const char* mode,
                                                 uint32_t* input, uint32_t* data, splog_info* info,
                                                 splog_linkup_info* link);
int zqlib_hce_exechaptbl_noerrlogregist_withlinklog(const char* paths, const char* table, splog_info* info,
                                                    splog_linkup_info* link);
int zqlib_DBGetProperty(const char* path, int key, uint32_t size, void* buffer);
int zqlib_DBSetProperty(const char* path, int key, uint32_t size, const void* buffer);
int zqlib_DBwriteLock(const char* path);
int zqlib_DBwriteUnlock(const char* path);
}

// RAS code put into the error record of a failed execution that neither
// names its own nor has one in the table of HAP error codes.
#define HCEIF_RAS_CODE "BFW_HCE_EXEC"
// The table of HAP error codes: RAS codes by unit kind and HAP error code.
#define HCEIF_RAS_TABLE "/sp/etc/hap_rascode.csv"
