// The conversion tables of the message catalogs and the host table of the
// unit settings file.

#include "log/eventlog/ErrCodeConvTable.h"

#include "common/CommaSeparatedValues.h"
#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogTrace.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

using sp::splog::SplogTrace;

namespace {

SplogTrace& tr()
{
    return SplogTrace::getSplogTrace();
}

// Packs a code into the key that the maps filled by storeRasRecord() share: 0x22, 0x01 and fault 7
// give 0x22010007.
uint32_t codeKey(errCode c)
{
    return static_cast<uint32_t>(c.detect_module) << 24 | static_cast<uint32_t>(c.module_id) << 16 | c.fault_code;
}

// The upper nibble of event data 1 is not part of the message key.
uint32_t msgKey(const uint8_t* s)
{
    // The bytes 04 01 57 10 give 0x04010710. Storing and looking up both go through this function,
    // so records that differ in that nibble share one message.
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
           static_cast<uint32_t>(s[2] & 0x0F) << 8 | s[3];
}

} // namespace

// Position 1, 2, 3, 4 gives 0x01020304. parseHosts() and getRemoteHostName() must both build their
// keys here, or no host is found.
uint32_t ErrCodeConvTable::coordinateKey(long x, long y, long z, long b)
{
    // Each coordinate is a signed byte, sign-extended before the shift: a
    // negative Y, Z or B also sets every bit above its own byte.
    auto s = [](long v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v & 0xFF))); };
    return s(x) << 24 | s(y) << 16 | s(z) << 8 | s(b);
}

void ErrCodeConvTable::storeRasRecord(const uint8_t* r)
{
    splogMsg m;
    memcpy(m.msg, r + 88, sizeof m.msg);
    // The message is stored before the check below, so a record without an error code still
    // supplies its text. emplace() keeps the entry already there, so of two records with the same
    // key the first one counts; this holds for the other maps as well.
    msg_.emplace(msgKey(r + 20), m);
    if (r[16] == 0xFF)
        return; // a record that only carries the message of its SEL data
    // One byte longer than the field and zeroed, so a code that fills the field completely is
    // still terminated.
    char ras[SPLOG_RAS_CODE_SIZE + 1] = {};
    memcpy(ras, r, SPLOG_RAS_CODE_SIZE);
    tr().debug(0x4010003, ras);
    uint16_t fault;
    // Copied with memcpy() because the record is a plain byte buffer. The two bytes are taken in
    // the byte order of the machine, unlike the keys of the sensor table, which are put together
    // byte by byte.
    memcpy(&fault, r + 18, sizeof fault);
    const uint32_t key = static_cast<uint32_t>(r[16]) << 24 | static_cast<uint32_t>(r[17]) << 16 | fault;
    selRec s;
    memcpy(&s, r + 20, sizeof s);
    selRec_.emplace(key, s);
    errMsgData d;
    memcpy(&d, r + 24, sizeof d);
    msgData_.emplace(key, d);
    rasCode_.emplace(std::string(ras), key);
}

void ErrCodeConvTable::storeNprRecord(const uint8_t* r)
{
    splog_msg_name_property p;
    memcpy(&p, r, sizeof p);
    npr_.emplace(r[0], p);
}

// Fills two maps from one record. Bytes 0 to 3 are the key convUPIDToSensorData() builds. Bytes 4
// and 5, a sensor and its node flag, are the key parentKey() builds, and bytes 12 and 13 hold the
// parent's number and the rule for its instance.
void ErrCodeConvTable::storeSensorRecord(const uint8_t* r)
{
    splog_msg_sensor_info s;
    memcpy(&s, r + 4, sizeof s);
    const uint32_t key = static_cast<uint32_t>(r[0]) << 24 | static_cast<uint32_t>(r[1]) << 16 |
                         static_cast<uint32_t>(r[2]) << 8 | r[3];
    sensor_.emplace(key, s);
    parent_.emplace(static_cast<uint16_t>(r[4] << 8 | r[5]), static_cast<uint16_t>(r[12] << 8 | r[13]));
}

// Cuts the data into records of a fixed size and hands each to the store method. 250 bytes in
// records of 100 give two full ones and one with 50 bytes and 50 zeros; 200 bytes give two and
// then one of zeros. The caller must hold tables_ exclusively.
void ErrCodeConvTable::loadRecords(const void* data, size_t size, size_t recordSize,
                                   void (ErrCodeConvTable::*store)(const uint8_t*))
{
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> rec(recordSize);
    size_t off = 0;
    // The last read, the one that meets the end, stores a record too: the
    // zero-padded tail, or an all-zero record.
    for (;;) {
        // Without this the padded tail would carry bytes of the record before it.
        std::fill(rec.begin(), rec.end(), 0);
        const size_t n = (p && off < size) ? std::min(recordSize, size - off) : 0;
        if (n)
            memcpy(rec.data(), p + off, n);
        off += n;
        (this->*store)(rec.data());
        if (n < recordSize)
            break;
    }
}

// The file is read completely before the first record is stored, so a file that cannot be opened
// or read leaves the maps as they were. The caller holds tables_, and the two trace numbers tell a
// failed open from a failed read.
int ErrCodeConvTable::loadFile(const char* path, size_t recordSize, unsigned long openId, unsigned long readId,
                               void (ErrCodeConvTable::*store)(const uint8_t*))
{
    std::string data, error;
    bool openFailed = false;
    if (sp::platform::readRegularFile(sp::platform::rootPath(path), data, sp::platform::kTableFileMax, &error,
                                      &openFailed) != 0) {
        tr().error(openFailed ? openId : readId, errno, 0, 0, 0);
        tr().error(error);
        return SPLOG_ERR_FILE_IO;
    }
    loadRecords(data.data(), data.size(), recordSize, store);
    return 0;
}

int ErrCodeConvTable::loadRasMatrixData(const void* data, size_t size)
{
    // Adds to what is already loaded and clears nothing, so entries with a known key are ignored.
    std::unique_lock<std::shared_mutex> lock(tables_);
    loadRecords(data, size, SPLOG_MSGLOG_RECORD, &ErrCodeConvTable::storeRasRecord);
    return 0;
}
int ErrCodeConvTable::loadNPRData(const void* data, size_t size)
{
    std::unique_lock<std::shared_mutex> lock(tables_);
    loadRecords(data, size, SPLOG_MSGNPR_RECORD, &ErrCodeConvTable::storeNprRecord);
    return 0;
}
int ErrCodeConvTable::loadSensorTableData(const void* data, size_t size)
{
    std::unique_lock<std::shared_mutex> lock(tables_);
    loadRecords(data, size, SPLOG_MSGSNS_RECORD, &ErrCodeConvTable::storeSensorRecord);
    return 0;
}

int ErrCodeConvTable::loadRasMatrix()
{
    std::unique_lock<std::shared_mutex> lock(tables_);
    const int rc = loadFile(SPLOG_MSGLOG_FILE, SPLOG_MSGLOG_RECORD, 0x4010000, 0x4010001,
                            &ErrCodeConvTable::storeRasRecord);
    if (rc == 0)
        tr().debug(0x4010002, msg_.size(), rasCode_.size(), 0, 0);
    return rc;
}
int ErrCodeConvTable::loadNPR()
{
    std::unique_lock<std::shared_mutex> lock(tables_);
    return loadFile(SPLOG_MSGNPR_FILE, SPLOG_MSGNPR_RECORD, 0x4020000, 0x4020001, &ErrCodeConvTable::storeNprRecord);
}
int ErrCodeConvTable::loadSensorTable()
{
    std::unique_lock<std::shared_mutex> lock(tables_);
    return loadFile(SPLOG_MSGSNS_FILE, SPLOG_MSGSNS_RECORD, 0x4030000, 0x4030001,
                    &ErrCodeConvTable::storeSensorRecord);
}

int ErrCodeConvTable::initLocked()
{
    // parent_ serves as the mark for "loaded" because it is filled by the last of the three files.
    // Since the end of a file also stores a record, even an empty sensor file leaves an entry in
    // it. After a failure in an earlier file it is still empty, and the next call tries again.
    if (!parent_.empty()) {
        tr().debug(0x4000000, 0, 0, 0, 0);
        return 0;
    }
    // Calls loadFile() directly because the caller already holds tables_. loadRasMatrix() and its
    // siblings lock it themselves, and a std::shared_mutex must not be locked twice by one thread.
    int rc = loadFile(SPLOG_MSGLOG_FILE, SPLOG_MSGLOG_RECORD, 0x4010000, 0x4010001, &ErrCodeConvTable::storeRasRecord);
    if (rc != 0) {
        tr().error(0x4000001, rc, 0, 0, 0);
        return rc;
    }
    tr().debug(0x4010002, msg_.size(), rasCode_.size(), 0, 0);
    rc = loadFile(SPLOG_MSGNPR_FILE, SPLOG_MSGNPR_RECORD, 0x4020000, 0x4020001, &ErrCodeConvTable::storeNprRecord);
    if (rc != 0) {
        tr().error(0x4000002, rc, 0, 0, 0);
        return rc;
    }
    rc = loadFile(SPLOG_MSGSNS_FILE, SPLOG_MSGSNS_RECORD, 0x4030000, 0x4030001, &ErrCodeConvTable::storeSensorRecord);
    if (rc != 0) {
        tr().error(0x4000004, rc, 0, 0, 0);
        return rc;
    }
    tr().info(0x4000006, 0, 0, 0, 0);
    return 0;
}

int ErrCodeConvTable::init_table()
{
    tr().debug(0x4000005, 0, 0, 0, 0);
    {
        // The usual case, tables already there, needs no more than the shared lock and does not
        // hold up lookups.
        std::shared_lock<std::shared_mutex> lock(tables_);
        if (!parent_.empty()) {
            tr().debug(0x4000000, 0, 0, 0, 0);
            return 0;
        }
    }
    // A shared lock cannot be turned into an exclusive one, so another thread may load the tables
    // between the two locks. That is why initLocked() looks at parent_ once more.
    std::unique_lock<std::shared_mutex> lock(tables_);
    return initLocked();
}

int ErrCodeConvTable::reload()
{
    // One exclusive lock covers the clearing and the loading, so a lookup waits and does not meet
    // empty tables while the files are being read. The maps must be cleared first, because storing
    // never replaces an entry. If a file fails, the tables behind it stay empty and the error is
    // returned. The host table is left alone.
    std::unique_lock<std::shared_mutex> lock(tables_);
    parent_.clear();
    sensor_.clear();
    npr_.clear();
    rasCode_.clear();
    msgData_.clear();
    selRec_.clear();
    msg_.clear();
    return initLocked();
}

std::array<size_t, 8> ErrCodeConvTable::mapSizes() const
{
    // Both locks are held so that the sizes belong to one moment. The other methods here take one
    // of the two at a time; code that needs both should keep this order.
    std::shared_lock<std::shared_mutex> lock(tables_);
    std::shared_lock<std::shared_mutex> hostLock(hostsMutex_);
    return {msg_.size(), selRec_.size(), msgData_.size(), rasCode_.size(), npr_.size(), sensor_.size(),
            parent_.size(), hosts_.size()};
}

// ---- lookups ----

int ErrCodeConvTable::convRASCodeToErrCode(std::string rasCode, errCode* out)
{
    if (!out) {
        tr().error(0x4080000, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    std::shared_lock<std::shared_mutex> lock(tables_);
    auto it = rasCode_.find(rasCode);
    if (it == rasCode_.end()) {
        tr().error(0x4080001, rasCode.c_str());
        return SPLOG_ERR_NOT_FOUND;
    }
    // Undoes the packing of codeKey(): 0x22010007 becomes 0x22, 0x01 and fault 7.
    out->detect_module = static_cast<uint8_t>(it->second >> 24);
    out->module_id = static_cast<uint8_t>(it->second >> 16);
    out->fault_code = static_cast<uint16_t>(it->second);
    tr().debug(0x4080002, out->detect_module, out->module_id, out->fault_code, 0);
    return 0;
}

int ErrCodeConvTable::convErrCodeToRASCode(errCode code, std::string* out)
{
    if (!out)
        return SPLOG_ERR_BAD_ARG;
    std::shared_lock<std::shared_mutex> lock(tables_);
    // The map is keyed by the RAS code, so the way back is a search through it. If several RAS
    // codes stand for the same error code, the first one the map yields is returned.
    for (const auto& r : rasCode_) {
        if (r.second == codeKey(code)) {
            *out = r.first;
            return 0;
        }
    }
    return SPLOG_ERR_NOT_FOUND;
}

// The record found here can be passed on to convSelRecToMsg(), since storeRasRecord() took both
// the record and the message key from the same bytes. On an error out is left untouched.
int ErrCodeConvTable::convErrCodeToSelRec(errCode code, selRec* out)
{
    tr().debug(0x4050000, codeKey(code), 0, 0, 0);
    if (!out) {
        tr().error(0x4050001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    std::shared_lock<std::shared_mutex> lock(tables_);
    auto it = selRec_.find(codeKey(code));
    if (it == selRec_.end()) {
        tr().error(0x4050002, codeKey(code), 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    *out = it->second;
    tr().debug(0x4050003, codeKey(code), 0, 0, 0);
    return 0;
}

int ErrCodeConvTable::convErrCodeToErrMsgData(errCode code, errMsgData* out)
{
    tr().debug(0x4060000, codeKey(code), 0, 0, 0);
    if (!out) {
        tr().error(0x4060001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    std::shared_lock<std::shared_mutex> lock(tables_);
    auto it = msgData_.find(codeKey(code));
    if (it == msgData_.end()) {
        tr().error(0x4060002, codeKey(code), 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    *out = it->second;
    tr().debug(0x4060003, codeKey(code), 0, 0, 0);
    return 0;
}

int ErrCodeConvTable::convSelRecToMsg(selRec rec, splogMsg* out)
{
    const uint32_t key = msgKey(reinterpret_cast<const uint8_t*>(&rec));
    tr().debug(0x4070000, key, 0, 0, 0);
    if (!out) {
        tr().error(0x4070001, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    std::shared_lock<std::shared_mutex> lock(tables_);
    auto it = msg_.find(key);
    if (it == msg_.end()) {
        tr().error(0x4070002, key, 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    *out = it->second;
    tr().debug(0x4070003, key, 0, 0, 0);
    return 0;
}

// Copies the whole fixed-size name field, so out must have room for the field and not just for the
// text in it. Form 0 is the short name and form 1 the long one; an unknown kind is reported before
// a wrong form.
int ErrCodeConvTable::convUPIDToNPR(unsigned char kind, char* out, int form)
{
    if (!out)
        return SPLOG_ERR_BAD_ARG;
    std::shared_lock<std::shared_mutex> lock(tables_);
    auto it = npr_.find(kind);
    if (it == npr_.end())
        return SPLOG_ERR_NOT_FOUND;
    if (form == 0)
        memcpy(out, it->second.short_name, sizeof it->second.short_name);
    else if (form == 1)
        memcpy(out, it->second.long_name, sizeof it->second.long_name);
    else
        return SPLOG_ERR_BAD_ARG;
    return 0;
}

int ErrCodeConvTable::convUPIDToSensorData(unit_position_id_t upid, int keyA, int keyB, splog_msg_sensor_info* out,
                                           int BMCInst)
{
    if (!out) {
        tr().error(0x4090000, 0, 0, 0, 0);
        return SPLOG_ERR_BAD_ARG;
    }
    // Instance 17 has sensor rows of its own; the other instances share the rows with flag 1.
    const uint32_t flag = BMCInst != 17 ? 1 : 0;
    const uint32_t key = static_cast<uint32_t>(upid.nameID) << 24 | static_cast<uint32_t>(keyA & 0xFF) << 16 |
                         static_cast<uint32_t>(keyB & 0xFF) << 8 | flag;
    splog_msg_sensor_info info;
    {
        std::shared_lock<std::shared_mutex> lock(tables_);
        auto it = sensor_.find(key);
        if (it == sensor_.end()) {
            tr().error(0x4090001, key, 0, 0, 0);
            return SPLOG_ERR_NOT_FOUND;
        }
        // Works on a copy, so the additions below leave the table unchanged and the lock can be
        // released before them.
        info = it->second;
    }
    const uint8_t* L = upid.partLayer;
    tr().debug(0x4090003, upid.nameID, keyA, keyB, flag << 8 | info.sensor);
    tr().debug(0x4090004, L[0] << 16 | L[1] << 8 | L[2], L[3] << 16 | L[4] << 8 | L[5], 0, 0);
    tr().debug(0x4090005, info.mask[0] << 16 | info.mask[1] << 8 | info.mask[2],
               info.mask[3] << 16 | info.mask[4] << 8 | info.mask[5], 0, 0);
    // The table gives the first sensor of a kind, and add is the distance of this unit from it,
    // worked out from its position layers.
    unsigned add = 0;
    switch (upid.nameID) {
    case UPID_A_LP:
    case UPID_A_RP:
        // Two sensors to each L[1]: L[1] = 3 and L[2] = 1 give 7.
        add = L[2] + 2u * L[1];
        break;
    case UPID_FANU_FAN:
        add = L[1] + 2u * L[0];
        // The parent moves on with L[0], while the sensor takes two steps for it: L[0] = 2 and
        // L[1] = 1 add 5 to the sensor and 2 to the parent.
        info.parent = static_cast<uint8_t>(info.parent + L[0]);
        break;
    case UPID_SYSFMEM:
        // Numbers from 70 up start again at 0, so 75 gives 5 while 69 stays 69. The next case does
        // the same from 80.
        add = L[1] > 69 ? L[1] - 70u : L[1];
        break;
    case UPID_FANC:
        add = L[1] > 79 ? L[1] - 80u : L[1];
        break;
    default:
        // A zero mask byte leaves its layer out; with a mask of 0x0F a layer value of 3 adds 3.
        for (int i = 0; i < 6; ++i)
            add += L[i] & info.mask[i];
        break;
    }
    info.sensor = static_cast<uint8_t>(info.sensor + add);
    *out = info;
    tr().debug(0x4090002, flag, 0, 0, 0);
    return 0;
}

namespace {
// The key of the sensor -> parent map: the sensor, and whether the instance
// is a node's.
uint16_t parentKey(int sensor, int BMCInst)
{
    return static_cast<uint16_t>(sensor << 8 | (BMCInst != 17 ? 1 : 0));
}
} // namespace

// Answers the question without the error trace that getParentSensorNum() writes for a sensor that
// has no parent.
bool ErrCodeConvTable::hasParentSensor(int sensor, int BMCInst)
{
    std::shared_lock<std::shared_mutex> lock(tables_);
    return parent_.count(parentKey(sensor, BMCInst)) != 0;
}

// BMCInst goes in as the sensor's instance and comes back as the parent's. A caller that still
// needs the first value must keep it. parent may be null if just the instance is wanted.
int ErrCodeConvTable::getParentSensorNum(int sensor, int* parent, int& BMCInst)
{
    const uint16_t key = parentKey(sensor, BMCInst);
    uint16_t value;
    {
        std::shared_lock<std::shared_mutex> lock(tables_);
        auto it = parent_.find(key);
        if (it == parent_.end()) {
            tr().error(0x40a0000, sensor, BMCInst, 0, 0);
            return SPLOG_ERR_NOT_FOUND;
        }
        value = it->second;
    }
    if (parent)
        *parent = value >> 8;
    // The low byte says where the parent sits: 0 on instance 17, 1 on the even node of the pair,
    // so 3 becomes 4 and 4 stays, and 2 on the odd node, so 4 becomes 3. With other values the
    // instance stays the same.
    switch (value & 0xFF) {
    case 0:
        BMCInst = 17;
        tr().debug(0x40a0002, sensor, BMCInst, 0, 0);
        break;
    case 1:
        if (BMCInst % 2 == 1) {
            ++BMCInst;
            tr().debug(0x40a0003, sensor, BMCInst, 0, 0);
        }
        break;
    case 2:
        if (BMCInst % 2 == 0) {
            --BMCInst;
            tr().debug(0x40a0004, sensor, BMCInst, 0, 0);
        }
        break;
    default:
        break;
    }
    tr().debug(0x40a0001, sensor, value, BMCInst, 0);
    return 0;
}

// ---- host names ----

ErrCodeConvTable::HostMap ErrCodeConvTable::parseHosts(const std::string& text)
{
    HostMap hosts;
    std::istringstream in(text);
    sp::util::config::CommaSeparatedValues csv;
    csv.load(in);
    bool on = false;
    // The last row the reader returns is never a host row.
    for (int i = 0; i + 1 < csv.size(); ++i) {
        const auto* row = csv[i];
        if (!row || row->empty())
            continue;
        // Rows count as hosts from the one after the BoB-Setting row to the end. Field 1 is the
        // name and fields 2 to 5 are X, Y, Z and B; a field that is not a number counts as 0. The
        // first row for a position wins.
        if (on) {
            if (row->size() < 6)
                continue; // a short host row names no node
            long c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = strtol((*row)[2 + k].c_str(), nullptr, 10);
            hosts.emplace(coordinateKey(c[0], c[1], c[2], c[3]), (*row)[1]);
        } else if ((*row)[0] == "BoB-Setting") {
            on = true;
        }
    }
    return hosts;
}

int ErrCodeConvTable::loadConfigText(const std::string& text)
{
    HostMap hosts = parseHosts(text);
    // Taken before the swap, since hosts holds the old table afterwards. The lock is declared
    // later than hosts and so is released before the old table is freed.
    const int n = static_cast<int>(hosts.size());
    std::unique_lock<std::shared_mutex> lock(hostsMutex_);
    hosts_.swap(hosts);
    return n;
}

int ErrCodeConvTable::loadConfigcsv()
{
    {
        std::shared_lock<std::shared_mutex> lock(hostsMutex_);
        if (!hosts_.empty())
            tr().debug(0x4040001, hosts_.size(), 0, 0, 0);
    }
    // The new table is built apart and swapped in whole, so a lookup of
    // another thread sees the old table or the new one, never a partial one.
    std::string text, error;
    if (sp::platform::readRegularFile(sp::platform::rootPath(SPLOG_UNIT_SETTINGS_FILE), text,
                                      sp::platform::kSettingsFileMax, &error) != 0) {
        tr().debug(0x4040000, errno, 0, 0, 0);
        // A missing settings file is an ordinary state and gets just the debug trace; any other
        // failure is also reported as an error.
        if (errno != ENOENT)
            tr().error(error);
        std::unique_lock<std::shared_mutex> lock(hostsMutex_);
        // Names from an earlier file must not be found once the file can no longer be read.
        hosts_.clear();
        return 1;
    }
    loadConfigText(text);
    return 0;
}

int ErrCodeConvTable::getHostName(splog_error_log* log, char* out)
{
    // Two names of 256 bytes, the first unit's and then the second's, so out must have room for
    // 512. The settings file is read again on each call. A name that cannot be found leaves its
    // half empty and the call still returns 0.
    char buffer[512] = {};
    if (!log || !out)
        return SPLOG_ERR_BAD_ARG;
    if (loadConfigcsv() != 0) {
        tr().debug(0x40b0000, 0, 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    gethostNamefromUPID(log->error_info.parts.code1, log, buffer);
    gethostNamefromUPID(log->error_info.parts.code2, log, buffer + 256);
    memcpy(out, buffer, sizeof buffer);
    return 0;
}

void ErrCodeConvTable::gethostNamefromUPID(unsigned char kind, splog_error_log* log, char* out)
{
    char buffer[256] = {};
    tr().debug(0x40c0001, kind, 0, 0, 0);
    // These two kinds ask for the host at the far end of a link; the others get the name of the
    // machine this runs on.
    if (kind == UPID_TRP || kind == UPID_A_RP) {
        const int rc = getRemoteHostName(log, buffer);
        if (rc != 0) {
            tr().error(0x40c0000, rc, kind, 0, 0);
            memset(buffer, 0, sizeof buffer);
        }
    } else if (gethostname(buffer, sizeof buffer) != 0) {
        memset(buffer, 0, sizeof buffer);
    }
    // gethostname() need not terminate a name that it had to cut.
    buffer[sizeof buffer - 1] = '\0';
    memcpy(out, buffer, sizeof buffer);
}

int ErrCodeConvTable::getRemoteHostName(splog_error_log* log, char* out)
{
    if (!log || !out)
        return SPLOG_ERR_BAD_ARG;
    const int s = log->sensor_num;
    const int inst = log->BMCInst;
    int port = -1;
    // Sensors 25 to 34 map straight to ports 0 to 9. The three pairs further down depend on the
    // instance, so physicToLogicalPort() works out their port.
    if (s >= 25 && s <= 34)
        port = s - 25;
    else if (s == 55 || s == 56)
        port = sp::splog::physicToLogicalPort(inst, 7);
    else if (s == 57 || s == 58)
        port = sp::splog::physicToLogicalPort(inst, 5);
    else if (s == 59 || s == 60)
        port = sp::splog::physicToLogicalPort(inst, 1);
    const int n = inst <= 17 ? inst - 1 : inst;
    if (port == -1) {
        tr().error(0x40d0000, s, 0, 0, 0);
        return -1;
    }
    setup_system_info_t setup;
    memset(&setup, 0, sizeof setup);
    try {
        if (auto* root = sp::sysobj::Component::getRoot())
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    } catch (...) {
        // No tree: the position stays zero.
    }
    int x = setup.riloPosition.X, y = setup.riloPosition.Y, z = setup.riloPosition.Z, b = setup.riloPosition.B;
    const rilo_position_t& lo = setup.riloSpace[0];
    const rilo_position_t& hi = setup.riloSpace[1];
    // Moves from the own position to the neighbour behind the port. X, Z and B wrap round between
    // the limits lo and hi, Y stops at its limit, and ports 0 and 9 stay at the own position.
    switch (port) {
    case 0:
    case 9:
        break;
    case 1:
        // Z leaves its group of four only from the group's last node: with Z = 4, instance 4 has n
        // = 3 and reaches 8, while instance 1 reaches 5, which the rounding below takes back to 4.
        // Port 2 does the same downwards from the first node.
        z = z + (n % 4) + 1;
        if (z > hi.Z)
            z = lo.Z;
        break;
    case 2:
        z = z + (n % 4) - 1;
        if (z < lo.Z)
            z = hi.Z;
        break;
    case 3:
        if (++b > hi.B)
            b = lo.B;
        break;
    case 5:
        if (--b < lo.B)
            b = hi.B;
        break;
    case 6:
        if (++x > hi.X)
            x = lo.X;
        break;
    case 4:
        if (--x < lo.X)
            x = hi.X;
        break;
    case 8:
        if (y + 1 <= hi.Y)
            ++y;
        break;
    case 7:
        if (y - 1 >= lo.Y)
            --y;
        break;
    default:
        return SPLOG_ERR_NOT_FOUND;
    }
    // The host table is searched with the first Z of a group of four. After a wrap to a highest Z
    // of 11 this gives 8.
    z = z - (z % 4);
    tr().info(0x40d0003, x, y, z, b);
    const uint32_t key = coordinateKey(x, y, z, b);
    std::shared_lock<std::shared_mutex> lock(hostsMutex_);
    auto it = hosts_.find(key);
    if (it == hosts_.end()) {
        tr().error(0x40d0001, key, 0, 0, 0);
        return SPLOG_ERR_NOT_FOUND;
    }
    // out must hold 256 bytes. Clearing them and copying at most 255 keeps a long name terminated.
    memset(out, 0, 256);
    strncpy(out, it->second.c_str(), 255);
    tr().info(0x40d0002, out);
    return 0;
}

// Both ranges include their ends. Sensors 167 to 170 between them do not count, nor does any
// sensor of another kind of unit.
bool checkPsuThreshold(unsigned char kind, unsigned char sensor)
{
    SplogTrace::getSplogTrace().debug(0x40f0000, kind, sensor, 0, 0);
    return kind == UPID_PSU && ((sensor >= 131 && sensor <= 166) || (sensor >= 171 && sensor <= 176));
}
