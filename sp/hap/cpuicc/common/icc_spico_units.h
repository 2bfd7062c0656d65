#pragma once
// The units of a node's SerDes micro-controller start, the same for the
// interconnect and the I/O controller plug-ins: the handed units, their
// GPIO unit, the system with its nodes, the BIOU's board controller, the
// CPU with its memory, router and I/O controller units, and the node the
// first handed unit's number selects.

#include "hap/cpuicc/common/icc_frame.h"

namespace icc {

struct SpicoUnits {
    IccUnits targets, gpio, sys, nodes, biou, sbcb, cpus, mems, rnrs, iocs;
    unsigned no = 0;           // number of the first handed unit
    Component* node = nullptr; // element `no` of the node list
};

// Each lookup must find a unit, else HAP_ARG_UNIT_CEI {0, its check} with
// its error units; a node number beyond the node list is {0, 5}. 0 or -1.
int spicoUnits(Frame& f, SpicoUnits& u);

} // namespace icc
