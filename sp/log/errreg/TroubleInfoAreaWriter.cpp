/*
 * Records an error in the trouble area of the unit it concerns: a CMU, the BIOU or a PSU.
 * updateTroubleInfo drives the run: setErrorLogInfo picks the unit from the record's catalogue
 * name and points data and size at the matching buffer, read fills it from the unit's property,
 * the update methods change it in memory, and write stores it back. The steps share these members,
 * so setErrorLogInfo has to come first. A failing step ends the run before write, which leaves the
 * stored area as it was. The unit's current common status is raised last.
 */
#include "log/errreg/TroubleInfoArea.h"

#include "log/errreg/SplogInternal.h"

#include "baseutil/firmup.h"
#include "baseutil/sputil.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "log/eventlog/SplogApi.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

#include <cstring>
#include <string>

using sp::splogipmi::detail::tr;
using sp::sysobj::Component;

namespace {

// Means that there is nothing to record, not that something failed: updateTroubleInfo turns it
// into 0, while the two codes below reach its caller unchanged.
constexpr int kNotFound = -252;
constexpr int kFailed = -253;
constexpr int kBadArgument = -255;
// The instance whose sensors give the fan, inlet and SBC readings, whichever node reported the
// error.
constexpr int kChassis = 17;

// Negative codes wrap instead of being refused: kFailed, -253, shows up in the trace as a value
// ending in 0xFF03.
unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

// Built by shifts, so neither the host's byte order nor the alignment of p matters: the bytes 00
// 00 40 10 give 0x4010.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void putBe32(uint8_t* p, uint32_t v)
{
    sputil_memcpy_MSBfirst_32to8(p, &v, 1);
}

// The header bit of a catalogue level and the bit it sets in the unit's
// current common status (none for 0x0100).
struct LevelBits {
    uint16_t level;
    // Also the level's rank: updateCommonInfo compares whole status words as numbers, so 0x8000
    // (level 0x0040) outranks 0x4000 (level 0x0010), and 0x0200 comes last.
    uint32_t header;
    uint32_t current;
};
constexpr LevelBits kLevels[] = {{0x0010, 0x4000, 0x4000}, {0x0020, 0x0400, 0x0400}, {0x0040, 0x8000, 0x8000},
                                 {0x0080, 0x1000, 0x1000}, {0x0100, 0x0800, 0},      {0x0200, 0x0200, 0x0200}};

// Exact match only: 0, or a mix such as 0x0030, gives null, and the callers then add no level bit.
const LevelBits* levelBits(uint16_t level)
{
    for (const LevelBits& l : kLevels) {
        if (l.level == level) {
            return &l;
        }
    }
    return nullptr;
}

// The water-state marks of a header; kept once set.
constexpr uint32_t kWaterMark1 = 0x10;
// Both marks lie below the lowest level bit, 0x0200, so between two status words they count only
// when the level bits are equal.
constexpr uint32_t kWaterMark2 = 0x08;

// One raw reading into the first byte of its field.
bool readingInto(int sensor, int instance, uint8_t* field)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    // A failed reading leaves the field untouched and is passed up, so that the whole update is
    // dropped rather than stored with a gap.
    if (ZQAPI_GetSensorReading(sensor, &res, instance) == -1) {
        tr().error(0x900f0000, u(sensor), u(instance), 0, 0);
        return false;
    }
    // Only this byte is replaced; the rest of the field keeps what read brought in.
    field[0] = res.SensorReading;
    tr().debug(0x900f0001, u(sensor), u(instance), u(res.SensorReading), 0);
    return true;
}

// One table row: the sensor, the node of the pair to ask, and the byte offset from the start of
// the error entry. The pol arrays are stepped in 4 bytes, so sensor 97 at pol0xV + 4 lands in the
// second field, read from node p.
struct Reading {
    int sensor;
    bool second; // the CMU's second node (q) instead of the first (p)
    size_t offset;
};

// The CMU slot's own readings, in the order they are taken.
const Reading kCmuReadings[] = {
    {138, false, offsetof(trouble_cmu_error_t, cpu0)},
    {143, false, offsetof(trouble_cmu_error_t, pci0)},
    {138, true, offsetof(trouble_cmu_error_t, cpu1)},
    {143, true, offsetof(trouble_cmu_error_t, pci1)},
    {96, false, offsetof(trouble_cmu_error_t, pol0xV) + 0},
    {97, false, offsetof(trouble_cmu_error_t, pol0xV) + 4},
    {98, false, offsetof(trouble_cmu_error_t, pol0xV) + 8},
    {99, false, offsetof(trouble_cmu_error_t, pol0xV) + 12},
    {100, false, offsetof(trouble_cmu_error_t, pol0xV) + 16},
    {101, false, offsetof(trouble_cmu_error_t, pol0xV) + 20},
    {102, false, offsetof(trouble_cmu_error_t, pol0xV) + 24},
    {103, false, offsetof(trouble_cmu_error_t, pol0xV) + 28},
    {114, false, offsetof(trouble_cmu_error_t, psw0xV)},
    {104, true, offsetof(trouble_cmu_error_t, pol1xV) + 0},
    {105, true, offsetof(trouble_cmu_error_t, pol1xV) + 4},
    {106, true, offsetof(trouble_cmu_error_t, pol1xV) + 8},
    {107, true, offsetof(trouble_cmu_error_t, pol1xV) + 12},
    {108, true, offsetof(trouble_cmu_error_t, pol1xV) + 16},
    {109, true, offsetof(trouble_cmu_error_t, pol1xV) + 20},
    {110, true, offsetof(trouble_cmu_error_t, pol1xV) + 24},
    {111, true, offsetof(trouble_cmu_error_t, pol1xV) + 28},
    {115, true, offsetof(trouble_cmu_error_t, psw1xV)},
    {112, false, offsetof(trouble_cmu_error_t, pol2xV) + 4 * 1},
    {113, false, offsetof(trouble_cmu_error_t, pol2xV) + 4 * 3},
    {153, false, offsetof(trouble_cmu_error_t, pol2xV) + 4 * 2},
    {154, false, offsetof(trouble_cmu_error_t, pol2xV) + 4 * 5},
    {155, false, offsetof(trouble_cmu_error_t, pol2xV) + 4 * 6},
    {158, false, offsetof(trouble_cmu_error_t, pol2xV) + 4 * 9},
    {139, false, offsetof(trouble_cmu_error_t, pol0xT)},
    {141, false, offsetof(trouble_cmu_error_t, psw0xT)},
    {140, true, offsetof(trouble_cmu_error_t, pol1xT)},
    {142, true, offsetof(trouble_cmu_error_t, psw1xT)},
};

// The GIOU slot's readings (at the error's instance).
const Reading kGiouReadings[] = {
    {117, false, offsetof(trouble_giou_error_t, pol3xV) + 0},
    {118, false, offsetof(trouble_giou_error_t, pol3xV) + 4},
    {119, false, offsetof(trouble_giou_error_t, pol3xV) + 8},
    {116, false, offsetof(trouble_giou_error_t, psw2xV)},
    {143, false, offsetof(trouble_giou_error_t, pciesw)},
};

Component* unitOf(int type, int no)
{
    Component* root = Component::getRoot();
    return root != nullptr ? root->getComponent(type, no) : nullptr;
}

} // namespace

// Does nothing for a null component or a size of zero or less, so the cast below cannot turn a
// negative size into a huge one.
void setFRUProperty(Component* component, int size, void* data)
{
    if (component != nullptr && size > 0) {
        component->setProperty(PROP_FRU_INFO, data, static_cast<unsigned>(size));
    }
}

TroubleInfoAreaWriter::TroubleInfoAreaWriter()
    : cmuInfo(std::make_unique<fru_cmu_info_t>()),
      modelInfo(std::make_unique<fru_model_info_t>()),
      psuInfo(std::make_unique<fru_psu_info_t>())
{
    memset(&errorLog, 0, sizeof errorLog);
}

TroubleInfoAreaWriter::~TroubleInfoAreaWriter() = default;

// The header sits in the buffer that setErrorLogInfo chose; BIOU and GIOU share one. Null makes
// updateCommonInfo fail.
trouble_header_t* TroubleInfoAreaWriter::header()
{
    switch (type) {
    case COMPO_CMU:
        return &cmuInfo->troubleArea.header;
    case COMPO_BIOU:
    case COMPO_GIOU:
        return &modelInfo->troubleArea.header;
    case COMPO_PSU:
        return &psuInfo->troubleArea.header;
    default:
        return nullptr;
    }
}

// Returns 0 both after an update and when the error concerns no unit with a trouble area;
// otherwise the failing step's code. The level given here goes to the current status only, as the
// header takes its own from the catalogue.
int TroubleInfoAreaWriter::updateTroubleInfo(splog_error_log record, unsigned short level)
{
    tr().debug(0x90000000, u(record.log_id), u(level), 0, 0);
    int rc = setErrorLogInfo(record);
    if (rc == kNotFound) {
        return 0;
    }
    if (rc != 0) {
        tr().error(0x90000001, u(rc), 0, 0, 0);
        return rc;
    }
    // Held until the current status is updated too: the area is changed as a whole in memory, so
    // another holder of the lock between read and write would lose its change.
    Component::WriteLock lock(component);
    struct Step {
        int (TroubleInfoAreaWriter::*run)();
        unsigned long id;
    };
    // read has to come before the updates, because they weigh the new error against what is
    // already stored.
    const Step steps[] = {{&TroubleInfoAreaWriter::read, 0x90000002},
                          {&TroubleInfoAreaWriter::updateCommonInfo, 0x90000003},
                          {&TroubleInfoAreaWriter::updateGenerationInfo, 0x90000004},
                          {&TroubleInfoAreaWriter::write, 0x90000005}};
    for (const Step& s : steps) {
        rc = (this->*s.run)();
        if (rc != 0) {
            tr().error(s.id, u(rc), u(type), u(no), 0);
            return rc;
        }
    }
    // Reached even when the new error was too minor to replace the header or an error entry, so
    // the current status still gains the level's bit.
    rc = updateCurrentCommonInfostatus(level);
    if (rc != 0) {
        tr().error(0x90000006, u(rc), 0, 0, 0);
        return rc;
    }
    tr().debug(0x90000008, u(type), u(no), 0, 0);
    return 0;
}

int TroubleInfoAreaWriter::setErrorLogInfo(splog_error_log record)
{
    Component* root = Component::getRoot();
    if (root == nullptr) {
        return kFailed;
    }
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    // The two low bits are independent: 0x03 sets both states.
    if (setup.waterState & 0x01) {
        waterState1 = 1;
    }
    if (setup.waterState & 0x02) {
        waterState2 = 1;
    }
    char names[64] = {};
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &record, names) != 0) {
        tr().error(0x90050001, 0, 0, 0, 0);
        return kFailed;
    }
    // At most 32 bytes count as the first name, even if no terminator is found among them.
    const std::string first(names, strnlen(names, 32));
    // The catalogue's short names are "CMU#1", "BIOU#0", "PSU#3"; a
    // leading '/' and the BIOU's older name "BMCU" are taken as well.
    std::string prefix = first.substr(0, first.find('#'));
    // Without a '#' the whole name is the prefix. "/CMU#1" ends up as "CMU"; the digit after the
    // '#' is not used, since the unit number comes from the record's position.
    if (!prefix.empty() && prefix[0] == '/') {
        prefix.erase(0, 1);
    }
    type = 0;
    if (prefix == "CMU") {
        type = COMPO_CMU;
    } else if (prefix == "BMCU" || prefix == "BIOU") {
        type = COMPO_BIOU;
    } else if (prefix == "PSU") {
        type = COMPO_PSU;
    }
    if (type == 0) {
        if (waterState1 == 0 && waterState2 == 0) {
            tr().debug(0x90050002, first.c_str());
            return kNotFound;
        }
        // A water-state change is kept in BIOU 0's area once.
        fru_model_info_t& biou = *modelInfo;
        // Cleared first, so that without a BIOU component the status reads as 0, with no marks.
        memset(&biou, 0, sizeof biou);
        if (Component* c = unitOf(COMPO_BIOU, 0)) {
            c->getProperty(PROP_FRU_INFO, &biou, sizeof biou);
        }
        const uint32_t status = be32(biou.troubleArea.header.status);
        // Stops when the water states now set already have their marks. With only waterState1 set,
        // a status of 0x4010 contains 0x10 and nothing is recorded; with 0x4000 the run goes on as
        // a BIOU error.
        if ((waterState1 == 0 || (status & kWaterMark1) != 0) && (waterState2 == 0 || (status & kWaterMark2) != 0)) {
            tr().debug(waterState1 ? 0x9005000a : 0x9005000b, u(status), 0, 0, 0);
            return kNotFound;
        }
        type = COMPO_BIOU;
    }
    // Accepted numbers are 0 to 7 for a CMU, 0 for the BIOU and 0 to 17 for a PSU.
    no = record.error_info.position.position1[0];
    component = unitOf(type, no);
    switch (type) {
    case COMPO_CMU:
        // size and data have to describe the same buffer: read and write move that many bytes
        // without looking at the type.
        size = sizeof(fru_cmu_info_t);
        data = reinterpret_cast<uint8_t*>(cmuInfo.get());
        if (no > 7) {
            tr().error(0x90050004, u(no), 0, 0, 0);
            return kBadArgument;
        }
        break;
    case COMPO_BIOU:
    case COMPO_GIOU:
        size = sizeof(fru_model_info_t);
        data = reinterpret_cast<uint8_t*>(modelInfo.get());
        if (no != 0) {
            tr().error(0x90050005, u(no), 0, 0, 0);
            return kBadArgument;
        }
        break;
    default: // COMPO_PSU
        size = sizeof(fru_psu_info_t);
        data = reinterpret_cast<uint8_t*>(psuInfo.get());
        if (no > 17) {
            tr().error(0x90050006, u(no), 0, 0, 0);
            return kBadArgument;
        }
        break;
    }
    // Checked after the ranges, so a number out of range is reported as a bad argument and not as
    // a missing unit.
    if (component == nullptr) {
        tr().error(0x90050003, u(type), u(no), 0, 0);
        return kFailed;
    }
    errorLog = record;
    // Fills errorLevel, from which updateCommonInfo takes the header's level bit.
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_ESC, &errorLog, errorLevel) != 0) {
        tr().error(0x90050007, 0, 0, 0, 0);
        return kFailed;
    }
    return 0;
}

// A PSU that start-up marked (type bits 0x04 or 0x08) keeps no trouble
// area. Each PSU's own type byte is looked at, never the flags after it.
bool TroubleInfoAreaWriter::psuSkipped()
{
    if (type != COMPO_PSU) {
        return false;
    }
    // Without a root the cleared struct gives a type byte of 0, and the PSU is not skipped.
    current_system_info_t sys;
    memset(&sys, 0, sizeof sys);
    if (Component* root = Component::getRoot()) {
        root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
    }
    return (psuTypeByte(sys, no) & 0x0C) != 0;
}

int TroubleInfoAreaWriter::read()
{
    // The buffer is cleared so that the update steps work on an empty area instead of old
    // contents; write asks the same question and stores nothing.
    if (psuSkipped()) {
        memset(data, 0, static_cast<size_t>(size));
        tr().debug(0x90010004, u(no), 0, 0, 0);
        return 0;
    }
    const unsigned got = component->getProperty(PROP_FRU_INFO, data, static_cast<unsigned>(size));
    // A short area is refused, because write puts the full size back and the tail would not come
    // from the unit.
    if (got != static_cast<unsigned>(size)) {
        tr().error(0x90010002, u(got), u(size), 0, 0);
        return kFailed;
    }
    return 0;
}

int TroubleInfoAreaWriter::write()
{
    if (psuSkipped()) {
        tr().debug(0x90030004, u(no), 0, 0, 0);
        return 0;
    }
    setFRUProperty(component, size, data);
    return 0;
}

// Replaces the header only for an error that ranks above the stored one, or ranks equal and is
// later. Otherwise it returns 0 with the header untouched, and the run goes on to the error
// entries.
int TroubleInfoAreaWriter::updateCommonInfo()
{
    trouble_header_t* h = header();
    if (h == nullptr) {
        tr().error(0x90070001, u(type), 0, 0, 0);
        return kFailed;
    }
    uint16_t level = 0;
    memcpy(&level, errorLevel, sizeof level);
    const uint32_t old = be32(h->status);
    const LevelBits* bits = levelBits(level);
    // The old marks are carried over before the comparison, so that they do not weigh against the
    // new error.
    uint32_t next = (bits != nullptr ? bits->header : 0) | (old & (kWaterMark1 | kWaterMark2));
    const int32_t stored = static_cast<int32_t>(be32(h->time_stamp));
    // With an old status of 0x4010, level 0x0040 gives 0x8010 and replaces the header, while level
    // 0x0020 gives 0x0410 and stops here. At equal words the time decides, so the same record
    // given twice changes nothing the second time.
    if (!(next > old || (next == old && stored < errorLog.time.time.tv_sec))) {
        return 0;
    }
    if (waterState1) {
        next |= kWaterMark1;
    }
    if (waterState2) {
        next |= kWaterMark2;
    }
    putBe32(h->status, next);
    firmup_ver_control_t firmup;
    // If the file cannot be read, the header keeps the version it had.
    if (zqlib_read_firmup_info_file(&firmup) == 0) {
        memcpy(h->hcp_ver, &firmup, sizeof h->hcp_ver);
    }
    putBe32(h->time_stamp, static_cast<uint32_t>(errorLog.time.time.tv_sec));
    h->error_code[0] = errorLog.error_info.code.detect_module;
    h->error_code[1] = errorLog.error_info.code.module_id;
    // The high byte goes first: a fault code of 0x0102 is stored as 01 02.
    h->error_code[2] = static_cast<uint8_t>(errorLog.error_info.code.fault_code >> 8);
    h->error_code[3] = static_cast<uint8_t>(errorLog.error_info.code.fault_code);
    tr().debug(0x90070002, u(old), u(next), 0, 0);

    setup_system_id_info_t id;
    memset(&id, 0, sizeof id);
    Component* root = Component::getRoot();
    const unsigned got = root != nullptr ? root->getProperty(PROP_SETUP_ID_INFO, &id, sizeof id) : 0;
    if (got != sizeof id) {
        tr().error(0x90070003, u(got), 0, 0, 0);
        return static_cast<int>(got);
    }
    // Each half of the serial number is a little-endian 64-bit number,
    // stored MSB first.
    for (int half = 0; half < 2; ++half) {
        // For half 1, i = 0 copies serialNo[15] to bsn[8] and i = 7 copies serialNo[8] to bsn[15].
        for (int i = 0; i < 8; ++i) {
            h->bsn[half * 8 + i] = static_cast<uint8_t>(id.serialNo[half * 8 + 7 - i]);
        }
    }
    return 0;
}

// A PSU has no error entries to fill here, but returns 0 so that its changed header still reaches
// write.
int TroubleInfoAreaWriter::updateGenerationInfo()
{
    tr().debug(0x90080000, u(type), 0, 0, 0);
    switch (type) {
    case COMPO_CMU:
        return updateCMUInfo();
    case COMPO_BIOU:
        return updateBIOUInfo();
    case COMPO_PSU:
        return 0;
    default:
        return kFailed;
    }
}

// Picks the entry for the new error: 0 while the first is empty, 1 when the error outranks the
// second or is later at equal rank, -1 to keep both. Entry 0 is not chosen again once it has a
// time, so it preserves the first error while entry 1 moves on to worse or newer ones.
int TroubleInfoAreaWriter::getUpdateArea(splog_error_log* slot0, splog_error_log* slot1)
{
    tr().debug(0x90060000, u(slot0->time.time.tv_sec), u(slot1->time.time.tv_sec), 0, 0);
    if (slot0->time.time.tv_sec == 0) {
        return 0;
    }
    // An err_level of 0x0400 against a stored 0x0200 gives 1. An empty second entry has level and
    // time 0, so an error with a later time takes it even at level 0.
    const uint16_t mine = errorLog.error_info.incident.err_level;
    const uint16_t theirs = slot1->error_info.incident.err_level;
    if (mine > theirs || (mine == theirs && errorLog.time.time.tv_sec > slot1->time.time.tv_sec)) {
        return 1;
    }
    tr().debug(0x900d0002, u(mine), u(theirs), 0, 0);
    return -1;
}

// The first failing sensor ends it with the entry half filled, but in memory only: kFailed keeps
// write from running.
int TroubleInfoAreaWriter::updateTroubleInfoFRUCommon(trouble_common_info_t* common)
{
    common->error_log = errorLog;
    for (int i = 0; i < 4; ++i) {
        // Each step takes two fans and one inlet: i = 0 reads sensors 229, 230 and 225, i = 3
        // reads 235, 236 and 228.
        if (!readingInto(229 + 2 * i, kChassis, common->fan[2 * i]) ||
            !readingInto(230 + 2 * i, kChassis, common->fan[2 * i + 1]) ||
            !readingInto(225 + i, kChassis, common->inlet[i].Temperature)) {
            return kFailed;
        }
    }
    return 0;
}

int TroubleInfoAreaWriter::updateCMUInfo()
{
    trouble_cmu_info_t& area = cmuInfo->troubleArea.cmu;
    const int slot = getUpdateArea(&area.cmu_error[0].common.error_log, &area.cmu_error[1].common.error_log);
    tr().debug(0x90090000, u(slot), 0, 0, 0);
    // Keeping both entries is no failure: 0 lets a changed header still be written.
    if (slot < 0) {
        return 0;
    }
    trouble_cmu_error_t& e = area.cmu_error[slot];
    int rc = updateTroubleInfoFRUCommon(&e.common);
    if (rc != 0) {
        return rc;
    }
    // The CMU's two nodes: 2k + 1 and 2k + 2 share it; the chassis reads
    // both from itself.
    const int b = errorLog.BMCInst;
    int p = b;
    int q = b;
    // Instances 5 and 6 both give p = 5 and q = 6, so it does not matter which node of the pair
    // reported. 17 stays p = q = 17, and values outside 1 to 17 pair from the even number: 0 gives
    // 0 and 1.
    if (b >= 1 && b <= 16) {
        p = (b % 2) != 0 ? b : b - 1;
        q = p + 1;
    } else if (b != kChassis) {
        p = b & ~1;
        q = p + 1;
    }
    // A byte pointer, since the table's offsets count bytes from the start of the entry.
    uint8_t* base = reinterpret_cast<uint8_t*>(&e);
    for (const Reading& r : kCmuReadings) {
        if (!readingInto(r.sensor, r.second ? q : p, base + r.offset)) {
            return kFailed;
        }
    }
    return 0;
}

int TroubleInfoAreaWriter::updateBIOUInfo()
{
    trouble_biou_info_t& area = modelInfo->troubleArea.biou;
    const int slot = getUpdateArea(&area.biou_error[0].common.error_log, &area.biou_error[1].common.error_log);
    if (slot < 0) {
        return 0;
    }
    trouble_biou_error_t& e = area.biou_error[slot];
    const int rc = updateTroubleInfoFRUCommon(&e.common);
    if (rc != 0) {
        return rc;
    }
    // Taken from the chassis like the common readings; a failure here likewise drops the whole
    // update.
    return readingInto(167, kChassis, e.sbc.Temperature) ? 0 : kFailed;
}

int TroubleInfoAreaWriter::updateGIOUInfo()
{
    trouble_giou_info_t& area = modelInfo->troubleArea.giou;
    const int slot = getUpdateArea(&area.giou_error[0].common.error_log, &area.giou_error[1].common.error_log);
    if (slot < 0) {
        return 0;
    }
    trouble_giou_error_t& e = area.giou_error[slot];
    const int rc = updateTroubleInfoFRUCommon(&e.common);
    if (rc != 0) {
        return rc;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(&e);
    for (const Reading& r : kGiouReadings) {
        if (!readingInto(r.sensor, errorLog.BMCInst, base + r.offset)) {
            return kFailed;
        }
    }
    return 0;
}

// Works on a property of its own, apart from the trouble area, whose status is a plain number and
// not MSB-first bytes as in the header.
int TroubleInfoAreaWriter::updateCurrentCommonInfostatus(unsigned short level)
{
    current_common_info_t info;
    memset(&info, 0, sizeof info);
    component->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    const LevelBits* bits = levelBits(level);
    // Bits are only added: status 0x4000 with level 0x0020 becomes 0x4400. Level 0x0100 has no
    // current bit and an unknown level has no row, so both leave the property unwritten.
    if (bits != nullptr && bits->current != 0) {
        info.status |= bits->current;
        component->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        tr().debug(0x90050008, u(type), u(no), u(info.status), 0);
    } else {
        tr().debug(0x90050009, u(level), 0, 0, 0);
    }
    return 0;
}
