#pragma once
// Running one HAP with error registration that respects the units'
// emergency outage: a failure on a unit that is being shut down in an
// emergency is expected and registers nothing.

#include <stdint.h>

extern "C" {
// 1 when a unit of the comma-separated path list (a router counts as its
// node) is marked in emergency outage, else 0; -1 when a path names no
// unit.
int zqpdklib_checkEmergencyOutageByPath(const char* paths);
// Runs the HAP through the host process's engine interface. A negative
// result is registered as an error (with the record the engine filled) and
// returned, unless a unit of `path` is in emergency outage: then 0.
int zqpdklib_exechap(const char* path, const char* hap, const char* mode, uint32_t* input, uint32_t* data);
}
