#pragma once
// FRU images as the service processor keeps them (property 261 of a unit):
// the board area of the boards, the product area of the power supplies,
// the trouble header, and the identity strings the inventory prints.

#include <stddef.h>
#include <stdint.h>

namespace sp::sysobj {
class Component;
}

namespace sp::platinit {

// Image sizes and the places of their areas.
constexpr unsigned FRU_MODEL_SIZE = 8192; // BIOU, GIOU, IORC
constexpr unsigned FRU_CMU_SIZE = 65536;
constexpr unsigned FRU_PSU_SIZE = 256;
constexpr size_t FRU_MODEL_BOARD_AREA = 6152;
constexpr size_t FRU_MODEL_INTERNAL_AREA = 6248;
// The IORC part of an IORC image's internal-use area (18 bytes into it):
// board id (u16), generation (u16), psu_slot (the PSU slot count), psu_info
// (0: standard PSUs), then the PSU slots' owners.
constexpr size_t IORC_PSU_SLOT = FRU_MODEL_INTERNAL_AREA + 18 + 4;
constexpr size_t IORC_PSU_INFO = FRU_MODEL_INTERNAL_AREA + 18 + 5;
constexpr size_t FRU_CMU_BOARD_AREA = 63496;
constexpr size_t FRU_CMU_INTERNAL_AREA = 63592;
// A CMU image's LSI area holds the HBM repair records of its CPUs: CPU c's
// four stacks (6656 bytes each, laid out as in the CPU's HAP data) from
// FRU_CMU_LSI_AREA + c * FRU_CMU_LSI_CPU_SIZE; the rest up to the common
// header is reserved. Within a stack the eight 4-byte page records lie at
// FRU_LSI_STACK_OS_PAGE.
constexpr size_t FRU_CMU_LSI_AREA = 1040;
constexpr size_t FRU_LSI_STACK_SIZE = 6656;
constexpr size_t FRU_CMU_LSI_CPU_SIZE = 4 * FRU_LSI_STACK_SIZE;
constexpr size_t FRU_LSI_STACK_OS_PAGE = 4352;
static_assert(FRU_CMU_LSI_AREA + 2 * FRU_CMU_LSI_CPU_SIZE <= 63488, "both CPUs' LSI records before the common header");
constexpr size_t FRU_PSU_PRODUCT_AREA = 16;
constexpr size_t FRU_BOARD_TROUBLE_HEADER = 16;
constexpr size_t FRU_PSU_TROUBLE_HEADER = 192;
// The board identifier follows the 18-byte head of the internal-use area,
// stored big-endian: its low byte is the second.
constexpr size_t FRU_BOARD_ID_LOW_BYTE = 19;

#pragma pack(push, 1)
// IPMI-style board area. A type/length byte precedes each field; its low
// six bits give the length.
struct board_area_t {
    uint8_t formatVersion;
    uint8_t areaLength;
    uint8_t languageCode;
    uint8_t mfgDateTime[3];
    uint8_t manufacturerType;
    uint8_t manufacturer[15];
    uint8_t productNameType;
    uint8_t productName[12];
    uint8_t serialNumberType;
    uint8_t serialNumber[12];
    uint8_t partNumberType;
    uint8_t partNumber[40]; // part number, one blank, revision
    uint8_t fruFileIdType;
    uint8_t endOfFields;
    uint8_t pad[4];
    uint8_t checksum;
};
// Product area of a power supply's FRU ROM.
struct psu_product_area_t {
    uint8_t formatVersion;
    uint8_t areaLength;
    uint8_t languageCode;
    uint8_t manufacturerNameLength;
    uint8_t manufacturerName[12];
    uint8_t productNameLength;
    uint8_t productName[16];
    uint8_t partModelNumberLength;
    uint8_t partModelNumber[18];
    uint8_t versionLength;
    uint8_t version[8];
    uint8_t serialNumberLength;
    uint8_t serialNumber[14];
    uint8_t assetTagLength;
    uint8_t fruFileIdLength;
    uint8_t customProductInfoLength;
    uint8_t customProductInfo[6];
    uint8_t endOfFields;
    uint8_t pad;
    uint8_t checksum;
};
// The first 64 bytes of a trouble area; numbers big-endian.
struct trouble_header_t {
    uint8_t status[4];
    uint8_t hcp_ver[4];
    uint8_t start_date[4];
    uint8_t time_stamp[4];
    uint8_t error_code[32];
    uint8_t bsn[16];
};
#pragma pack(pop)
static_assert(sizeof(board_area_t) == 96, "board_area_t is 96 bytes");
static_assert(offsetof(board_area_t, serialNumber) == 36, "board serial number at 36");
static_assert(sizeof(psu_product_area_t) == 88, "psu_product_area_t is 88 bytes");
static_assert(offsetof(psu_product_area_t, serialNumber) == 62, "product serial number at 62");
static_assert(offsetof(psu_product_area_t, customProductInfo) == 79, "custom product code at 79");
static_assert(sizeof(trouble_header_t) == 64, "trouble_header_t is 64 bytes");

// The identity strings of a unit, zero-terminated.
struct board_str_info_t {
    char PN[40];
    char SN[16];
    char RV[16];
};

// Part number, revision and serial number of a board area.
void get_board_info(board_str_info_t* out, const board_area_t* area);
// The same from a power supply's product area.
void get_psu_info(board_str_info_t* out, const psu_product_area_t* area);
// Clears len + 1 bytes of buff and copies at most len characters of orig
// up to the first blank; returns buff.
char* space_cut(char* buff, const void* orig, int len);

} // namespace sp::platinit

extern "C" {
// Component status words (property 262): installed and set, or-set, all
// cleared. No lock is taken; callers hold the one they need.
void Set_Install(sp::sysobj::Component* compo);
void OrSet_Status(sp::sysobj::Component* compo, uint32_t bits);
void Set_UnInstall(sp::sysobj::Component* compo);
// The first FRU ROM child of a unit (null when it has none).
sp::sysobj::Component* get_Frurom_Compo(sp::sysobj::Component* compo);
// Marks the unit's FRU ROM installed when its sum result is 0. No lock is
// taken.
void Hardware_Frurom_Status(sp::sysobj::Component* compo, int sum_result);
}
