#pragma once
// The node command library's reads and writes of the component tree: a
// node's component and whole property records, with the tree's failures
// turned into result codes and traces.

#include "ipmi/nodecmd/NodeRecords.h"
#include "objtree/Component.h"

#include <functional>

namespace nodecmd {

// Node n of the root's node list, null (with trace 0x8000008C) when the
// list has no such node.
sp::sysobj::Component* nodeComponent(unsigned n);

// Reads a whole property record; false when the tree failed (traced with
// the node's handle).
bool readProperty(sp::sysobj::Component* c, int key, void* out, unsigned size, unsigned node);

// Read-modify-write of the node's current information under its write
// lock. 0, or -4 (tree failure), -6 (other failure).
int updateNodeInfo(unsigned n, const std::function<void(current_node_info_t&)>& change);
int readNodeInfo(unsigned n, current_node_info_t& out);

// Sensor state of a node instance or the chassis: the comparison byte with
// the optional byte's bits of `highMask` above it (0: the comparison byte
// alone). A failed reading gives the zeroed answer's state.
uint16_t sensorState(int sensor, int BMCInst, uint8_t highMask, unsigned node);

} // namespace nodecmd
