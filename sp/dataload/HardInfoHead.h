#pragma once
// The 32-byte heads of the current-hardware records (component property 264).
//
// The caller that prepares a unit writes the type and the generation id it
// read from the hardware; the generation data loader reads them to choose the
// generation and writes only the version slot. All multi-byte fields are in
// the service processor's native (little-endian) byte order.

#include <cstddef>
#include <cstdint>

// Head of a CPU record and of the records of its I/O controller, interconnect
// router and interconnect interface. Every sub-unit has its own generation id
// and version slot; the type is always the CPU's.
struct soc_info_t {
    uint8_t cpu_type;
    uint8_t cpu_umount;
    uint16_t cpu_gen_id;
    uint16_t rni_gen_id;
    uint16_t rnr_gen_id;
    uint16_t ioc_gen_id;
    uint16_t cpu_rev;  // high byte: the CPU revision byte
    uint8_t soc_rsv2[4];
    uint8_t soc_rsv3[2];
    uint16_t cpu_gen_version;
    uint16_t rni_gen_version;
    uint16_t rnr_gen_version;
    uint16_t ioc_gen_version;
    uint8_t soc_rsv4[6];
};

static_assert(sizeof(soc_info_t) == 32, "soc_info_t is 32 bytes");
static_assert(offsetof(soc_info_t, cpu_type) == 0, "soc_info_t.cpu_type");
static_assert(offsetof(soc_info_t, cpu_umount) == 1, "soc_info_t.cpu_umount");
static_assert(offsetof(soc_info_t, cpu_gen_id) == 2, "soc_info_t.cpu_gen_id");
static_assert(offsetof(soc_info_t, rni_gen_id) == 4, "soc_info_t.rni_gen_id");
static_assert(offsetof(soc_info_t, rnr_gen_id) == 6, "soc_info_t.rnr_gen_id");
static_assert(offsetof(soc_info_t, ioc_gen_id) == 8, "soc_info_t.ioc_gen_id");
static_assert(offsetof(soc_info_t, cpu_rev) == 0x0A, "soc_info_t.cpu_rev");
static_assert(offsetof(soc_info_t, cpu_gen_version) == 18, "soc_info_t.cpu_gen_version");
static_assert(offsetof(soc_info_t, rni_gen_version) == 20, "soc_info_t.rni_gen_version");
static_assert(offsetof(soc_info_t, rnr_gen_version) == 22, "soc_info_t.rnr_gen_version");
static_assert(offsetof(soc_info_t, ioc_gen_version) == 24, "soc_info_t.ioc_gen_version");

// Head of an optical module record.
struct aoc_info_t {
    uint8_t aoc_type;
    uint8_t aoc_rsv1;
    uint16_t aoc_gen_id;
    uint16_t gen_version;
    uint8_t aoc_rsv2[10];
    uint8_t aoc_rsv3[16];
};

static_assert(sizeof(aoc_info_t) == 32, "aoc_info_t is 32 bytes");
static_assert(offsetof(aoc_info_t, aoc_type) == 0, "aoc_info_t.aoc_type");
static_assert(offsetof(aoc_info_t, aoc_gen_id) == 2, "aoc_info_t.aoc_gen_id");
static_assert(offsetof(aoc_info_t, gen_version) == 4, "aoc_info_t.gen_version");
static_assert(offsetof(aoc_info_t, aoc_rsv2) == 6, "aoc_info_t.aoc_rsv2");
static_assert(offsetof(aoc_info_t, aoc_rsv3) == 16, "aoc_info_t.aoc_rsv3");

// Heads of the CMU, BIOU and GIOU records: the optical module's form (type,
// reserved byte, generation id at byte 2, version at byte 4). These kinds
// select their generation by id alone, so the type byte is not compared.
struct unit_gen_info_t {
    uint8_t type;
    uint8_t rsv1;
    uint16_t gen_id;
    uint16_t gen_version;
    uint8_t rsv2[10];
    uint8_t rsv3[16];
};

static_assert(sizeof(unit_gen_info_t) == 32, "unit_gen_info_t is 32 bytes");
static_assert(offsetof(unit_gen_info_t, gen_id) == 2, "unit_gen_info_t.gen_id");
static_assert(offsetof(unit_gen_info_t, gen_version) == 4, "unit_gen_info_t.gen_version");

typedef unit_gen_info_t cmu_info_t;
typedef unit_gen_info_t biou_info_t;
typedef unit_gen_info_t giou_info_t;

static_assert(alignof(uint64_t) == 8, "64-bit fields are 8-byte aligned on every target");
