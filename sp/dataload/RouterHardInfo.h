#pragma once
// Current hardware data of a router unit (ROUTER, property 264, 512
// bytes): the router's place in the interconnect network, filled from the
// router records file (one entry per router number). A port entry holds the
// coordinates X, Y, Z, A, B, C (signed bytes) of the router at its other
// end, its online byte, and its id byte (own port id in the upper four
// bits, the far port's in the lower four).

#include <cstddef>
#include <cstdint>

struct router_port_record_t {
    uint8_t coord[6];   // X, Y, Z, A, B, C
    uint8_t online;     // 1: the port is in the network
    uint8_t reserve0;
    uint8_t id;
    uint8_t reserve1[7];
};
static_assert(sizeof(router_port_record_t) == 16, "router_port_record_t is 16 bytes");
static_assert(offsetof(router_port_record_t, online) == 6, "online");
static_assert(offsetof(router_port_record_t, id) == 8, "id");

struct router_hard_record_t {
    router_port_record_t self;       // the router's own position
    router_port_record_t port[10];   // physical ports 0-9
    router_port_record_t boot;
    uint32_t port_config;
    uint8_t reserve1[4];
    uint64_t serdes_char_tbl;
    uint8_t reserve[512 - 208];
};
static_assert(sizeof(router_hard_record_t) == 512, "router_hard_record_t is 512 bytes");
static_assert(offsetof(router_hard_record_t, port) == 16, "port");
static_assert(offsetof(router_hard_record_t, boot) == 176, "boot");
static_assert(offsetof(router_hard_record_t, port_config) == 192, "port_config");
