// Sensor tables of the instances, read when the shared data is first made.
//
// One sensor a line, fields separated by blanks, '#' starts a comment:
//   number lun type event_type oem analog name unit M B R_exp B_exp reading
//   [lnr lc lnc unc uc unr [source]]
// source (analog sensors): where the host process's sensor scan takes the
// reading from (see LiveSource in Internal.h); "table" (and no source) keeps
// the table's reading, for a sensor the hardware has no reading of.
// number, lun, type, event_type, oem, unit and the thresholds are 0-255
// (decimal or 0x hex); analog is 0 or 1; M and B are -512..511; the exponents
// -8..7; reading is the raw byte of an analog sensor or the state bits of a
// discrete one (0-0x7FFF); name is at most 16 characters. A line that does
// not parse is reported in the debug log with its path and line and skipped.

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace ipmistack {

bool tableNumber(const std::string& s, long lo, long hi, long& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool readTable(const std::string& path, const std::function<std::string(const std::vector<std::string>&)>& onLine)
{
    std::string text, error;
    if (sp::platform::readRegularFile(path, text, sp::platform::kTableFileMax, &error) != 0) {
        // A table that is not there is no table; anything else in its place
        // is reported.
        if (errno != ENOENT)
            debugLine(130, __FILE__, __LINE__, error);
        return false;
    }
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> f;
        for (std::string w; words >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        const std::string err = onLine(f);
        if (!err.empty())
            debugLine(130, __FILE__, __LINE__, path + ":" + std::to_string(lineNo) + ": " + err);
    }
    return true;
}

bool parseSensorSource(const std::string& text, LiveSource& out)
{
    out = LiveSource{};
    if (text == "table")
        return true;
    std::vector<std::string> p;
    std::string cur;
    for (char ch : text + ":") {
        if (ch == ':') {
            p.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // Fields after the kind: channel (board kinds), bus, address, register
    // or command, DIRECT coefficient.
    struct Form {
        const char* name;
        LiveSource::Kind kind;
        bool board;
        size_t fields;
    };
    static const Form kForms[] = {{"sbc", LiveSource::BoardByte, true, 4},
                                  {"sbcl11", LiveSource::BoardLinear11, true, 4},
                                  {"sbcdir", LiveSource::BoardDirect, true, 5},
                                  {"i2c", LiveSource::SpByte, false, 3},
                                  {"tach", LiveSource::SpTach, false, 3},
                                  {"pmbus", LiveSource::SpLinear11, false, 3}};
    const Form* form = nullptr;
    for (const Form& f : kForms)
        if (p[0] == f.name && p.size() == f.fields + 1)
            form = &f;
    if (!form)
        return false;
    static const long hi[5] = {23, 7, 0x7F, 0xFF, 0xFF};
    long v[5] = {};
    for (size_t i = 0; i < form->fields; ++i) {
        const size_t k = form->board ? i : i + 1;   // which limit
        if (!tableNumber(p[i + 1], k == 4 ? 1 : 0, k == 1 && !form->board ? 15 : hi[k], v[k]))
            return false;
    }
    out.kind = form->kind;
    out.channel = static_cast<int>(v[0]);
    out.bus = static_cast<unsigned>(v[1]);
    out.addr = static_cast<uint8_t>(v[2]);
    out.reg = static_cast<uint8_t>(v[3]);
    out.m = static_cast<uint8_t>(form->kind == LiveSource::BoardDirect ? v[4] : 1);
    return true;
}

std::vector<LiveSensor> liveSensors()
{
    std::vector<LiveSensor> out;
    for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst) {
        char sys[128];
        snprintf(sys, sizeof sys, IPMISTACK_SENSOR_TABLE, inst);
        readTable(sp::platform::rootPath(sys), [inst, &out](const std::vector<std::string>& f) -> std::string {
            LiveSource src;
            long number = 0, lun = 0;
            // The table's own load reports wrong lines.
            if (f.size() == 20 && parseSensorSource(f[19], src) && src.kind != LiveSource::Table &&
                tableNumber(f[0], 0, 255, number) && tableNumber(f[1], 0, 1, lun))
                out.push_back({inst, static_cast<int>(number + 256 * lun), src});
            return "";
        });
    }
    return out;
}

namespace {

// Parses one line into s; empty string on success, else what is wrong.
std::string parseLine(const std::vector<std::string>& f, SensorInfo_T& s)
{
    if (f.size() != 13 && f.size() != 19 && f.size() != 20)
        return "expected 13, 19 or 20 fields";
    if (f.size() == 20) {
        LiveSource src;
        if (!parseSensorSource(f[19], src))
            return "bad reading source: " + f[19];
    }
    long v[19] = {};
    static const long lo[19] = {0, 0, 0, 0, 0, 0, 0, 0, -512, -512, -8, -8, 0, 0, 0, 0, 0, 0, 0};
    static const long hi[19] = {255, 1, 255, 255, 255, 1, 0, 255, 511, 511, 7, 7, 0x7FFF, 255, 255, 255, 255, 255, 255};
    for (size_t i = 0; i < f.size() && i < 19; ++i) {
        if (i == 6)
            continue;
        if (!tableNumber(f[i], lo[i], hi[i], v[i]))
            return "field " + std::to_string(i + 1) + " out of range: " + f[i];
    }
    if (f[6].size() > 16)
        return "name longer than 16 characters";
    memset(&s, 0, sizeof s);
    s.IsSensorPresent = 1;
    s.SensorNumber = static_cast<uint8_t>(v[0]);
    s.SensorOwnerLun = static_cast<uint8_t>(v[1]);
    s.SensorTypeCode = static_cast<uint8_t>(v[2]);
    s.EventTypeCode = static_cast<uint8_t>(v[3]);
    s.OEMField = static_cast<uint8_t>(v[4]);
    s.IsAnalog = static_cast<uint8_t>(v[5]);
    memcpy(s.Name, f[6].data(), f[6].size());
    s.Units2 = static_cast<uint8_t>(v[7]);
    s.M = static_cast<uint16_t>(v[8] & 0x3FF);
    s.B = static_cast<uint16_t>(v[9] & 0x3FF);
    s.RExpBExp = static_cast<uint8_t>((v[10] & 0xF) << 4 | (v[11] & 0xF));
    s.SensorReading = static_cast<uint16_t>(v[12]);
    s.PreviousState = s.SensorReading;
    for (int i = 0; i < 6; ++i)
        s.Thresholds[i] = static_cast<uint8_t>(v[13 + i]);
    s.MaxReading = 0xFF;
    return "";
}

} // namespace

void loadSensorTables()
{
    for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst) {
        char sys[128];
        snprintf(sys, sizeof sys, IPMISTACK_SENSOR_TABLE, inst);
        readTable(sp::platform::rootPath(sys), [inst](const std::vector<std::string>& f) {
            SensorInfo_T s;
            const std::string err = parseLine(f, s);
            if (err.empty())
                g_BMCInfo[inst].SensorSharedMem.SensorInfo[s.SensorNumber + 256 * (s.SensorOwnerLun & 1)] = s;
            return err;
        });
    }
}

void scanAnalogSensors(int inst)
{
    if (inst < 1 || inst > IPMI_MAX_BMC_INST)
        return;
    char sys[128];
    snprintf(sys, sizeof sys, IPMISTACK_SENSOR_TABLE, inst);
    SharedLock lock(&g_BMCInfo[inst].SensorSharedMemMutex);
    if (!lock.ok())
        return;
    readTable(sp::platform::rootPath(sys), [inst](const std::vector<std::string>& f) {
        SensorInfo_T s;
        const std::string err = parseLine(f, s);
        if (err.empty() && s.IsAnalog) {
            SensorInfo_T& live = g_BMCInfo[inst].SensorSharedMem.SensorInfo[s.SensorNumber + 256 * (s.SensorOwnerLun & 1)];
            if (live.IsSensorPresent && live.IsAnalog) {
                live.SensorReading = s.SensorReading;
                live.PreviousState = s.SensorReading;
            }
        }
        return err;
    });
}

} // namespace ipmistack
