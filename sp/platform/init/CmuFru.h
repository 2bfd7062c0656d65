#pragma once
// The CMU's FRU data (property 261, 65536 bytes) as start-up reads it: the
// internal-use area at byte 63592, with the entries of its two CPUs. Values
// wider than a byte are stored big-endian.

#include "dataload/CpuHardInfo.h"
#include "platform/init/FruArea.h"

#include <stddef.h>
#include <stdint.h>

namespace sp::sysobj {
class Component;
}

namespace sp::platinit {

constexpr unsigned CMU_FRU_SIZE = FRU_CMU_SIZE;
constexpr size_t CMU_FRU_INTERNAL_AREA = FRU_CMU_INTERNAL_AREA;

#pragma pack(push, 1)
// The CPU's kind, its revision letters and the generations of the CPU and
// of its parts: what the units' hardware records are prepared with before
// their generation data is chosen.
struct intnl_use_area_soc_head_t {
    uint8_t cpuUmount; // 0: the CPU is mounted
    uint8_t cpuType;
    uint16_t cpuRev;   // two revision letters, the first in the high byte
    uint16_t cpuGenId;
    uint16_t rniGenId;
    uint16_t rnrGenId;
    uint16_t iocGenId;
    uint8_t reserve[4];
};
struct intnl_use_area_soc_ioc_t {
    uint8_t cpuAvailablePCIe; // bit 7: the I/O controller is available
    uint8_t reserve[15];
};
struct intnl_use_area_org_soc_t {
    intnl_use_area_soc_head_t head;
    intnl_use_area_cpu_t cpu;
    intnl_use_area_soc_ioc_t ioc;
};
struct cmu_intnl_use_area_info_t {
    uint8_t header[18];
    uint16_t boardId;
    uint16_t genId;
    uint8_t reserve[60];
    intnl_use_area_org_soc_t cpu[2];
};
#pragma pack(pop)
static_assert(sizeof(intnl_use_area_soc_head_t) == 16, "intnl_use_area_soc_head_t is 16 bytes");
static_assert(offsetof(intnl_use_area_soc_head_t, cpuGenId) == 4, "CPU generation at 4");
static_assert(offsetof(intnl_use_area_soc_head_t, iocGenId) == 10, "I/O controller generation at 10");
static_assert(sizeof(intnl_use_area_org_soc_t) == 688, "intnl_use_area_org_soc_t is 688 bytes");
static_assert(offsetof(cmu_intnl_use_area_info_t, boardId) == 18, "board identifier at 18");
static_assert(offsetof(cmu_intnl_use_area_info_t, cpu) == 82, "CPU entries at 82");
static_assert(CMU_FRU_INTERNAL_AREA + sizeof(cmu_intnl_use_area_info_t) <= CMU_FRU_SIZE, "fits the FRU data");

// True when the CMU's FRU copy holds an internal-use area (any byte set):
// a copy never filled from the ROM tells nothing about the CPUs.
inline bool hasInternalArea(const cmu_intnl_use_area_info_t& area)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&area);
    for (size_t i = 0; i < sizeof area; ++i)
        if (p[i] != 0)
            return true;
    return false;
}

// The internal-use area of a CMU's FRU copy (zeroed when unreadable).
bool readCmuArea(sp::sysobj::Component* cmu, cmu_intnl_use_area_info_t& area);

} // namespace sp::platinit
