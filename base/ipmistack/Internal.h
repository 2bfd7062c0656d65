#pragma once
// Shared pieces of the stack: owner-only files under the root, robust
// process-shared mutexes and the debug log.

#include <pthread.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct SensorInfo_T;
struct GetSensorReadingRes_T;

namespace ipmistack {

// Opens (creating owner-only, 0600, with 0700 folders) this user's own
// regular file at a system path under the root, never through a link and
// never waiting on a FIFO: anything else found under the name is removed
// and, with O_CREAT, made again (said on stderr). Returns the descriptor
// or -1 with errno set.
int openOwnerOnly(const std::string& systemPath, int flags);

// Initialises a process-shared robust mutex in shared memory.
void initSharedMutex(pthread_mutex_t* m);
// Takes it, taking over from a dead holder. 0 or an error number.
int lockShared(pthread_mutex_t* m);

class SharedLock {
public:
    explicit SharedLock(pthread_mutex_t* m) : m_(m), ok_(lockShared(m) == 0) {}
    ~SharedLock()
    {
        if (ok_)
            pthread_mutex_unlock(m_);
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    bool ok() const { return ok_; }

private:
    pthread_mutex_t* m_;
    bool ok_;
};

// Holds an flock on a descriptor for its life.
class FileLock {
public:
    explicit FileLock(int fd);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_;
};

// Appends one line to the stack's debug log.
void debugLine(int level, const char* file, int line, const std::string& text);

bool validInst(int BMCInst);

// The node's status sensor (number 0 on every node instance).
constexpr unsigned char kNodeStatusSensor = 0;
// Chassis control of an instance: power on runs the node's power-on job
// (0 handed to the job manager, -1 refused or not possible here).
int chassisPowerOn(int BMCInst);
// 1 powered, 0 off, -1 unknown: a node's from its status sensor, the
// chassis instance's from what its chassis calls recorded.
int chassisPowerState(int BMCInst);

// The Get Sensor Reading answer for a sensor (called under its mutex).
void readingOf(const SensorInfo_T& s, GetSensorReadingRes_T& res);

// Reads a table file under the root: one record a line, fields separated by
// blanks, '#' starts a comment. onLine gets each record's fields and returns
// what is wrong with it (empty when it is taken); a wrong record is reported
// in the debug log with the path and line. False when the file cannot be
// read: missing, not a regular file or over the table size cap (anything
// but a missing file is reported in the debug log, naming the path).
bool readTable(const std::string& path, const std::function<std::string(const std::vector<std::string>&)>& onLine);
// A number (decimal or 0x hex) in lo..hi.
bool tableNumber(const std::string& s, long lo, long hi, long& out);

// Where an analog sensor's reading comes from (the last field of its table
// line):
//   table                       the table's reading (no hardware reads it);
//   sbc:<ch>:<bus>:<addr>:<reg> one byte of an I2C device behind board
//                               controller ch (0-23), read with the
//                               controller's single I2C I/O command: whole
//                               units (degrees of a thermal sensor);
//   sbcl11:<ch>:<bus>:<addr>:<cmd>  a PMBus word (LINEAR11) of a regulator
//                               behind board controller ch;
//   sbcdir:<ch>:<bus>:<addr>:<cmd>:<m>  a PMBus word in DIRECT format with
//                               coefficient m (1-255; b and R 0);
//   i2c:<bus>:<addr>:<reg>      one byte of a device on the service
//                               processor's bus: signed whole units (a fan
//                               controller's inlet diode);
//   tach:<bus>:<addr>:<reg>     a fan controller's tachometer (high byte at
//                               reg, low byte at reg + 1): RPM;
//   pmbus:<bus>:<addr>:<cmd>    a PMBus word (LINEAR11) of a device on the
//                               service processor's bus (a power supply's
//                               temperatures and fan speed).
// Addresses are 7-bit. The value goes through the sensor's M, B and
// exponents back to its raw byte.
struct LiveSource {
    enum Kind { Table, BoardByte, SpByte, SpTach, BoardLinear11, BoardDirect, SpLinear11 } kind = Table;
    int channel = 0;
    unsigned bus = 0;
    uint8_t addr = 0, reg = 0;
    uint8_t m = 1;   // DIRECT coefficient
};
bool parseSensorSource(const std::string& text, LiveSource& out);
// The sensors of every instance's table that have a hardware source.
struct LiveSensor {
    int inst;
    int index;   // sensor number + 256 for LUN 1
    LiveSource source;
};
std::vector<LiveSensor> liveSensors();
// The host process's sensor scan: every sensor with a hardware source reads
// it again; a reading that fails keeps the last value.
void scanLiveSensors();
// Starts the scan on a thread of its own, every periodMs of the system
// clock (the threshold poll's period); false when there is nothing to scan,
// no period, or no thread.
bool startSensorScan(uint64_t periodMs);

// Loads the sensor tables of every instance into the (locked, fresh) mapping.
void loadSensorTables();
// The stand-in's sensor scan of one instance: every analog sensor of its
// table reads the table's reading again (there is no hardware behind it).
void scanAnalogSensors(int inst);

} // namespace ipmistack
