// Interconnect port states of a router: offline and external ports, the
// ports a link-up waits for, and the port sensors refreshed from a link
// check.

#include "platform/jobrun/JobRun.h"
#include "platform/jobrun/JobRunInternal.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_rilo.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "prochelp/ProcHelpInternal.h"
#include "prochelp/zqlib_util.h"

#include <cstdio>
#include <cstring>

using namespace jobrun;

namespace {

// Answers whether a router's port is offline or external, drops ports from a wait mask, and turns
// link check results into sensor states. The helpers in the unnamed namespace do the work and the
// extern "C" functions are thin entries to them, except updateRiloPortStatus, which runs its own
// sequence. Logical ports are mapped to physical ones before they are tested. The tests answer 1,
// 0 or -1, and the loops over ten ports treat -1 like 1, so an unreadable hardware record counts
// as offline. Those loops share one RouterRecord, while a single test reads its own record.
bool inSet(int r, std::initializer_list<int> set)
{
    for (int x : set)
        if (x == r)
            return true;
    return false;
}

// The router's hardware record (property 264); false when unread.
bool hardInfo(int router, current_router_hard_info_t& info)
{
    std::memset(&info, 0, sizeof info);
    return zqlib_DBGetProperty(unitPath("ROUTER", static_cast<unsigned>(router)).c_str(), 264, sizeof info, &info) == 0;
}

// One router's hardware record for a run of port tests of one job: read at
// the first test that needs it and kept for the others (ten ports, each
// tested for offline and external, would read the whole record twenty
// times); a failed read is tried again at the next test, as a test of its
// own would.
class RouterRecord {
public:
    explicit RouterRecord(int router) : router_(router) {}
    // The record, or null when it cannot be read.
    const current_router_hard_info_t* get()
    {
        // Only a successful read sets read_, so info_ is never handed out before it has been
        // filled. The pointer refers into this object and must not outlive it.
        if (!read_)
            read_ = hardInfo(router_, info_);
        return read_ ? &info_ : nullptr;
    }

private:
    int router_;
    bool read_ = false;
    current_router_hard_info_t info_;
};

// The record of a test: the run's kept one, or one read for this test.
const current_router_hard_info_t* recordFor(int router, RouterRecord* kept, current_router_hard_info_t& own)
{
    if (kept)
        return kept->get();
    return hardInfo(router, own) ? &own : nullptr;
}

// The offline test of both names, each with its own texts.
int offline(const char* name, const char* portName, unsigned long blk, int router, int port, RouterRecord* kept)
{
    char text[160];
    // The text is formatted twice: this call fills in the names and turns each %%d into %d, which
    // trace then fills with the numbers. For isRiloPortOffline it gives "[isRiloPortOffline] start
    // (routerno=%d portno=%d)".
    std::snprintf(text, sizeof text, "[%s] start (routerno=%%d %s=%%d)", name, portName);
    trace(kDebug, blk, text, router, port);
    if (router < 0 || router > 15) {
        std::snprintf(text, sizeof text, "[%s] parameter error (routerno=%%d)", name);
        trace(kError, blk + 1, text, router);
        return -1;
    }
    // The port indexes phyPort directly below, so this check has to come before the record is
    // used. It also catches a mapped port number outside 0 to 9.
    if (port < 0 || port > 9) {
        std::snprintf(text, sizeof text, "[%s] parameter error (%s=%%d)", name, portName);
        trace(kError, blk + 2, text, port);
        return -1;
    }
    current_router_hard_info_t own;
    const current_router_hard_info_t* info = recordFor(router, kept, own);
    if (!info) {
        std::snprintf(text, sizeof text, "[%s] Failed to get CurrentInfo DB(ret=%%d)", name);
        trace(kError, blk + 3, text, -1);
        return -1;
    }
    // Only the value 1 counts as online; any other value gives 1, offline.
    const int ret = info->rilodata.phyPort[port].online != 1 ? 1 : 0;
    std::snprintf(text, sizeof text, "[%s] end (routerno=%%d %s=%%d ret=%%d)", name, portName);
    trace(kDebug, blk + 0xFF, text, router, port, ret);
    return ret;
}

// Chassis sensor 4 or the CMU's sensor 5 + c shows state bit 1 or 2.
bool chassisLinkHold(int router)
{
    return checkDiscreteSensorStatus(17, 4, 6) > 0 || checkDiscreteSensorStatus(17, 5 + router / 2, 6) > 0;
}

int riloOffline(int router, int port, RouterRecord* kept)
{
    return offline("isRiloPortOffline", "portno", 0x2030200, router, port, kept);
}

// Runs the same test on the same phyPort entry as riloOffline; only the trace names and ids
// differ.
int physicalOffline(int router, int port, RouterRecord* kept)
{
    return offline("isPhysicalPortOffline", "pportno", 0x2030800, router, port, kept);
}

// The logical port's test on the physical port `pport` it maps to.
int logicalOffline(int router, int lport, int pport, RouterRecord* kept)
{
    trace(kDebug, 0x2030700, "[isLogicalPortOffline] start (routerno=%d lportno=%d)", router, lport);
    return physicalOffline(router, pport, kept);
}

// The record parameter is there only to fit waitMask's function pointer; the answer depends on the
// two numbers alone.
int riloExternal(int router, int port, RouterRecord*)
{
    const unsigned long blk = 0x2030300;
    trace(kDebug, blk, "[isRiloPortExternal] start (routerno=%d portno=%d)", router, port);
    if (router < 0 || router > 15) {
        trace(kError, blk + 1, "[isRiloPortExternal] parameter error (routerno=%d)", router);
        return -1;
    }
    if (port < 0 || port > 9) {
        trace(kError, blk + 2, "[isRiloPortExternal] parameter error (portno=%d)", port);
        return -1;
    }
    // Ports 0 and 9 keep this 0 on every router. Ports 1 and 2 are external on four routers each,
    // so router 6 has port 1 external and port 2 not.
    int ret = 0;
    if (port == 1)
        ret = inSet(router, {6, 7, 14, 15});
    else if (port == 2)
        ret = inSet(router, {0, 1, 8, 9});
    else if (port >= 3 && port <= 8)
        ret = 1;
    trace(kDebug, blk + 0xFF, "[isRiloPortExternal] end (routerno=%d portno=%d ret=%d)", router, port, ret);
    return ret;
}

int physicalExternal(int router, int port, RouterRecord* kept)
{
    const unsigned long blk = 0x2030A00;
    trace(kDebug, blk, "[isPhysicalPortExternal] start (routerno=%d pportno=%d)", router, port);
    if (router < 0 || router > 15) {
        trace(kError, blk + 1, "[isPhysicalPortExternal] parameter error (routerno=%d)", router);
        return -1;
    }
    if (port < 0 || port > 9) {
        trace(kError, blk + 2, "[isPhysicalPortExternal] parameter error (pportno=%d)", port);
        return -1;
    }
    current_router_hard_info_t own;
    const current_router_hard_info_t* info = recordFor(router, kept, own);
    if (!info) {
        trace(kError, blk + 3, "[isPhysicalPortExternal] Failed to get CurrentInfo DB(ret=%d)", -1);
        return -1;
    }
    // This bit swaps the roles of ports 0 and 1. On router 6, port 0 is external when the bit is
    // set and port 1 when it is clear; on router 3 neither is. Ports 2 and 3 stay 0 in both cases.
    const bool bit4 = (info->rilodata.portConfig & 0x10u) != 0;
    const bool outer = inSet(router, {6, 7, 14, 15}), first = inSet(router, {0, 1, 8, 9});
    int ret = 0;
    if (port == 0)
        ret = bit4 ? outer : first;
    else if (port == 1)
        ret = bit4 ? first : outer;
    else if (port >= 4)
        ret = 1;
    trace(kDebug, blk + 0xFF, "[isPhysicalPortExternal] end (routerno=%d pportno=%d ret=%d)", router, port, ret);
    return ret;
}

int logicalOfflineByTable(int router, int lport, RouterRecord* kept)
{
    // The lookup takes the router counted from 1, whereas the tests count from 0.
    return logicalOffline(router, lport, zqlib_getLogic2PhysicPortNo(router + 1, lport), kept);
}

int logicalExternal(int router, int lport, RouterRecord* kept)
{
    trace(kDebug, 0x2030900, "[isLogicalPortExternal] start (routerno=%d lportno=%d)", router, lport);
    return physicalExternal(router, zqlib_getLogic2PhysicPortNo(router + 1, lport), kept);
}

// Only clears bits and never sets one, so the caller supplies the starting mask; bits above 9 stay
// as they were. A failed port test does not fail the call: it drops the port and the result is
// still 0.
int waitMask(const char* name, const char* maskName, unsigned long blk, int router, uint32_t* mask,
             int (*isOffline)(int, int, RouterRecord*), int (*isExternal)(int, int, RouterRecord*))
{
    char text[160];
    std::snprintf(text, sizeof text, "[%s] start (routerno=%%d)", name);
    trace(kInfo, blk, text, router);
    if (router < 0 || router > 15) {
        std::snprintf(text, sizeof text, "[%s] parameter error (routerno=%%d)", name);
        trace(kError, blk + 1, text, router);
        return -1;
    }
    if (mask == nullptr) {
        std::snprintf(text, sizeof text, "[%s] parameter error (%s=NULL)", name, maskName);
        trace(kError, blk + 2, text);
        return -1;
    }
    RouterRecord record(router);
    for (int p = 0; p < 10; ++p) {
        // The hold sensors are read only for a port that is online and external. Dropping port 2
        // turns 0x3FF into 0x3FB.
        if (isOffline(router, p, &record) != 0 || (isExternal(router, p, &record) != 0 && chassisLinkHold(router)))
            *mask &= ~(1u << p);
    }
    std::snprintf(text, sizeof text, "[%s] end (routerno=%%d %s=0x%%08x)", name, maskName);
    trace(kInfo, blk + 0xFF, text, router, *mask);
    return 0;
}

} // namespace

extern "C" {

int isRiloPortOffline(int router, int port)
{
    return riloOffline(router, port, nullptr);
}

// Returns 1 for offline, 0 for online and -1 for a bad argument or an unreadable record. Callers
// must tell -1 from 1 themselves.
int isPhysicalPortOffline(int router, int port)
{
    return physicalOffline(router, port, nullptr);
}

int isLogicalPortOffline(int router, int lport)
{
    return logicalOfflineByTable(router, lport, nullptr);
}

int isRiloPortExternal(int router, int port)
{
    return riloExternal(router, port, nullptr);
}

int isPhysicalPortExternal(int router, int port)
{
    return physicalExternal(router, port, nullptr);
}

int isLogicalPortExternal(int router, int lport)
{
    return logicalExternal(router, lport, nullptr);
}

int checkWaitEnablePort(int router, uint32_t* mask)
{
    return waitMask("checkWaitEnablePort", "waitPort", 0x2030500, router, mask, riloOffline, riloExternal);
}

int checkWaitEnableLogicalPort(int router, uint32_t* mask)
{
    return waitMask("checkWaitEnableLogicalPort", "waitLogicalPort", 0x2030B00, router, mask, logicalOfflineByTable,
                    logicalExternal);
}

// Returns 0, -1 for a bad router or an unreadable port table, -2 when the link check fails and
// zqpdklib_check_rtnd_error reports nonzero, or else the last sensor call's error code.
int updateRiloPortStatus(int router)
{
    const unsigned long blk = 0x2030400;
    trace(kInfo, blk, "[updateRiloPortStatus] start (routerno=%d)", router);
    if (router < 0 || router > 15) {
        trace(kError, blk + 1, "[updateRiloPortStatus] parameter error (routerno=%d)", router);
        return -1;
    }
    // Sensor calls take the instance counted from 1, while unit paths use the router number from
    // 0: router 5 is instance 6 under CMUC 2.
    const int i = router + 1;
    const unsigned r = static_cast<unsigned>(router);
    uint32_t input[1] = {0x3FF};
    // Zeroed because the function may go on after a failed link check; a word left at 0 leads its
    // port to the offline test below.
    uint32_t data[30] = {};
    const std::string path = unitPath("ROUTER", r) + "," + unitPath("CMUC", r / 2);
    int rc = zqlib_hce_exechap(path.c_str(), "CPUICC_E_RNR_LINK_CHECK", "", input, data);
    if (rc != 0) {
        trace(kError, blk + 2, "[updateRiloPortStatus] Failed to exec HAP for RiloLinkCheck(ret=%d)", rc);
        if (zqpdklib_check_rtnd_error(router) != 0)
            return -2;
        trace(kInfo, 0x2003009, "[updateRiloPortStatusU] continue to update port status");
    }
    sp::prochelp::current_router_info_t cur;
    std::memset(&cur, 0, sizeof cur);
    rc = zqlib_DBGetProperty(unitPath("ROUTER", r).c_str(), 263, sizeof cur, &cur);
    if (rc != 0) {
        trace(kError, blk + 3, "[updateRiloPortStatus] Failed to get CurrentInfo DB(ret=%d)", rc);
        return -1;
    }
    int result = 0;
    // A failed sensor call is traced and remembered, but the remaining ports are still updated; a
    // later failure replaces an earlier code. `ev` differs at each call, so the trace id shows
    // which branch failed.
    auto err = [&](uint8_t sensor, uint8_t offset, unsigned long ev) {
        const int w = zqpdklib_SetSensorWoS(sensor, 1, offset, i);
        if (w != 0) {
            trace(kError, blk + ev, "[updateRiloPortStatus] Failed to zqpdklib_SetSensorWS(snsno=%d BMCInst=%d ret=%d)", sensor,
                  i, w);
            result = w;
        }
    };
    auto state = [&](uint8_t sensor, uint8_t offset, unsigned long ev) {
        const int w = zqpdklib_exSetSensorWoS(sensor, offset, i);
        if (w != 0) {
            trace(kError, blk + ev, "[updateRiloPortStatus] Failed to zqpdklib_exSetSensorWoS(snsno=%d BMCInst=%d ret=%d)",
                  sensor, i, w);
            result = w;
        }
    };
    // The ports' offline tests share one read of the hardware record, and
    // take each logical port's physical one from the port table just read.
    RouterRecord record(router);
    for (int l = 0; l < 10; ++l) {
        const unsigned p = cur.riloportno_logic2physic[l];
        // The link check's words are indexed by physical port, the sensors by logical port. A
        // mapped number of 10 or more reads as 0 here, then fails the offline test's range check
        // and is reported like an offline port.
        const uint32_t w = p < 10 ? data[p] : 0;
        // Logical port 3 has status sensor 79 and error sensor 89.
        const uint8_t status = static_cast<uint8_t>(76 + l), error = static_cast<uint8_t>(86 + l);
        // The order of the tests matters: bit 0x4 wins over 0x2, and both win over the patterns
        // below.
        if (w & 0x4u) {
            err(error, 1, 0x04);
            state(status, 0, 0x05);
        } else if (w & 0x2u) {
            // This branch sets the state sensor only and leaves the error sensor alone.
            state(status, 2, 0x06);
        } else if ((w & 0x30u) == 0 || (w & 0x3FFC0u) == 0xC0u) {
            // Only a clear 0 counts as online; -1 from an unreadable record also raises the error
            // sensor.
            if (logicalOffline(router, l, static_cast<int>(p), &record) == 0) {
                state(status, 0, 0x07);
            } else {
                err(error, 0, 0x08);
                state(status, 0, 0x09);
            }
        } else {
            state(status, 1, 0x0A);
        }
    }
    trace(kInfo, blk + 0xFF, "[updateRiloPortStatus] end (routerno=%d)", router);
    return result;
}

} // extern "C"
