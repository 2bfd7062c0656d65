#pragma once
// Interconnect port status: which router ports are offline, external or
// waiting to be enabled, the routers and ports a router is wired to, and
// the node's per-port sensors kept in step with the link states the
// router reports. Routers are 0 to 15 (router r in node r, BMC instance
// r + 1); ports 0 to 9, physical or logical.

#include <stdint.h>

#define RILO_ROUTERS 16
#define RILO_PORTS 10

// A router port as its hardware information lists it (16 bytes).
struct rilo_port_info_t {
    int8_t X, Y, Z, A, B, C;
    uint8_t online;
    uint8_t reserve0;
    uint8_t id;
    uint8_t reserve1[7];
};
static_assert(sizeof(rilo_port_info_t) == 16, "rilo_port_info_t is 16 bytes");

struct rilo_node_config_t {
    rilo_port_info_t selfId;
    rilo_port_info_t phyPort[RILO_PORTS];
    rilo_port_info_t bootId[1];
    uint32_t portConfig;
    uint8_t reserve1[4];
    uint64_t serdesCharTbl;
};
static_assert(sizeof(rilo_node_config_t) == 208, "rilo_node_config_t is 208 bytes");

// Router hardware information (property 264, 512 bytes).
struct current_router_hard_info_t {
    rilo_node_config_t rilodata;
    uint8_t reserve1[8];
    uint8_t reserve2[40];
    uint8_t reserve3[256];
};
static_assert(sizeof(current_router_hard_info_t) == 512, "current_router_hard_info_t is 512 bytes");

extern "C" {
int zqpdklib_isPhysicalPortOffline(int routerno, int pportno);
// As above, from the router's hardware information the caller has just read
// (nullptr: read it here).
int zqpdklib_isPhysicalPortOfflineIn(const current_router_hard_info_t* held, int routerno, int pportno);
int zqpdklib_isLogicalPortOffline(int routerno, int lportno);
int zqpdklib_isPhysicalPortExternal(int routerno, int pportno);
int zqpdklib_isLogicalPortExternal(int routerno, int lportno);
int zqpdklib_isSmallScaleSystemConfiguration(void);
int zqpdklib_checkWaitEnableLogicalPort(int routerno, uint32_t* waitLogicalPort);
int zqpdklib_checkWaitEnableInternalLogicalPort(int routerno, uint32_t* waitLogicalPort);
int zqpdklib_updateRiloPortStatus(int routerno);
int zqpdklib_checkBeaconErrorPort(int routerno);
int zqpdklib_getRemoteRouterNo(int routerno, int* rrouterno);
int zqpdklib_getConnectedInternalPortNo(int routerno, int* portno);
int zqpdklib_clearRiloPortErrorStatus(int routerno, int lportno);
}
