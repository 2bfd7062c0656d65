#include "log/errreg/ErrEscalation.h"

#include "log/errreg/SplogInternal.h"

#include "baseutil/sputil.h"
#include "ipmi/sensors/zqpdklib_misc.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogFile.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "snmp/SnmpLib.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

using sp::splogipmi::detail::tr;
using sp::sysobj::Component;

// The check LEDs, read and switched without the engine's serialisation by
// the process utilities. They are bound when the library is loaded into a
// process that has them (the host process loads them first); the library
// does not pull them in, as they start the component tree with the process.
extern "C" {
int zqlib_led_readNS(int compo_type, int compo_no, int led_type, int led) __attribute__((weak));
int zqlib_led_controlNS(int compo_type, int compo_no, int led_type, int led) __attribute__((weak));
}

namespace {

unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

// The partner node of a node instance: 2k + 1 and 2k + 2 share a CMU.
int partnerOf(int instance)
{
    return (instance % 2) != 0 ? instance + 1 : instance - 1;
}

// The sensor state that a set of escalation bits stands for.
int stateOf(uint16_t bits)
{
    return bits == 0 ? 0 : sputil_ntz16(bits);
}

int ledRead(int type, int no)
{
    return zqlib_led_readNS != nullptr ? zqlib_led_readNS(type, no, 1, 0) : -1;
}

int ledControl(int type, int no, int value)
{
    return zqlib_led_controlNS != nullptr ? zqlib_led_controlNS(type, no, 1, value) : -1;
}

constexpr unsigned char kLedRequestOn = 128;
constexpr unsigned char kLedRequestBlink = 32;

// RAS codes that power off a node; one that powers off its CMU.
const char* const kNodePowerOffCodes[] = {"BOB_POW0143",   "BOB_COL0023",   "BOB_POL0114-0", "BOB_POL0114-1",
                                          "BOB_POL0118-0", "BOB_POL0118-1", "BOB_PSW0402-0", "BOB_PSW0402-1"};
const char* const kCmuPowerOffCode = "BOB_POW0139";

// Maintenance sensor bases of the chassis per FRU kind.
struct MainteBase {
    unsigned char kind;
    unsigned char base;
};
constexpr MainteBase kMainteBases[] = {{16, 5}, {65, 5}, {56, 5}, {57, 5}, {160, 15}, {192, 221}};

} // namespace

ErrEscalation::ErrEscalation(splog_error_log record, splog_linkup_info* link, char* rasCode)
    : table(&ErrCodeConvTable::getInstance()), errorLog(record)
{
    // An unknown code leaves the entry cleared: nothing is escalated.
    memset(&msgData, 0, sizeof msgData);
    memset(&linkup, 0, sizeof linkup);
    if (link != nullptr) {
        linkup = *link;
    }
    if (rasCode != nullptr) {
        text.assign(rasCode, strnlen(rasCode, SPLOG_RAS_CODE_SIZE));
    }
    errCode code;
    code.detect_module = errorLog.error_info.code.detect_module;
    code.module_id = errorLog.error_info.code.module_id;
    code.fault_code = errorLog.error_info.code.fault_code;
    if (table->convErrCodeToErrMsgData(code, &msgData) != 0) {
        memset(&msgData, 0, sizeof msgData);
    }
    tr().info(0x80000000, u(errorLog.BMCInst), u(errorLog.sensor_num), u(msgData.fru_esc), u(msgData.report_flag));
}

int ErrEscalation::setEscalation()
{
    int rc = UpdateErrorLvl();
    if (rc != 0) {
        tr().error(0x80010000, u(rc), 0, 0, 0);
        return rc;
    }
    rc = callSNMP();
    if (rc != 0) {
        tr().error(0x80010004, u(rc), 0, 0, 0);
        return rc;
    }
    rc = callZumra();
    if (rc != 0) {
        tr().error(0x80010001, u(rc), 0, 0, 0);
        return rc;
    }
    rc = FRUWrite(msgData.fru_esc);
    if (rc != 0) {
        tr().error(0x80010002, u(rc), 0, 0, 0);
        return rc;
    }
    tr().info(0x80010003, u(errorLog.log_id), 0, 0, 0);
    return 0;
}

int ErrEscalation::isDebugFlag(unsigned int mask)
{
    uint32_t words[64] = {};
    try {
        Component* root = sp::splogipmi::detail::treeRoot();
        if (root == nullptr || root->getProperty(PROP_SETUP_INFO, 0, words, sizeof words) != sizeof words) {
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return (words[5] & mask) != 0 ? 1 : 0;
}

int ErrEscalation::UpdateErrorLvl()
{
    if (isDebugFlag(kEscNoSensorLedPower)) {
        tr().info(0x80030000, u(errorLog.BMCInst), 0, 0, 0);
        return 0;
    }
    const int b = errorLog.BMCInst;
    const int nodeState = stateOf(msgData.node_esc);
    UpdateFRUStatus(msgData.fru1, errorLog.error_info.position.position1, stateOf(msgData.fru_esc), b,
                    msgData.fru_led);
    UpdateNodeStatus(nodeState, b);
    const bool doubleNode = checkUpdateDoubleNodeStatue(msgData.code1) == 1;
    if (doubleNode) {
        UpdateNodeStatus(nodeState, partnerOf(b));
    }
    UpdatePortStatus(errorLog.sensor_num, stateOf(msgData.port1_esc), stateOf(msgData.port2_esc), b);
    UpdateBobStatus(stateOf(msgData.bob_esc), msgData.bob_led);
    ChangePowerState(msgData.fru_esc, msgData.bob_esc, msgData.node_esc, doubleNode, b);
    return 0;
}

void ErrEscalation::BeforeCheckErrStatus(int sensor, int& state, int instance)
{
    uint8_t request = static_cast<uint8_t>(sensor);
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    GetSensorReading(&request, 1, reinterpret_cast<uint8_t*>(&res), instance);
    if (res.CompletionCode != 0) {
        tr().error(0x80060000, u(sensor), u(instance), u(-253), u(res.CompletionCode));
    }
    const unsigned bits = (static_cast<unsigned>(res.OptionalStatus & 0x7F) << 8 | res.ComparisonStatus) & 0x3FF;
    if (bits != 0) {
        state = sputil_ntz16(static_cast<uint16_t>(bits));
    }
}

void ErrEscalation::overRideErrStatus(int sensor, int state, int instance)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    if (ZQAPI_GetSensorReading(sensor, &res, instance) != 0) {
        tr().error(0x80070000, u(sensor), u(instance), 0, 0);
        return;
    }
    if (state < 0 || state > 9) {
        return;
    }
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(sensor), static_cast<uint8_t>(state), instance);
}

int ErrEscalation::UpdateSensor(int sensor, int state, int instance)
{
    int cur = 0;
    BeforeCheckErrStatus(sensor, cur, instance);
    tr().info(0x80050001, u(sensor), u(instance), u(cur), u(state));
    const bool statusSensor = (sensor == 33 && instance == 17) || (sensor == 10 && instance != 17);
    if (cur == 0 && !statusSensor) {
        return 0;
    }
    bool set;
    if (cur == 4 && (state == 2 || state == 3)) {
        set = true;
    } else if (state == 4 && (cur == 2 || cur == 3)) {
        set = false;
    } else {
        set = state > cur;
    }
    if (!set) {
        return 0;
    }
    tr().info(0x80050000, u(sensor), u(instance), u(cur), u(state));
    overRideErrStatus(sensor, state, instance);
    return 1;
}

void ErrEscalation::UpdateNodeStatus(int state, int instance)
{
    if (instance == 17) {
        tr().info(0x80090000, u(state), 0, 0, 0);
        return;
    }
    UpdateSensor(10, state, instance);
}

int ErrEscalation::getPortNo(int sensor, int instance)
{
    if (sensor >= 15 && sensor <= 24) {
        return sensor - 15;
    }
    if (sensor >= 25 && sensor <= 34) {
        return sensor - 25;
    }
    switch (sensor) {
    case 49:
    case 50:
    case 55:
    case 56:
        return sp::splog::physicToLogicalPort(instance, 7);
    case 51:
    case 52:
    case 57:
    case 58:
        return sp::splog::physicToLogicalPort(instance, 5);
    case 53:
    case 54:
    case 59:
    case 60:
        return sp::splog::physicToLogicalPort(instance, 1);
    default:
        return -1;
    }
}

void ErrEscalation::UpdatePortStatus(int sensor, int stateA, int stateB, int instance)
{
    const int p = getPortNo(sensor, instance);
    if (p < 0) {
        tr().info(0x800b0000, u(sensor), u(instance), 0, 0);
        return;
    }
    auto map = [](int s) {
        switch (s) {
        case 4:
            return 5;
        case 5:
            return 6;
        case 6:
            return 8;
        default:
            return 1;
        }
    };
    UpdateSensor(15 + p, map(stateA), instance);
    UpdateSensor(25 + p, map(stateB), instance);
}

void ErrEscalation::UpdateFRUStatus(unsigned char kind, unsigned char* position, int state, int instance,
                                    unsigned char ledRequest)
{
    unit_position_id_t upid;
    memset(&upid, 0, sizeof upid);
    upid.nameID = kind;
    upid.count = static_cast<uint8_t>(splog_get_upid_count(kind));
    memcpy(upid.partLayer, position, sizeof upid.partLayer);
    if (kind == UPID_BIOU) {
        instance = 17;
    }
    splog_msg_sensor_info info;
    memset(&info, 0, sizeof info);
    if (table->convUPIDToSensorData(upid, 193, 0, &info, instance) != 0) {
        tr().error(0x80080000, u(kind), u(instance), 0, 0);
        return;
    }
    const int s = info.sensor;
    if (isValidSensorBMCInst(static_cast<uint8_t>(s), instance) != 1) {
        const int partner = partnerOf(instance);
        if (isValidSensorBMCInst(static_cast<uint8_t>(s), partner) != 1) {
            tr().error(0x80080001, u(s), u(instance), u(partner), 0);
            return;
        }
        instance = partner;
    }
    UpdateSensor(s, state, instance);
    if (instance >= 1 && instance <= 16 && s == 3) {
        tr().info(0x80080002, u(instance), u(ledRequest), 0, 0);
        UpdateLEDStatus(COMPO_CMU, (instance - 1) / 2, ledRequest);
    } else if (instance == 17 && s >= 201 && s <= 204) {
        tr().info(0x80080004, u(s), u(ledRequest), 0, 0);
        UpdateLEDStatus(COMPO_FANU, s - 201, ledRequest);
    }
}

void ErrEscalation::UpdateBobStatus(int state, unsigned char ledRequest)
{
    UpdateSensor(33, state, 17);
    UpdateLEDStatus(COMPO_SYSTEM, 0, ledRequest);
}

void ErrEscalation::UpdateLEDStatus(int type, int no, unsigned char request)
{
    if (request != kLedRequestOn && request != kLedRequestBlink) {
        return;
    }
    const int cur = ledRead(type, no);
    if (cur < 1) {
        tr().error(0x800c0000, u(type), u(no), u(cur), 0);
    }
    int value = 0;
    if (request == kLedRequestOn && cur != 2) {
        value = 2;
    } else if (request == kLedRequestBlink && cur < 2) {
        value = 3;
    }
    tr().info(0x800c0002, u(type), u(no), u(cur), u(value));
    if (value != 0 && ledControl(type, no, value) != 0) {
        tr().error(0x800c0001, u(type), u(no), u(value), 0);
    }
}

int ErrEscalation::checkUpdateDoubleNodeStatue(unsigned char kind)
{
    switch (kind) {
    case 16:
    case 17:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 32:
    case 77:
        tr().info(0x80100001, u(kind), 0, 0, 0);
        return 1;
    default:
        tr().info(0x80100002, u(kind), 0, 0, 0);
        return 0;
    }
}

int ErrEscalation::powerOffChassis()
{
    tr().info(0x800d0001, 0, 0, 0, 0);
    zqpdklib_setEmergencyOutage(COMPO_BOBC, 0, 1);
    zqpdklib_setEmergencyMaskReg(COMPO_BOBC, 0);
    const int rc = API_ChassisPowerOff(17);
    if (rc != 0) {
        tr().error(0x800d0002, u(rc), 0, 0, 0);
    }
    return rc;
}

int ErrEscalation::API_CMUPowerOff(int instance)
{
    return Job_Regist_NodeControl(0, instance);
}

int ErrEscalation::powerOffCmu(int instance)
{
    const int n = (instance % 2) == 0 ? instance - 1 : instance;
    const int c = (n - 1) / 2;
    tr().info(0x800d0007, u(instance), u(c), 0, 0);
    zqpdklib_setEmergencyOutage(COMPO_CMUC, c, 1);
    zqpdklib_setEmergencyMaskReg(COMPO_CMUC, c);
    return API_CMUPowerOff(n);
}

int ErrEscalation::powerOffNode(int instance)
{
    tr().info(0x800d000c, u(instance), 0, 0, 0);
    zqpdklib_setEmergencyOutage(COMPO_NODE, instance - 1, 1);
    zqpdklib_setEmergencyMaskReg(COMPO_NODE, instance - 1);
    const int rc = API_ChassisPowerOff(instance);
    if (rc != 0) {
        tr().error(0x800d0006, u(rc), u(instance), 0, 0);
    }
    return rc;
}

int ErrEscalation::ChangePowerState(unsigned short fruLevel, unsigned short bobLevel, unsigned short nodeLevel,
                                    bool doubleNode, int instance)
{
    if (isDebugFlag(kEscNoSensorLedPower)) {
        tr().info(0x800d000f, 0, 0, 0, 0);
        return 0;
    }
    const unsigned char k = msgData.fru1;
    tr().info(0x800d000a, u(fruLevel), u(bobLevel), u(nodeLevel), u(k));
    if (fruLevel < 0x80) {
        tr().info(0x800d0000, u(fruLevel), 0, 0, 0);
        return 0;
    }
    switch (k) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 0x40:
        if (bobLevel == 0x200) {
            return powerOffChassis();
        }
        break;
    case 16:
        if (nodeLevel == 0x100 && doubleNode) {
            const int rc = powerOffCmu(instance);
            if (rc != 0) {
                tr().error(0x800d0005, u(rc), u(instance), 0, 0);
            }
            return rc;
        }
        break;
    default:
        tr().info(0x800d0009, u(k), 0, 0, 0);
        break;
    }
    if (text.find(kCmuPowerOffCode) != std::string::npos) {
        tr().info(0x800d000e, u(instance), 0, 0, 0);
        const int rc = powerOffCmu(instance);
        if (rc != 0) {
            tr().error(0x800d000b, u(rc), u(instance), 0, 0);
        }
        return rc;
    }
    for (const char* code : kNodePowerOffCodes) {
        if (text.find(code) != std::string::npos) {
            return powerOffNode(instance);
        }
    }
    tr().info(0x800d000d, u(instance), 0, 0, 0);
    return 0;
}

int ErrEscalation::callZumra()
{
    if (isDebugFlag(kEscNoNotice)) {
        tr().info(0x80040003, 0, 0, 0, 0);
        return 0;
    }
    if (msgData.report_flag == 0) {
        tr().info(0x80040000, 0, 0, 0, 0);
        return 0;
    }
    MsgPkt_T packet;
    memset(&packet, 0, sizeof packet);
    static_assert(sizeof(splog_error_log) + 16 == kZumraNoticeSize, "the notice is 16 bytes and the record");
    static_assert(sizeof packet.Data >= kZumraNoticeSize, "the notice fits a packet");
    packet.Size = kZumraNoticeSize;
    memcpy(packet.Data + 16, &errorLog, sizeof errorLog);
    // A full queue keeps the notice in its spool until the reader takes it
    // (no notice gives way to another); the result is the post's.
    const int rc = PostMsg(&packet, ERRESC_ZUMRA_QUEUE, 0);
    if (rc != 0) {
        // Counted beside the trace: the trace ring wraps, the count stays.
        CountRefusedMsg(ERRESC_ZUMRA_QUEUE, kRefusedErrorNotice);
        tr().error(0x80040001, u(rc), u(errorLog.log_id), 0, 0);
        return rc;
    }
    tr().info(0x80040002, u(errorLog.log_id), 0, 0, 0);
    return 0;
}

int ErrEscalation::FRUWrite(unsigned short level)
{
    if (msgData.trouble_flag == 0) {
        tr().info(0x80020000, u(level), 0, 0, 0);
        return 0;
    }
    const int rc = writer.updateTroubleInfo(errorLog, level);
    tr().info(0x80020001, u(level), u(rc), 0, 0);
    return rc;
}

int check_mainte(char sensor)
{
    uint8_t request = static_cast<uint8_t>(sensor);
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    GetSensorReading(&request, 1, reinterpret_cast<uint8_t*>(&res), 17);
    if (res.CompletionCode != 0) {
        tr().error(0x800e0000, u(static_cast<uint8_t>(sensor)), u(res.CompletionCode), 0, 0);
        return -1;
    }
    if (res.ComparisonStatus == 1) {
        return 0;
    }
    tr().info(0x800e0001, u(static_cast<uint8_t>(sensor)), u(res.ComparisonStatus), 0, 0);
    return 1;
}

int ErrEscalation::getZumraID(std::string& id)
{
    setup_system_id_info_t info;
    memset(&info, 0, sizeof info);
    try {
        Component* root = sp::splogipmi::detail::treeRoot();
        if (root != nullptr) {
            Component::ReadLock lock(root);
            root->getProperty(PROP_SETUP_ID_INFO, &info, sizeof info);
        }
    } catch (...) {
    }
    id.assign(info.zumraID, strnlen(info.zumraID, sizeof info.zumraID));
    tr().info(0x80130002, id.c_str());
    return 0;
}

int ErrEscalation::getSerialNumber(unit_position_id_t* upid, std::string& serial)
{
    serial = "-";
    const uint8_t kind = upid != nullptr ? upid->nameID : 0;
    struct Place {
        uint8_t kind;
        int type;
        unsigned size;   // of the FRU record
        size_t offset;   // of the serial number in it
        size_t length;
    };
    static const Place kPlaces[] = {
        {UPID_CMU, COMPO_CMU, sizeof(fru_cmu_info_t),
         offsetof(fru_cmu_info_t, boardArea) + offsetof(board_area_t, serialNumber), 12},
        {UPID_BIOU, COMPO_BIOU, sizeof(fru_model_info_t),
         offsetof(fru_model_info_t, boardArea) + offsetof(board_area_t, serialNumber), 12},
        {UPID_PSU, COMPO_PSU, sizeof(fru_psu_info_t),
         offsetof(fru_psu_info_t, productArea) + offsetof(psu_product_area_t, serialNumber), 14},
        {UPID_IORC, COMPO_IORC, sizeof(fru_model_info_t),
         offsetof(fru_model_info_t, boardArea) + offsetof(board_area_t, serialNumber), 12},
    };
    const Place* place = nullptr;
    for (const Place& p : kPlaces) {
        if (p.kind == kind) {
            place = &p;
        }
    }
    if (place == nullptr) {
        tr().info(0x80120003, u(kind), 0, 0, 0);
        return 0;
    }
    try {
        Component* root = sp::splogipmi::detail::treeRoot();
        Component* unit = root != nullptr ? root->getComponent(place->type, upid->partLayer[0]) : nullptr;
        if (unit == nullptr) {
            tr().error(0x80120004, u(kind), u(upid->partLayer[0]), 0, 0);
            return 0;
        }
        // The records are up to 64 KB: kept off the registering thread's stack.
        std::vector<char> fru(place->size, 0);
        unsigned got = 0;
        {
            Component::ReadLock lock(unit);
            got = unit->getProperty(PROP_FRU_INFO, fru.data(), place->size);
        }
        // A record that cannot be read in full shows no serial number.
        if (got == place->size) {
            const char* field = fru.data() + place->offset;
            serial.assign(field, strnlen(field, place->length));
        }
    } catch (...) {
        serial = "-";
    }
    tr().info(0x80120002, serial.c_str());
    return 0;
}

int ErrEscalation::makeTrapMessage(std::string& out)
{
    std::string id;
    getZumraID(id);
    uint8_t severity = 0;
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_SEVERITY, &errorLog, &severity) != 0) {
        tr().error(0x80110003, 0, 0, 0, 0);
        return -1;
    }
    const char* word = severity == 0x20 ? "Notice" : severity == 0x40 ? "Warning" : severity == 0x80 ? "Alarm" : nullptr;
    if (word == nullptr) {
        tr().error(0x80110004, u(severity), 0, 0, 0);
        return -1;
    }
    char partNames[2 * 64 + 1] = {};
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &errorLog, partNames) != 0) {
        tr().error(0x80110005, 0, 0, 0, 0);
        return -1;
    }
    char fruNames[2 * 32 + 1] = {};
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &errorLog, fruNames) != 0) {
        tr().error(0x80110006, 0, 0, 0, 0);
        return -1;
    }
    unit_position_id_t unit1;
    memset(&unit1, 0, sizeof unit1);
    unit1.nameID = msgData.fru1;
    memcpy(unit1.partLayer, errorLog.error_info.position.position1, sizeof unit1.partLayer);
    std::string serial1, serial2;
    getSerialNumber(&unit1, serial1);
    const bool second = errorLog.error_info.parts.code2 != 0;
    if (second) {
        unit_position_id_t unit2;
        memset(&unit2, 0, sizeof unit2);
        unit2.nameID = msgData.fru2;
        memcpy(unit2.partLayer, errorLog.error_info.position.position2, sizeof unit2.partLayer);
        getSerialNumber(&unit2, serial2);
    }
    char message[256] = {};
    if (zqlib_logmsg_get_data(LOGMSG_ITEM_MESSAGE, &errorLog, message) != 0) {
        tr().error(0x80110007, 0, 0, 0, 0);
        return -1;
    }
    message[255] = 0;
    char latch[8 * 9 + 1];
    uint32_t codes[8];
    static_assert(sizeof errorLog.latch_code == sizeof codes, "eight 32-bit latch codes");
    memcpy(codes, errorLog.latch_code, sizeof codes);
    snprintf(latch, sizeof latch, "%08lX %08lX %08lX %08lX %08lX %08lX %08lX %08lX", u(codes[0]), u(codes[1]),
             u(codes[2]), u(codes[3]), u(codes[4]), u(codes[5]), u(codes[6]), u(codes[7]));
    out = "UNITID=" + id + "," + word + ":" + std::string(fruNames, strnlen(fruNames, 32)) + "(" + serial1 + "):";
    if (second) {
        out += std::string(fruNames + 32, strnlen(fruNames + 32, 32)) + "(" + serial2 + ")";
    }
    out += ":" + std::string(partNames, strnlen(partNames, 64)) + ":" + message + ":" + latch;
    tr().debug(0x80110002, out.c_str());
    return 0;
}

int ErrEscalation::callSNMP()
{
    if (isDebugFlag(kEscNoTrap)) {
        tr().info(0x800f0008, 0, 0, 0, 0);
        return 0;
    }
    if (msgData.report_flag == 0) {
        tr().info(0x800f0010, 0, 0, 0, 0);
        return 0;
    }
    int service = 0;
    if (zqlib_get_snmp_service_conf(&service) != 0) {
        tr().error(0x800f0015, 0, 0, 0, 0);
        return -1;
    }
    if (service == 0) {
        tr().error(0x800f0016, 0, 0, 0, 0);
        return 0;
    }
    if (check_mainte(4) != 0) {
        tr().info(0x800f0011, 0, 0, 0, 0);
        return 0;
    }
    for (const MainteBase& m : kMainteBases) {
        if (m.kind == msgData.fru1) {
            const int sensor = static_cast<uint8_t>(m.base + errorLog.error_info.position.position1[0]);
            if (check_mainte(static_cast<char>(sensor)) != 0) {
                tr().info(0x800f0012, u(sensor), 0, 0, 0);
                return 0;
            }
            break;
        }
    }
    std::string message;
    if (makeTrapMessage(message) != 0) {
        tr().error(0x800f0013, 0, 0, 0, 0);
        return -1;
    }
    if (zqlib_send_snmp_trap(0, message.c_str()) != 0) {
        tr().error(0x800f0014, 0, 0, 0, 0);
        return -1;
    }
    tr().info(0x800f0002, 0, 0, 0, 0);
    return 0;
}
