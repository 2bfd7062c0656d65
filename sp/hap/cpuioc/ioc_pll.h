#pragma once
// Unit selection of the PLL and core-memory entries: "ROUTER" and "CPU"
// targets and the "IOC" under the CPU.

#include "hap/cpuioc/cpuioc.h"

namespace ioc {

// One ROUTER target (its count printed with `routerText`), else
// HAP_ARG_UNIT_CEI with `routerCode`; one CPU target with one IOC, else
// `cpuCode` (with "cpulist=%d , ioclist=%d " printed when `printLists`).
int selectRouterIoc(icc::Frame& f, const char* routerText, uint32_t routerCode, uint32_t cpuCode, bool printLists,
                    IccUnits& iocs);

} // namespace ioc
