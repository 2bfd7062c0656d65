// Boot status, time of day, the node's status reports and the firmware
// alive check.

#include "common/SPException.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "ipmi/nodecmd/Transfers.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"
#include "splogger/SplogTypes.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

using nodecmd::trace;
using sp::sysobj::Component;

namespace {

// Serves four node commands through extern "C" functions that build a command object on the stack
// and run its processRequest, which reports through *cc. The boot status query turns sensor bits
// into a status code, while a status report from a node goes the other way and sets sensor bits,
// handling watches or an open OS dump on the way. The alive check start stops the reset watch and
// then updates two component properties. Nothing survives in the command objects; lasting state is
// in the sensors, the properties and the per-node tables.
constexpr int kBootNodeInst = 5;

// The node's status sensor (sensor 0), all 16 state bits.
uint16_t statusState(unsigned node, int inst)
{
    return nodecmd::sensorState(0, inst, 0xFF, node);
}

// The lowest set bit decides: 0x180 has bits 7 and 8 and gives 1, not 11. The codes match those
// NodeStatusInformPU accepts, where status 9 sets offset 4 and here bit 4 (0x010) gives 9. With
// none of bits 0 to 8 set the result is 0, the same as for bit 0.
uint8_t bootNodeStatus(uint16_t s)
{
    if (s & 0x001)
        return 0;
    if (s & 0x00E)
        return 8;
    if (s & 0x010)
        return 9;
    if (s & 0x020)
        return 10;
    if (s & 0x040)
        return 2;
    if (s & 0x080)
        return 1;
    if (s & 0x100)
        return 11;
    return 0;
}

} // namespace

class BOOTNodeStatusDisplayPU {
public:
    virtual ~BOOTNodeStatusDisplayPU() {}
    // The status comes from sensor instance 5 whichever node asks, the type from the asking node's
    // own component. *status is already written when a later step fails, *type only on success, so
    // callers look at *cc first.
    virtual void processRequest(unsigned char* cc, unsigned char* status, unsigned char* type, unsigned char node)
    {
        if (nodecmd::refuseNode(cc, node))
            return;
        trace(node, NODECMD_TL_INFO, 0x3A, node, 0x4581, nodecmd::threadId());
        *status = bootNodeStatus(statusState(node, kBootNodeInst));
        Component* c = nodecmd::nodeComponent(node);
        if (!c) {
            cmdCoreDump(13, node);
            *cc = NODECMD_CC_INVALID;
            return;
        }
        current_node_info_t info;
        try {
            // The lock is held while the property is copied to info; the type is then worked out
            // from that copy, after the lock is gone.
            Component::ReadLock lock(c);
            if (!nodecmd::readProperty(c, PROP_CURRENT_INFO, &info, sizeof info, node)) {
                cmdCoreDump(4, node);
                *cc = NODECMD_CC_FAILED;
                return;
            }
        } catch (...) {
            trace(node, NODECMD_TL_ERROR, 0x1300008C, node);
            cmdCoreDump(4, node);
            *cc = NODECMD_CC_FAILED;
            return;
        }
        *type = info.type == 0x10 ? 1 : 0;
        trace(node, NODECMD_TL_INFO, 0xFF00003A, node, 0x4581);
        *cc = NODECMD_CC_OK;
    }
};

class CalendarDisplayPU {
public:
    virtual ~CalendarDisplayPU() {}
    virtual void processRequest(unsigned char* cc, unsigned char* out)
    {
        // The time is cut to 32 bits and copied in the host's byte order; memcpy lets out have any
        // alignment.
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        memcpy(out, &now, 4);
        *cc = NODECMD_CC_OK;
    }
};

class NodeStatusInformPU {
public:
    virtual ~NodeStatusInformPU() {}
    virtual void processRequest(unsigned char* cc, unsigned char status, unsigned char detail, unsigned char node);

private:
    unsigned char node_ = 0;
};

void NodeStatusInformPU::processRequest(unsigned char* cc, unsigned char status, unsigned char detail,
                                        unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    *cc = NODECMD_CC_OK;
    node_ = node;
    resData[node].node = node;
    trace(node, NODECMD_TL_INFO, 0x2E, node, 0x4021, nodecmd::threadId());
    const int inst = node + 1;
    // Read once, before anything is set, so the cases below decide on the state before this
    // report.
    const uint16_t state = statusState(node, inst);
    uint16_t record = 0;
    switch (status) {
    case 0:
    case 8:
        break;
    case 1: {
        current_common_info_t common;
        Component* c = nodecmd::nodeComponent(node);
        if (!c || !nodecmd::readProperty(c, PROP_CURRENT_COMMON_INFO, &common, sizeof common, node))
            memset(&common, 0, sizeof common);
        // Bits 0 and 6 of the sensor, or the sequence bit, block the start of the panic watch:
        // state 0x0080 passes, 0x0040 is only traced. If the common info cannot be read it counts
        // as zero, and the sensor alone decides.
        if ((state & 0x41) == 0 && !(common.sequence & 0x400000u)) {
            bool armed;
            {
                // One lock covers stop and start, so no other holder of this node's WatchLock gets
                // in between. The panic watch is started only if the stop succeeded.
                nodecmd::WatchLock lock(node);
                armed = nodecmd::watchStopAll(node) == 0 && nodecmd::watchStartPanic(node) == 0;
            }
            if (!armed)
                cmdCoreDump(5, node);
            else if (!(state & 0x80))
                zqpdklib_exSetSensorWoS(0, 7, inst);
        } else {
            trace(node, NODECMD_TL_INFO, 0x4100002E, state, common.sequence);
        }
        break;
    }
    case 2:
        // With bit 6 already set the report is a repeat and is answered OK before detail is looked
        // at.
        if (state & 0x40)
            break;
        if (detail > 1)
            *cc = NODECMD_CC_INVALID;
        else
            zqpdklib_exSetSensorWS(0, 6, 0, 0, inst, &record);
        break;
    case 9:
        zqpdklib_exSetSensorWS(0, 4, 0, 0, inst, &record);
        break;
    case 10:
        printf("Node#%d Status Inform OS Running\n", node);
        zqpdklib_exSetSensorWS(0, 5, 0, 0, inst, &record);
        break;
    case 11: {
        printf("Node#%d Status Inform UEFI SHELL\n", node);
        // A dump upload still open at this point is logged, then closed. The order matters:
        // initOSDumpData closes the stream and clears the name that noticeOSDumpLog reads.
        if (osDumpStatus[node] & 0x01) {
            noticeOSDumpLog(node);
            initOSDumpData(node);
        }
        splog_info info;
        memset(&info, 0, sizeof info);
        strcpy(info.ras_code, "BFW_INIT320");
        // BMCInst counts from 1 and part1_pos from 0: node 2 is entered as 3 and 2.
        info.BMCInst = static_cast<uint8_t>(inst);
        info.part1_pos[0] = node;
        splog_linkup_info link;
        memset(&link, 0, sizeof link);
        CMDError().noticeNodeError(node, &info, &link);
        zqpdklib_exSetSensorWoS(0, 8, inst);
        break;
    }
    default:
        *cc = NODECMD_CC_INVALID;
        break;
    }
}

class OBPCompleteNoticePU {
public:
    virtual ~OBPCompleteNoticePU() {}
    virtual void processRequest(unsigned char* cc, unsigned char request, unsigned char node);

private:
    unsigned char node_ = 0;
};

void OBPCompleteNoticePU::processRequest(unsigned char* cc, unsigned char request, unsigned char node)
{
    if (nodecmd::refuseNode(cc, node))
        return;
    node_ = node;
    resData[node].node = node;
    trace(node, NODECMD_TL_INFO, 0x39, node, 0x4381, nodecmd::threadId());
    // Only bit 7 may be set, so 0x00 and 0x80 pass and 0x01 is refused.
    if (request & 0x7F) {
        *cc = NODECMD_CC_INVALID;
        return;
    }
    {
        // The inner block releases the watch lock before the component's write lock is taken, so
        // this method does not hold both at once.
        nodecmd::WatchLock lock(node);
        if (nodecmd::watchStopReset(node) != 0) {
            cmdCoreDump(5, node);
            *cc = NODECMD_CC_FAILED;
            return;
        }
    }
    Component* c = nodecmd::nodeComponent(node);
    if (!c) {
        cmdCoreDump(13, node);
        return;
    }
    try {
        // Held from the reads to the write-back of both properties, so a change by another lock
        // holder is not overwritten with old values.
        Component::WriteLock lock(c);
        current_node_info_t info;
        current_common_info_t common;
        if (!nodecmd::readProperty(c, PROP_CURRENT_INFO, &info, sizeof info, node) ||
            !nodecmd::readProperty(c, PROP_CURRENT_COMMON_INFO, &common, sizeof common, node)) {
            cmdCoreDump(16, node);
            return;
        }
        common.status |= 0x800000u;
        // Bits 0, 4 and 12 survive: 0x0110 becomes 0x0010.
        info.watchStatus &= 0x1011u;
        info.aliveLevel = 0;
        info.cpustartFlg = 1;
        // setProperty reports failure as 0, the opposite of watchStopReset above.
        if (c->setProperty(PROP_CURRENT_INFO, &info, sizeof info) == 0 ||
            c->setProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common) == 0) {
            cmdCoreDump(16, node);
            return;
        }
    } catch (const SPException& e) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node, e.getErrCode());
        cmdCoreDump(16, node);
        return;
    } catch (...) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node);
        cmdCoreDump(16, node);
        return;
    }
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0xFF000039, node, 0x4381);
}

extern "C" void GetBootNodeStatus(unsigned char* cc, unsigned char* bootNodeStatus, unsigned char* selfNodeType,
                                  unsigned char node)
{
    BOOTNodeStatusDisplayPU cmd;
    cmd.processRequest(cc, bootNodeStatus, selfNodeType, node);
}

extern "C" void GetTimeOfDay(unsigned char* cc, unsigned char* time)
{
    CalendarDisplayPU cmd;
    cmd.processRequest(cc, time);
}

extern "C" void SystemStatusReport(unsigned char* cc, unsigned char status, unsigned char detail, unsigned char node)
{
    NodeStatusInformPU cmd;
    cmd.processRequest(cc, status, detail, node);
}

extern "C" void CPUFirmwareAliveCheckStart(unsigned char* cc, unsigned char request, unsigned char node)
{
    OBPCompleteNoticePU cmd;
    cmd.processRequest(cc, request, node);
}
