// Sensor initialisation at an AC-on start, the FRU Error Status of a CMU's
// nodes, and the escalation tables.

#include "ipmi/sensors/zqpdklib_init_sensor.h"

#include "baseutil/sputil.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/Internal.h"
#include "log/eventlog/SplogApi.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"
#include "sptrace/sptrace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <vector>

using sp::sysobj::Component;

namespace {

constexpr int kRegionInit = 43;
constexpr int kRegionEsc = 44;
constexpr unsigned short kModule = 30;

void trace(int region, unsigned level, unsigned long id, const char* format, unsigned long a = 0,
           unsigned long b = 0, unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, region, kModule, id, format, a, b, c, d);
}

struct InitTable {
    uint16_t v[256];
};

InitTable makeTable(std::initializer_list<std::pair<int, int>> ones, std::initializer_list<std::pair<int, int>> twos)
{
    InitTable t{};
    for (auto [a, b] : ones)
        for (int i = a; i <= b; ++i)
            t.v[i] = 0x0001;
    for (auto [a, b] : twos)
        for (int i = a; i <= b; ++i)
            t.v[i] = 0x0002;
    return t;
}

const InitTable kBob = makeTable(
    {{0, 0}, {34, 34}, {36, 47}, {53, 67}, {69, 71}, {74, 86}, {89, 90}, {108, 109}, {182, 196}},
    {{33, 33}, {35, 35}, {48, 48}, {50, 52}, {68, 68}, {72, 73}, {87, 87}, {91, 100}, {103, 107}, {110, 110},
     {129, 130}, {177, 181}, {197, 220}});
const InitTable kNode = makeTable({{0, 1}, {4, 7}, {15, 35}, {46, 64}, {67, 68}, {76, 85}},
                                  {{3, 3}, {8, 14}, {36, 45}, {65, 66}, {69, 75}, {145, 152}});

uint16_t status(int sensor, int BMCInst)
{
    uint16_t st = 0;
    zqpdklib_getDiscreteStatusSensorStatus(sensor, &st, BMCInst);
    return st & 0x7FFF;
}

uint8_t exSet(int sensor, int offset, int BMCInst)
{
    const uint8_t rc =
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(sensor), static_cast<uint8_t>(offset), BMCInst);
    if (rc != 0)
        trace(kRegionInit, SP_TRACE_LEVEL_ERROR, 0x43000001, "exSetSensorWoS snsno:%d offset:%d BMCInst:%d rc:%d",
              sensor, offset, BMCInst, rc);
    return rc;
}

uint8_t set(int sensor, int offset, int BMCInst)
{
    const uint8_t rc = zqpdklib_SetSensorWoS(static_cast<uint8_t>(sensor), 1, static_cast<uint8_t>(offset), BMCInst);
    if (rc != 0)
        trace(kRegionInit, SP_TRACE_LEVEL_ERROR, 0x43000002, "SetSensorWoS snsno:%d offset:%d BMCInst:%d rc:%d",
              sensor, offset, BMCInst, rc);
    return rc;
}

bool isFruType(int sensor, int BMCInst)
{
    const uint8_t t = GetInstSensorType(static_cast<uint8_t>(sensor), BMCInst);
    return t == 0xC1 || t == 0xC2;
}

// The default of one sensor: each bit of the mask from bit 0 upwards, so the
// highest set bit is the final state. A FRU or FRUE sensor in error keeps
// its state.
uint8_t applyDefault(int sensor, uint16_t mask, int BMCInst)
{
    if (isValidSensorBMCInst(static_cast<uint8_t>(sensor), BMCInst) != 1)
        return 0;
    if (isFruType(sensor, BMCInst)) {
        const uint16_t st = status(sensor, BMCInst);
        if (st != 0 && st != 0x0001 && st != 0x0002)
            return 0;
    }
    uint8_t last = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        const uint8_t rc =
            zqpdklib_exSetSensorWoS(static_cast<uint8_t>(sensor), static_cast<uint8_t>(bit), BMCInst);
        if (rc != 0) {
            trace(kRegionInit, SP_TRACE_LEVEL_ERROR, 0x43000003, "[SetAllStatusWoS]:SetSensorWoS snsno:%d offset:0x%x BMCInst:%d",
                  sensor, bit, BMCInst);
            last = rc;
        }
    }
    return last;
}

bool commonInfo(Component* c, current_common_info_t& info)
{
    memset(&info, 0, sizeof info);
    return c && c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info) == sizeof info;
}

bool installed(Component* c)
{
    current_common_info_t info;
    return commonInfo(c, info) && info.isInstalled();
}

Component* root()
{
    try {
        return Component::getRoot();
    } catch (...) {
        return nullptr;
    }
}

std::vector<Component*> children(Component* c, int type)
{
    std::vector<Component*> list;
    if (c)
        c->getComponent(type, list);
    return list;
}

// The instance's sensors with the given owner bits and a FRU or FRUE type.
void unitsAbsent(int BMCInst, uint8_t oem)
{
    for (int s = 0; s < 256; ++s)
        if (GetInstSensorOEM(static_cast<uint8_t>(s), BMCInst) == oem && isFruType(s, BMCInst) &&
            GetSensorInfo(static_cast<uint8_t>(s), 0, BMCInst))
            exSet(s, 0, BMCInst);
}

std::string tablePath(int BMCInst)
{
    char p[64];
    snprintf(p, sizeof p, SNS_ESC_TABLE_FILE, BMCInst);
    return p;
}

using Table = packed_clear_sensor_list[256][4];

// false (traced) when the file is missing or not one whole table.
bool readTable(int BMCInst, Table& t)
{
    memset(t, 0, sizeof t);
    const std::string path = sp::platform::rootPath(tablePath(BMCInst));
    std::string data, error;
    if (sp::platform::readRegularFile(path, data, sizeof t, &error) != 0) {
        if (errno == ENOENT) {
            trace(kRegionEsc, SP_TRACE_LEVEL_INFO, 0x44000010,
                  "[zqpdklib_get_escalation_info]:info file open failed. BMCInst=%d. errno=%d.", BMCInst, errno);
            return false;
        }
        sp_trace4(SP_TRACE_LEVEL_ERROR, kRegionEsc, kModule, 0x44000011, "[zqpdklib_get_escalation_info]:%s",
                  error.c_str());
        return false;
    }
    if (data.size() != sizeof t) {
        trace(kRegionEsc, SP_TRACE_LEVEL_ERROR, 0x44000011, "[zqpdklib_get_escalation_info]:table of BMCInst=%d is not one table (%d bytes)",
              BMCInst, static_cast<unsigned long>(data.size()));
        return false;
    }
    memcpy(t, data.data(), sizeof t);
    return true;
}

} // namespace

const uint16_t (&BOB_SENSOR_INIT_VALUE)[256] = kBob.v;
const uint16_t (&NODE_SENSOR_INIT_VALUE)[256] = kNode.v;

namespace sp::sensors {

bool isAcOnStart()
{
    return access(sp::platform::rootPath(SNS_ACON_READY_FILE).c_str(), F_OK) != 0 ||
           access(sp::platform::rootPath(SNS_ACON_FILE).c_str(), F_OK) == 0;
}

} // namespace sp::sensors

extern "C" {

int zqpdklib_Init_Sensor_Bob(void)
{
    for (int s = 0; s < 256; ++s)
        if (kBob.v[s])
            applyDefault(s, kBob.v[s], 17);
    return 0;
}

int zqpdklib_Init_Sensor_PSU(void)
{
    for (Component* psu : children(root(), COMPO_PSU)) {
        const int n = psu->getNo();
        current_common_info_t info;
        commonInfo(psu, info);
        const uint32_t s = info.status;
        if (!info.isInstalled()) {
            exSet(50 + n, 0, 17);
            exSet(179 + n, 0, 17);
            continue;
        }
        set(111 + n, 0, 17);
        if (s & 0x80)
            set(111 + n, 3, 17);
        if (s & 0x20)
            set(111 + n, 2, 17);
        if (s & 0x4) {
            current_common_info_t rom;
            commonInfo(psu->getComponent(COMPO_FRUROM, 90), rom);
            set(111 + n, (rom.status & 0x4) ? 8 : 6, 17);
        }
        if (s & 0xD000)
            set(111 + n, 1, 17);
        if (s & 0x20000000)
            set(111 + n, 10, 17);
        const int fru = (s & 0x1000) ? 7 : (s & 0x8000) ? 6 : (s & 0x4000) ? 4 : 1;
        const int frue = (s & 0x1000) ? 9 : (s & 0x8000) ? 8 : (s & 0x4000) ? 5 : 1;
        trace(kRegionInit, SP_TRACE_LEVEL_INFO, 0x43000010, "PSU#%d status:0x%08x fru:%d frue:%d", n, s, fru, frue);
        exSet(50 + n, fru, 17);
    }
    return 0;
}

int zqpdklib_Init_Sensor_FANU(void)
{
    for (Component* fanu : children(root(), COMPO_FANU)) {
        if (installed(fanu))
            continue;
        const int n = fanu->getNo();
        exSet(201 + n, 0, 17);
        exSet(205 + n, 0, 17);
        for (Component* fan : children(fanu, COMPO_FAN))
            if (!installed(fan))
                exSet(209 + 2 * n + fan->getNo(), 0, 17);
    }
    return 0;
}

int zqpdklib_Init_Sensor_Maintenance(void)
{
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    if (Component* r = root())
        r->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    for (int i = 0; i <= 28; ++i)
        exSet(4 + i, setup.maintenance_sensor[i], 17);
    for (int j = 0; j <= 3; ++j)
        exSet(221 + j, setup.maintenance_sensor[32 + j], 17);
    return 0;
}

int zqpdklib_Init_Sensor_Node(int BMCInst)
{
    if (BMCInst < 1 || BMCInst > 16)
        return 0;
    const int n = BMCInst - 1;
    const int c = n / 2;
    for (int s = 0; s < 256; ++s) {
        if (!kNode.v[s])
            continue;
        if ((BMCInst == 3 || BMCInst == 11) && (GetInstSensorOEM(static_cast<uint8_t>(s), BMCInst) & 0x04))
            continue;
        applyDefault(s, kNode.v[s], BMCInst);
    }
    Component* r = root();
    if (n % 2 == 0) {
        exSet(1, 0, BMCInst);
        Component* cmu = r ? r->getComponent(COMPO_CMU, c) : nullptr;
        if (installed(cmu)) {
            for (int a = 0; a <= 2; ++a) {
                if (installed(cmu->getComponent(COMPO_AOC, a)))
                    continue;
                exSet(4 + a, 0, BMCInst);
                exSet(46 + a, 0, BMCInst);
                for (int k = 0; k <= 1; ++k) {
                    exSet(49 + 2 * a + k, 0, BMCInst);
                    exSet(55 + 2 * a + k, 0, BMCInst);
                }
            }
        } else {
            unitsAbsent(BMCInst, 2);
        }
    }
    exSet(0, 0, BMCInst);
    exSet(2, 0, BMCInst);
    Component* node = r ? r->getComponent(COMPO_NODE, n) : nullptr;
    if (installed(node)) {
        Component* cmu = r->getComponent(COMPO_CMU, c);
        Component* cpu = cmu ? cmu->getComponent(COMPO_CPU, n % 2) : nullptr;
        for (int m = 0; m <= 3; ++m)
            if (cpu && !installed(cpu->getComponent(COMPO_MEM, m)))
                exSet(36, 0, BMCInst);
    } else {
        unitsAbsent(BMCInst, 3);
    }
    bool ssdMissing = false, cardMissing = false;
    for (Component* ssd : children(node, COMPO_SSD))
        ssdMissing = ssdMissing || !installed(ssd);
    for (Component* card : children(node, COMPO_PCIECARD))
        cardMissing = cardMissing || !installed(card);
    if (ssdMissing) {
        exSet(145, 0, BMCInst);
        exSet(146, 0, BMCInst);
    }
    if (cardMissing) {
        exSet(8, 0, BMCInst);
        exSet(66, 0, BMCInst);
    }
    return 0;
}

int zqpdklib_Init_Sensor_Giou(int)
{
    return 0;
}

int zqpdklib_Set_Sensor_Node(int BMCInst)
{
    if (BMCInst == 17 || BMCInst < 1 || BMCInst > 16) {
        trace(kRegionInit, SP_TRACE_LEVEL_ERROR, 0x43000020, "zqpdklib_Set_Sensor_Node: BMCInst %d has no nodes",
              BMCInst);
        return -1;
    }
    struct Worst {
        int sensor, offset;
    } worst[2] = {{-1, 1}, {-1, 1}};
    auto cmuCommon = [](int s) { return s == 12 || s == 13 || (s >= 40 && s <= 48) || s == 71; };
    for (int k = 0; k < 2; ++k) {
        const int inst = BMCInst + k;
        if (inst > 16)
            continue;
        for (int s = 0; s < 256; ++s) {
            if ((s >= 15 && s <= 34) || (s >= 49 && s <= 60))
                continue;
            if (isValidSensorBMCInst(static_cast<uint8_t>(s), inst) == 0 || !GetSensorInfo(static_cast<uint8_t>(s), 0, inst))
                continue;
            uint8_t req = static_cast<uint8_t>(s);
            GetSensorTypeRes_T res{};
            GetSensorType(&req, 1, reinterpret_cast<uint8_t*>(&res), inst);
            if (res.CompletionCode != 0 || res.SensorType != 0xC2)
                continue;
            const int o = sputil_ntz16(status(s, inst));
            if (o > worst[k].offset)
                worst[k] = {s, o};
            if (cmuCommon(s) && o > worst[1 - k].offset)
                worst[1 - k] = {s, o};
        }
    }
    for (int k = 0; k < 2; ++k) {
        const int inst = BMCInst + k;
        if (inst > 16)
            continue;
        const int s = worst[k].sensor;
        int v;
        switch (worst[k].offset) {
        case 1: case 2: case 3: v = 1; break;
        case 4: v = 2; break;
        case 5: v = 4; break;
        case 6: v = 5; break;
        case 7: v = 3; break;
        case 8: v = s == 35 ? 8 : 5; break;
        case 9: v = (s == 35 || cmuCommon(s)) ? 8 : 6; break;
        default: v = 1; break;
        }
        const int cur = sputil_ntz16(status(10, inst));
        if (cur != 0 && cur != v)
            exSet(10, v, inst);
    }
    return 0;
}

void zqpdklib_make_escalation_info(int BMCInst)
{
    if (BMCInst < 1 || BMCInst > 17)
        return;
    // The clear-sensor lists come from the catalogs.
    ErrCodeConvTable::getInstance().init_table();
    std::vector<SensorInfo_T> copy(256);
    {
        if (sp::sensors::lockSensorMutex(BMCInst, __FILE__, __LINE__) != 0)
            return;
        memcpy(copy.data(), g_BMCInfo[BMCInst].SensorSharedMem.SensorInfo, 256 * sizeof(SensorInfo_T));
        sp::sensors::unlockSensorMutex(BMCInst, __FILE__, __LINE__);
    }
    Table t;
    memset(t, 0, sizeof t);
    uint32_t mask[8] = {};
    for (int i = 0; i < 256; ++i) {
        const SensorInfo_T& s = copy[i];
        if (!s.IsSensorPresent || s.SensorTypeCode != 0xC2)
            continue;
        const bool mine = BMCInst == 17 ? s.OEMField == 0 : ((s.OEMField >> (BMCInst % 2)) & 1);
        if (!mine)
            continue;
        splog_clear_sensor_list list[4];
        memset(list, 0, sizeof list);
        zqlib_log_get_clear_sensor_list(BMCInst, i, list);
        for (int g = 0; g < 4; ++g)
            t[i][g] = {static_cast<int8_t>(list[g].valid), static_cast<int8_t>(list[g].BMCInst),
                       static_cast<uint8_t>(list[g].fru_sensor), static_cast<uint8_t>(list[g].frue_sensor)};
        mask[i / 32] |= 0x80000000u >> (i % 32);
    }
    trace(kRegionEsc, SP_TRACE_LEVEL_INFO, 0x44000001, "escalation table BMCInst:%d mask:%08x %08x %08x", BMCInst,
          mask[0], mask[1], mask[2]);
    // Owner-only: the tables decide which sensors an escalation raises.
    const std::string sys = tablePath(BMCInst);
    const int fd = ipmistack::openOwnerOnly(sys, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        trace(kRegionEsc, SP_TRACE_LEVEL_ERROR, 0x44000002, "escalation table BMCInst:%d not created errno:%d",
              BMCInst, errno);
        return;
    }
    const ssize_t w = write(fd, t, sizeof t);
    if (w != static_cast<ssize_t>(sizeof t))
        trace(kRegionEsc, SP_TRACE_LEVEL_ERROR, 0x44000003, "escalation table BMCInst:%d write %d", BMCInst,
              static_cast<unsigned long>(w));
    close(fd);
}

void zqpdklib_get_escalation_info(Esc_Sensor_t* in, Esc_Table_t* out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    if (!in || in->esc_spec < 0 || in->esc_spec > 3)
        return;
    const int s = in->esc_spec;
    std::vector<Esc_Sensor_t> fru, esc, bob;
    bool flagged[18] = {};
    Table t;
    for (int n = 1; n <= 17; ++n) {
        if (!readTable(n, t))
            continue;
        for (int i = 0; i < 256; ++i) {
            auto match = [&](int group) {
                const packed_clear_sensor_list& g = t[i][group];
                if (!g.valid || g.BMCInst != in->BMCInst || g.fru_sensor != in->Sensor_No)
                    return;
                fru.push_back({255, n, i});
                for (int e : {1, 2}) {
                    const packed_clear_sensor_list& x = t[i][e];
                    // Only instances 1 to 17 name a node or the chassis; a
                    // damaged entry is passed over.
                    if (!x.valid || x.BMCInst < 1 || x.BMCInst > 17 || flagged[x.BMCInst])
                        continue;
                    esc.push_back({e, x.BMCInst, x.fru_sensor});
                    flagged[x.BMCInst] = true;
                }
                const packed_clear_sensor_list& b = t[i][3];
                if (b.valid && bob.empty())
                    bob.push_back({3, b.BMCInst, b.fru_sensor});
            };
            match(s);
            if (s == 1 || s == 2)
                match(3 - s);
        }
    }
    auto copyOut = [](const std::vector<Esc_Sensor_t>& v) -> Esc_Sensor_t* {
        if (v.empty())
            return nullptr;
        auto* p = static_cast<Esc_Sensor_t*>(malloc(v.size() * sizeof(Esc_Sensor_t)));
        if (p)
            memcpy(p, v.data(), v.size() * sizeof(Esc_Sensor_t));
        return p;
    };
    esc.insert(esc.end(), bob.begin(), bob.end());
    out->frue_list = copyOut(fru);
    out->frue_count = out->frue_list ? static_cast<int>(fru.size()) : 0;
    out->esc_list = copyOut(esc);
    out->esc_count = out->esc_list ? static_cast<int>(esc.size()) : 0;
}

int ZQAPI_Sensor_Init(int BMCInst)
{
    // Each step on its own: a step that fails (no component tree, say) is
    // traced and the others still run.
    auto step = [BMCInst](const char* what, const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            trace(kRegionInit, SP_TRACE_LEVEL_ERROR, 0x430000ff, "ZQAPI_Sensor_Init BMCInst:%d step %d failed", BMCInst,
                  static_cast<unsigned long>(what[0]));
        }
    };
    if (!sp::sensors::isAcOnStart())
        return 0;
    trace(kRegionInit, SP_TRACE_LEVEL_INFO, 0x43000000, "ZQAPI_Sensor_Init BMCInst:%d", BMCInst);
    if (BMCInst == 17) {
        step("bob", [] { zqpdklib_Init_Sensor_Bob(); });
        step("psu", [] { zqpdklib_Init_Sensor_PSU(); });
        step("fanu", [] { zqpdklib_Init_Sensor_FANU(); });
        step("maintenance", [] { zqpdklib_Init_Sensor_Maintenance(); });
    } else {
        step("node", [BMCInst] { zqpdklib_Init_Sensor_Node(BMCInst); });
    }
    step("escalation", [BMCInst] { zqpdklib_make_escalation_info(BMCInst); });
    return 0;
}

} // extern "C"
