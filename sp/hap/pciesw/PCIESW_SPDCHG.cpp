// PCIESW_SPDCHG: a downstream link of the switch changed its speed or
// width: compare it with what the device below supports, retrain a
// degraded link while the caller's count allows, and rewrite the error
// record with the outcome. Also the port's link-control routines.

#include "hap/pciesw/LOC_PCIESW.h"

#include <cstring>

using namespace pciesw;

extern "C" {

// Handles a speed or width change on port 8, 9 or 16 and rewrites the caller's error record in
// place. body finds the units and the port, Analysis::run compares the link with what the device
// below supports and retrains it if allowed, and its result code selects the RAS code. The latch
// words carry the link state before and after into the record. The SPDCHG routines change single
// fields of the port's link register 0x78 and are the steps run uses to silence, clear and
// re-enable the bandwidth interrupts.
int SPDCHG_INT_DISABLE(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode)
{
    uint32_t v = 0;
    return PCIESW_I2C_RMW(info, pciesw, node, port, 0x78, &v, 0xCFFF0C00, mode);
}

// The mask names the bits taken from v: 0xC00 sets both enables, and the status half is written as
// zeros so that a pending write-one-to-clear bit is not cleared by accident.
int SPDCHG_INT_ENABLE(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode)
{
    uint32_t v = 0xC00;
    return PCIESW_I2C_RMW(info, pciesw, node, port, 0x78, &v, 0xCFFF0C00, mode);
}

// Ones in the top two bits clear the bandwidth status. The mask leaves out 0xC00, so the interrupt
// enables stay as they are.
int SPDCHG_STS_CLEAR(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode)
{
    uint32_t v = 0xC0000000;
    return PCIESW_I2C_RMW(info, pciesw, node, port, 0x78, &v, 0xCFFF0000, mode);
}

int SPDCHG_STS_QUIET(HCEInfo* info, Component* pciesw, int node, uint32_t port, uint8_t mode)
{
    uint32_t v = 0;
    return PCIESW_I2C_RMW(info, pciesw, node, port, 0x74, &v, 0x200000, mode);
}

} // extern "C"

namespace {

const char kName[] = "PCIESW_SPDCHG";

// RAS codes by result code (1 to 6) for ports 9, 8 and 16.
const char* const kCodes[7][3] = {
    {"IOC_IPMI_ERR", "IOC_IPMI_ERR", "IOC_IPMI_ERR"},
    {"IOC_BSWg_SPDQ", "IOC_BSWs_SPDQ", "IOC_GSWp_SPDQ"},
    {"IOC_BSWg_SPDN", "IOC_BSWs_SPDN", "IOC_GSWp_SPDN"},
    {"IOC_BSWg_SPDS_c", "IOC_BSWs_SPDS_c", "IOC_GSWp_SPDS_c"},
    {"IOC_BSWg_SPDF", "IOC_BSWs_SPDF", "IOC_GSWp_SPDF"},
    {"IOC_BSWg_SPDF", "IOC_BSWs_SPDF", "IOC_GSWp_SPDF"},
    {"IOC_BSWg_SPDNQ", "IOC_BSWs_SPDNQ", "IOC_GSWp_SPDNQ"},
};

struct Link {
    uint32_t width, speed;
};
// Takes the width from bits 20 to 25 and the speed from bits 16 to 19: 0x00431234 gives width 4,
// speed 3.
Link linkOf(uint32_t linkStsCtrl)
{
    return {(linkStsCtrl >> 20) & 0x3F, (linkStsCtrl >> 16) & 0xF};
}

// The analysis of one port (8, 9 or 16): the result code 1 to 6.
struct Analysis {
    HCEInfo* info;
    const ErrUnits& u;
    uint32_t port;
    uint8_t mode;
    bool replay;
    const unsigned int* para;
    uint32_t* latch;

    // Switch transfers pass with 0 or 1, whereas the configuration accesses below pass with 0
    // only.
    bool sw(int rc) const { return rc >= 0 && rc <= 1; }
    bool cfgRead(uint32_t bdf, uint32_t off, uint32_t& v) const
    {
        return PESMU_INDIRECT_RD(info, u.ioc, bdf, off, &v, 3, replay) == 0;
    }
    // A configuration write is judged by its result alone.
    bool cfgWrite(uint32_t bdf, uint32_t off, uint32_t v) const
    {
        return PESMU_INDIRECT_WT(info, u.ioc, bdf, off, &v, 3, replay) == 0;
    }

    // Returns 1 for a degraded link left alone, 2 for a link as expected, 3 for one retrained
    // successfully, 4 for one still wrong after retraining, 5 for a failed access or missing
    // capability, and 6 for a link as expected whose interrupts stay off.
    int run() const
    {
        Component* s = u.sw;
        const int n = u.n;
        uint32_t lsc = 0, bus = 0;
        if (!sw(PCIESW_I2C_RD(info, s, n, port, 0x78, &lsc, mode)))
            return 5;
        PSW_PRINT(info, "[%s] linkStsCtrl:%08x", kName, lsc);
        latch[2] = lsc;
        if (!sw(SPDCHG_INT_DISABLE(info, s, n, port, mode)) || !sw(PCIESW_I2C_RD(info, s, n, port, 0x18, &bus, mode)))
            return 5;
        // Bits 8 to 15 hold the secondary bus, so this addresses device 0, function 0 below the
        // port: 0x00050501 gives 0x0500.
        const uint32_t bdf = bus & 0xFF00;
        PSW_PRINT(info, "[%s] bdfDnDev:%08x", kName, bdf);
        uint32_t cap = 0, aer = 0;
        int rc = GET_CAPABILITY_OFFSET(info, u.ioc, bdf, &cap, &aer, replay);
        PSW_PRINT(info, "[%s] offsetPcieCapDnDev:%08x offsetAerExtCapDnDev:%08x", kName, cap, aer);
        // The PCIe capability is required, but a zero AER offset is accepted and selects the other
        // masking path below.
        if (rc != 0 || cap == 0)
            return 5;
        uint32_t caps = 0;
        if (!cfgRead(bdf, cap + 12, caps) || caps == 0)
            return 5;
        uint32_t supWidth = (caps >> 4) & 0x3F, supSpeed = caps & 0xF;
        Link exp{};
        // The expectation is the device's capability capped by the port. A device with width 16
        // and speed 4 is expected at width 8, speed 3 on port 8, but at width 4, speed 1 on port
        // 9.
        switch (port) {
        case 9:
            exp = {supWidth < 4 ? supWidth : 4, supSpeed != 0 ? 1u : 0u};
            break;
        case 8:
            exp = {supWidth < 8 ? supWidth : 8, supSpeed < 3 ? supSpeed : 3};
            break;
        default:
            exp = {supWidth < 16 ? supWidth : 16, supSpeed < 3 ? supSpeed : 3};
            break;
        }
        PSW_PRINT(info, "[%s] linkWidthSupDnDev:%08x linkWidthExp:%08x", kName, supWidth, exp.width);
        PSW_PRINT(info, "[%s] linkSpeedSupDnDev:%08x linkSpeedExp:%08x", kName, supSpeed, exp.speed);
        if (!sw(SPDCHG_STS_CLEAR(info, s, n, port, mode)))
            return 5;
        // Judged from the value read on entry, before the interrupts were disabled and the status
        // cleared.
        Link cur = linkOf(lsc);
        if (cur.width == exp.width && cur.speed == exp.speed) {
            // From 99 up the interrupts stay disabled, so the port stops reporting further
            // changes.
            if (para[1] > 98)
                return 6;
            return sw(SPDCHG_INT_ENABLE(info, s, n, port, mode)) ? 2 : 5;
        }
        // Counts 0 to 3 allow a retraining; from 4 on the link stays degraded with its interrupts
        // off.
        if (para[0] >= 4)
            return sw(SPDCHG_STS_CLEAR(info, s, n, port, mode)) ? 1 : 5;

        // Retraining, with the correctable errors it raises masked.
        uint32_t S = 0, M = 0, all = 0xFFFFFFFF;
        // The old status and mask are kept so that errors raised by the retraining can be told
        // from earlier ones.
        if (!sw(PCIESW_I2C_RD(info, s, n, port, 0xFC4, &S, mode)) ||
            !sw(PCIESW_I2C_RD(info, s, n, port, 0xFC8, &M, mode)) ||
            !sw(PCIESW_I2C_WT(info, s, n, port, 0xFC8, &all, mode)))
            return 5;
        uint32_t DS = 0, DM = 0, DC = 0;
        // With AER the device's correctable errors are masked there; without it, bit 0 of Device
        // Control turns their reporting off.
        if (aer != 0) {
            if (!cfgRead(bdf, aer + 0x10, DS) || !cfgRead(bdf, aer + 0x14, DM) || !cfgWrite(bdf, aer + 0x14, all))
                return 5;
        } else if (!cfgRead(bdf, cap + 8, DC) || !cfgWrite(bdf, cap + 8, DC & 0xFFFE)) {
            return 5;
        }
        uint32_t retrain = 0x20;
        if (!sw(PCIESW_I2C_RMW(info, s, n, port, 0x78, &retrain, 0xCFFF0020, mode)))
            return 5;
        api(info)->hapi_wait(info, __FILE__, __LINE__, 1000);
        // Status bits clear on a written one, so ~S clears just the bits that were not set before:
        // S of 1 writes 0xFFFFFFFE and bit 0 stays pending. This precedes restoring the mask, or
        // the retraining's errors would be reported.
        uint32_t notS = ~S;
        if (!sw(PCIESW_I2C_WT(info, s, n, port, 0xFC4, &notS, mode)) ||
            !sw(PCIESW_I2C_WT(info, s, n, port, 0xFC8, &M, mode)))
            return 5;
        if (aer != 0) {
            if (!cfgWrite(bdf, aer + 0x10, ~DS) || !cfgWrite(bdf, aer + 0x14, DM))
                return 5;
        } else {
            // One write: Device Control as it was, and Correctable Error
            // Detected cleared unless it was set before.
            if (!cfgWrite(bdf, cap + 8, (DC & 0xFFFF) | (~DC & 0x10000)))
                return 5;
        }
        uint32_t after = 0;
        // Clearing first keeps the bandwidth status bits out of latch[3].
        if (!sw(SPDCHG_STS_CLEAR(info, s, n, port, mode)) || !sw(PCIESW_I2C_RD(info, s, n, port, 0x78, &after, mode)))
            return 5;
        latch[3] = after;
        Link now = linkOf(after);
        PSW_PRINT(info, "[%s] linkWidthAftRet:%08x linkSpeedAftRet:%08x", kName, now.width, now.speed);
        if (now.width == exp.width && now.speed == exp.speed)
            return sw(SPDCHG_INT_ENABLE(info, s, n, port, mode)) ? 3 : 5;
        return sw(SPDCHG_STS_CLEAR(info, s, n, port, mode)) ? 4 : 5;
    }
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 2 * 4, data, static_cast<unsigned>(PSW_RECORD_BYTES), mode);
    // With automatic return off, a failed transfer comes back as a result that run can turn into
    // code 5, and the polling can still be restarted.
    a->setAutoErrRtn(info, 0);
    uint8_t* record = reinterpret_cast<uint8_t*>(data);
    DUMP_ERR_LOG(info, record);
    PSW_PRINT(info, "[%s] PARA[0]:%d PARA[1]:%d", kName, para[0], para[1]);
    // Word 0 holds the caller's count in the top byte and later the result code in bits 16 to 23:
    // count 1 with code 4 gives 0x01040289.
    uint32_t latch[8] = {(para[0] << 24) | 0x289};
    uint32_t ids[PSW_IDS_WORDS] = {};
    ErrUnits u;
    bool stopped = false;
    if (!errorUnits(info, kName, u, false, &stopped)) {
        // The polling is given back only if errorUnits had already stopped it.
        if (stopped)
            PSW_POLLING_RESTART(info, u.node);
        return -1;
    }
    traceDebugFlags(info);
    const uint8_t tm = transferMode();
    const bool replay = replayMode();
    // The upper five bits of the byte are the device number, used as the port: 0x48 is port 9,
    // 0x80 port 16.
    const uint32_t port = record[PSW_RECORD_BDF] >> 3;
    PSW_PRINT(info, "[%s] portIndex:%d", kName, port);
    int code = 0, column = 0;
    // Another port skips the analysis and keeps code 0, which is reported as IOC_IPMI_ERR.
    if (port == 8 || port == 9 || port == 16) {
        column = port == 9 ? 0 : port == 8 ? 1 : 2;
        GET_VENDEV_ID(info, u.ioc, u.sw, u.n, ids, tm, replay);
        code = Analysis{info, u, port, tm, replay, para, latch}.run();
    }
    latch[0] |= static_cast<uint32_t>(code) << 16;
    // Exactly one of the two restarts runs: before the record is rewritten for code 5, after it
    // otherwise.
    if (code == 5)
        PSW_POLLING_RESTART(info, u.node);
    SUB_SET_LOG_INFO(record, u.n, kCodes[code][column], latch, ids);
    if (code != 5)
        PSW_POLLING_RESTART(info, u.node);
    DUMP_ERR_LOG(info, record);
    return 0;
}

} // namespace

extern "C" int PCIESW_SPDCHG(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
