#pragma once
// What the system knows about an error, as installed data: the message
// catalogs under /sp/etc/msg turn a RAS code into an error code, SEL data,
// message data and texts, a unit kind into its name formats and a unit into
// its sensor; the unit settings file gives the host names of the nodes of
// the interconnect. One object per process holds them (getInstance).
//
// Results: 0, -252 not found, -254 a catalog could not be read, -255 bad
// argument. The tables are guarded: lookups share the lock, loads take it
// alone; the host table is built apart and swapped in whole.

#include "ipmi/sensors/zqpdklib_upid.h"
#include "splogger/SplogTypes.h"

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

// Catalog files and the unit settings file (system paths).
#define SPLOG_MSGLOG_FILE "/sp/etc/msg/MsgLog.msg"
#define SPLOG_MSGNPR_FILE "/sp/etc/msg/MsgNpr.msg"
#define SPLOG_MSGSNS_FILE "/sp/etc/msg/MsgSns.msg"
#define SPLOG_UNIT_SETTINGS_FILE "/conf/9bob_config.csv"

// Error code: passed by value as one 32-bit word.
struct errCode {
    uint8_t detect_module;
    uint8_t module_id;
    uint16_t fault_code;
};
static_assert(sizeof(errCode) == 4, "errCode is 4 bytes");

// SEL description of an error: sensor type, event/reading type, event
// data 1 (low nibble: the offset), event data 3.
struct selRec {
    uint8_t sensor_type;
    uint8_t event_type;
    uint8_t event_data1;
    uint8_t event_data3;
};
static_assert(sizeof(selRec) == 4, "selRec is 4 bytes");

struct splogMsg {
    char msg[256];
};

// Message data of one error code, as the catalog record holds it.
struct alignas(8) errMsgData {
    uint8_t code1; // unit kind of the first suspected part
    uint8_t code2;
    uint8_t fru1; // unit kind of the first FRU
    uint8_t fru2;
    uint8_t rsv1[4];
    char quiet_ras_code[16]; // "-": none
    uint64_t log_mask;       // log types to collect
    uint32_t quiet_count;
    uint32_t quiet_period; // hours
    uint8_t quiet_flag;
    uint8_t severity; // 0x20 notice, 0x40 warning, 0x80 alarm
    uint16_t err_level;
    uint16_t bob_esc;
    uint16_t node_esc;
    uint16_t port1_esc;
    uint16_t port2_esc;
    uint16_t fru_esc;
    uint8_t fru_led;
    uint8_t bob_led;
    uint8_t trouble_flag;
    uint8_t report_flag;
    uint8_t rsv2[6];
    char message[256];
};
static_assert(sizeof(errMsgData) == 320, "errMsgData is 320 bytes");
static_assert(offsetof(errMsgData, quiet_ras_code) == 8, "quiet RAS code at 8");
static_assert(offsetof(errMsgData, log_mask) == 24, "log mask at 24");
static_assert(offsetof(errMsgData, quiet_count) == 32, "quiet count at 32");
static_assert(offsetof(errMsgData, quiet_flag) == 40, "quiet flag at 40");
static_assert(offsetof(errMsgData, severity) == 41, "severity at 41");
static_assert(offsetof(errMsgData, err_level) == 42, "error level at 42");
static_assert(offsetof(errMsgData, bob_esc) == 44, "BoB escalation at 44");
static_assert(offsetof(errMsgData, node_esc) == 46, "node escalation at 46");
static_assert(offsetof(errMsgData, port1_esc) == 48, "port escalation at 48");
static_assert(offsetof(errMsgData, fru_esc) == 52, "FRU escalation at 52");
static_assert(offsetof(errMsgData, fru_led) == 54, "FRU LED at 54");
static_assert(offsetof(errMsgData, trouble_flag) == 56, "trouble flag at 56");
static_assert(offsetof(errMsgData, report_flag) == 57, "report flag at 57");
static_assert(offsetof(errMsgData, message) == 64, "message at 64");

// One MsgNpr.msg record: the name formats of a unit kind.
struct splog_msg_name_property {
    uint8_t kind;
    uint8_t rsv[15];
    char short_name[32];
    char long_name[64];
};
static_assert(sizeof(splog_msg_name_property) == 112, "splog_msg_name_property is 112 bytes");

// Sensor of a unit (bytes 4-13 of a MsgSns.msg record).
struct splog_msg_sensor_info {
    uint8_t sensor;     // base number before the position adjustment
    uint8_t inst_flag;  // 0 chassis, 1 node
    uint8_t mask[6];    // per position layer
    uint8_t parent;     // parent (FRU) sensor
    uint8_t parent_rule; // 0 chassis, 1 even instance of the pair, 2 odd, else same
};
static_assert(sizeof(splog_msg_sensor_info) == 10, "splog_msg_sensor_info is 10 bytes");

// Record sizes of the three catalogs.
constexpr size_t SPLOG_MSGLOG_RECORD = 344;
constexpr size_t SPLOG_MSGNPR_RECORD = 112;
constexpr size_t SPLOG_MSGSNS_RECORD = 16;

class ErrCodeConvTable {
public:
    // The process's one object. The function-local static is one symbol for
    // the whole process, so every library that compiles this accessor in
    // reaches the same object.
    static inline ErrCodeConvTable& getInstance()
    {
        static ErrCodeConvTable singleton;
        return singleton;
    }
    virtual ~ErrCodeConvTable() = default;

    int init_table();
    int reload();
    int loadRasMatrix();
    int loadNPR();
    int loadSensorTable();
    int loadConfigcsv();

    int convRASCodeToErrCode(std::string rasCode, errCode* out);
    // The RAS code (catalog name) of an error code, for readers of stored
    // error records; 0 or -252.
    int convErrCodeToRASCode(errCode code, std::string* out);
    int convErrCodeToSelRec(errCode code, selRec* out);
    int convErrCodeToErrMsgData(errCode code, errMsgData* out);
    int convSelRecToMsg(selRec rec, splogMsg* out);
    int convUPIDToNPR(unsigned char kind, char* out, int form);
    int convUPIDToSensorData(unit_position_id_t upid, int keyA, int keyB, splog_msg_sensor_info* out, int BMCInst);
    int getParentSensorNum(int sensor, int* parent, int& BMCInst);
    // Whether the sensor has a parent sensor in the tables (no trace): for
    // the callers to whom a sensor without one is a sensor like another.
    bool hasParentSensor(int sensor, int BMCInst);

    int getHostName(splog_error_log* log, char* out);
    void gethostNamefromUPID(unsigned char kind, splog_error_log* log, char* out);
    int getRemoteHostName(splog_error_log* log, char* out);

    // Catalog loaders on bytes in memory (the file loaders read the file and
    // hand it here); 0. A tail shorter than a record is zero-padded, and a
    // length that is a whole number of records still adds one zero record,
    // as the file reader's last read does.
    int loadRasMatrixData(const void* data, size_t size);
    int loadNPRData(const void* data, size_t size);
    int loadSensorTableData(const void* data, size_t size);
    // Host table from the unit settings text; the number of hosts.
    int loadConfigText(const std::string& text);

    // The coordinate key of a host row or a neighbour lookup.
    static uint32_t coordinateKey(long x, long y, long z, long b);
    // Sizes of the eight maps (for tests).
    std::array<size_t, 8> mapSizes() const;

    ErrCodeConvTable(const ErrCodeConvTable&) = delete;
    ErrCodeConvTable& operator=(const ErrCodeConvTable&) = delete;

private:
    ErrCodeConvTable() = default;

    using HostMap = std::map<uint32_t, std::string>;

    int initLocked();
    int loadFile(const char* path, size_t recordSize, unsigned long openId, unsigned long readId,
                 void (ErrCodeConvTable::*store)(const uint8_t*));
    void storeRasRecord(const uint8_t* r);
    void storeNprRecord(const uint8_t* r);
    void storeSensorRecord(const uint8_t* r);
    void loadRecords(const void* data, size_t size, size_t recordSize, void (ErrCodeConvTable::*store)(const uint8_t*));
    static HostMap parseHosts(const std::string& text);

    mutable std::shared_mutex tables_; // maps 0 to 6
    std::map<uint32_t, splogMsg> msg_;                              // 0
    std::map<uint32_t, selRec> selRec_;                             // 1
    std::map<uint32_t, errMsgData> msgData_;                        // 2
    std::map<std::string, uint32_t> rasCode_;                       // 3
    std::map<uint8_t, splog_msg_name_property> npr_;                // 4
    std::map<uint32_t, splog_msg_sensor_info> sensor_;              // 5
    std::map<uint16_t, uint16_t> parent_;                           // 6
    mutable std::shared_mutex hostsMutex_;
    HostMap hosts_;                                                 // 7
};

// True for the PSU sensors whose thresholds the PSU checks watch.
bool checkPsuThreshold(unsigned char kind, unsigned char sensor);
