// Interconnect port status from the routers' hardware information and the
// link states of the link check HAP.

#include "ipmi/sensors/zqpdklib_rilo.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"
#include "sptrace/sptrace.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Answers whether a router port is offline or external, and turns link check results into two
// sensors per logical port. The logical queries translate the port number and hand over to the
// physical ones, which answer 0, 1, or -1 on failure, so callers must choose how to treat -1.
// checkBeaconErrorPort builds a port mask from these queries, runs the link-up HAP and ends in
// updateRiloPortStatus, which refreshes the sensors. Nothing is cached between calls: properties
// are read and host functions looked up again when needed.
constexpr int kRiloRegion = 45; // the interconnect library
constexpr unsigned short kRiloModule = 30;

// Packs the function number and step into the trace code: fn 6, step 2 gives 0x5300602. A step
// must stay below 0x100 or it would run into the function number.
void riloTrace(unsigned level, unsigned fn, unsigned step, const char* format, unsigned long a = 0, unsigned long b = 0,
           unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, kRiloRegion, kRiloModule, 0x5300000u | fn << 8 | step, format, a, b, c, d);
}

// The engine interface and the process utilities of the host process,
// found among its symbols (this library does not link them).
template <class F>
F hostEntry(const char* name)
{
    // dlsym gives null when the process holds no such symbol. The wrappers below test for that and
    // return -1, so a missing host function looks like a failed call.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

int zqlib_DBGetProperty(const char* path, int key, uint32_t size, void* buffer)
{
    auto f = hostEntry<int (*)(const char*, int, uint32_t, void*)>("zqlib_DBGetProperty");
    return f ? f(path, key, size, buffer) : -1;
}

int zqlib_hce_exechap(const char* paths, const char* hap, const char* mode, uint32_t* input, uint32_t* data)
{
    auto f = hostEntry<int (*)(const char*, const char*, const char*, uint32_t*, uint32_t*)>("zqlib_hce_exechap");
    return f ? f(paths, hap, mode, input, data) : -1;
}

// A result of -1 needs no special handling in the port queries, since validPort rejects it further
// down.
int zqlib_getLogic2PhysicPortNo(int BMCInst, int lport)
{
    auto f = hostEntry<int (*)(int, int)>("zqlib_getLogic2PhysicPortNo");
    return f ? f(BMCInst, lport) : -1;
}

bool validRouter(int r)
{
    return r >= 0 && r < RILO_ROUTERS;
}
bool validPort(int p)
{
    return p >= 0 && p < RILO_PORTS;
}

// Zeroes the buffer before the read, so a failed read leaves no stack contents in it. Only a
// property result of 0 counts as success. The caller must have checked r.
bool hardInfo(int r, current_router_hard_info_t& info)
{
    memset(&info, 0, sizeof info);
    char path[64];
    snprintf(path, sizeof path, "/SYSTEM#0/ROUTER#%d", r);
    return zqlib_DBGetProperty(path, PROP_CURRENT_HARD_INFO, sizeof info, &info) == 0;
}

// Rows per router: -1 = none.
const int remote_router_no_list[16][10] = {
    {8, 2, -1, -1, -1, -1, -1, -1, -1, -1},  {9, 3, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 10, 4, -1, -1, -1, -1, -1, -1, -1},  {1, 11, 5, -1, -1, -1, -1, -1, -1, -1},
    {2, 12, 6, -1, -1, -1, -1, -1, -1, -1},  {3, 13, 7, -1, -1, -1, -1, -1, -1, -1},
    {4, 14, -1, -1, -1, -1, -1, -1, -1, -1}, {5, 15, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 10, -1, -1, -1, -1, -1, -1, -1, -1}, {1, 11, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 2, 12, -1, -1, -1, -1, -1, -1, -1},  {9, 3, 13, -1, -1, -1, -1, -1, -1, -1},
    {10, 4, 14, -1, -1, -1, -1, -1, -1, -1}, {11, 5, 15, -1, -1, -1, -1, -1, -1, -1},
    {12, 6, -1, -1, -1, -1, -1, -1, -1, -1}, {13, 7, -1, -1, -1, -1, -1, -1, -1, -1},
};
// Used for the small configuration. Each row has three neighbours here, while the table above has
// only two for routers 0, 1, 6 to 9, 14 and 15: router 0 gains 6, and router 6 gains 0.
const int remote_router_no_list_small[16][10] = {
    {6, 8, 2, -1, -1, -1, -1, -1, -1, -1},   {7, 9, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 10, 4, -1, -1, -1, -1, -1, -1, -1},  {1, 11, 5, -1, -1, -1, -1, -1, -1, -1},
    {2, 12, 6, -1, -1, -1, -1, -1, -1, -1},  {3, 13, 7, -1, -1, -1, -1, -1, -1, -1},
    {4, 14, 0, -1, -1, -1, -1, -1, -1, -1},  {5, 15, 1, -1, -1, -1, -1, -1, -1, -1},
    {14, 0, 10, -1, -1, -1, -1, -1, -1, -1}, {15, 1, 11, -1, -1, -1, -1, -1, -1, -1},
    {8, 2, 12, -1, -1, -1, -1, -1, -1, -1},  {9, 3, 13, -1, -1, -1, -1, -1, -1, -1},
    {10, 4, 14, -1, -1, -1, -1, -1, -1, -1}, {11, 5, 15, -1, -1, -1, -1, -1, -1, -1},
    {12, 6, 8, -1, -1, -1, -1, -1, -1, -1},  {13, 7, 9, -1, -1, -1, -1, -1, -1, -1},
};
// A -1 can stand between used columns here (row 0 is 2, -1, 8, 1), so a reader must not stop at
// the first one. Values go up to 15 and must not be used unchecked as an index into the ten ports.
const int remote_port_no_list[16][10] = {
    {2, -1, 8, 1, -1, -1, -1, -1, -1, -1},    {3, -1, 9, 0, -1, -1, -1, -1, -1, -1},
    {0, 4, 10, 3, -1, -1, -1, -1, -1, -1},    {1, 5, 11, 2, -1, -1, -1, -1, -1, -1},
    {6, 2, 12, 5, -1, -1, -1, -1, -1, -1},    {7, 3, 13, 4, -1, -1, -1, -1, -1, -1},
    {4, -1, 14, 7, -1, -1, -1, -1, -1, -1},   {5, -1, 15, 6, -1, -1, -1, -1, -1, -1},
    {10, -1, 0, 9, -1, -1, -1, -1, -1, -1},   {11, -1, 1, 8, -1, -1, -1, -1, -1, -1},
    {8, 12, 2, 11, -1, -1, -1, -1, -1, -1},   {9, 13, 3, 10, -1, -1, -1, -1, -1, -1},
    {14, 10, 4, 13, -1, -1, -1, -1, -1, -1},  {15, 11, 5, 12, -1, -1, -1, -1, -1, -1},
    {12, -1, 6, 15, -1, -1, -1, -1, -1, -1},  {13, -1, 7, 14, -1, -1, -1, -1, -1, -1},
};
// The first four columns are filled in each row, so the -1 gaps in column 1 of the table above do
// not occur here.
const int remote_port_no_list_small[16][10] = {
    {2, 6, 8, 1, -1, -1, -1, -1, -1, -1},     {3, 7, 9, 0, -1, -1, -1, -1, -1, -1},
    {0, 4, 10, 3, -1, -1, -1, -1, -1, -1},    {1, 5, 11, 2, -1, -1, -1, -1, -1, -1},
    {6, 2, 12, 5, -1, -1, -1, -1, -1, -1},    {7, 3, 13, 4, -1, -1, -1, -1, -1, -1},
    {4, 0, 14, 7, -1, -1, -1, -1, -1, -1},    {5, 1, 15, 6, -1, -1, -1, -1, -1, -1},
    {10, 14, 0, 9, -1, -1, -1, -1, -1, -1},   {11, 15, 1, 8, -1, -1, -1, -1, -1, -1},
    {8, 12, 2, 11, -1, -1, -1, -1, -1, -1},   {9, 13, 3, 10, -1, -1, -1, -1, -1, -1},
    {14, 10, 4, 13, -1, -1, -1, -1, -1, -1},  {15, 11, 5, 12, -1, -1, -1, -1, -1, -1},
    {12, 8, 6, 15, -1, -1, -1, -1, -1, -1},   {13, 9, 7, 14, -1, -1, -1, -1, -1, -1},
};

bool inSet(int r, std::initializer_list<int> set)
{
    for (int x : set)
        if (x == r)
            return true;
    return false;
}

// Offset 0 asserted in a sensor of the chassis; -1 when it cannot be read.
int chassisOffset0(int sensor)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    if (ZQAPI_GetSensorReading(sensor, &res, 17) != 0)
        return -1;
    // Offsets 0 to 7 come from ComparisonStatus and 8 to 14 from OptionalStatus, whose top bit is
    // masked off as it is no offset.
    const uint16_t state = static_cast<uint16_t>(res.ComparisonStatus | (res.OptionalStatus & 0x7F) << 8);
    return state & 1;
}

// Lists the router together with the CMUC it shares with its neighbour, as a HAP expects its
// target paths: router 7 gives "/SYSTEM#0/ROUTER#7,/SYSTEM#0/CMUC#3", and router 6 names the same
// CMUC.
std::string units(int r)
{
    char p[96];
    snprintf(p, sizeof p, "/SYSTEM#0/ROUTER#%d,/SYSTEM#0/CMUC#%d", r, r / 2);
    return p;
}

} // namespace

extern "C" {

// Passing nullptr makes each call read the whole hardware information again. A caller that checks
// many ports can read it once and use the In variant.
int zqpdklib_isPhysicalPortOffline(int routerno, int pportno)
{
    return zqpdklib_isPhysicalPortOfflineIn(nullptr, routerno, pportno);
}

int zqpdklib_isPhysicalPortOfflineIn(const current_router_hard_info_t* held, int routerno, int pportno)
{
    riloTrace(SP_TRACE_LEVEL_DEBUG, 1, 0x00, "isPhysicalPortOffline router:%d port:%d", routerno, pportno);
    current_router_hard_info_t info;
    // The order matters: the property path is built only from a router number that passed the
    // check, and nothing is read when the caller brings the information. Whether held belongs to
    // routerno is not tested, so that is up to the caller.
    if (!validRouter(routerno) || !validPort(pportno) || (held == nullptr && !hardInfo(routerno, info))) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 1, 0x01, "isPhysicalPortOffline router:%d port:%d failed", routerno, pportno);
        return -1;
    }
    // Only the value 1 counts as online; any other value in the field reports the port as offline.
    return (held ? *held : info).rilodata.phyPort[pportno].online == 1 ? 0 : 1;
}

int zqpdklib_isLogicalPortOffline(int routerno, int lportno)
{
    if (!validRouter(routerno) || !validPort(lportno)) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 2, 0x01, "isLogicalPortOffline router:%d port:%d", routerno, lportno);
        return -1;
    }
    // The port mapping wants the BMC instance, which is the router number plus 1. If no mapping is
    // found, the -1 fails the port check in the physical query and comes back as -1.
    return zqpdklib_isPhysicalPortOffline(routerno, zqlib_getLogic2PhysicPortNo(routerno + 1, lportno));
}

int zqpdklib_isSmallScaleSystemConfiguration(void)
{
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    if (zqlib_DBGetProperty("/SYSTEM#0", PROP_SETUP_INFO, sizeof setup, &setup) != 0) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 0xC, 0x01, "isSmallScaleSystemConfiguration: setup information not read");
        return -1;
    }
    // The Z coordinates of the two corners decide: 0 and 3 give 1, while 0 and 7 give 0. Callers
    // must keep -1 (not read) apart from 1, because both are true in a plain test.
    return setup.riloSpace[1].Z - setup.riloSpace[0].Z == 3 ? 1 : 0;
}

// Decides as much as possible from the port number alone: 4 to 9 are external, 2 and 3 internal.
// Only ports 0 and 1 need the system configuration and the router's portConfig.
int zqpdklib_isPhysicalPortExternal(int routerno, int pportno)
{
    if (!validRouter(routerno) || !validPort(pportno)) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 3, 0x01, "isPhysicalPortExternal router:%d port:%d", routerno, pportno);
        return -1;
    }
    if (pportno >= 4)
        return 1;
    if (pportno == 2 || pportno == 3)
        return 0;
    const int small = zqpdklib_isSmallScaleSystemConfiguration();
    if (small == -1)
        return -1;
    // In the small configuration ports 0 and 1 are internal on every router, so the hardware
    // information is not needed.
    if (small)
        return 0;
    current_router_hard_info_t info;
    if (!hardInfo(routerno, info)) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 3, 0x02, "isPhysicalPortExternal router:%d: information not read", routerno);
        return -1;
    }
    // This bit swaps the roles of ports 0 and 1 on the routers in the two sets. For router 6 with
    // the bit set, port 0 is external and port 1 internal; with it clear, it is the other way
    // round. Routers 2 to 5 and 10 to 13 are in neither set, so both their ports are internal.
    const bool bit = info.rilodata.portConfig & 0x10;
    const bool a = inSet(routerno, {6, 7, 14, 15}), b = inSet(routerno, {0, 1, 8, 9});
    if (pportno == 0)
        return (bit ? a : b) ? 1 : 0;
    return (bit ? b : a) ? 1 : 0;
}

int zqpdklib_isLogicalPortExternal(int routerno, int lportno)
{
    if (!validRouter(routerno) || !validPort(lportno)) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 4, 0x01, "isLogicalPortExternal router:%d port:%d", routerno, lportno);
        return -1;
    }
    return zqpdklib_isPhysicalPortExternal(routerno, zqlib_getLogic2PhysicPortNo(routerno + 1, lportno));
}

// Narrows the caller's mask: bits are cleared, never set, so it must come in with the ports of
// interest already set. On -1 the mask may be partly narrowed and should be dropped.
int zqpdklib_checkWaitEnableLogicalPort(int routerno, uint32_t* waitLogicalPort)
{
    if (!validRouter(routerno) || !waitLogicalPort) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 5, 0x01, "checkWaitEnableLogicalPort router:%d", routerno);
        return -1;
    }
    for (int l = 0; l < RILO_PORTS; ++l) {
        // Only a definite "offline" clears the bit here; a failed read (-1) goes on to the next
        // checks.
        if (zqpdklib_isLogicalPortOffline(routerno, l) == 1) {
            *waitLogicalPort &= ~(1u << l);
            continue;
        }
        // Internal ports keep their bit without a look at the chassis sensors. External ports, and
        // those where the query failed, go on.
        if (zqpdklib_isLogicalPortExternal(routerno, l) == 0)
            continue;
        int on = chassisOffset0(4);
        if (on == -1)
            return -1;
        // The second sensor is read only when sensor 4 is asserted, and both must be asserted for
        // the bit to stay. It is shared by two routers: 6 and 7 both use sensor 8.
        if (on)
            on = chassisOffset0(5 + routerno / 2);
        if (on == -1)
            return -1;
        if (!on)
            *waitLogicalPort &= ~(1u << l);
    }
    return 0;
}

int zqpdklib_checkWaitEnableInternalLogicalPort(int routerno, uint32_t* waitLogicalPort)
{
    if (!validRouter(routerno) || !waitLogicalPort) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 8, 0x01, "checkWaitEnableInternalLogicalPort router:%d", routerno);
        return -1;
    }
    // Stricter than the check above: a port keeps its bit only if it is known to be online and
    // known to be internal. A failed query clears the bit and does not end the loop, so the result
    // is still 0.
    for (int l = 0; l < RILO_PORTS; ++l)
        if (zqpdklib_isLogicalPortOffline(routerno, l) != 0 || zqpdklib_isLogicalPortExternal(routerno, l) != 0)
            *waitLogicalPort &= ~(1u << l);
    return 0;
}

// Runs the link check HAP and maps each port's result word to its two sensors. Returns -2 if the
// HAP failed and the unit shows an error, -1 for a bad router or a failed sensor update, otherwise
// the HAP's own code.
int zqpdklib_updateRiloPortStatus(int routerno)
{
    riloTrace(SP_TRACE_LEVEL_INFO, 6, 0x00, "updateRiloPortStatus router:%d", routerno);
    if (!validRouter(routerno))
        return -1;
    uint32_t input = 0x3FF;
    uint32_t result[30] = {};
    const std::string u = units(routerno);
    const int hap = zqlib_hce_exechap(u.c_str(), "CPUICC_E_RNR_LINK_CHECK", "", &input, result);
    if (hap != 0) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 6, 0x01, "updateRiloPortStatus router:%d link check %d", routerno, hap);
        // With the unit in error the sensors keep their last states. Without one, the loop still
        // runs on the words in result, which start as zeros, and the HAP's code is returned at the
        // end.
        if (zqpdklib_check_rtnd_error(routerno) != 0)
            return -2;
    }
    const int inst = routerno + 1;
    int rc = 0;
    // Records a failure without leaving the loop, so one bad sensor does not keep the other ports
    // from being updated.
    auto check = [&rc](uint8_t r) {
        if (r != 0)
            rc = -1;
    };
    for (int l = 0; l < RILO_PORTS; ++l) {
        const int p = zqlib_getLogic2PhysicPortNo(inst, l);
        // result is indexed by physical port, the sensors by logical port. A port without a
        // mapping gets state 0 and so falls to the offline test.
        const uint32_t state = (p >= 0 && p < 30) ? result[p] : 0;
        // A failed query (-1) counts as offline here.
        const bool offline = zqpdklib_isLogicalPortOffline(routerno, l) != 0;
        // Logical port 0 uses sensors 86 and 76, port 9 uses 95 and 85.
        const uint8_t stateSensor = static_cast<uint8_t>(86 + l), errSensor = static_cast<uint8_t>(76 + l);
        // Offset 0 of the state sensor marks the port offline. It has to be cleared here, as none
        // of the branches below does so.
        if (!offline)
            check(zqpdklib_SetSensorWoS(stateSensor, 0, 0, inst));
        // The first matching branch wins: a word with both 0x4 and 0x2 set is handled as 0x4. Each
        // branch sets the error sensor through exSetSensorWoS, which clears the other offsets, so
        // it shows a single offset.
        if (state & 0x4) {
            check(zqpdklib_SetSensorWoS(stateSensor, 1, 1, inst));
            check(zqpdklib_exSetSensorWoS(errSensor, 0, inst));
        } else if (state & 0x2) {
            check(zqpdklib_exSetSensorWoS(errSensor, 2, inst));
        } else if ((state & 0x30) == 0x30 && (state & 0x3FFC0) != 0xC0) {
            check(zqpdklib_exSetSensorWoS(errSensor, 1, inst));
        } else if (offline) {
            check(zqpdklib_SetSensorWoS(stateSensor, 1, 0, inst));
            check(zqpdklib_exSetSensorWoS(errSensor, 0, inst));
        } else {
            check(zqpdklib_exSetSensorWoS(errSensor, 0, inst));
        }
    }
    if (rc != 0)
        riloTrace(SP_TRACE_LEVEL_ERROR, 6, 0x02, "updateRiloPortStatus router:%d sensor update failed", routerno);
    riloTrace(SP_TRACE_LEVEL_INFO, 6, 0xff, "updateRiloPortStatus router:%d end %d/%d", routerno, rc, hap);
    // A failed sensor update takes precedence over the HAP's code.
    return rc != 0 ? rc : hap;
}

int zqpdklib_checkBeaconErrorPort(int routerno)
{
    uint32_t w = 0x3FF;
    if (zqpdklib_checkWaitEnableLogicalPort(routerno, &w) != 0) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 7, 0x01, "checkBeaconErrorPort router:%d", routerno);
        return -1;
    }
    // The mask so far is by logical port, but the link-up target is by physical port, so each
    // remaining bit is moved to its mapped position.
    uint32_t phys = 0;
    for (int l = 0; l < RILO_PORTS; ++l)
        if (w & (1u << l)) {
            const int p = zqlib_getLogic2PhysicPortNo(routerno + 1, l);
            if (validPort(p))
                phys |= 1u << p;
        }
    // Takes the ports that did not pass the wait check, then drops those that are offline. With
    // phys 0x00F this gives 0x3F0, and 0x1F0 once port 9 proves offline.
    uint32_t target = ~phys & 0x3FF;
    for (int p = 0; p < RILO_PORTS; ++p)
        if (zqpdklib_isPhysicalPortOffline(routerno, p) == 1)
            target &= ~(1u << p);
    uint32_t input[2] = {target, 0xFF};
    uint32_t result[1] = {0};
    const std::string u = units(routerno);
    // A failed HAP ends the call only when the unit is in error too; otherwise the sensors are
    // refreshed all the same, and that result is returned.
    if (zqlib_hce_exechap(u.c_str(), "CPUICC_T_RNR_LINK_UP", "", input, result) != 0 &&
        zqpdklib_check_rtnd_error(routerno) != 0)
        return -2;
    return zqpdklib_updateRiloPortStatus(routerno);
}

// The caller's array must hold ten ints, as a whole row is copied, including the -1 entries.
int zqpdklib_getRemoteRouterNo(int routerno, int* rrouterno)
{
    if (!validRouter(routerno) || !rrouterno) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 9, 0x01, "getRemoteRouterNo router:%d", routerno);
        return -1;
    }
    // A configuration that could not be read (-1) selects the small table here, and the call still
    // returns 0.
    const bool small = zqpdklib_isSmallScaleSystemConfiguration() != 0;
    memcpy(rrouterno, small ? remote_router_no_list_small[routerno] : remote_router_no_list[routerno],
           sizeof(int) * RILO_PORTS);
    return 0;
}

int zqpdklib_getConnectedInternalPortNo(int routerno, int* portno)
{
    if (!validRouter(routerno) || !portno) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 0xB, 0x01, "getConnectedInternalPortNo router:%d", routerno);
        return -1;
    }
    const bool small = zqpdklib_isSmallScaleSystemConfiguration() != 0;
    memcpy(portno, small ? remote_port_no_list_small[routerno] : remote_port_no_list[routerno],
           sizeof(int) * RILO_PORTS);
    return 0;
}

int zqpdklib_clearRiloPortErrorStatus(int routerno, int lportno)
{
    if (!validRouter(routerno) || !validPort(lportno)) {
        riloTrace(SP_TRACE_LEVEL_ERROR, 0xA, 0x01, "clearRiloPortErrorStatus router:%d port:%d", routerno, lportno);
        return -1;
    }
    // Both sensors (15 and 25 for port 0, 24 and 34 for port 9) are left with only offset 1
    // asserted. The second is set even if the first fails.
    const uint8_t a = zqpdklib_exSetSensorWoS(static_cast<uint8_t>(15 + lportno), 1, routerno + 1);
    const uint8_t b = zqpdklib_exSetSensorWoS(static_cast<uint8_t>(25 + lportno), 1, routerno + 1);
    return (a != 0 || b != 0) ? -1 : 0;
}

} // extern "C"
