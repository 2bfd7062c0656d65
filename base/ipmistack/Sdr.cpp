#include "ipmistack/Sdr.h"

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"

#include "platform/FdIo.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace ipmistack {

namespace {

constexpr uint8_t OWNER_ID = 0x20;

// The fields a full and a compact record share: header, key, entity,
// sensor type, and the ID string at `nameAt`.
SdrRecord recordBase(uint16_t id, uint8_t type, size_t nameAt, uint8_t caps, const SensorInfo_T& s)
{
    const size_t nameLen = strnlen(s.Name, 16);
    SdrRecord r(nameAt + nameLen, 0);
    r[0] = static_cast<uint8_t>(id);
    r[1] = static_cast<uint8_t>(id >> 8);
    r[2] = 0x51;
    r[3] = type;
    r[4] = static_cast<uint8_t>(r.size() - 5);
    r[5] = OWNER_ID;
    r[6] = s.SensorOwnerLun & 0x03;
    r[7] = s.SensorNumber;
    r[8] = 0x07; // entity: system board
    r[9] = 0x01;
    r[10] = 0x7F; // scanning and events enabled
    r[11] = caps;
    r[12] = s.SensorTypeCode;
    r[13] = s.EventTypeCode;
    r[nameAt - 2] = s.OEMField;
    r[nameAt - 1] = static_cast<uint8_t>(0xC0 | nameLen); // 8-bit ASCII
    memcpy(&r[nameAt], s.Name, nameLen);
    return r;
}

SdrRecord fullRecord(uint16_t id, const SensorInfo_T& s)
{
    SdrRecord r = recordBase(id, 0x01, 48, 0x68, s); // thresholds readable
    r[18] = 0x3F; // every threshold readable
    r[19] = 0x3F;
    r[20] = s.Units1;
    r[21] = s.Units2;
    r[23] = s.Linearization;
    r[24] = static_cast<uint8_t>(s.M & 0xFF);
    r[25] = static_cast<uint8_t>(((s.M >> 8) & 0x3) << 6 | (s.Tolerance & 0x3F));
    r[26] = static_cast<uint8_t>(s.B & 0xFF);
    r[27] = static_cast<uint8_t>(((s.B >> 8) & 0x3) << 6 | (s.Accuracy & 0x3F));
    r[28] = static_cast<uint8_t>(((s.Accuracy >> 6) & 0xF) << 4);
    r[29] = s.RExpBExp;
    r[34] = s.MaxReading;
    r[35] = s.MinReading;
    r[36] = s.Thresholds[5]; // UNR
    r[37] = s.Thresholds[4]; // UC
    r[38] = s.Thresholds[3]; // UNC
    r[39] = s.Thresholds[0]; // LNR
    r[40] = s.Thresholds[1]; // LC
    r[41] = s.Thresholds[2]; // LNC
    return r;
}

SdrRecord compactRecord(uint16_t id, const SensorInfo_T& s)
{
    SdrRecord r = recordBase(id, 0x02, 32, 0x40, s);
    r[14] = 0xFF; // every offset may assert, deassert and be read
    r[15] = 0x7F;
    r[16] = 0xFF;
    r[17] = 0x7F;
    r[18] = 0xFF;
    r[19] = 0x7F;
    r[20] = 0xC0; // no analog reading
    return r;
}

} // namespace

std::vector<SdrRecord> buildSdr(int BMCInst)
{
    std::vector<SdrRecord> out;
    if (!validInst(BMCInst) || ipmistack_attach() != 0)
        return out;
    SharedLock lock(&g_BMCInfo[BMCInst].SensorSharedMemMutex);
    uint16_t id = 1;
    for (const SensorInfo_T& s : g_BMCInfo[BMCInst].SensorSharedMem.SensorInfo) {
        if (!s.IsSensorPresent)
            continue;
        out.push_back(s.IsAnalog ? fullRecord(id, s) : compactRecord(id, s));
        ++id;
    }
    return out;
}

std::vector<uint8_t> sdrFileImage(const std::vector<SdrRecord>& records)
{
    std::vector<uint8_t> b(16, 0);
    memcpy(b.data(), "SDR\0", 4);
    b[4] = static_cast<uint8_t>(records.size());
    b[5] = static_cast<uint8_t>(records.size() >> 8);
    for (const auto& r : records) {
        const size_t units = (r.size() + 2 + 15) / 16 * 16;
        const size_t at = b.size();
        b.resize(at + units, 0);
        memcpy(&b[at + 2], r.data(), r.size());
    }
    return b;
}

int writeSdrFile(int BMCInst)
{
    char sys[64];
    snprintf(sys, sizeof sys, IPMISTACK_SDR_FILE, BMCInst);
    const std::vector<uint8_t> img = sdrFileImage(buildSdr(BMCInst));
    // Written whole under a new name and renamed over the file: readers see
    // the old file or the new one, and whatever is in its place (a FIFO
    // that would hold the open, a link) is replaced, never written into.
    const std::string path = sp::platform::rootPath(sys);
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !sp::platform::makeDirs(path.substr(0, slash), 0700))
        return -1;
    return sp::platform::replaceDurably(path, img.data(), img.size()) ? 0 : -1;
}

} // namespace ipmistack
