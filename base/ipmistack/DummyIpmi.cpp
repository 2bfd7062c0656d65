#include "ipmistack/DummyIpmi.h"

#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "ipmistack/Sdr.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace ipmistack {

namespace {

enum : uint8_t {
    NETFN_CHASSIS = 0x00,
    NETFN_SENSOR = 0x04,
    NETFN_APP = 0x06,
    NETFN_STORAGE = 0x0A,
    NETFN_NODE_OEM = 0x38,
    CC_INVALID_CMD = 0xC1,
    CC_INVALID_DATA = 0xCC,
    CC_NOT_IN_STATE = 0xD5,
};

std::atomic<uint16_t> g_reservation{0};

uint16_t reserve()
{
    uint16_t r = ++g_reservation;
    if (r == 0)
        r = ++g_reservation;
    return r;
}

void put16(std::vector<uint8_t>& d, uint16_t v)
{
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& d, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

IpmiAnswer code(uint8_t cc)
{
    IpmiAnswer a;
    a.ccode = cc;
    return a;
}

IpmiAnswer deviceId()
{
    IpmiAnswer a;
    // Device 0x20 rev 1, firmware 1.00, IPMI 2.0; sensor, SDR repository
    // and SEL device.
    a.data = {0x20, 0x01, 0x01, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00};
    return a;
}

IpmiAnswer sensorReading(int inst, uint8_t lun, const uint8_t* d, size_t len)
{
    if (len < 1)
        return code(CC_REQ_INV_LEN);
    SensorInfo_T* s = GetSensorInfo(d[0], lun, inst);
    if (!s)
        return code(CC_SENSOR_NOT_PRESENT);
    GetSensorReadingRes_T res{};
    {
        SharedLock lock(&g_BMCInfo[inst].SensorSharedMemMutex);
        if (!lock.ok())
            return code(CC_UNSPECIFIED_ERR);
        readingOf(*s, res);
    }
    IpmiAnswer a;
    a.data = {res.SensorReading, res.Flags, res.ComparisonStatus, res.OptionalStatus};
    return a;
}

// Answers of the stack's own entries: completion code first, then data.
IpmiAnswer fromStack(int (*entry)(uint8_t*, uint8_t, uint8_t*, int), int inst, const uint8_t* d, size_t len)
{
    if (len > DUMMY_MAX_DATA)
        return code(CC_REQ_INV_LEN);
    uint8_t req[DUMMY_MAX_DATA] = {};
    memcpy(req, d, len);
    uint8_t res[32] = {};
    const int n = entry(req, static_cast<uint8_t>(len), res, inst);
    IpmiAnswer a;
    a.ccode = res[0];
    if (a.ccode == 0 && n > 1)
        a.data.assign(res + 1, res + n);
    return a;
}

// Platform Event Message: [generator id,] EvMRev, sensor type, sensor
// number, event direction/type, three event data bytes; stored in the SEL.
IpmiAnswer platformEvent(int inst, const uint8_t* d, size_t len)
{
    if (len != 7 && len != 8)
        return code(CC_REQ_INV_LEN);
    const uint8_t gen = len == 8 ? d[0] : 0x41; // software id when not given
    const uint8_t* e = len == 8 ? d + 1 : d;
    SELEventRecord_T r{};
    r.Type = 0x02;
    r.TimeStamp = GetSelTimeStamp(inst);
    r.GenID[0] = gen;
    r.EvMRev = e[0];
    r.SensorType = e[1];
    r.SensorNum = e[2];
    r.EvtDirType = e[3];
    r.EvtData1 = e[4];
    r.EvtData2 = e[5];
    r.EvtData3 = e[6];
    AddSELRes_T res{};
    AddSELEntry(reinterpret_cast<uint8_t*>(&r), sizeof r, reinterpret_cast<uint8_t*>(&res), inst);
    return code(res.CompletionCode);
}

IpmiAnswer sdrInfo(int inst)
{
    IpmiAnswer a;
    a.data = {0x51};
    put16(a.data, static_cast<uint16_t>(buildSdr(inst).size()));
    put16(a.data, 0); // no free space: the repository is built from the table
    put32(a.data, 0);
    put32(a.data, 0);
    a.data.push_back(0x01); // Get SDR Repository Allocation Info not supported; reserve supported
    return a;
}

// A Get SDR / Get SEL Entry request: reservation (2), record id (2),
// offset, byte count.
struct RecordRead {
    uint16_t id;
    uint8_t offset;
    uint8_t count;
};

bool parseRecordRead(const uint8_t* d, size_t len, RecordRead& r)
{
    if (len != 6)
        return false;
    r.id = static_cast<uint16_t>(d[2] | d[3] << 8);
    r.offset = d[4];
    r.count = d[5];
    return true;
}

// The answer: next record id, then the asked slice of the record.
IpmiAnswer recordSlice(uint16_t next, const uint8_t* rec, size_t size, const RecordRead& rq)
{
    if (rq.offset > size)
        return code(CC_PARAM_OUT_OF_RANGE);
    IpmiAnswer a;
    put16(a.data, next);
    const size_t n = std::min<size_t>(rq.count, size - rq.offset);
    a.data.insert(a.data.end(), rec + rq.offset, rec + rq.offset + n);
    return a;
}

IpmiAnswer getSdr(int inst, const uint8_t* d, size_t len)
{
    RecordRead rq;
    if (!parseRecordRead(d, len, rq))
        return code(CC_REQ_INV_LEN);
    const uint16_t id = rq.id;
    const auto sdr = buildSdr(inst);
    size_t i = 0;
    if (id == 0xFFFF && !sdr.empty())
        i = sdr.size() - 1;
    else if (id != 0)
        i = id - 1u;
    if (i >= sdr.size())
        return code(CC_SENSOR_NOT_PRESENT);
    return recordSlice(i + 1 < sdr.size() ? static_cast<uint16_t>(i + 2) : 0xFFFF, sdr[i].data(), sdr[i].size(), rq);
}

IpmiAnswer selInfo(int inst)
{
    SELInfo_T info{};
    const int cc = ipmistack_sel_info(inst, &info);
    if (cc != 0)
        return code(static_cast<uint8_t>(cc));
    IpmiAnswer a;
    a.data = {0x51};
    put16(a.data, info.Entries);
    put16(a.data, static_cast<uint16_t>((SEL_MAX_RECORDS - info.Entries) * 16));
    put32(a.data, info.LastAddTime);
    put32(a.data, info.LastEraseTime);
    a.data.push_back(0x02); // reserve supported
    return a;
}

IpmiAnswer getSelEntry(int inst, const uint8_t* d, size_t len)
{
    RecordRead rq;
    if (!parseRecordRead(d, len, rq))
        return code(CC_REQ_INV_LEN);
    SELEventRecord_T rec;
    uint16_t next = 0;
    const int cc = ipmistack_sel_get(inst, rq.id, &rec, &next);
    if (cc != 0)
        return code(static_cast<uint8_t>(cc));
    return recordSlice(next, reinterpret_cast<const uint8_t*>(&rec), sizeof rec, rq);
}

IpmiAnswer clearSel(int inst, const uint8_t* d, size_t len)
{
    if (len != 6)
        return code(CC_REQ_INV_LEN);
    if (d[2] != 'C' || d[3] != 'L' || d[4] != 'R' || (d[5] != 0xAA && d[5] != 0x00))
        return code(0xCC); // invalid data field
    if (d[5] == 0xAA) {
        const int cc = ipmistack_sel_clear(inst);
        if (cc != 0)
            return code(static_cast<uint8_t>(cc));
    }
    IpmiAnswer a;
    a.data = {0x01}; // erasure completed
    return a;
}

// Get Chassis Status: the current power state (byte 1 bit 0) of the
// instance; no power fault, restore policy "always off" (the start-up
// decides), no chassis intrusion, no front panel lock-out.
IpmiAnswer chassisStatus(int inst, size_t len)
{
    if (len != 0)
        return code(CC_REQ_INV_LEN);
    const int on = chassisPowerState(inst);
    if (on < 0)
        return code(CC_NOT_IN_STATE);
    IpmiAnswer a;
    a.data = {static_cast<uint8_t>(on ? 0x01 : 0x00), 0x00, 0x00};
    return a;
}

// Chassis Control of a node: power down and hard reset through the stack's
// chassis calls (which run the node's power-off and reset jobs), power up
// through the node's power-on job. The answer says the job was handed over; the
// job's own checks (router powered, node off) decide whether it runs, and
// its end is seen with Get Chassis Status.
IpmiAnswer chassisControl(int inst, const uint8_t* d, size_t len)
{
    if (len != 1)
        return code(CC_REQ_INV_LEN);
    // The chassis (instance 17) is switched by its power jobs (the
    // operator's power-on, an escalation's power-off), not from its socket.
    if (inst == IPMI_MAX_BMC_INST)
        return code(CC_NOT_IN_STATE);
    int rc;
    switch (d[0] & 0x0F) {
    case 0x00: rc = API_ChassisPowerOff(inst); break;
    case 0x01: rc = chassisPowerOn(inst); break;
    case 0x03: rc = API_ChassisPowerReset(inst); break;
    default: return code(CC_INVALID_DATA); // cycle, diagnostic interrupt, soft off
    }
    return code(rc == 0 ? 0 : CC_NOT_IN_STATE);
}

} // namespace

IpmiAnswer handleIpmiRequest(int inst, uint8_t netfn, uint8_t lun, uint8_t cmd, const uint8_t* data, size_t len)
{
    if (!validInst(inst))
        return code(CC_UNSPECIFIED_ERR);
    if (len > DUMMY_MAX_DATA || (len && !data))
        return code(CC_REQ_INV_LEN);
    switch (netfn) {
    case NETFN_CHASSIS:
        if (cmd == 0x01)
            return chassisStatus(inst, len);
        if (cmd == 0x02)
            return chassisControl(inst, data, len);
        break;
    case NETFN_APP:
        if (cmd == 0x01)
            return len == 0 ? deviceId() : code(CC_REQ_INV_LEN);
        if (cmd == 0x42) { // Get Channel Info: the system interface
            if (len != 1)
                return code(CC_REQ_INV_LEN);
            IpmiAnswer a;
            a.data = {static_cast<uint8_t>(data[0] == 0x0E ? 0x0F : data[0] & 0x0F), 0x0C, 0x05, 0x00,
                      0xF2, 0x1B, 0x00, 0x00, 0x00};
            return a;
        }
        break;
    case NETFN_SENSOR:
        if (cmd == 0x02)
            return platformEvent(inst, data, len);
        if (cmd == 0x2D)
            return sensorReading(inst, lun & 1, data, len);
        if (cmd == 0x2F)
            return fromStack(GetSensorType, inst, data, len);
        if (cmd == 0x23)
            return fromStack(GetSensorReadingFactors, inst, data, len);
        break;
    case NETFN_STORAGE:
        switch (cmd) {
        case 0x20:
            return len == 0 ? sdrInfo(inst) : code(CC_REQ_INV_LEN);
        case 0x22:
        case 0x42: {
            if (len != 0)
                return code(CC_REQ_INV_LEN);
            IpmiAnswer a;
            put16(a.data, reserve());
            return a;
        }
        case 0x23:
            return getSdr(inst, data, len);
        case 0x40:
            return len == 0 ? selInfo(inst) : code(CC_REQ_INV_LEN);
        case 0x43:
            return getSelEntry(inst, data, len);
        case 0x44: {
            IpmiAnswer a = fromStack(AddSELEntry, inst, data, len);
            return a.ccode == 0 && a.data.size() == 2 ? a : code(a.ccode ? a.ccode : CC_UNSPECIFIED_ERR);
        }
        case 0x47:
            return clearSel(inst, data, len);
        case 0x48: {
            IpmiAnswer a;
            put32(a.data, GetSelTimeStamp(inst));
            return a;
        }
        }
        break;
    case NETFN_NODE_OEM:
        return nodeOemRequest(inst, cmd, data, len);
    }
    return code(CC_INVALID_CMD);
}

std::string dummySocketPath(int BMCInst)
{
    return BMCInst == IPMI_MAX_BMC_INST ? "/tmp/.ipmi_dummy" : "/tmp/.ipmi_dummy." + std::to_string(BMCInst);
}

void acceptUntil(int listenFd, int stopFd, const std::function<bool(int)>& serveOne)
{
    for (bool run = true; run;) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[1].revents)
            break;
        const int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        run = serveOne(c);
        close(c);
    }
}

int listenUnix(const std::string& systemPath)
{
    const std::string path = sp::platform::rootPath(systemPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        debugLine(130, __FILE__, __LINE__, path + ": socket path too long");
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        sp::platform::makeDirs(path.substr(0, slash), 0700);
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Owner-only (0600) from the start: the socket file takes the umask at bind.
    const mode_t old = umask(0177);
    const int b = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (b != 0 || listen(fd, 8) != 0) {
        const int err = errno;
        debugLine(130, __FILE__, __LINE__, path + ": " + strerror(err));
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

namespace {

std::atomic<bool> g_stop{false};
int g_wake[2] = {-1, -1};
std::vector<std::thread> g_threads;

// Moves all n bytes, reading or sending; false at the end of the stream or
// on an error.
bool transferAll(int fd, void* p, size_t n, bool sending)
{
    auto* b = static_cast<uint8_t*>(p);
    while (n) {
        const ssize_t r = sending ? send(fd, b, n, MSG_NOSIGNAL) : read(fd, b, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool readAll(int fd, void* p, size_t n)
{
    return transferAll(fd, p, n, false);
}

bool writeAll(int fd, const void* p, size_t n)
{
    return transferAll(fd, const_cast<void*>(p), n, true);
}

void serveClient(int inst, int fd)
{
    std::vector<uint8_t> data(0x10000);
    for (;;) {
        DummyRequestHead rq;
        if (!readAll(fd, &rq, sizeof rq))
            return;
        if (rq.msg.netfn == 0x3F && rq.msg.cmd == 0xFF)
            return; // the client's goodbye
        if (rq.msg.data_len && !readAll(fd, data.data(), rq.msg.data_len))
            return;
        const IpmiAnswer a = handleIpmiRequest(inst, rq.msg.netfn, rq.msg.lun, rq.msg.cmd, data.data(),
                                               rq.msg.data_len);
        DummyResponseHead rs;
        memset(&rs, 0, sizeof rs);
        rs.msg.netfn = static_cast<uint8_t>(rq.msg.netfn + 1);
        rs.msg.cmd = rq.msg.cmd;
        rs.msg.lun = rq.msg.lun;
        rs.ccode = a.ccode;
        rs.data_len = static_cast<int>(a.data.size());
        if (!writeAll(fd, &rs, sizeof rs) || (!a.data.empty() && !writeAll(fd, a.data.data(), a.data.size())))
            return;
    }
}

void serve(int inst, int listenFd)
{
    acceptUntil(listenFd, g_wake[0], [inst](int c) {
        serveClient(inst, c);
        return !g_stop;
    });
    close(listenFd);
}

} // namespace

int startDummyService()
{
    if (pipe2(g_wake, O_CLOEXEC) != 0)
        return -1;
    g_stop = false;
    for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst) {
        const int fd = listenUnix(dummySocketPath(inst));
        if (fd < 0) {
            stopDummyService();
            return -1;
        }
        g_threads.emplace_back(serve, inst, fd);
    }
    return 0;
}

void stopDummyService()
{
    g_stop = true;
    if (g_wake[1] >= 0) {
        const char c = 'x';
        ssize_t n = write(g_wake[1], &c, 1);
        (void)n;
    }
    for (auto& t : g_threads)
        t.join();
    g_threads.clear();
    for (int& fd : g_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace ipmistack
