#pragma once
// The HBM repair record of one stack in the CPU's HAP data (component
// property 265): what the memory-fault handling of the error-status read
// records and what the next power-on's repair applies. Bytes are kept as
// the record stores them; the 32-bit slots and page records and the 64-bit
// failing-bit words are little-endian.

#include <stddef.h>
#include <stdint.h>

struct lsi_area_org_cpu_hbm_t {
    // Per channel: pseudo channel h, entry e, two 32-bit row slots (slot 0
    // the lower word). Bit 31 = used; bits 31-30 = 10 pending, 11 applied.
    uint8_t SPPR[8][2][32][8];
    // Per capture: eight 64-bit words, words 0 to 4 the failing-bit map of
    // the 144-bit word (upper halves half 0, lower halves half 1).
    uint8_t Repair[4][8][8];
    // Page records, used when bit 31 is set.
    uint8_t OsPage[8][4];
    uint8_t Aword_ra[8];
    uint8_t Aword_ca[8];
    uint8_t Dword[4][4][8];
    uint8_t reserve[80];
    uint8_t Fru_Fail[2048];
};

static_assert(sizeof(lsi_area_org_cpu_hbm_t) == 6656, "lsi_area_org_cpu_hbm_t is 6656 bytes");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, SPPR) == 0, "SPPR");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, Repair) == 4096, "Repair");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, OsPage) == 4352, "OsPage");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, Aword_ra) == 4384, "Aword_ra");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, Aword_ca) == 4392, "Aword_ca");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, Dword) == 4400, "Dword");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, reserve) == 4528, "reserve");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, Fru_Fail) == 4608, "Fru_Fail");

struct fru_lsi_info_area_t {
    lsi_area_org_cpu_hbm_t hbm[4];
};

// The HAP data of a CPU (28928 bytes).
struct current_cpu_hap_info_t {
    fru_lsi_info_area_t fru_lsi_info_area;
    uint8_t rest[28928 - sizeof(fru_lsi_info_area_t)];
};

static_assert(sizeof(current_cpu_hap_info_t) == 28928, "current_cpu_hap_info_t is 28928 bytes");
static_assert(offsetof(current_cpu_hap_info_t, fru_lsi_info_area) == 0, "fru_lsi_info_area");

namespace cpu::hbm {

inline uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t le64(const uint8_t* p)
{
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}
inline void putLe64(uint8_t* p, uint64_t v)
{
    putLe32(p, static_cast<uint32_t>(v));
    putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace cpu::hbm
