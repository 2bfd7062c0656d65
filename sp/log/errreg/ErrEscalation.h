#pragma once
// The escalation of a registered error: sensor, node, port and chassis
// states, check LEDs and power actions, the SNMP trap, the remote support
// notice and the trouble-information area. Every decision comes from the
// catalogue entry of the error's code, the error record and the root's
// debug word 5, read at the time of the call.

#include "ipmi/sensors/zqpdklib_upid.h"
#include "log/errreg/TroubleInfoArea.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "splogger/SplogTypes.h"

#include "objtree/Component.h"

#include <string>

// The remote support service's queue and the size of its notice.
#define ERRESC_ZUMRA_QUEUE "/var/ZumraTaskQ"
// The kind under which a refused error notice is counted (CountRefusedMsg).
constexpr const char* kRefusedErrorNotice = "error notice";
constexpr unsigned kZumraNoticeSize = 144;

// Debug word 5 bits.
constexpr unsigned kEscNoSensorLedPower = 0x04;
constexpr unsigned kEscNoTrap = 0x10;
constexpr unsigned kEscNoNotice = 0x20;

class ErrEscalation {
public:
    ErrEscalation(splog_error_log errorLog, splog_linkup_info* linkup, char* text);
    virtual ~ErrEscalation() = default;
    ErrEscalation(const ErrEscalation&) = delete;
    ErrEscalation& operator=(const ErrEscalation&) = delete;

    // Sensors, LEDs and power; the trap; the notice; the trouble area. Stops
    // at the first step that fails and returns its value; 0 when all succeed.
    int setEscalation();

    int UpdateErrorLvl();
    // Raises the sensor to `state` when it ranks higher; 1 when set.
    int UpdateSensor(int sensor, int state, int instance);
    void BeforeCheckErrStatus(int sensor, int& state, int instance);
    void overRideErrStatus(int sensor, int state, int instance);
    void UpdateNodeStatus(int state, int instance);
    void UpdatePortStatus(int sensor, int stateA, int stateB, int instance);
    void UpdateFRUStatus(unsigned char kind, unsigned char* position, int state, int instance,
                         unsigned char ledRequest);
    void UpdateBobStatus(int state, unsigned char ledRequest);
    void UpdateLEDStatus(int type, int no, unsigned char request);
    int getPortNo(int sensor, int instance);
    int checkUpdateDoubleNodeStatue(unsigned char kind);
    int ChangePowerState(unsigned short fruLevel, unsigned short bobLevel, unsigned short nodeLevel, bool doubleNode,
                         int instance);
    int API_CMUPowerOff(int instance);
    int callZumra();
    int FRUWrite(unsigned short level);
    int isDebugFlag(unsigned int mask);

    // The trap.
    int callSNMP();
    int makeTrapMessage(std::string& text);
    int getSerialNumber(unit_position_id_t* upid, std::string& serial);
    int getZumraID(std::string& id);

    const splog_error_log& record() const { return errorLog; }
    const errMsgData& messageData() const { return msgData; }

private:
    int powerOffChassis();
    int powerOffCmu(int instance);
    int powerOffNode(int instance);

    ErrCodeConvTable* table;
    splog_error_log errorLog;
    errMsgData msgData;
    splog_linkup_info linkup;
    std::string text;
    TroubleInfoAreaWriter writer;
};

// 0 when the chassis sensor's state byte is exactly 1 (normal), 1 when it
// is anything else, -1 when the sensor cannot be read.
int check_mainte(char sensor);
