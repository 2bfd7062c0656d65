// FRU ROM check of a unit at start-up: the ROM image is read through the
// board plug-in, its checksums verified, the unit's FRU copy (property 261)
// brought up to date, a replaced unit noticed by its serial number, a blank
// start date stamped, and the trouble status word of the copy handed back.
// Power supplies are classified first; only custom supplies carry a ROM
// that is read, and all of them must carry the chassis' custom product code.

#include "platform/init/FruArea.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "baseutil/frusum.h"
#include "common/ReadFile.h"
#include "platform/RootPath.h"
#include "prochelp/zqlib_util.h"
#include "log/errreg/TroubleInfoArea.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

constexpr uint32_t DEBUG_IGNORE_SUM = 0x10;
constexpr uint32_t DEBUG_IGNORE_PREDICTIVE = 0x20;
constexpr uint32_t DEBUG_IGNORE_CUSTOM_PRODUCT = 0x40;
constexpr uint32_t DEBUG_IGNORE_BIOU_WATER = 0x100000;
constexpr uint32_t STATUS_PREDICTIVE = 0x1000;
constexpr uint32_t STATUS_WATER = 0x18;

constexpr size_t BOARD_SERIAL = 36;  // in the board area
constexpr size_t BOARD_SERIAL_LEN = 12;
constexpr size_t PSU_SERIAL = FRU_PSU_PRODUCT_AREA + 62;
constexpr size_t PSU_SERIAL_LEN = 14;
constexpr size_t PSU_CUSTOM = FRU_PSU_PRODUCT_AREA + 79;
constexpr size_t PSU_CUSTOM_LEN = 6;

// One kind of board: where its ROM is read and what a fault is recorded as.
struct BoardKind {
    int hapKind;
    int hapNo;
    const char* hap;
    unsigned size;
    int sumKind;
    const char* sumCode;
    const char* changeCode;
    int inst;
    size_t boardArea;
};

BoardKind boardKind(int type, int no)
{
    if (type == COMPO_BIOU)
        return {COMPO_BOBC, 0, "BOB_R_BOBC_FRUROM", FRU_MODEL_SIZE, FRUSUM_KIND_BOARD, "BOB_POW0203-0",
                "BFW_FRU_CHG_01", BMC_INIT_CHASSIS_INST, FRU_MODEL_BOARD_AREA};
    if (type == COMPO_GIOU) {
        const int m = no != 0 ? 10 : 2;
        return {COMPO_NODE, m, "BOB_R_NODE_FRUROM", FRU_MODEL_SIZE, FRUSUM_KIND_BOARD, "BOB_POW0202-0",
                "BFW_FRU_CHG_03", m + 1, FRU_MODEL_BOARD_AREA};
    }
    return {COMPO_CMUC, no, "BOB_R_CMUC_FRUROM", FRU_CMU_SIZE, FRUSUM_KIND_CMU, "BOB_POW0201-0", "BFW_FRU_CHG_02",
            2 * no + 1, FRU_CMU_BOARD_AREA};
}

uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The serial number's bytes from `from` up to the first zero, at most `len`
// (and 16): one field of the replacement record.
void serialField(char* to, const uint8_t* from, size_t len, const uint8_t* end)
{
    for (size_t i = 0; i < len && i < 16 && from + i < end && from[i] != 0; ++i)
        to[i] = static_cast<char>(from[i]);
}

// The replacement record: the copy's serial number, then the ROM's, each
// in a 16-byte field (only the serial number's own bytes: the area goes on
// with the next field right after it), the rest zero.
std::vector<uint8_t> replaceRecord(const std::vector<uint8_t>& db, const std::vector<uint8_t>& rom, size_t at,
                                   size_t len)
{
    std::vector<uint8_t> rec(BMC_INIT_LINK_DATA_SIZE, 0);
    serialField(reinterpret_cast<char*>(rec.data()), db.data() + at, len, db.data() + db.size());
    serialField(reinterpret_cast<char*>(rec.data() + 16), rom.data() + at, len, rom.data() + rom.size());
    return rec;
}

std::string text(const std::vector<uint8_t>& img, size_t at, size_t len)
{
    return std::string(reinterpret_cast<const char*>(img.data() + at), len).c_str();
}

// Reads the ROM image through the board plug-in; a failed read is
// recorded by the wrapper and leaves the buffer zero.
std::vector<uint8_t> readRom(int kind, int no, const char* hap, uint32_t selector, unsigned size)
{
    std::vector<uint32_t> words(size / 4, 0);
    uint32_t para[3] = {selector, 0, size};
    Hap_Exec(kind, no, hap, "READ", para, words.data());
    std::vector<uint8_t> rom(size);
    std::memcpy(rom.data(), words.data(), size);
    return rom;
}

Component* unitOf(int type, int no)
{
    Component* root = Component::getRoot();
    return root ? root->getComponent(type, no) : nullptr;
}

// Ids of the traces that differ between the two variants.
struct Traces {
    unsigned long blank, mismatch, romSerial, dbSerial, startDate;
};

// Steps 6 of the check under the unit's write lock: the copy follows the
// ROM. Returns the copy as it stands; *replaced when the serials differed
// (with the replacement record in *record).
std::vector<uint8_t> updateCopy(Component* unit, int type, int no, const std::vector<uint8_t>& rom, size_t serial,
                                size_t serialLen, size_t trouble, const Traces& t, bool& replaced,
                                std::vector<uint8_t>& record)
{
    const unsigned size = static_cast<unsigned>(rom.size());
    std::vector<uint8_t> db(size, 0);
    replaced = false;
    Component::WriteLock lock(unit);
    Hardware_Frurom_Status(unit, 0);
    unsigned got = 0;
    try {
        got = unit->getProperty(PROP_FRU_INFO, db.data(), size);
    } catch (...) {
        got = 0;
    }
    if (db[serial] == 0) {
        trace(INFO, t.blank, "[HW_INIT]:FRUDB blank. type=%d no=%d. ret=%d", static_cast<unsigned long>(type),
              static_cast<unsigned long>(no), got);
        unit->setProperty(PROP_FRU_INFO, rom.data(), size);
        db = rom;
    } else if (std::memcmp(db.data() + serial, rom.data() + serial, serialLen) != 0) {
        trace(INFO, t.mismatch, "[HW_INIT]:FRUROM and DB mismatched. type=%d no=%d. ret=%d",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), got);
        traceStr(INFO, t.romSerial, "[HW_INIT]:  FRUROM serial=%s.", text(rom, serial, serialLen).c_str());
        traceStr(INFO, t.dbSerial, "[HW_INIT]:  FRUDB  serial=%s.", text(db, serial, serialLen).c_str());
        record = replaceRecord(db, rom, serial, serialLen);
        unit->setProperty(PROP_FRU_INFO, rom.data(), size);
        replaced = true;
        db = rom;
    }
    uint8_t* startDate = db.data() + trouble + offsetof(trouble_header_t, start_date);
    if (be32(startDate) == 0) {
        trace(INFO, t.startDate, "[HW_INIT]:start date blank. set current date/time. type=%d no=%d.",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no));
        putBe32(startDate, static_cast<uint32_t>(std::time(nullptr)));
        setFRUProperty(unit, static_cast<int>(size), db.data());
    }
    return db;
}

int Hardware_Frurom_Board(int type, int no, uint32_t* status, uint32_t* option)
{
    trace(INFO, 0x3210000, "[HW_INIT]:Hardware_Frurom_Board start. type=%d no=%d.", static_cast<unsigned long>(type),
          static_cast<unsigned long>(no));
    *status = 0;
    *option = 0;
    const BoardKind k = boardKind(type, no);
    if (k.hapKind == COMPO_BOBC)
        trace(INFO, 0x3210001, "[HW_INIT]:FRUROM read hap target compo=BOBC#0.");
    else if (k.hapKind == COMPO_NODE)
        trace(INFO, 0x3210002, "[HW_INIT]:FRUROM read hap target compo=NODE#%d.", static_cast<unsigned long>(k.hapNo));
    else
        trace(INFO, 0x3210003, "[HW_INIT]:FRUROM read hap target compo=CMUC#%d.", static_cast<unsigned long>(k.hapNo));
    Component* unit = unitOf(type, no);
    if (!unit)
        return -2;
    Component* frurom = get_Frurom_Compo(unit);
    const std::vector<uint8_t> rom = readRom(k.hapKind, k.hapNo, k.hap, 0, k.size);
    int sum = zqlib_frusum_check(type, k.sumKind, rom.data());
    if (sum != 0) {
        trace(ERR, 0x3210005, "[HW_INIT]:FRUROM checksum error. type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        if (bmc_init_debug_flag & DEBUG_IGNORE_SUM) {
            trace(INFO, 0x3210006,
                  "[HW_INIT]:ignore FRUROM checksum error for debug. type=%d no=%d. status=%8.8x option=%8.8x",
                  static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
            sum = 0;
        } else {
            zqpdklib_Set_Error_Buffer_compos(k.sumCode, k.inst, frurom, nullptr, nullptr, nullptr);
        }
    }
    if (sum == 0) {
        bool replaced = false;
        std::vector<uint8_t> record;
        std::vector<uint8_t> db;
        try {
            db = updateCopy(unit, type, no, rom, k.boardArea + BOARD_SERIAL, BOARD_SERIAL_LEN,
                            FRU_BOARD_TROUBLE_HEADER, {0x3210007, 0x3210008, 0x3210009, 0x321000a, 0x321000b},
                            replaced, record);
        } catch (...) {
            db = rom;
        }
        if (replaced) {
            *option = 1;
            zqpdklib_Set_Error_Buffer_compos(k.changeCode, k.inst, unit, nullptr, nullptr, record.data());
        }
        *status = be32(db.data() + FRU_BOARD_TROUBLE_HEADER);
    }
    if ((bmc_init_debug_flag & DEBUG_IGNORE_PREDICTIVE) && (*status & STATUS_PREDICTIVE)) {
        trace(INFO, 0x321000c, "[HW_INIT]:ignore PRE fault check for debug. type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        *status &= ~STATUS_PREDICTIVE;
    }
    if (type == COMPO_BIOU && (bmc_init_debug_flag & DEBUG_IGNORE_BIOU_WATER) && (*status & STATUS_WATER)) {
        trace(INFO, 0x321000d,
              "[HW_INIT]:ignore BIOU leakage check for debug. type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        *status &= ~STATUS_WATER;
    }
    if (sum != 0)
        return -2;
    trace(INFO, 0x32100ff, "[HW_INIT]:Hardware_Frurom_Board end. type=%d no=%d. status=%8.8x option=%8.8x",
          static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
    return 0;
}

int Hardware_Frurom_Psu(int type, int no, uint32_t* status, uint32_t* option)
{
    trace(INFO, 0x3220000, "[HW_INIT]:Hardware_Frurom_Psu start. type=%d no=%d.", static_cast<unsigned long>(type),
          static_cast<unsigned long>(no));
    *status = 0;
    *option = 0;
    Component* psu = unitOf(COMPO_PSU, no);
    if (!psu)
        return -2;
    Component* frurom = get_Frurom_Compo(psu);

    std::vector<uint8_t> iorc(FRU_MODEL_SIZE, 0);
    try {
        if (Component* u = unitOf(COMPO_IORC, 0))
            u->getProperty(PROP_FRU_INFO, iorc.data(), FRU_MODEL_SIZE);
    } catch (...) {
    }
    const bool standard = iorc[IORC_PSU_INFO] == 0;
    const bool threeSlots = iorc[IORC_PSU_SLOT] == 3;
    const uint8_t psuType = standard ? (threeSlots ? 4 : 8) : (threeSlots ? 1 : 2);
    changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [no, psuType](current_system_info_t& info) {
        setPsuTypeByte(info, no, psuType);
        return true;
    });
    if (standard) {
        trace(INFO, 0x32200fe,
              "[HW_INIT]:Hardware_Frurom_Psu nop end by Duzoduvod STD PSU type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        std::vector<uint8_t> zero(FRU_PSU_SIZE, 0);
        try {
            psu->setProperty(PROP_FRU_INFO, zero.data(), FRU_PSU_SIZE);
        } catch (...) {
        }
        return 0;
    }
    trace(INFO, 0x32200fd,
          "[HW_INIT]:Hardware_Frurom_Psu temporary FIX ZQ-Custom PSU type=%d no=%d. status=%8.8x option=%8.8x",
          static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);

    const std::vector<uint8_t> rom =
        readRom(COMPO_BOBC, 0, "BOB_R_BOBC_FRUROM", static_cast<uint32_t>(no) << 8 | 1, FRU_PSU_SIZE);
    int sum = zqlib_frusum_check(COMPO_PSU, FRUSUM_KIND_PSU, rom.data());
    if (sum != 0) {
        trace(ERR, 0x3220002, "[HW_INIT]:FRUROM checksum error. type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        if (bmc_init_debug_flag & DEBUG_IGNORE_SUM) {
            trace(INFO, 0x3220003,
                  "[HW_INIT]:ignore FRUROM checksum error for debug. type=%d no=%d. status=%8.8x option=%8.8x",
                  static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
            sum = 0;
        } else {
            zqpdklib_Set_Error_Buffer_compos("BOB_POW0101", BMC_INIT_CHASSIS_INST, frurom, nullptr, nullptr, nullptr);
        }
    }
    std::vector<uint8_t> db = rom;
    if (sum == 0) {
        bool replaced = false;
        std::vector<uint8_t> record;
        try {
            db = updateCopy(psu, type, no, rom, PSU_SERIAL, PSU_SERIAL_LEN, FRU_PSU_TROUBLE_HEADER,
                            {0x3220004, 0x3220005, 0x3220006, 0x3220007, 0x3220008}, replaced, record);
        } catch (...) {
        }
        if (replaced) {
            *option = 1;
            zqpdklib_Set_Error_Buffer_compos("BFW_FRU_CHG_04", BMC_INIT_CHASSIS_INST, psu, nullptr, nullptr,
                                             record.data());
        }
        *status = be32(db.data() + FRU_PSU_TROUBLE_HEADER);
    }
    if ((bmc_init_debug_flag & DEBUG_IGNORE_PREDICTIVE) && (*status & STATUS_PREDICTIVE)) {
        trace(INFO, 0x3220009, "[HW_INIT]:ignore PRE fault check for debug. type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        *status &= ~STATUS_PREDICTIVE;
    }
    if (sum != 0)
        return -2;

    // The chassis' custom product code: fixed by the first custom supply
    // checked while it is blank.
    uint8_t chassisCode[PSU_CUSTOM_LEN] = {};
    const uint8_t* code = db.data() + PSU_CUSTOM;
    changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [code, &chassisCode](current_system_info_t& info) {
        const bool blank = info.psu_customProductInfo[0] == 0;
        if (blank)
            std::memcpy(info.psu_customProductInfo, code, PSU_CUSTOM_LEN);
        std::memcpy(chassisCode, info.psu_customProductInfo, PSU_CUSTOM_LEN);
        return blank;
    });
    if (std::memcmp(chassisCode, code, PSU_CUSTOM_LEN) != 0) {
        trace(ERR, 0x322800a, "[HW_INIT]:FRUROM customProduct error. type=%d no=%d. status=%8.8x option=%8.8x",
              static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        traceStr(ERR, 0x322800b, "[HW_INIT]:  FRUROM customProduct=%s.", text(db, PSU_CUSTOM, PSU_CUSTOM_LEN).c_str());
        if (bmc_init_debug_flag & DEBUG_IGNORE_CUSTOM_PRODUCT) {
            trace(INFO, 0x322800c,
                  "[HW_INIT]:ignore FRUROM customProduct error for debug. type=%d no=%d. status=%8.8x option=%8.8x",
                  static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
        } else {
            const std::vector<uint8_t> record = replaceRecord(db, rom, PSU_CUSTOM, PSU_CUSTOM_LEN);
            zqpdklib_Set_Error_Buffer_compos("BOB_PSU0101-0", BMC_INIT_CHASSIS_INST, psu, nullptr, nullptr,
                                             record.data());
            return -3;
        }
    }
    trace(INFO, 0x32200ff, "[HW_INIT]:Hardware_Frurom_Psu end. type=%d no=%d. status=%8.8x option=%8.8x",
          static_cast<unsigned long>(type), static_cast<unsigned long>(no), *status, *option);
    return 0;
}

} // namespace

extern "C" Component* get_Frurom_Compo(Component* compo)
{
    if (!compo)
        return nullptr;
    std::vector<Component*> children;
    try {
        compo->getComponent(children, false);
    } catch (...) {
        return nullptr;
    }
    for (Component* c : children)
        if (c && c->getType() == COMPO_FRUROM)
            return c;
    return nullptr;
}

extern "C" void Hardware_Frurom_Status(Component* compo, int sum_result)
{
    if (sum_result == 0)
        Set_Install(get_Frurom_Compo(compo));
}

extern "C" int zqpdklib_hardware_frurom(int type, int no, uint32_t* status, uint32_t* option)
{
    uint32_t s = 0;
    uint32_t o = 0;
    trace(INFO, 0x3200000, "[HW_INIT]:zqpdklib_hardware_frurom start. type=%d no=%d.", static_cast<unsigned long>(type),
          static_cast<unsigned long>(no));
    const int rtn = type == COMPO_PSU ? Hardware_Frurom_Psu(type, no, &s, &o) : Hardware_Frurom_Board(type, no, &s, &o);
    trace(INFO, 0x3200001, "[HW_INIT]:zqpdklib_hardware_frurom end. type=%d no=%d. status=%8.8x option=%8.8x.",
          static_cast<unsigned long>(type), static_cast<unsigned long>(no), s, o);
    trace(INFO, 0x32000ff, "[HW_INIT]:zqpdklib_hardware_frurom result. rtn=%d.", static_cast<unsigned long>(rtn));
    if (status)
        *status = s;
    if (option)
        *option = o;
    return rtn;
}

namespace sp::platinit {

namespace {

constexpr uint32_t DEBUG_IGNORE_IORC_FILE = 0x4;
constexpr const char* IORC_FRUROM_FILE = "/iorc/frurom";

// The ROM image file: 0 and the whole image, or -1 with the failed step
// ("open" or "read") recorded unless the debug flag passes over it (then
// the image stays as far as it was read, the rest zero).
int readIorcImage(std::vector<uint8_t>& image, Component* fmem, Component* sp)
{
    std::string data;
    std::string error;
    errno = 0;
    const auto r = sp::util::detail::readWholeFile(sp::platform::rootPath(IORC_FRUROM_FILE), data, error,
                                                   FRU_MODEL_SIZE + 1);
    const int err = errno;
    const bool opened = r != sp::util::detail::ReadResult::OpenFailed;
    if (opened && r == sp::util::detail::ReadResult::Ok && data.size() == FRU_MODEL_SIZE) {
        std::memcpy(image.data(), data.data(), FRU_MODEL_SIZE);
        return 0;
    }
    if (!opened)
        trace(ERR, 0x30a8001, "[HW_INIT_IORC]:IORC FRUROM file open error(%d).", static_cast<unsigned long>(err));
    else
        trace(ERR, 0x30a8003, "[HW_INIT_IORC]:IORC FRUROM file read error(%d).", static_cast<unsigned long>(err));
    if (bmc_init_debug_flag & DEBUG_IGNORE_IORC_FILE) {
        if (!opened)
            trace(INFO, 0x30a8002, "[HW_INIT_IORC]:ignore IORC FRUROM file open error.");
        else
            trace(INFO, 0x30a8004, "[HW_INIT_IORC]:ignore IORC FRUROM file read error.");
        std::memcpy(image.data(), data.data(), std::min<size_t>(data.size(), FRU_MODEL_SIZE));
        return 0;
    }
    uint8_t detail[16] = {};
    std::memcpy(detail, opened ? "read" : "open", 4);
    zqpdklib_Set_Error_Buffer_compos("BOB_IORC0001", BMC_INIT_CHASSIS_INST, fmem, sp, detail, nullptr);
    return -1;
}

} // namespace

int read_iorc_pseudo_frurom(Component* iorc)
{
    Component* fmem = unitOf(COMPO_SYSFMEM, 70 + zqlib_bob_slotid());
    Component* sp = unitOf(COMPO_BMC, 0);
    trace(INFO, 0x30a8000, "[HW_INIT_IORC]:read_iorc_pseudo_frurom start.");
    std::vector<uint8_t> rom(FRU_MODEL_SIZE, 0);
    if (readIorcImage(rom, fmem, sp) != 0)
        return -1;
    if (zqlib_frusum_check(COMPO_IORC, FRUSUM_KIND_BOARD, rom.data()) != 0) {
        trace(ERR, 0x30a8005, "[HW_INIT_IORC]:IORC FRUROM checksum error.");
        if (bmc_init_debug_flag & DEBUG_IGNORE_SUM) {
            trace(INFO, 0x30a8006, "[HW_INIT_IORC]:ignore IORC FRUROM checksum error for debug.");
        } else {
            zqpdklib_Set_Error_Buffer_compos("BOB_IORC0002", BMC_INIT_CHASSIS_INST, fmem, nullptr, nullptr, nullptr);
            return -2;
        }
    }
    if (!iorc)
        return 0;
    const size_t serial = FRU_MODEL_BOARD_AREA + BOARD_SERIAL;
    std::vector<uint8_t> record;
    try {
        Component::WriteLock lock(iorc);
        std::vector<uint8_t> db(FRU_MODEL_SIZE, 0);
        try {
            iorc->getProperty(PROP_FRU_INFO, db.data(), FRU_MODEL_SIZE);
        } catch (...) {
        }
        if (db[serial] == 0) {
            trace(INFO, 0x30a8007, "[HW_INIT_IOCR]:IORC FRUDB blank.");
            iorc->setProperty(PROP_FRU_INFO, rom.data(), FRU_MODEL_SIZE);
            zqlib_psucache_purge();
        } else if (std::memcmp(db.data() + serial, rom.data() + serial, BOARD_SERIAL_LEN) != 0) {
            trace(INFO, 0x30a8008, "[HW_INIT_IORC]:FRUROM and DB mismatched.");
            traceStr(INFO, 0x30a8009, "[HW_INIT_IORC]:  FRUROM serial=%s.", text(rom, serial, BOARD_SERIAL_LEN).c_str());
            traceStr(INFO, 0x30a800a, "[HW_INIT_IORC]:  FRUDB  serial=%s.", text(db, serial, BOARD_SERIAL_LEN).c_str());
            record = replaceRecord(db, rom, serial, BOARD_SERIAL_LEN);
            iorc->setProperty(PROP_FRU_INFO, rom.data(), FRU_MODEL_SIZE);
            zqlib_psucache_purge();
        }
    } catch (...) {
        trace(ERR, 0x30a800b, "[HW_INIT_IORC]:IORC FRUDB access error.");
    }
    if (!record.empty())
        zqpdklib_Set_Error_Buffer_compos("BFW_FRU_CHG_06", BMC_INIT_CHASSIS_INST, iorc, nullptr, nullptr,
                                         record.data());
    trace(INFO, 0x30a80ff, "[HW_INIT_IORC]:read_iorc_pseudo_frurom end.");
    return 0;
}

} // namespace sp::platinit
