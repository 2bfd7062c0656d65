// The node interface layer's notices: reset, release with the boot data,
// CPU start and the interrupts to the node firmware.

#include "common/SPException.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "ipmi/nodecmd/Transfers.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

#include <string.h>

using nodecmd::nodeOf;
using nodecmd::trace;
using sp::sysobj::Component;

namespace {

constexpr uint32_t kFactorPowerOn = 0x80000000u;
constexpr uint32_t kFactorNodeReset = 0x40000000u;
constexpr int kChassisInst = 17;

void step(unsigned n, int code)
{
    trace(n, NODECMD_TL_INFO, 0x4100004A, n, static_cast<uint32_t>(code));
}

// Node powered off: state bit 0 of the node's status sensor.
bool poweredOff(unsigned n)
{
    return nodecmd::sensorState(0, static_cast<int>(n) + 1, 0, n) & 1;
}

// A boot script other than the device-image ones is used only while the
// chassis allows it: sensors 4 and 5 + n / 2 (and 13 / 14 on nodes 2 and
// 10) with state bit 0 set; otherwise the fixed script 0x80.
bool scriptAllowed(unsigned n)
{
    const bool a = nodecmd::sensorState(4, kChassisInst, 0, n) & 1;
    const bool c = nodecmd::sensorState(5 + static_cast<int>(n / 2), kChassisInst, 0, n) & 1;
    bool d = true;
    if (n == 2)
        d = nodecmd::sensorState(13, kChassisInst, 0, n) & 1;
    else if (n == 10)
        d = nodecmd::sensorState(14, kChassisInst, 0, n) & 1;
    return a && c && d;
}

int setCommonBits(unsigned n, uint32_t set, uint32_t clear)
{
    try {
        Component* c = nodecmd::nodeComponent(n);
        if (!c)
            return -1;
        Component::WriteLock lock(c);
        current_common_info_t common;
        if (!nodecmd::readProperty(c, PROP_CURRENT_COMMON_INFO, &common, sizeof common, n))
            return -1;
        common.status = (common.status & ~clear) | set;
        return c->setProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common) != 0 ? 0 : -1;
    } catch (const SPException& e) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n, e.getErrCode());
    } catch (...) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n);
    }
    cmdCoreDump(16, n);
    return -1;
}

int execResetRelease(CMDRegAccess& access, unsigned n, int releaseKind)
{
    trace(n, NODECMD_TL_INFO, 0x4B, n);
    const int lock = cmd_start(n);
    if (lock != 0) {
        trace(n, NODECMD_TL_ERROR, 0x1000008C, n, static_cast<uint32_t>(lock));
        cmdCoreDump(3, n);
        return 16;
    }
    const int rc = access.initializeSBCRAM(static_cast<int>(n), 0, releaseKind) != 0 ||
                           access.initializeSBCRAM(static_cast<int>(n), 1, releaseKind) != 0
                       ? 16
                       : 0;
    cmd_end(n);
    trace(n, NODECMD_TL_INFO, 0xFF00004B, n, static_cast<uint32_t>(rc));
    return rc;
}

// The script of the next release: a preset one, else the default.
int setBootScrNo(unsigned n)
{
    try {
        Component* c = nodecmd::nodeComponent(n);
        if (!c)
            return -1;
        Component::WriteLock lock(c);
        current_node_info_t info;
        setup_node_info_t setup;
        if (!nodecmd::readProperty(c, PROP_CURRENT_INFO, &info, sizeof info, n) ||
            !nodecmd::readProperty(c, PROP_SETUP_INFO, &setup, sizeof setup, n))
            return -1;
        info.tmpBootScriptNo = info.bootScriptNo;
        info.bootScriptNo = setup.bootScriptPreset ? setup.bootScriptPresetNo : 0xFF;
        return c->setProperty(PROP_CURRENT_INFO, &info, sizeof info) != 0 ? 0 : -1;
    } catch (const SPException& e) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n, e.getErrCode());
    } catch (...) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n);
    }
    return -1;
}

} // namespace

// Presets the script of a node's next releases in its setup record (the
// operator's setting; 0xFF: no preset, the default script). The end of
// every release takes the setup record's script for the release after it;
// the preset also becomes the script of the very next release at once,
// unless that release is to boot a device image (0x81, 0x82). 0, or -1 for
// a bad node or a failed access.
extern "C" int NodeBootScriptPreset(unsigned int BMCInst, unsigned int scriptNo)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES || scriptNo > 0xFF)
        return -1;
    try {
        Component* c = nodecmd::nodeComponent(n);
        if (!c)
            return -1;
        Component::WriteLock lock(c);
        setup_node_info_t setup;
        if (!nodecmd::readProperty(c, PROP_SETUP_INFO, &setup, sizeof setup, n))
            return -1;
        current_node_info_t info;
        if (!nodecmd::readProperty(c, PROP_CURRENT_INFO, &info, sizeof info, n))
            return -1;
        setup.bootScriptPreset = scriptNo != 0xFF ? 1 : 0;
        setup.bootScriptPresetNo = static_cast<uint8_t>(scriptNo != 0xFF ? scriptNo : 0);
        if (c->setProperty(PROP_SETUP_INFO, &setup, sizeof setup) == 0)
            return -1;
        if (info.bootScriptNo == 0x81 || info.bootScriptNo == 0x82)
            return 0;
        info.bootScriptNo = static_cast<uint8_t>(scriptNo);
        return c->setProperty(PROP_CURRENT_INFO, &info, sizeof info) != 0 ? 0 : -1;
    } catch (const SPException& e) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n, e.getErrCode());
    } catch (...) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n);
    }
    return -1;
}

extern "C" int ResetReleasePU(unsigned int BMCInst, unsigned int resetFactor)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES) {
        trace(n, NODECMD_TL_ERROR, 0x2000008C, n);
        return -1;
    }
    trace(n, NODECMD_TL_INFO, 0x49, n);
    TTYLoopbackReset(static_cast<int>(n));
    trace(n, NODECMD_TL_INFO, 0x4A, n, nodecmd::threadId());
    if (poweredOff(n)) {
        step(n, -1);
        return -1;
    }
    step(n, 1);
    // The factor and the script choice are stored before the factor is
    // tested.
    const bool allowed = scriptAllowed(n);
    const int rc = nodecmd::updateNodeInfo(n, [&](current_node_info_t& info) {
        info.resetFactor = resetFactor;
        if (info.bootScriptNo == 0x81) {
            if (info.bootMode != 0x20)
                info.bootMode = 0x40;
        } else if (info.bootScriptNo == 0x82) {
            info.bootMode = 0x40;
        } else if (!allowed) {
            info.bootMode = 0x80;
            info.bootScriptNo = 0x80;
        }
    });
    if (rc != 0) {
        cmdCoreDump(16, n);
        return -1;
    }
    {
        nodecmd::WatchLock lock(n);
        step(n, 2);
        if (nodecmd::watchStopAll(n) != 0) {
            cmdCoreDump(5, n);
            step(n, -2);
            return -1;
        }
    }
    step(n, 3);
    CMDRegAccess access(static_cast<unsigned char>(n));
    step(n, 4);
    int kind = 0;
    if (resetFactor == kFactorNodeReset) {
        step(n, 7);
        kind = 2;
    } else if (resetFactor == kFactorPowerOn) {
        step(n, 5);
        kind = 1;
    } else {
        trace(n, NODECMD_TL_ERROR, 0x2000008C, resetFactor);
        return -1;
    }
    if (execResetRelease(access, n, kind) != 0) {
        step(n, kind == 2 ? -7 : -5);
        return 16;
    }
    step(n, 8);
    if (nodecmd::updateNodeInfo(n, [](current_node_info_t& info) { info.watchTime[1] = info.watchTime[2] = 0; }) !=
        0)
        return -1;
    step(n, 9);
    if (setCommonBits(n, 0x4000000u, 0) != 0)
        return -1;
    setBootScrNo(n);
    trace(n, NODECMD_TL_INFO, 0xFF000049, n);
    return 0;
}

extern "C" int ResetNoticePU(unsigned int BMCInst, unsigned int)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES)
        return -1;
    trace(n, NODECMD_TL_INFO, 0x47, n);
    if (poweredOff(n))
        return -1;
    nodecmd::WatchLock lock(n);
    if (nodecmd::watchStopAll(n) != 0) {
        cmdCoreDump(5, n);
        return -1;
    }
    if (setCommonBits(n, 0, 0x5800000u) != 0)
        return -1;
    if (nodecmd::updateNodeInfo(n, [](current_node_info_t& info) { info.intrFactFlg = info.cpustartFlg = 0; }) != 0) {
        cmdCoreDump(16, n);
        return -1;
    }
    memset(intFactors[n], 0, sizeof intFactors[n]);
    const auto node = static_cast<unsigned char>(n);
    initDLFileData(node);
    if (osDumpStatus[n] & 0x01)
        noticeOSDumpLog(node);
    initOSDumpData(node);
    trace(n, NODECMD_TL_INFO, 0xFF000047, n);
    return 0;
}

extern "C" int CPUStartPU(unsigned int BMCInst, unsigned int)
{
    const unsigned n = nodeOf(BMCInst);
    if (n >= NODECMD_NODES)
        return -1;
    trace(n, NODECMD_TL_INFO, 0x4C, n);
    nodecmd::WatchLock lock(n);
    current_node_info_t info;
    if (nodecmd::readNodeInfo(n, info) != 0) {
        cmdCoreDump(16, n);
        return -1;
    }
    if (info.cpustartFlg == 1) {
        trace(n, NODECMD_TL_DEBUG, 0x200004C, n);
        return -1;
    }
    if (nodecmd::watchStartReset(n) != 0) {
        cmdCoreDump(5, n);
        return -1;
    }
    trace(n, NODECMD_TL_INFO, 0xFF00004C, n);
    return 0;
}

namespace {

template <typename F> int interruptNotice(unsigned n, uint32_t id, F&& raise)
{
    if (n >= NODECMD_NODES)
        return -1;
    trace(n, NODECMD_TL_INFO, id, n);
    const int lock = cmd_start(n);
    if (lock != 0) {
        trace(n, NODECMD_TL_ERROR, 0x1000008C, n, static_cast<uint32_t>(lock));
        cmdCoreDump(3, n);
        return -1;
    }
    CMDRegAccess access(static_cast<unsigned char>(n));
    const int rc = raise(access);
    cmd_end(n);
    if (rc != 0)
        return -2;
    trace(n, NODECMD_TL_INFO, 0xFF000000u | id, n);
    return 0;
}

} // namespace

extern "C" int ShutdownInterruptNoticePU(int BMCInst)
{
    const unsigned n = nodeOf(static_cast<unsigned>(BMCInst));
    const int rc = interruptNotice(n, 0x46, [](CMDRegAccess& a) { return a.poffInterrupt(); });
    if (rc != 0)
        return rc;
    nodecmd::WatchLock lock(n);
    if (nodecmd::watchStopAll(n) != 0 || nodecmd::watchStartPoff(n) != 0) {
        cmdCoreDump(5, n);
        return -1;
    }
    return 0;
}

extern "C" int PanicInterruptNoticePU(unsigned int BMCInst)
{
    return interruptNotice(nodeOf(BMCInst), 0x4D, [](CMDRegAccess& a) { return a.panicInterrupt(); });
}
