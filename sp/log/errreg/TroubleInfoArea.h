/*
 * Fixes the byte layout of the unit FRU images with packed structures checked at compile time, and
 * declares the writer that updates the trouble area inside such an image. The three slot types
 * share a 160-byte common part and are filled up to 480 bytes, so a 64-byte header and two slots
 * take the whole 1024-byte area. The PSU image has a 64-byte area with room for the header alone.
 * The writer keeps the error, the unit and the images in its members, so its separate steps work
 * on one shared state.
 */
#pragma once
// The trouble-information area inside a unit's FRU data (property 261):
// the most severe error state the unit reached and, for CMU, BIOU and GIOU,
// two error slots with a snapshot of the environment taken when the error
// was stored. Numbers inside the area are stored MSB first; a reading takes
// the first byte of its field.

#include "platform/init/FruArea.h"
#include "splogger/SplogTypes.h"

#include "objtree/Component.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using sp::platinit::board_area_t;
using sp::platinit::psu_product_area_t;
using sp::platinit::trouble_header_t;

#pragma pack(push, 1)
// Byte arrays instead of integers keep the host's byte order out of the layout, so a number has to
// be put together from its bytes.
struct trouble_temperature_t {
    uint8_t Temperature[4];
};
struct trouble_voltage_t {
    uint8_t Voltage[4];
};

// The common part of every error slot.
struct trouble_common_info_t {
    // The packing set here covers only types declared between push and pop; this record brings its
    // own layout from its header. Its 128 bytes put the fans at 128, and their 8 * 2 bytes put the
    // inlets at 144.
    splog_error_log error_log;
    uint8_t fan[8][2];
    trouble_temperature_t inlet[4];
};

struct trouble_cmu_error_t {
    trouble_common_info_t common;
    // Reserved runs hold the later fields at their offsets: 160 + 16 puts cpu0 at 176. A new field
    // has to take its bytes out of such a run, or everything behind it moves.
    uint8_t rsv01[16];
    trouble_temperature_t cpu0;
    trouble_temperature_t pci0;
    uint8_t rsv02[8];
    trouble_temperature_t cpu1;
    trouble_temperature_t pci1;
    uint8_t rsv03[8];
    uint8_t rsv04[16];
    trouble_voltage_t pol0xV[8];
    trouble_voltage_t psw0xV[1];
    uint8_t rsv05[12];
    trouble_voltage_t pol1xV[8];
    trouble_voltage_t psw1xV[1];
    uint8_t rsv06[12];
    // Ten voltages take 40 bytes, from 320 to 360, so the 8 reserved bytes that follow bring the
    // first temperature to 368.
    trouble_voltage_t pol2xV[10];
    uint8_t rsv07[8];
    trouble_temperature_t pol0xT[1];
    uint8_t rsv08[28];
    trouble_temperature_t psw0xT[1];
    uint8_t rsv09[12];
    trouble_temperature_t pol1xT[1];
    uint8_t rsv10[28];
    trouble_temperature_t psw1xT[1];
    uint8_t rsv11[12];
    uint8_t rsv12[16];
};

struct trouble_biou_error_t {
    trouble_common_info_t common;
    // 160 + 208 = 368, the offset at which the CMU slot has pol0xT and the GIOU slot has pciesw.
    uint8_t rsv01[208];
    trouble_temperature_t sbc;
    uint8_t rsv02[108];
};

struct trouble_giou_error_t {
    trouble_common_info_t common;
    uint8_t rsv01[16];
    uint8_t rsv02[48];
    // 160 + 16 + 48 = 224, where the CMU slot also starts its voltages; three entries of 4 bytes
    // put psw2xV at 236.
    trouble_voltage_t pol3xV[3];
    trouble_voltage_t psw2xV[1];
    uint8_t rsv03[128];
    trouble_temperature_t pciesw;
    uint8_t rsv04[108];
};

struct trouble_cmu_info_t {
    trouble_header_t header;
    // Slot 0 covers 64 to 543 and slot 1 covers 544 to 1023, which leaves no spare byte for a
    // larger slot.
    trouble_cmu_error_t cmu_error[2];
};
struct trouble_biou_info_t {
    trouble_header_t header;
    trouble_biou_error_t biou_error[2];
};
struct trouble_giou_info_t {
    trouble_header_t header;
    trouble_giou_error_t giou_error[2];
};

union trouble_info_area_t {
    uint8_t area[1024];
    // Each unit view starts with the same header, so this member reaches it without choosing a
    // view. The slots do need the view of the unit's own type, because the views overlap.
    trouble_header_t header;
    trouble_cmu_info_t cmu;
    trouble_biou_info_t biou;
    trouble_giou_info_t giou;
};
union trouble_info_psu_area_t {
    uint8_t troubleInfoArea[64];
    trouble_header_t header;
};

struct fru_cmu_info_t {
    uint8_t modelHeader[8];
    uint8_t reserve[8];
    trouble_info_area_t troubleArea;
    // Written as end minus start: the area begins at 8 + 8 + 1024 = 1040 and runs up to the common
    // header at 63488.
    uint8_t lsiArea[63488 - 1040];
    uint8_t commonHeader[8];
    board_area_t boardArea;
    // 63592 is the end of the board area, 63488 + 8 + 96. If board_area_t changes size, this
    // number and the one in the model image have to follow.
    uint8_t internalArea[65536 - 63592];
};
struct fru_model_info_t {
    uint8_t modelHeader[8];
    uint8_t reserve[8];
    trouble_info_area_t troubleArea;
    // 1040 + 5104 = 6144, the offset of the common header.
    uint8_t lsiArea[5104];
    uint8_t commonHeader[8];
    board_area_t boardArea;
    uint8_t internalArea[8192 - 6248];
};
struct fru_psu_info_t {
    uint8_t commonHeader[8];
    uint8_t internalArea[8];
    psu_product_area_t productArea;
    // Starts at 104, behind 16 bytes of headers and an 88-byte product area; the three lengths 29,
    // 18 and 41 then lead to 133, 151 and 192.
    uint8_t multirecordArea0[29];
    uint8_t multirecordArea1[18];
    uint8_t multirecordArea2[41];
    trouble_info_psu_area_t troubleArea;
};
#pragma pack(pop)

// These checks stop the build when a field or an included type changes size. If splog_error_log
// grew by 4 bytes, for example, fan would move to 132.
static_assert(sizeof(trouble_common_info_t) == 160, "trouble_common_info_t is 160 bytes");
static_assert(offsetof(trouble_common_info_t, fan) == 128, "fan at 128");
static_assert(offsetof(trouble_common_info_t, inlet) == 144, "inlet at 144");
static_assert(sizeof(trouble_cmu_error_t) == 480, "trouble_cmu_error_t is 480 bytes");
static_assert(offsetof(trouble_cmu_error_t, cpu0) == 176, "cpu0 at 176");
static_assert(offsetof(trouble_cmu_error_t, pci0) == 180, "pci0 at 180");
static_assert(offsetof(trouble_cmu_error_t, cpu1) == 192, "cpu1 at 192");
static_assert(offsetof(trouble_cmu_error_t, pci1) == 196, "pci1 at 196");
static_assert(offsetof(trouble_cmu_error_t, pol0xV) == 224, "pol0xV at 224");
static_assert(offsetof(trouble_cmu_error_t, psw0xV) == 256, "psw0xV at 256");
static_assert(offsetof(trouble_cmu_error_t, pol1xV) == 272, "pol1xV at 272");
static_assert(offsetof(trouble_cmu_error_t, psw1xV) == 304, "psw1xV at 304");
static_assert(offsetof(trouble_cmu_error_t, pol2xV) == 320, "pol2xV at 320");
static_assert(offsetof(trouble_cmu_error_t, pol0xT) == 368, "pol0xT at 368");
static_assert(offsetof(trouble_cmu_error_t, psw0xT) == 400, "psw0xT at 400");
static_assert(offsetof(trouble_cmu_error_t, pol1xT) == 416, "pol1xT at 416");
static_assert(offsetof(trouble_cmu_error_t, psw1xT) == 448, "psw1xT at 448");
static_assert(sizeof(trouble_biou_error_t) == 480, "trouble_biou_error_t is 480 bytes");
static_assert(offsetof(trouble_biou_error_t, sbc) == 368, "sbc at 368");
static_assert(sizeof(trouble_giou_error_t) == 480, "trouble_giou_error_t is 480 bytes");
static_assert(offsetof(trouble_giou_error_t, pol3xV) == 224, "pol3xV at 224");
static_assert(offsetof(trouble_giou_error_t, psw2xV) == 236, "psw2xV at 236");
static_assert(offsetof(trouble_giou_error_t, pciesw) == 368, "pciesw at 368");
// The byte array already gives the union 1024 bytes, so this catches only a view that grew: slots
// of 484 bytes would need 64 + 968 = 1032. A slot that shrank is caught by the slot size checks.
static_assert(sizeof(trouble_info_area_t) == 1024, "trouble_info_area_t is 1024 bytes");
static_assert(offsetof(trouble_cmu_info_t, cmu_error) == 64, "slot 0 at 64");
static_assert(offsetof(trouble_cmu_info_t, cmu_error[1]) == 544, "slot 1 at 544");
static_assert(sizeof(trouble_info_psu_area_t) == 64, "trouble_info_psu_area_t is 64 bytes");
static_assert(sizeof(fru_cmu_info_t) == 65536, "fru_cmu_info_t is 65536 bytes");
static_assert(offsetof(fru_cmu_info_t, troubleArea) == sp::platinit::FRU_BOARD_TROUBLE_HEADER, "CMU trouble area");
static_assert(offsetof(fru_cmu_info_t, lsiArea) == sp::platinit::FRU_CMU_LSI_AREA, "CMU lsiArea at 1040");
static_assert(offsetof(fru_cmu_info_t, commonHeader) == 63488, "CMU common header at 63488");
static_assert(offsetof(fru_cmu_info_t, boardArea) == sp::platinit::FRU_CMU_BOARD_AREA, "CMU board area");
static_assert(offsetof(fru_cmu_info_t, internalArea) == sp::platinit::FRU_CMU_INTERNAL_AREA, "CMU internal area");
static_assert(sizeof(fru_model_info_t) == 8192, "fru_model_info_t is 8192 bytes");
static_assert(offsetof(fru_model_info_t, commonHeader) == 6144, "model common header at 6144");
static_assert(offsetof(fru_model_info_t, boardArea) == sp::platinit::FRU_MODEL_BOARD_AREA, "model board area");
static_assert(offsetof(fru_model_info_t, internalArea) == sp::platinit::FRU_MODEL_INTERNAL_AREA, "model internal area");
static_assert(sizeof(fru_psu_info_t) == 256, "fru_psu_info_t is 256 bytes");
static_assert(offsetof(fru_psu_info_t, productArea) == sp::platinit::FRU_PSU_PRODUCT_AREA, "PSU product area");
static_assert(offsetof(fru_psu_info_t, multirecordArea1) == 133, "multirecordArea1 at 133");
static_assert(offsetof(fru_psu_info_t, multirecordArea2) == 151, "multirecordArea2 at 151");
static_assert(offsetof(fru_psu_info_t, troubleArea) == sp::platinit::FRU_PSU_TROUBLE_HEADER, "PSU trouble area");

// Stores a unit's FRU record (property 261).
void setFRUProperty(sp::sysobj::Component* component, int size, void* data);

// Updates the trouble-information area of the unit of one registered
// error. Held by the error's escalation and used at most once. The FRU
// images are kept on the heap: registrations run on threads with small
// stacks.
class TroubleInfoAreaWriter {
public:
    TroubleInfoAreaWriter();
    virtual ~TroubleInfoAreaWriter();
    // With copying deleted there is no implicit move either, so a writer is handed on by pointer
    // or reference.
    TroubleInfoAreaWriter(const TroubleInfoAreaWriter&) = delete;
    TroubleInfoAreaWriter& operator=(const TroubleInfoAreaWriter&) = delete;

    // The whole update: 0 (also when the error concerns no unit with an
    // area) or the failing step's value; a failure before write() leaves
    // the stored record unchanged.
    int updateTroubleInfo(splog_error_log errorLog, unsigned short level);

    int setErrorLogInfo(splog_error_log errorLog);
    int read();
    int write();
    int updateCommonInfo();
    int updateGenerationInfo();
    int updateCMUInfo();
    int updateBIOUInfo();
    int updateGIOUInfo();
    // The common part is the first member of all three slot types, so one pointer type serves a
    // CMU, BIOU or GIOU slot.
    int updateTroubleInfoFRUCommon(trouble_common_info_t* common);
    // 0 or 1: the slot to store the error in; -1: none.
    int getUpdateArea(splog_error_log* slot0, splog_error_log* slot1);
    int updateCurrentCommonInfostatus(unsigned short level);

    int unitType() const { return type; }
    int unitNo() const { return no; }

private:
    bool psuSkipped();
    trouble_header_t* header();

    sp::sysobj::Component* component = nullptr;
    int type = 0;
    int no = 0;
    int size = 0;
    uint8_t* data = nullptr;
    // One pointer for each image layout, of 65536, 8192 and 256 bytes. A unique_ptr starts out
    // null, so an image has to be allocated before it is accessed.
    std::unique_ptr<fru_cmu_info_t> cmuInfo;
    std::unique_ptr<fru_model_info_t> modelInfo;
    std::unique_ptr<fru_psu_info_t> psuInfo;
    splog_error_log errorLog;
    uint32_t waterState1 = 0;
    uint32_t waterState2 = 0;
    uint8_t errorLevel[8] = {};
};
