#pragma once
// Shared internals of the process utilities: trace helpers and the stored
// records they read.

#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"
#include "sptrace/sptrace.h"

#include <stddef.h>
#include <stdint.h>

namespace sp::prochelp {

constexpr int TRACE_REGION = 44;            // T_REGION_LIB_UTIL
constexpr unsigned short TRACE_MODULE = 132; // SP_MID_LIB_MODEL_PROCUTIL

inline void trace1(unsigned level, unsigned long id, const char* text, unsigned long a = 0, unsigned long b = 0,
                   unsigned long c = 0, unsigned long d = 0)
{
    sp_trace1(level, TRACE_REGION, TRACE_MODULE, id, text, a, b, c, d);
}
inline void trace2(unsigned level, unsigned long id, const char* format, unsigned long a = 0, unsigned long b = 0,
                   unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, TRACE_REGION, TRACE_MODULE, id, format, a, b, c, d);
}

// Component types and property keys: modelsysobj/ModelTypes.h.

// The root's records (prochelp/SystemRecords.h): the fields read here.
constexpr unsigned SYSINFO_SIZE = sizeof(current_system_info_t);
constexpr size_t SYSINFO_BOBID = offsetof(current_system_info_t, bobid);
constexpr size_t SYSINFO_AVAILABLE_PSU_SLOTS = offsetof(current_system_info_t, available_psu_slots);
constexpr size_t SYSINFO_LEDSAVE = offsetof(current_system_info_t, ledsave);
constexpr size_t SYSINFO_BRAND_DATA = offsetof(current_system_info_t, brand_data);
constexpr unsigned SETUP_SYSINFO_SIZE = sizeof(setup_system_info_t);
constexpr size_t SETUP_MAINTENANCE_SENSOR = offsetof(setup_system_info_t, maintenance_sensor);
// fru_model_info_t (property 261, 8192 bytes) and the IORC internal-use
// area 18 bytes into its internalArea (byte 6248).
constexpr unsigned FRU_INFO_SIZE = 8192;
constexpr size_t FRU_INTERNAL_AREA = 6248;
constexpr size_t IORC_AREA_OFFSET = FRU_INTERNAL_AREA + 18;

#pragma pack(push, 1)
struct intnl_use_area_iorc_t {
    uint16_t boardId;
    uint16_t genId;
    uint8_t psu_slot;
    uint8_t psu_info;
    uint8_t psu_ctl[18][2]; // owner BOB slot id (255: empty), BOB-local PSU number
    uint8_t reserve[123];
    uint8_t eof;
};
#pragma pack(pop)
static_assert(sizeof(intnl_use_area_iorc_t) == 166, "intnl_use_area_iorc_t is 166 bytes");
static_assert(offsetof(intnl_use_area_iorc_t, psu_ctl) == 6, "psu_ctl at 6");
static_assert(offsetof(intnl_use_area_iorc_t, reserve) == 42, "reserve at 42");
static_assert(offsetof(intnl_use_area_iorc_t, eof) == 165, "eof at 165");

// current_router_info_t (router, property 263, 512 bytes).
struct current_router_info_t {
    uint8_t riloportno_logic2physic[10];
    uint8_t rsv1[6];
    uint8_t rsv2[496];
};
static_assert(sizeof(current_router_info_t) == 512, "current_router_info_t is 512 bytes");

// Optical module records.
struct aoc_info_t {
    uint8_t aoc_type;
    uint8_t aoc_rsv1;
    uint16_t aoc_gen_id;
    uint16_t gen_version;
    uint8_t aoc_rsv2[10];
    uint8_t aoc_rsv3[16];
};
static_assert(sizeof(aoc_info_t) == 32, "aoc_info_t is 32 bytes");
static_assert(offsetof(aoc_info_t, aoc_gen_id) == 2, "aoc_gen_id at 2");
static_assert(offsetof(aoc_info_t, gen_version) == 4, "gen_version at 4");
constexpr unsigned AOC_HARD_INFO_SIZE = 9216;

struct setup_aoc_info_t {
    uint8_t serial[16];
    uint8_t vendor[16];
    uint8_t parts[16];
    uint32_t oui;
    uint32_t version;
    uint32_t rate;
    uint8_t datecode[8];
    uint8_t reserve1[12];
};
static_assert(sizeof(setup_aoc_info_t) == 80, "setup_aoc_info_t is 80 bytes");
static_assert(offsetof(setup_aoc_info_t, oui) == 48, "oui at 48");
static_assert(offsetof(setup_aoc_info_t, datecode) == 60, "datecode at 60");
static_assert(offsetof(setup_aoc_info_t, reserve1) == 68, "reserve1 at 68");

} // namespace sp::prochelp
