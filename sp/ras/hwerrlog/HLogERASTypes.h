#pragma once
// Records of the ERAS tree: node identifiers, unit information and the
// in-memory records of the three installed data files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sp::hardlog {

// A node of the error register tree, passed by value.
struct eras_info_t {
    uint8_t regNo; // register within its level
    uint8_t bitNo; // bit within the register, 31 = most significant; 0xFF in HAP table keys
    uint8_t level; // 0 to 3
    uint8_t group; // 0 BOBC, 1 node, 2 CMU controller
};
static_assert(sizeof(eras_info_t) == 4, "eras_info_t is 4 bytes");
static_assert(offsetof(eras_info_t, bitNo) == 1 && offsetof(eras_info_t, level) == 2 &&
                  offsetof(eras_info_t, group) == 3,
              "eras_info_t bytes in order");

// The 32-bit lookup key of a node: regNo most significant.
inline uint32_t erasKey(eras_info_t n)
{
    return static_cast<uint32_t>(n.regNo) << 24 | static_cast<uint32_t>(n.bitNo) << 16 |
           static_cast<uint32_t>(n.level) << 8 | n.group;
}

struct eras_unit_t {
    uint8_t category;
    uint8_t location;
    uint8_t priority;
};
static_assert(sizeof(eras_unit_t) == 3, "eras_unit_t is 3 bytes");

// Bytes 4 to 11 of a tree record, as stored.
struct eras_family_t {
    uint8_t parentRegNo;
    uint8_t parentBitNo;
    uint8_t childRegNo;
    uint8_t reserved;
    uint8_t category;
    uint8_t location;
    uint8_t group; // of the parent and the child
    uint8_t priority;
};
static_assert(sizeof(eras_family_t) == 8, "eras_family_t is 8 bytes");

struct ras_matrix_info_t {
    std::vector<std::string> rasCodes; // non-empty slots in slot order
    unsigned char rcb[32];             // as stored, 0xFF ends the list
    unsigned char pos[12];             // first and second unit positions
};

constexpr int kHapSlots = 8;
constexpr size_t kHapNameSize = 32;
struct eras_hap_tbl_t {
    uint8_t unitKind; // 0 BOBC, 1 node, 2 CMU controller, 3 router, 4 router and node
    char names[kHapSlots][kHapNameSize];
};
static_assert(sizeof(eras_hap_tbl_t) == 1 + 256, "eras_hap_tbl_t holds the kind and 256 name bytes");

// HAP slots of a register.
enum ErasHapSlot {
    HAP_SLOT_READ = 0,
    HAP_SLOT_MASK_READ = 1,
    HAP_SLOT_MASK_WRITE = 2,
    HAP_SLOT_RESET = 3,
    HAP_SLOT_RC_FREEZE = 4,
    HAP_SLOT_RC_READ = 5,
    HAP_SLOT_RC_RELEASE = 6,
    HAP_SLOT_HISTORY = 7,
};

// SEL parameters of a RAS code at a unit position, as the log store fills
// them: sensor number, event data 1 to 3.
struct sel_info_t {
    uint8_t sensor;
    uint8_t eventData1;
    uint8_t eventData2;
    uint8_t eventData3;
};
static_assert(sizeof(sel_info_t) == 4, "sel_info_t is 4 bytes");

// Installed files and their record layouts.
#define HLOG_ERAS_TREE_FILE "/sp/etc/hardlog/erasTreeDB.data"
#define HLOG_RAS_CODE_FILE "/sp/etc/hardlog/rasCodeASDB.data"
#define HLOG_HAP_NAME_FILE "/sp/etc/hardlog/erasHAPNameDB.data"
constexpr size_t kTreeRecordSize = 12;
constexpr size_t kRasRecordSize = 112;
constexpr size_t kHapRecordSize = 272;
// Offsets within the records.
constexpr size_t kTreeFamilyOffset = 4;
constexpr size_t kRasPosOffset = 4;
constexpr size_t kRasCodeOffset = 16;
constexpr size_t kRasCodeSize = 16;
constexpr int kRasCodeSlots = 4;
constexpr size_t kRasRcbOffset = 80;
constexpr size_t kRasRcbSize = 32;
constexpr size_t kHapKindOffset = 4;
constexpr size_t kHapNamesOffset = 5;
static_assert(kTreeFamilyOffset + sizeof(eras_family_t) == kTreeRecordSize, "tree record is 12 bytes");
static_assert(kRasCodeOffset + kRasCodeSlots * kRasCodeSize == kRasRcbOffset, "RCB field follows the codes");
static_assert(kRasRcbOffset + kRasRcbSize == kRasRecordSize, "RAS record is 112 bytes");
static_assert(kHapNamesOffset + kHapSlots * kHapNameSize + 11 == kHapRecordSize, "HAP record is 272 bytes");

} // namespace sp::hardlog
