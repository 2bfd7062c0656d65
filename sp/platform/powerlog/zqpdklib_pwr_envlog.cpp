// The power-log task's periodic work: environment snapshots (inlet
// temperatures, PSU and CMU environment, PSU and POL electrical values) as
// ring records of the log store, each node's energy history, the PSU
// controller mirrored into the tree and the PSU sensors, and the board
// controller's magic-code check.

#include "platform/powerlog/PowerLog.h"

#include "ipmi/nodecmd/NodeRecords.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "log/errreg/Splogger.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/FlagFile.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PsuReg.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"
#include "sbcfd/SbcFd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

using namespace powerlog;
using sp::sysobj::Component;

namespace {

constexpr int kChassis = 17;

#pragma pack(push, 1)
struct env_log_head_t {
    uint8_t logtime[8];
    uint16_t fileinfo;
    uint16_t validinfo;
    uint16_t offsetinfo;
    uint8_t BMCInst;
    uint8_t rsv;
};
#pragma pack(pop)
static_assert(sizeof(env_log_head_t) == 16, "env_log_head_t is 16 bytes");

// One snapshot kind: log type, record size, offsets of the number and
// value arrays, entry count and sensor list (ends at 0xff); the list is
// stored whole (the CMU lists hold one sensor more than the count says),
// only the POL lists are cut at the count.
struct Snapshot {
    splog_type type;
    uint16_t size;
    uint16_t noOffset;
    uint16_t valOffset;
    uint16_t valid;
    const uint8_t* sensors;
    bool cutAtCount = false;
};

const uint8_t inletSensors[] = {0x00, 0xe1, 0xff};
const uint8_t psuenvSensors[] = {0x9b, 0xa1, 0xab, 0xae, 0x9c, 0xa2, 0xac, 0xaf, 0x9d, 0xa3, 0xad, 0xb0, 0xff};
const uint8_t sensors_even[] = {0x8d, 0x8a, 0x8b, 0x8f, 0xff}; // odd instances
const uint8_t sensors_odd[] = {0x8e, 0x8a, 0x8c, 0x8f, 0xff};  // even instances
const uint8_t psuElecSensors[] = {0x83, 0x89, 0x8f, 0x95, 0x84, 0x8a, 0x90, 0x96, 0x85, 0x8b, 0x91, 0x97, 0xff};
const uint8_t polOdd[] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d,
                          0x7e, 0x72, 0x87, 0x70, 0x99, 0x9a, 0x9b, 0x9e, 0x86, 0x9f, 0xa0, 0xa1, 0xff};
const uint8_t polEven[] = {0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x7f,
                           0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x73, 0x88, 0xff};

uint8_t rawReading(uint8_t sensor, int BMCInst)
{
    GetSensorReadingRes_T res{};
    ZQAPI_GetSensorReading(sensor, &res, BMCInst);
    return res.SensorReading;
}

// The value word of an analog sensor: reading low, factor byte high.
uint16_t valueWord(uint8_t sensor, int BMCInst)
{
    return static_cast<uint16_t>(zqpdklib_sensor_factor(sensor, BMCInst) | rawReading(sensor, BMCInst));
}

// Builds and saves one snapshot; `value` gives the word of the i-th sensor.
template <typename Value>
void snapshot(const Snapshot& s, int BMCInst, Value value)
{
    std::vector<uint8_t> rec(s.size, 0);
    env_log_head_t head{};
    head.fileinfo = s.size;
    head.validinfo = s.valid;
    head.offsetinfo = static_cast<uint16_t>(s.noOffset << 8 | s.valOffset);
    head.BMCInst = static_cast<uint8_t>(BMCInst);
    std::memcpy(rec.data(), &head, sizeof head);
    const int slots = (s.size - s.valOffset) / 2;
    const int limit = s.cutAtCount ? std::min<int>(s.valid, slots) : slots;
    for (int i = 0; i < limit && s.sensors[i] != 0xff; ++i) {
        rec[s.noOffset + i] = s.sensors[i];
        const uint16_t v = value(s.sensors[i]);
        std::memcpy(rec.data() + s.valOffset + 2 * i, &v, 2);
    }
    zqpdklib_log_save_env(s.type, rec.data(), BMCInst);
}

Component* child(int type, int no)
{
    Component* root = Component::getRoot();
    return root ? root->getComponent(type, no) : nullptr;
}

std::atomic<unsigned> powerCalls{0};
std::atomic<bool> magicReported{false};

// The board controller's identification word at its magic register.
constexpr uint32_t kSbcMagic = 0x5342434du; // "SBCM"
constexpr const char* kMagicForce = "/tmp/SBCMagic_Force_Error";

} // namespace

extern "C" {

uint16_t zqpdklib_sensor_factor(int snsno, int BMCInst)
{
    GetSensorReadingFactorsReq_T req{static_cast<uint8_t>(snsno), 0};
    GetSensorReadingFactorRes_T res{};
    GetSensorReadingFactors(reinterpret_cast<uint8_t*>(&req), 2, reinterpret_cast<uint8_t*>(&res), BMCInst);
    const int rexp = static_cast<int8_t>(res.RExp_BExp) >> 4;
    return static_cast<uint16_t>(((rexp + 4) & 7) << 13 | (res.M_LSB & 0x1f) << 8);
}

void zqpdk_direct_temp_read(uint16_t* result)
{
    uint32_t para[4] = {1, 0, 0, 0};
    uint32_t data[17] = {};
    exechap_pwrlog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_FANC", "READ_TEMPERATURE", para, data);
    for (int i = 0; i < 4; ++i)
        if (data[4 * i] == 0)
            result[i] = static_cast<uint16_t>(data[4 * i + 1] & 0xffff);
}

void zqpdk_envlog_inlet(int BMCInst)
{
    if (BMCInst != kChassis)
        return;
    uint16_t temps[4] = {};
    zqpdk_direct_temp_read(temps);
    const Snapshot s{0x4000000, 32, 16, 24, 2, inletSensors};
    snapshot(s, BMCInst, [&](uint8_t sensor) -> uint16_t {
        if (sensor == 0) {
            // The discrete state, bit 15 set.
            uint16_t st = 0;
            zqpdklib_getDiscreteStatusSensorStatus(0, &st, BMCInst);
            return st;
        }
        return static_cast<uint16_t>(temps[sensor - 0xe1] | zqpdklib_sensor_factor(sensor, BMCInst));
    });
}

void zqpdk_envlog_psuenv(int BMCInst)
{
    if (BMCInst != kChassis)
        return;
    snapshot(Snapshot{0x4010000, 64, 16, 32, 12, psuenvSensors}, BMCInst,
             [&](uint8_t sensor) { return valueWord(sensor, BMCInst); });
}

void zqpdk_envlog_cmuenv(int BMCInst)
{
    if (BMCInst == kChassis)
        return;
    const bool odd = BMCInst % 2 == 1;
    snapshot(Snapshot{0x4030000, 64, 16, 32, static_cast<uint16_t>(odd ? 4 : 3), odd ? sensors_even : sensors_odd},
             BMCInst, [&](uint8_t sensor) { return valueWord(sensor, BMCInst); });
}

void zqpdk_envlog_psu_electrical(int BMCInst)
{
    if (BMCInst != kChassis)
        return;
    snapshot(Snapshot{0x4020000, 128, 32, 64, 12, psuElecSensors}, BMCInst,
             [&](uint8_t sensor) { return valueWord(sensor, BMCInst); });
}

void zqpdk_envlog_pol_electrical(int BMCInst)
{
    if (BMCInst == kChassis)
        return;
    const bool odd = BMCInst % 2 == 1;
    snapshot(Snapshot{0x4040000, 128, 32, 64, static_cast<uint16_t>(odd ? 26 : 17), odd ? polOdd : polEven, true}, BMCInst,
             [&](uint8_t sensor) { return valueWord(sensor, BMCInst); });
}

void zqpdk_calc_power(int BMCInst)
{
    if (BMCInst != kChassis)
        return;
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t hi = 0, lo = 0;
        uint8_t status = 0;
        sbc_regr(global_sbcfd_env, (n << 21) + 0xa020c, 4, &hi);
        sbc_regr(global_sbcfd_env, (n << 21) + 0xa0208, 4, &lo);
        sbc_regr(global_sbcfd_env, (n << 21) + 0xa0204, 1, &status);
        uint8_t entry[8];
        for (int i = 0; i < 4; ++i)
            entry[i] = static_cast<uint8_t>(lo >> (8 * i));
        for (int i = 0; i < 3; ++i)
            entry[4 + i] = static_cast<uint8_t>(hi >> (8 * i));
        entry[7] = status;
        Component* node = child(COMPO_NODE, static_cast<int>(n));
        uint32_t prev = 0, now = 0;
        if (node) {
            try {
                Component::WriteLock lock(node);
                current_node_info_t info{};
                node->getProperty(PROP_CURRENT_INFO, &info, sizeof info);
                std::memmove(info.energy_element[1], info.energy_element[0], 9 * 8);
                std::memmove(&info.energy_element_generation[1], &info.energy_element_generation[0], 9 * 4);
                std::memmove(&info.energy_element_diff[1], &info.energy_element_diff[0], 9);
                std::memmove(&info.energy_element_status[1], &info.energy_element_status[0], 9);
                std::memcpy(info.energy_element[0], entry, 8);
                info.energy_element_diff[0] = static_cast<uint8_t>(hi >> 24);
                info.energy_element_status[0] = status;
                prev = info.energy_element_generation[1];
                now = prev + 1;
                info.energy_element_generation[0] = now;
                node->setProperty(PROP_CURRENT_INFO, &info, sizeof info);
            } catch (...) {
                trace(kError, 0x4000002, "[zqpdk_calc_power]:energy information of Node=%d not written.", n);
            }
        }
        const unsigned count = powerCalls.fetch_add(1);
        trace(n == 0 && count % 10 == 0 ? kInfo : kDebug, 0x4000001,
              "[zqpdk_calc_power]:update enegey information. Node=%d. generation(prev=%d. now=%d)", n, prev, now);
    }
}

void zqpdk_check_iorc(int BMCInst)
{
    if (BMCInst != kChassis)
        return;
    psuc_all_t regs{};
    uint32_t para[4] = {0x1fff, 0x1fff, 0x1fff, 0xff};
    if (exechap_pwrlog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", para, reinterpret_cast<uint32_t*>(&regs)) != 0)
        return;
    enum { PRESENT_STS = 0, ACOK_STS = 1, PWOK_STS = 2, PSON_STS = 3 };
    bool stateChanged = false, installChanged = false;
    Component* iorc = child(COMPO_IORC, 0);
    Component* psuc = iorc ? iorc->getComponent(COMPO_PSUC, 0) : nullptr;
    if (psuc) {
        try {
            Component::WriteLock lock(psuc);
            uint8_t info[sizeof(psuc_all_t) + 68] = {};
            psuc->getProperty(PROP_CURRENT_INFO, info, sizeof info);
            const auto* old = reinterpret_cast<const psuc_all_t*>(info);
            for (int g = 0; g < 3; ++g)
                stateChanged = stateChanged || old->bob[g].FRUStatus != regs.bob[g].FRUStatus;
            std::memcpy(info, &regs, sizeof regs);
            psuc->setProperty(PROP_CURRENT_INFO, info, sizeof info);
        } catch (...) {
        }
    }
    for (int p = 0; p < 18; ++p) {
        int ctl = 0;
        if (zqlib_psu_ctlinfo(p, &ctl) != 256)
            continue;
        Component* psu = child(COMPO_PSU, p);
        const uint8_t psuSensor = static_cast<uint8_t>(0x32 + p), powerSensor = static_cast<uint8_t>(0x6f + p),
                      fanSensor = static_cast<uint8_t>(0xb3 + p);
        auto setStatus = [&](uint32_t word) {
            if (!psu)
                return;
            try {
                Component::WriteLock lock(psu);
                current_common_info_t common{};
                psu->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
                if (((common.status & 0x80000000u) != 0) != ((word & 0x80000000u) != 0))
                    installChanged = true;
                common.status = word;
                psu->setProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
            } catch (...) {
            }
        };
        if (!getWordReg(regs.common.reg[PRESENT_STS], p)) {
            setStatus(0);
            if (Component* rom = psu ? psu->getComponent(COMPO_FRUROM, 90) : nullptr) {
                try {
                    Component::WriteLock lock(rom);
                    current_common_info_t common{};
                    rom->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
                    common.status = 0;
                    rom->setProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
                } catch (...) {
                }
            }
            zqpdklib_exSetSensorWoS(psuSensor, 0, kChassis);
            zqpdklib_exSetSensorWoS(fanSensor, 0, kChassis);
            for (uint8_t bit : {0, 1, 2, 3, 6, 8, 9, 10})
                zqpdklib_SetSensorWoS(powerSensor, 0, bit, kChassis);
            continue;
        }
        const uint32_t fru = getFruStatus(regs.bob[psuGroup(p)].FRUStatus, p);
        const bool acok = getWordReg(regs.common.reg[ACOK_STS], p) != 0;
        const bool pson = getWordReg(regs.common.reg[PSON_STS], p) != 0;
        const bool pwok = getWordReg(regs.common.reg[PWOK_STS], p) != 0;
        uint32_t word = 0x80000000u;
        if (!acok)
            word |= 0x80;
        if (pson && pwok)
            word |= 0x20000000u;
        if ((pson && !pwok) || (fru & 7) == 3)
            word |= 0x8000;
        if (fru & 8)
            word |= 0x10000;
        if ((fru & 7) >= 1 && (fru & 7) <= 4)
            word |= 0x40000000u;
        if ((fru & 7) == 2)
            word |= 0x4000;
        if ((fru & 7) == 4)
            word |= 0x1000;
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(0x0f + p), (fru & 8) ? 1 : 0, kChassis);
        setStatus(word);
        zqpdklib_exSetSensorWoS(powerSensor, 0, kChassis);
        if (word & 0x80)
            zqpdklib_SetSensorWoS(powerSensor, 1, 3, kChassis);
        if (word & 0xd000)
            zqpdklib_SetSensorWoS(powerSensor, 1, 1, kChassis);
        if (word & 0x20000000u)
            zqpdklib_SetSensorWoS(powerSensor, 1, 10, kChassis);
        zqpdklib_exSetSensorWoS(fanSensor, 1, kChassis);
        const uint8_t offset = (word & 0x1000) ? 7 : (word & 0x8000) ? 6 : (word & 0x4000) ? 4 : 1;
        zqpdklib_exSetSensorWoS(psuSensor, offset, kChassis);
    }
    if (installChanged || stateChanged) {
        IDBG_LINUXAPP_DbgOut(0x82, "PSU install or status change detect.(%d,%d)", __FILE__, __LINE__,
                             installChanged ? 1 : 0, stateChanged ? 1 : 0);
        if (installChanged)
            zqpdklib_init_fruinfo_file(0, nullptr);
    }
}

void zqpdk_check_sbc(int)
{
    if (magicReported.load())
        return;
    uint32_t value = 0;
    sbc_regr(global_sbcfd_env, 0x03180100u, 4, &value);
    if (sp::platform::trustedFlagFile(kMagicForce))
        value = ~kSbcMagic;
    if (value == kSbcMagic)
        return;
    if (magicReported.exchange(true))
        return;
    IDBG_LINUXAPP_DbgOut(0x82, "SBC magic code error detect, code=%8.8x", __FILE__, __LINE__, value);
    if (Component* root = Component::getRoot()) {
        try {
            Component::WriteLock lock(root);
            current_common_info_t common{};
            root->getProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
            common.status |= 0x40;
            root->setProperty(PROP_CURRENT_COMMON_INFO, &common, sizeof common);
        } catch (...) {
        }
    }
    zqpdklib_setEmergencyOutage(303, 0, 1);
    zqpdklib_setEmergencyMaskReg(303, 0);
    uint32_t para[2] = {0xff, 3};
    uint32_t data[4] = {};
    exechap_pwrlog("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_STBYSW", "WRITE", para, data);
    splog_info info{};
    splog_linkup_info link{};
    std::snprintf(info.ras_code, sizeof info.ras_code, "%s", "SBC_B_UNCTL");
    info.BMCInst = kChassis;
    zqpdklib_log_save_sel_error_log(&info, &link);
}

} // extern "C"
