// Units named by a unit kind and six layer numbers: resolution in the tree,
// serial numbers, the reported error level and time kept on each unit, the
// repeat and maintenance checks, and the clearing of the levels.

#include "remote/daemons/Zumra.h"

#include <string.h>

#include "common/SPException.h"
#include "log/eventlog/SplogApi.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"

using sp::sysobj::Component;

namespace zumra {

namespace {

struct UnitPathRow {
    uint8_t kind;
    int listA[6];
    int listB[6];
};

#define CMU_ \
    {COMPO_CMU}, { COMPO_CMU }
#define BIOU_ \
    {COMPO_BIOU}, { COMPO_BIOU }
// Searched in order for the first row of a kind code.
const UnitPathRow kUnitPathTable[] = {
    {0x02, BIOU_}, {0x03, BIOU_}, {0x90, BIOU_},
    {0x01, CMU_}, {0x04, CMU_}, {0x05, CMU_}, {0x06, CMU_}, {0x07, CMU_}, {0x08, CMU_}, {0x09, CMU_},
    {0x80, CMU_}, {0xD0, CMU_}, {0x10, CMU_}, {0x11, CMU_}, {0x12, CMU_}, {0x13, CMU_}, {0x14, CMU_},
    {0x15, CMU_}, {0x16, CMU_}, {0x17, CMU_}, {0x1A, CMU_}, {0x18, CMU_}, {0x19, CMU_}, {0x1B, CMU_},
    {0x1C, CMU_}, {0x23, CMU_}, {0x24, CMU_}, {0x25, CMU_}, {0x26, CMU_},
    {0x20, {COMPO_CMU, COMPO_AOC}, {COMPO_CMU, COMPO_AOC}},
    {0x21, {COMPO_CMU, COMPO_AOC}, {COMPO_CMU, COMPO_AOC}},
    {0x22, {COMPO_CMU, COMPO_AOC}, {COMPO_CMU, COMPO_AOC}},
    {0x38, {COMPO_CMU, COMPO_PCIECARD}, {COMPO_CMU}},
    {0x39, {COMPO_CMU, COMPO_IOCABLE}, {COMPO_CMU}},
    {0x40, BIOU_},
    {0xC0, {COMPO_FANU}, {0}}, {0xC1, {COMPO_FANU}, {0}},
    {0x43, BIOU_}, {0x4A, BIOU_}, {0x55, BIOU_}, {0x4B, BIOU_}, {0x4C, BIOU_}, {0x4D, BIOU_},
    {0x4E, BIOU_}, {0x4F, BIOU_}, {0x51, BIOU_}, {0x56, BIOU_}, {0x52, BIOU_}, {0x53, BIOU_},
    {0x54, BIOU_},
    {0x44, CMU_}, {0x45, CMU_},
    {0x46, BIOU_}, {0x47, BIOU_}, {0x48, BIOU_}, {0x49, BIOU_}, {0x57, BIOU_},
    {0x41, {COMPO_CMU, COMPO_SSD}, {COMPO_CMU}},
    {0xB0, {COMPO_IORC}, {COMPO_IORC}},
    {0xB1, BIOU_}, {0x58, BIOU_}, {0x59, BIOU_},
    {0xB2, {COMPO_IORC}, {COMPO_IORC}},
    {0xA0, {COMPO_PSU}, {COMPO_PSU}}, {0xA1, {COMPO_PSU}, {COMPO_PSU}},
};
#undef CMU_
#undef BIOU_
static_assert(sizeof kUnitPathTable / sizeof kUnitPathTable[0] == 65, "65 unit path rows");

// A record's first position as an 8-byte unit position identifier.
void firstPosition(const uint8_t* record, uint8_t upid[8])
{
    upid[0] = record[48];
    upid[1] = 0;
    memcpy(upid + 2, record + 52, 6);
}

bool readCommon(Component* c, current_common_info_t& info)
{
    memset(&info, 0, sizeof info);
    Component::ReadLock lock(c);
    return c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info) == sizeof info;
}

void clearUnit(Component* c)
{
    Component::WriteLock lock(c);
    current_common_info_t info;
    memset(&info, 0, sizeof info);
    c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    info.zumra_status &= ~0xffu;
    c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
}

} // namespace

Component* resolveUnit(uint8_t kind, const uint8_t layers[6], bool listB)
{
    try {
        const UnitPathRow* row = nullptr;
        for (const UnitPathRow& r : kUnitPathTable)
            if (r.kind == kind) {
                row = &r;
                break;
            }
        if (!row) {
            trace(kLvDebug, 0x0B01, 0x03, kind);
            return nullptr;
        }
        const int* list = listB ? row->listB : row->listA;
        if (list[0] == 0) {
            trace(kLvDebug, 0x0B01, 0x04, kind);
            return nullptr;
        }
        Component* c = Component::getRoot();
        for (int j = 0; j < 6 && list[j] != 0 && c; ++j) {
            Component* next = c->getComponent(list[j], layers[j]);
            if (!next) {
                trace(kLvDebug, 0x0B01, 0x05, static_cast<uint32_t>(row - kUnitPathTable), static_cast<uint32_t>(j),
                      static_cast<uint32_t>(list[j]), layers[j]);
                return nullptr;
            }
            c = next;
        }
        return c;
    } catch (...) {
        trace(kLvError, 0x0B01, 0x06, kind);
        return nullptr;
    }
}

std::string serialNumber(const uint8_t upid[8])
{
    Component* c = resolveUnit(upid[0], upid + 2, true);
    if (!c)
        return "-";
    try {
        struct Where {
            int type;
            int key;
            unsigned size, offset, length;
        };
        const Where places[] = {
            {COMPO_CMU, PROP_FRU_INFO, 65536, 63532, 12},      {COMPO_SSD, PROP_FRU_INFO, 65536, 63532, 12},
            {COMPO_PCIECARD, PROP_FRU_INFO, 65536, 63532, 12}, {COMPO_IOCABLE, PROP_FRU_INFO, 65536, 63532, 12},
            {COMPO_AOC, PROP_SETUP_INFO, 80, 0, 16},           {COMPO_BIOU, PROP_FRU_INFO, 8192, 6188, 12},
            {COMPO_IORC, PROP_FRU_INFO, 8192, 6188, 12},       {COMPO_PSU, PROP_FRU_INFO, 256, 78, 14},
        };
        const int type = c->getType();
        for (const Where& w : places) {
            if (w.type != type)
                continue;
            char text[17] = {};
            Component::ReadLock lock(c);
            if (c->getProperty(w.key, w.offset, text, w.length) != w.length)
                return "-";
            return std::string(text, strnlen(text, w.length));
        }
    } catch (...) {
        utrace(kLvError, 0x070A, 0x03, upid[0]);
    }
    return "-";
}

int repeatCheck(const uint8_t* record, time_t* now)
{
    uint8_t upid[8];
    firstPosition(record, upid);
    Component* c = resolveUnit(upid[0], upid + 2, false);
    *now = ::time(nullptr);
    if (!c)
        return 0;
    current_common_info_t info;
    try {
        readCommon(c, info);
    } catch (...) {
        trace(kLvError, 0x0703, 0x03);
        return 0;
    }
    if (*now == static_cast<time_t>(-1)) {
        *now = static_cast<time_t>(info.zumra_time);
        return 0;
    }
    if (static_cast<int64_t>(*now) - static_cast<int64_t>(info.zumra_time) > 1799)
        return 0;
    uint8_t level = 0;
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_SEVERITY, record, &level) != 0)
        return 0;
    if ((info.zumra_status & 0xffu) >= level) {
        trace(kLvInfo, 0x0703, 0x04, info.zumra_status & 0xffu, level);
        return 1;
    }
    return 0;
}

int maintenanceCheck(const uint8_t* record)
{
    uint8_t upid[8];
    firstPosition(record, upid);
    Component* c = resolveUnit(upid[0], upid + 2, false);
    if (!c)
        return 0;
    uint32_t s[17];
    ZUMRAState::getInstance()->get(s);
    if (s[0] == 0x10000) {
        bool any = false;
        for (int i = 1; i <= 16; ++i)
            any = any || s[i] == 1;
        if (!any)
            return 1;
    }
    int type = 0;
    try {
        type = c->getType();
    } catch (...) {
        return 0;
    }
    const unsigned n = upid[2];
    int slot = -1;
    if (type == COMPO_CMU || type == COMPO_SSD || type == COMPO_PCIECARD || type == COMPO_IOCABLE || type == COMPO_AOC)
        slot = n <= 3 ? static_cast<int>(n) : -1;
    else if (type == COMPO_PSU)
        slot = n <= 2 ? 4 + static_cast<int>(n) : -1;
    else if (type == COMPO_FANU)
        slot = n <= 3 ? 7 + static_cast<int>(n) : -1;
    if (slot < 0)
        return 0;
    return s[1 + slot] == 1 ? 1 : 0;
}

void updateLevel(const uint8_t* record, uint8_t level, time_t when)
{
    uint8_t upid[8];
    firstPosition(record, upid);
    Component* c = resolveUnit(upid[0], upid + 2, false);
    if (!c) {
        trace(kLvError, 0x0708, 0x04, upid[0]);
        return;
    }
    try {
        Component::WriteLock lock(c);
        current_common_info_t info;
        memset(&info, 0, sizeof info);
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        info.zumra_status = (info.zumra_status & ~0xffu) | level;
        info.zumra_time = static_cast<uint32_t>(when);
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    } catch (...) {
        trace(kLvError, 0x0708, 0x05);
    }
}

ZumraClearErrLvl* ZumraClearErrLvl::getInstance()
{
    static ZumraClearErrLvl* instance = new ZumraClearErrLvl();
    return instance;
}

int ZumraClearErrLvl::clear(const uint8_t* upid, int count)
{
    trace(kLvInfo, 0x0401, 0x01, static_cast<uint32_t>(count));
    if (count != 0 && count != 1)
        return -1;
    if (count == 1 && !upid)
        return -1;
    try {
        if (count == 1) {
            Component* c = resolveUnit(upid[0], upid + 2, false);
            if (!c)
                return -1;
            clearUnit(c);
            trace(kLvInfo, 0x0403, 0x02, upid[0]);
            return 0;
        }
        Component* root = Component::getRoot();
        if (!root)
            return -1;
        std::vector<Component*> units;
        root->getComponent(units, false);
        for (Component* u : units) {
            const int type = u->getType();
            if (type == COMPO_CMU) {
                clearUnit(u);
                const int subs[][2] = {{COMPO_AOC, 0},      {COMPO_AOC, 1},      {COMPO_AOC, 2},
                                       {COMPO_IOCABLE, 0},  {COMPO_PCIECARD, 0}, {COMPO_SSD, 0},
                                       {COMPO_IOCABLE, 1},  {COMPO_PCIECARD, 1}, {COMPO_SSD, 1}};
                for (const auto& s : subs)
                    if (Component* sub = u->getComponent(s[0], s[1]))
                        clearUnit(sub);
            } else if (type == COMPO_BIOU || type == COMPO_IORC || type == COMPO_PSU || type == COMPO_FANU) {
                clearUnit(u);
            }
        }
        trace(kLvInfo, 0x0402, 0x02);
        return 0;
    } catch (const SPException& e) {
        trace(kLvError, 0x0401, 0x03, e.getErrCode());
    } catch (...) {
        trace(kLvError, 0x0401, 0x04);
    }
    return -1;
}

} // namespace zumra
