#include "ipmi/nodecmd/NodeTree.h"

#include "common/SPException.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"

#include <string.h>

#include <vector>

using sp::sysobj::Component;

namespace nodecmd {

Component* nodeComponent(unsigned n)
{
    std::vector<Component*> nodes;
    Component::getRoot()->getComponent(COMPO_NODE, nodes);
    if (n >= nodes.size() || !nodes[n]) {
        trace(n, NODECMD_TL_ERROR, 0x8000008C, n);
        return nullptr;
    }
    return nodes[n];
}

bool readProperty(Component* c, int key, void* out, unsigned size, unsigned node)
{
    memset(out, 0, size);
    try {
        if (c && c->getProperty(key, out, size) != 0)
            return true;
    } catch (const SPException& e) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node, e.getErrCode());
        return false;
    } catch (...) {
        trace(node, NODECMD_TL_ERROR, 0x4000008C, node);
        return false;
    }
    trace(node, NODECMD_TL_ERROR, 0x1300008C, node);
    return false;
}

int readNodeInfo(unsigned n, current_node_info_t& out)
{
    memset(&out, 0, sizeof out);
    try {
        Component* c = nodeComponent(n);
        if (!c)
            return -4;
        return readProperty(c, PROP_CURRENT_INFO, &out, sizeof out, n) ? 0 : -4;
    } catch (const SPException& e) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n, e.getErrCode());
        return -4;
    } catch (...) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n);
        return -6;
    }
}

int updateNodeInfo(unsigned n, const std::function<void(current_node_info_t&)>& change)
{
    try {
        Component* c = nodeComponent(n);
        if (!c)
            return -4;
        Component::WriteLock lock(c);
        current_node_info_t info;
        if (!readProperty(c, PROP_CURRENT_INFO, &info, sizeof info, n))
            return -4;
        change(info);
        if (c->setProperty(PROP_CURRENT_INFO, &info, sizeof info) == 0) {
            trace(n, NODECMD_TL_ERROR, 0x1300008C, n);
            return -4;
        }
        return 0;
    } catch (const SPException& e) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n, e.getErrCode());
        return -4;
    } catch (...) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n);
        return -6;
    }
}

uint16_t sensorState(int sensor, int BMCInst, uint8_t highMask, unsigned node)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    if (ZQAPI_GetSensorReading(sensor, &res, BMCInst) != 0)
        trace(node, NODECMD_TL_ERROR, 0x1500008C, node, static_cast<uint32_t>(sensor));
    return static_cast<uint16_t>(res.ComparisonStatus | (res.OptionalStatus & highMask) << 8);
}

} // namespace nodecmd
