// The host process's sensor scan: the analog sensors whose table line names
// a hardware source read it through the device layer (the board
// controllers' single I2C I/O command, the service processor's own I2C
// buses), and their readings in the shared sensor data follow the
// hardware. Sensors without a source keep the table's reading. The scan
// runs on a thread of its own, so a reading that waits for a controller's
// lock never holds up the power-log task's interrupts.

#include "devlayer/DevLayer.h"
#include "i2c/I2c.h"
#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "ipmistack/PowerLogTask.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/Clock.h"
#include "semhelp/ZqSem.h"

#include <pthread.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ipmistack {
namespace {

// Time-out of one board controller I/O command.
constexpr uint32_t kIoTimeoutMs = 1000;
// A fan controller's tachometer clock: RPM = kTachRpmCount / count.
constexpr double kTachRpmCount = 15728640.0;

int signExtend(unsigned v, unsigned bits)
{
    const unsigned m = 1u << (bits - 1);
    return static_cast<int>((v ^ m)) - static_cast<int>(m);
}

// A board controller channel's lock, the one the hardware access engine
// holds around each HAP's accesses: a reading of the scan never comes
// between the steps of a HAP on the same controller. Held for the life of
// the object (not taken when the semaphore cannot be reached).
class ChannelLock {
public:
    explicit ChannelLock(int ch)
    {
        static zqlib_sem_t* handles[MBC_CH_MAX] = {};
        if (ch < 0 || ch >= MBC_CH_MAX)
            return;
        std::snprintf(name_, sizeof name_, "/hcelock_sbc_ch_v0x%02x", ch);
        if (handles[ch] == nullptr)
            handles[ch] = zqlib_sem_open(name_);
        sem_ = handles[ch];
        if (sem_ != nullptr && zqlib_sem_lock(sem_, name_) != 0)
            sem_ = nullptr;
    }
    ~ChannelLock()
    {
        if (sem_ != nullptr)
            zqlib_sem_unlock(sem_, name_);
    }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;
    bool held() const { return sem_ != nullptr; }

private:
    zqlib_sem_t* sem_ = nullptr;
    char name_[32] = {};
};

// n bytes (1 or 2) of a device behind a board controller, from register or
// command s.reg; false when the command failed or the controller's lock
// could not be taken.
bool boardBytes(int fd, const LiveSource& s, uint8_t* out, uint32_t n)
{
    ChannelLock lock(s.channel);
    if (!lock.held())
        return false;
    uint8_t buf[4] = {};
    mbc_dma_req req{};
    req.pid = static_cast<mbc_u32>(sp::dev::callerPid());
    req.tid = static_cast<mbc_u32>(sp::dev::callerTid());
    req.target.arg.fmt = 7;
    req.target.arg.target = 1u << s.channel;
    // I2C single command (0x40, plain transfer): the 8-bit device address,
    // the bus and one command byte, which the address word carries in its
    // top byte.
    req.detail0 = 0x40u << 24 | static_cast<uint32_t>(s.addr << 1) << 16 | s.bus << 8 | 1u;
    req.detail1 = static_cast<uint32_t>(s.reg) << 24;
    req.data = buf;
    req.length = n;
    req.timeout = kIoTimeoutMs;
    if (sp_dev_ioctl(fd, MBC_IOCTL_DMA_READ, &req) < 0)
        return false;
    std::copy(buf, buf + n, out);
    return true;
}

// A PMBus LINEAR11 word: 5-bit exponent, 11-bit mantissa, both signed.
double linear11(unsigned v)
{
    return signExtend(v & 0x7FF, 11) * std::pow(2.0, signExtend(v >> 11, 5));
}

bool spBytes(const LiveSource& s, uint8_t reg, uint8_t& out)
{
    unsigned char r = reg;
    return i2c_writeread_on_bus(static_cast<int>(s.bus), s.addr, &r, &out, 1, 1) == 0;
}

// The channel of the chassis board's controller, whose lock the engine
// holds for the devices on the service processor's own buses (the fan
// controllers are units of the chassis board).
constexpr int kChassisChannel = 24;

// The value the hardware gives now (in the sensor's units).
bool readValue(int& fd, const LiveSource& s, double& value)
{
    uint8_t b = 0;
    const bool spBus = s.kind == LiveSource::SpByte || s.kind == LiveSource::SpTach || s.kind == LiveSource::SpLinear11;
    ChannelLock chassis(spBus ? kChassisChannel : -1);
    if (spBus && !chassis.held())
        return false;
    switch (s.kind) {
    case LiveSource::BoardByte:
    case LiveSource::BoardLinear11:
    case LiveSource::BoardDirect: {
        uint8_t w[2] = {};
        const bool word = s.kind != LiveSource::BoardByte;
        if (fd < 0)
            fd = sp_dev_open(MBC_DEV_IO, O_RDWR);
        if (fd < 0 || !boardBytes(fd, s, w, word ? 2 : 1))
            return false;
        // PMBus words come low byte first.
        const unsigned v = word ? static_cast<unsigned>(w[0]) | static_cast<unsigned>(w[1]) << 8 : w[0];
        if (s.kind == LiveSource::BoardLinear11)
            value = linear11(v);
        else if (s.kind == LiveSource::BoardDirect)
            value = static_cast<double>(static_cast<int16_t>(v)) / s.m;
        else
            value = v;
        return true;
    }
    case LiveSource::SpByte:
        if (!spBytes(s, s.reg, b))
            return false;
        value = signExtend(b, 8);
        return true;
    case LiveSource::SpTach: {
        uint8_t lo = 0;
        if (!spBytes(s, s.reg, b) || !spBytes(s, static_cast<uint8_t>(s.reg + 1), lo))
            return false;
        // A stopped fan reads high byte 0xFF; no count measured reads 0:
        // neither turns.
        const unsigned count = static_cast<unsigned>(b) << 5 | lo >> 5;
        value = b == 0xFF || count == 0 ? 0 : kTachRpmCount / count;
        return true;
    }
    case LiveSource::SpLinear11: {
        unsigned char cmd = s.reg;
        uint8_t w[2] = {};
        if (i2c_writeread_on_bus(static_cast<int>(s.bus), s.addr, &cmd, w, 1, 2) != 0)
            return false;
        value = linear11(static_cast<unsigned>(w[0]) | static_cast<unsigned>(w[1]) << 8);
        return true;
    }
    case LiveSource::Table:
        break;
    }
    return false;
}

// The sensors with a source, read from the tables once.
const std::vector<LiveSensor>& loadedSensors()
{
    static std::once_flag loaded;
    static std::vector<LiveSensor> sensors;
    std::call_once(loaded, [] { sensors = liveSensors(); });
    return sensors;
}

size_t liveSensorCount()
{
    return loadedSensors().size();
}

// The raw byte that the sensor's conversion y = (M x + B 10^Bexp) 10^Rexp
// turns into the value, within 0-255.
uint16_t rawOf(const SensorInfo_T& s, double value)
{
    const int m = signExtend(s.M & 0x3FF, 10);
    const int b = signExtend(s.B & 0x3FF, 10);
    const int rexp = signExtend(s.RExpBExp >> 4, 4);
    const int bexp = signExtend(s.RExpBExp & 0xF, 4);
    if (m == 0)
        return s.SensorReading;
    const double raw = (value / std::pow(10.0, rexp) - b * std::pow(10.0, bexp)) / m;
    return static_cast<uint16_t>(std::clamp(std::lround(raw), 0L, 255L));
}

void* scanMain(void* arg)
{
    const uint64_t periodMs = *static_cast<uint64_t*>(arg);
    delete static_cast<uint64_t*>(arg);
    namespace clk = sp::platform::clock;
    for (;;) {
        scanLiveSensors();
        // The period in system milliseconds, and at least the power-log
        // task's real round (a scaled clock would otherwise make the scan
        // run without rest).
        const double floor = static_cast<double>(kPowerLogMinRoundMs) * clk::timeScale();
        clk::sleepMs(std::max<uint64_t>(periodMs, static_cast<uint64_t>(floor)));
    }
    return nullptr;
}

} // namespace

bool startSensorScan(uint64_t periodMs)
{
    if (periodMs == 0 || liveSensorCount() == 0)
        return false;
    auto* arg = new uint64_t(periodMs);
    pthread_t th;
    if (pthread_create(&th, nullptr, scanMain, arg) != 0) {
        delete arg;
        return false;
    }
    pthread_detach(th);
    return true;
}

void scanLiveSensors()
{
    static int fd = -1;
    for (const LiveSensor& l : loadedSensors()) {
        double value = 0;
        if (!readValue(fd, l.source, value))
            continue;
        SharedLock lock(&g_BMCInfo[l.inst].SensorSharedMemMutex);
        if (!lock.ok())
            continue;
        SensorInfo_T& s = g_BMCInfo[l.inst].SensorSharedMem.SensorInfo[l.index];
        if (s.IsSensorPresent && s.IsAnalog)
            s.SensorReading = rawOf(s, value);
    }
}

} // namespace ipmistack
