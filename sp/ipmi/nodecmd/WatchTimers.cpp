// The watches of a node's life: reset (CPU start to firmware alive), panic
// (armed by the status report) and shutdown (after a power-off interrupt).
// The timers run in the node interface layer; expiry registers the error
// and powers the node off.

#include "common/SPException.h"
#include "dataload/BiouHardInfo.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "ipmi/nodecmd/Transfers.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/FlagFile.h"
#include "prochelp/SystemRecords.h"
#include "spif/Spif.h"

#include <stdio.h>
#include <string.h>

using nodecmd::nodeOf;
using nodecmd::trace;
using sp::sysobj::Component;

namespace {

struct Kind {
    uint32_t running, expired;
    int timeIndex;
    const char* switchFile;
    uint32_t debugBit;
    uint32_t startId, stopId;
};

const Kind kReset{0x1, 0x2, 3, "/tmp/dbg_flg_cmd_no_reset_watch", 0x1, 0x57, 0x58};
const Kind kPanic{0x1000, 0x2000, 2, "/tmp/dbg_flg_cmd_no_panic_watch", 0x4, 0x5B, 0x5C};
const Kind kPoff{0x10, 0x20, 4, "/tmp/dbg_flg_cmd_no_shutdown_watch", 0x2, 0x5F, 0x60};
constexpr uint32_t kAnyRunning = 0x1011;

bool watchTimes(uint32_t (&out)[8], unsigned node)
{
    Component* biou = Component::getRoot()->getComponent(COMPO_BIOU, 0);
    current_biou_hard_info_t hard;
    if (!biou || !nodecmd::readProperty(biou, PROP_CURRENT_HARD_INFO, &hard, sizeof hard, node))
        return false;
    memcpy(out, hard.gendata.watchTime, sizeof out);
    return true;
}

template <typename F> int guarded(unsigned node, F&& f)
{
    try {
        return f();
    } catch (const SPException& e) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node, e.getErrCode());
    } catch (...) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node);
    }
    cmdCoreDump(16, node);
    return 16;
}

} // namespace

class CMDTimeControl {
public:
    explicit CMDTimeControl(unsigned char node) : node_(node) {}
    int startResetWatch() { return start(kReset); }
    int startPanicWatch() { return start(kPanic); }
    int startPoffWatch() { return start(kPoff); }
    int stopResetWatch() { return stop(0x1, kReset.stopId); }
    int stopPanicWatch() { return stop(0x1000, kPanic.stopId); }
    int stopPoffWatch() { return stop(0x10, kPoff.stopId); }
    int stopAllWatch() { return stop(kAnyRunning, 0x62); }

private:
    int start(const Kind& k);
    int stop(uint32_t bits, uint32_t id);
    unsigned char node_;
};

int CMDTimeControl::start(const Kind& k)
{
    const unsigned n = node_;
    trace(n, NODECMD_TL_DEBUG, k.startId, n);
    // Only a flag file the service processor itself made switches a watch
    // off; one another user could have placed is ignored.
    if (sp::platform::trustedFlagFile(k.switchFile)) {
        trace(n, NODECMD_TL_INFO, 0xFFFFFF01, n);
        return 0;
    }
    return guarded(n, [&] {
        Component* c = nodecmd::nodeComponent(n);
        if (!c) {
            cmdCoreDump(13, n);
            return 16;
        }
        setup_system_info_t setup;
        if (!nodecmd::readProperty(Component::getRoot(), PROP_SETUP_INFO, &setup, sizeof setup, n))
            return 16;
        if (setup.debug_flag[10] & k.debugBit) {
            trace(n, NODECMD_TL_INFO, 0xFFFFFF01, n);
            return 0;
        }
        current_node_info_t info;
        uint32_t times[8];
        {
            Component::ReadLock lock(c);
            if (!nodecmd::readProperty(c, PROP_CURRENT_INFO, &info, sizeof info, n))
                return 16;
            if (info.watchStatus & kAnyRunning) {
                trace(n, NODECMD_TL_DEBUG, 0x1000000 | k.startId, info.watchStatus, n);
                return 0;
            }
            if (!watchTimes(times, n))
                return 16;
        }
        SPIFResetWDT(static_cast<int>(n) + 1, times[k.timeIndex] * 1000u, k.running);
        trace(n, NODECMD_TL_INFO, 0x2000000 | k.startId, info.watchStatus);
        const int rc = nodecmd::updateNodeInfo(n, [&](current_node_info_t& i) { i.watchStatus |= k.running; });
        trace(n, NODECMD_TL_DEBUG, 0xFF000000u | k.startId, n);
        return rc == 0 ? 0 : 16;
    });
}

int CMDTimeControl::stop(uint32_t bits, uint32_t id)
{
    const unsigned n = node_;
    trace(n, NODECMD_TL_DEBUG, id, n);
    return guarded(n, [&] {
        current_node_info_t info;
        if (nodecmd::readNodeInfo(n, info) != 0)
            return 16;
        if (!(info.watchStatus & bits)) {
            trace(n, NODECMD_TL_DEBUG, 0x1000000 | id, info.watchStatus, n);
            return 0;
        }
        trace(n, NODECMD_TL_INFO, 0x2000000 | id, info.watchStatus);
        SPIFStopWDTTimer(static_cast<int>(n) + 1);
        const int rc = nodecmd::updateNodeInfo(n, [&](current_node_info_t& i) { i.watchStatus &= ~bits; });
        trace(n, NODECMD_TL_DEBUG, 0xFF000000u | id, n);
        return rc == 0 ? 0 : 16;
    });
}

namespace nodecmd {

int watchStartReset(unsigned node)
{
    return CMDTimeControl(static_cast<unsigned char>(node)).startResetWatch();
}
int watchStartPanic(unsigned node)
{
    return CMDTimeControl(static_cast<unsigned char>(node)).startPanicWatch();
}
int watchStartPoff(unsigned node)
{
    return CMDTimeControl(static_cast<unsigned char>(node)).startPoffWatch();
}
int watchStopReset(unsigned node)
{
    return CMDTimeControl(static_cast<unsigned char>(node)).stopResetWatch();
}
int watchStopAll(unsigned node)
{
    return CMDTimeControl(static_cast<unsigned char>(node)).stopAllWatch();
}

} // namespace nodecmd

namespace {

// Running bit replaced by the expired bit; false when the watch was not
// running (stopped meanwhile).
bool expire(unsigned n, const Kind& k)
{
    bool running = false;
    const int rc = nodecmd::updateNodeInfo(n, [&](current_node_info_t& i) {
        running = (i.watchStatus & k.running) != 0;
        if (running)
            i.watchStatus = (i.watchStatus & ~k.running) | k.expired;
    });
    if (rc == 0 && !running)
        trace(n, NODECMD_TL_DEBUG, 0x1000000 | k.stopId, n);
    return rc == 0 && running;
}

// A watch's expiry at error level, in words (the node trace's words say
// only which watch): the power-off that follows runs as the node's
// power-off job, and this record says why. The watch's length is as armed,
// in seconds of the service processor's clock (on a scaled clock a few
// milliseconds of real time).
void traceExpiry(unsigned n, const Kind& k, const char* missed, const char* rascode)
{
    uint32_t times[8] = {};
    const bool known = watchTimes(times, n);
    char text[200];
    snprintf(text, sizeof text, "node %u: %s watch expired: %s within %u s; the node is powered off%s%s", n,
             &k == &kReset ? "reset" : &k == &kPanic ? "panic" : "shutdown", missed,
             known ? times[k.timeIndex] : 0u, rascode ? ", error registered: " : "", rascode ? rascode : "");
    nodecmd::traceText(n, NODECMD_TL_ERROR, 0x80000000u | (&k == &kReset ? 0x68u : &k == &kPanic ? 0x6Au : 0x6Cu),
                       text);
}

} // namespace

extern "C" void ResetWatchTimeoutPU(unsigned int BMCInst)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES)
        return;
    trace(n, NODECMD_TL_INFO, 0x68, n);
    if (!expire(n, kReset))
        return;
    traceExpiry(n, kReset, "no alive notice of the node firmware", "BFW_INIT360");
    CMDError().noticeWatchTimeout(static_cast<unsigned char>(n), "BFW_INIT360");
    ExecActionManager().execute(static_cast<unsigned char>(n), 1, 2);
    trace(n, NODECMD_TL_INFO, 0x1000068, n);
}

extern "C" void PanicWatchTimeoutPU(unsigned int BMCInst)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES)
        return;
    trace(n, NODECMD_TL_INFO, 0x6A, n);
    if (osDumpStatus[n] & 0x01) {
        noticeOSDumpLog(static_cast<unsigned char>(n));
        initOSDumpData(static_cast<unsigned char>(n));
    }
    const uint16_t state = nodecmd::sensorState(0, static_cast<int>(n) + 1, 0xFF, n);
    if (!expire(n, kPanic))
        return;
    if (state & 0x100)
        return; // the node stopped in the firmware shell on purpose
    traceExpiry(n, kPanic, "no status report of the node", "BFW_INIT361");
    CMDError().noticeWatchTimeout(static_cast<unsigned char>(n), "BFW_INIT361");
    ExecActionManager().execute(static_cast<unsigned char>(n), 1, 2);
    trace(n, NODECMD_TL_INFO, 0x100006A, n);
}

extern "C" void PoffWatchTimeoutPU(unsigned int BMCInst)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES)
        return;
    trace(n, NODECMD_TL_INFO, 0x6C, n);
    if (!expire(n, kPoff))
        return;
    traceExpiry(n, kPoff, "the node did not shut down", nullptr);
    ExecActionManager().execute(static_cast<unsigned char>(n), 1, 2);
    trace(n, NODECMD_TL_INFO, 0x100006C, n);
}

extern "C" void CheckTimer(unsigned int BMCInst, unsigned int* timeMs, unsigned int* kind)
{
    *timeMs = 0;
    *kind = 0;
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES)
        return;
    trace(n, NODECMD_TL_INFO, 0x4100006D, n, nodecmd::threadId());
    current_node_info_t info;
    uint32_t times[8];
    if (nodecmd::readNodeInfo(n, info) != 0 || !watchTimes(times, n))
        return;
    for (const Kind* k : {&kPoff, &kPanic, &kReset}) {
        if (info.watchStatus == k->running) {
            *kind = k->running;
            *timeMs = times[k->timeIndex] * 1000u;
        }
    }
    trace(n, NODECMD_TL_INFO, 0x4200006D, *kind, *timeMs);
}
