// The sensor and SEL step of a registration: which sensor of which BMC
// instance stands for the error, which state offset it asserts, and the SEL
// record whose id names the error.

#include "log/errreg/SplogInternal.h"
#include "log/errreg/Splogger.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogTrace.h"

#include <cstdio>
#include <cstring>

using sp::splogipmi::detail::tr;
using sp::splogipmi::detail::validInst;

namespace {

constexpr selRec kFallbackSel = {0xCE, 0x6F, 0x0E, 0x00};

uint8_t fallbackSensor(int inst)
{
    return inst == 17 ? 2 : 0x90;
}

bool orderedState(uint8_t sensorType)
{
    return sensorType == 0xC1 || sensorType == 0xC2;
}

// Physical port and logical base of a port sensor; false for other sensors.
bool portSensor(uint8_t n, int& pport, uint8_t& base)
{
    if (n >= 15 && n <= 24) {
        pport = n - 15, base = 15;
    } else if (n >= 25 && n <= 32) {
        pport = n - 25, base = 25;
    } else if (n == 33) {
        pport = 9, base = 25;
    } else if (n == 34) {
        pport = 8, base = 25;
    } else if (n >= 76 && n <= 85) {
        pport = n - 76, base = 76;
    } else {
        return false;
    }
    return true;
}

int partnerOf(int inst)
{
    return inst <= 17 ? ((inst - 1) | 1) : (inst & ~1);
}

} // namespace

int splog_save_sel(splog_error_log* record, unsigned short* sel_id, unsigned char direction)
{
    tr().debug(0x20070000, 0, 0, 0, 0);
    if (!record || !sel_id)
        return SPLOG_ERR_SYSTEM;
    ErrCodeConvTable& table = ErrCodeConvTable::getInstance();
    const splog_error_info& ei = record->error_info;
    int inst = record->BMCInst;
    bool partner = false;
    bool assertion = true;
    selRec sel{};
    errCode code{ei.code.detect_module, ei.code.module_id, ei.code.fault_code};
    int rc = table.convErrCodeToSelRec(code, &sel);
    if (rc != 0) {
        tr().error(0x20070001, rc, 0, 0, 0);
        sel = kFallbackSel;
        record->sensor_num = fallbackSensor(inst);
    } else {
        unit_position_id_t upid{};
        upid.nameID = ei.parts.code1;
        upid.count = static_cast<uint8_t>(splog_get_upid_count(ei.parts.code1));
        memcpy(upid.partLayer, ei.position.position1, 6);
        const int dir = ei.parts.code1 == UPID_PSU ? direction : 0;
        splog_msg_sensor_info info{};
        uint8_t sensor;
        rc = table.convUPIDToSensorData(upid, sel.sensor_type, dir, &info, inst);
        if (rc != 0) {
            tr().error(0x2001000a, rc, upid.nameID, 0, 0);
            sensor = fallbackSensor(inst);
            sel = kFallbackSel;
        } else {
            sensor = info.sensor;
        }
        if (isValidSensorBMCInst(sensor, inst) == 0) {
            const int original = inst;
            inst = partnerOf(inst);
            tr().info(0x2001017, sensor, original, inst, 0);
            if (isValidSensorBMCInst(sensor, inst) != 0) {
                partner = true;
            } else {
                tr().error(0x2001018, sensor, original, inst, 0);
                sensor = fallbackSensor(inst);
                sel = kFallbackSel;
            }
        }
        int pport = 0;
        uint8_t base = 0;
        if (inst != 17 && portSensor(sensor, pport, base)) {
            const int lport = sp::splog::physicToLogicalPort(inst, pport);
            tr().info(0x20010016, sensor, pport, lport, inst);
            if (lport != -1)
                sensor = static_cast<uint8_t>(base + lport);
        }
        record->sensor_num = sensor;
        tr().debug(0x2001000b, sensor, inst, 0, 0);
        assertion = sel.event_type != 0xEF;
    }
    const uint8_t sensor = record->sensor_num;
    const uint8_t offset = sel.event_data1;
    const uint8_t data3 = sel.event_data3;
    tr().info(0x20070002, sensor, assertion, offset, data3);

    uint8_t req[1] = {sensor};
    uint8_t res[8] = {};
    GetSensorReading(req, 1, res, inst);
    if (res[0] != 0) {
        tr().error(0x20070003, res[0], sensor, inst, 0);
        return SPLOG_ERR_SYSTEM;
    }
    uint8_t r;
    const int owner = record->BMCInst;
    if (orderedState(sel.sensor_type)) {
        const uint32_t current = ((static_cast<uint32_t>(res[4]) << 8) & 0x7F00) | res[3];
        const uint32_t wanted = offset < 32 ? (1u << offset) : 0;
        if (current > wanted) {
            r = ZQAPI_SaveSensorTypeSEL(sensor, 1, offset, 0xFF, data3, owner, sel_id);
        } else if (!partner) {
            r = zqpdklib_exSetSensorWS(sensor, offset, 0xFF, data3, owner, sel_id);
        } else {
            zqpdklib_exSetSensorWoS(sensor, offset, inst);
            r = ZQAPI_SaveSensorTypeSEL(sensor, 1, offset, 0xFF, data3, owner, sel_id);
        }
    } else {
        r = zqpdklib_SetSensorWS(sensor, assertion ? 1 : 0, offset, 0xFF, data3, owner, sel_id);
    }
    if (r != 0) {
        tr().error(0x20070004, r, sensor, owner, 0);
        return SPLOG_ERR_SYSTEM;
    }
    tr().info(0x20070005, *sel_id, 0, 0, 0);
    return 0;
}
