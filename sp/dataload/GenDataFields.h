#pragma once
// The unit kinds that carry generation data and, per kind, the fields of the
// generation block in file order: key name, byte offset in the record,
// element width and dimensions. The tables are made from the record structs
// themselves (offsetof/sizeof), so the struct's static assertions are what
// fix every offset.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sp::dataload {

enum class UnitKind { CMU, CPU, IOC, RNR, RNI, AOC, BIOU, GIOU };

struct FieldDesc {
    const char* name;   // the field's key name
    uint32_t offset;    // byte offset of element 0 in the record
    uint8_t width;      // bytes per element: 1, 2, 4 or 8
    uint8_t rank;       // 0: one value, key without index; 1 or 2 indices
    uint16_t dim0;      // elements (rank 1) or rows (rank 2)
    uint16_t dim1;      // columns (rank 2)
    // Largest value the file may give. Lengths and list counts are bounded
    // by what their consumers can hold (a larger value is traced and the
    // field takes this limit); other fields take any value and keep its
    // low-order bits.
    uint64_t maxValue;
    bool secret;        // never printed: shown masked in dumps

    unsigned elements() const { return rank == 0 ? 1u : rank == 1 ? dim0 : unsigned(dim0) * dim1; }
};

struct UnitKindDesc {
    UnitKind kind;
    int componentType;
    const char* operation;   // "setCPUHardInfo"
    const char* name;        // "CPU"
    const char* path;        // system path of the file
    const char* prefix;      // key prefix
    uint32_t recordSize;
    int typeOffset;          // head byte compared with "cputype"; -1: any type
    uint32_t genIdOffset;    // u16
    uint32_t versionOffset;  // u16
    bool installedCheck;
    const std::vector<FieldDesc>* fields;
};

const UnitKindDesc& unitKindDesc(UnitKind kind);
// Every kind, in the order of the table.
const std::vector<UnitKind>& allUnitKinds();
// The kind of a component type, or false.
bool unitKindOfType(int componentType, UnitKind& kind);

// Longest capture array a CPU may describe, in bits: what one capture
// section can take. The error-capture read stores (L + 127) / 64 - 1
// eight-byte units of an array from its slot on, and no slot is longer than
// a 2048-word section less its 4-word header (8176 bytes, 1022 units).
constexpr uint64_t kMaxCaptureArrayBits = 1023 * 64 + 63 - 127;

// Writes one line per field element, "name[j][k] = 0x..." (secret fields as
// "********"), for a record of the kind. Used by the dump of a unit's data.
std::string describeRecord(UnitKind kind, const void* record, size_t size);

} // namespace sp::dataload
