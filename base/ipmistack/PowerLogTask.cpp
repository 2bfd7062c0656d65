// The power-log task of the host process: the board controllers'
// environment interrupts and the polled sensors' threshold crossings turned
// into env_log_payload_t records for the power-log library's entries, and
// its periodic environment logs and power checks.

#include "ipmistack/PowerLogTask.h"

#include "devlayer/DevLayer.h"
#include "ipmistack/EnvLogPayload.h"
#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Entry = int (*)(env_log_payload_t*);
using InstFn = void (*)(int);

namespace clk = sp::platform::clock;

struct Periodic {
    const char* key;         // setting name in the task's file
    std::vector<const char*> names;
    bool chassisOnly;        // called for instance 17 only (else for 1-17)
    std::vector<InstFn> fns{}; // the names the loaded libraries provide
    uint64_t periodMs = 0;   // 0: off
    uint64_t due = 0;
};

struct Task {
    int fd = -1;
    Entry interrupt = nullptr;
    Entry polling = nullptr;
    uint64_t pollMs = 0;
    uint64_t pollDue = 0;
    std::vector<Periodic> periodic;
    std::map<int, uint8_t> levels;   // (instance << 8 | sensor) -> level last reported
};

// Sensors whose threshold crossings the library's tables know: the
// chassis's PSU, board and fan sensors, and each node's CMU and GIOU
// sensors.
const uint8_t kChassisSensors[] = {0x9b, 0x9c, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                   0xe1, 0xe2, 0xe3, 0xe4, 0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0, 0xe5, 0xe6, 0xe7,
                                   0xe8, 0xe9, 0xea, 0xeb, 0xec};
const uint8_t kNodeSensors[] = {0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x75, 0x76, 0x77};

void debug(const std::string& text)
{
    ipmistack::debugLine(135, __FILE__, __LINE__, "PowerLogTask: " + text);
}

uint32_t regRead(int fd, int ch, uint32_t off)
{
    uint32_t v = 0;
    mbc_reg_rw r{0, (static_cast<uint32_t>(ch) << 21) + off, 4, &v};
    if (sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_R, &r) < 0)
        return 0;
    return v;
}

void regWrite(int fd, int ch, uint32_t off, uint32_t v)
{
    mbc_reg_rw r{0, (static_cast<uint32_t>(ch) << 21) + off, 4, &v};
    sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_W, &r);
}

env_log_payload_t payload(int inst, uint32_t resource, uint32_t reg, uint32_t detail, uint32_t status)
{
    env_log_payload_t p;
    memset(&p, 0, sizeof p);
    p.header.env_log_instance = static_cast<uint8_t>(inst);
    p.header.env_log_reason = kEnvReasonInterrupt;
    p.u.interrupt.env_intr_resource = resource;
    p.u.interrupt.env_intr_reg = reg;
    p.u.interrupt.env_intr_detail_reg = detail;
    p.u.interrupt.env_intr_status = status;
    return p;
}

// One controller's environment factors: each group's registers read and
// cleared, one record per group (and one per PSU event) collected.
void collect(int fd, int ch, uint32_t factor, std::vector<env_log_payload_t>& out)
{
    using namespace envlog;
    regWrite(fd, ch, kEnvFactor, factor);   // write 1 to clear, before the details are taken
    if (ch < kEnvChCmuc0) {
        if (factor & kEnvGroupEmergency)
            out.push_back(payload(ch + 1, 1u << ch, kEnvGroupEmergency, 0, 0));
        return;
    }
    const int inst = ch == kEnvChBobc ? IPMI_MAX_BMC_INST : 2 * (ch - kEnvChCmuc0) + 1;
    const uint32_t resource = ch == kEnvChBobc ? 1u << 24 : 1u << (16 + ch - kEnvChCmuc0);
    if (factor & kEnvGroupEmergency) {
        const uint32_t d = regRead(fd, ch, kEnvEmgDetail);
        regWrite(fd, ch, kEnvEmgDetail, d);
        if (d)
            out.push_back(payload(inst, resource, kEnvGroupEmergency, d, regRead(fd, ch, kEnvEmgState)));
    }
    if (factor & kEnvGroupPresence) {
        const uint32_t changes = regRead(fd, ch, kEnvPresenceChange);
        regWrite(fd, ch, kEnvPresenceChange, changes);
        const uint32_t status = regRead(fd, ch, kEnvPresence);
        if (changes & 0xffffu)
            out.push_back(payload(inst, resource, kEnvGroupPresence, changes & 0xffffu, status & 0xffffu));
        const uint32_t fans = (changes >> 16) & 0xfu;
        if (ch == kEnvChBobc && fans) {
            const uint32_t seated = (status >> 16) & fans;
            out.push_back(payload(inst, 1u << 28, 0, seated << 16 | (fans & ~seated), (status >> 16) & 0xfu));
        }
    }
    if (ch != kEnvChBobc)
        return;
    if (factor & kEnvGroupPsu) {
        // Every queued event, each taken by a write, with the PSU
        // controller's registers as they are now.
        for (int i = 0; i < 64; ++i) {
            const uint32_t e = regRead(fd, ch, kEnvPsuEvent);
            if (e == 0)
                break;
            regWrite(fd, ch, kEnvPsuEvent, e);
            env_log_payload_t p = payload(inst, resource, kEnvGroupPsu, e & 0xffu, 0);
            p.u.interrupt.env_intr_psu_flag = 1;
            p.u.interrupt.env_intr_psu_no = static_cast<uint8_t>(e >> 8);
            if (!envlog::psuSnapshot(p.u.interrupt.env_intr_psu_no, p.u.interrupt))
                debug("PSU#" + std::to_string(p.u.interrupt.env_intr_psu_no) + ": no PSU controller snapshot");
            out.push_back(p);
        }
    }
    if (factor & kEnvGroupFanc) {
        const uint32_t d = regRead(fd, ch, kEnvFancDetail);
        regWrite(fd, ch, kEnvFancDetail, d);
        if (d)
            out.push_back(payload(inst, resource, kEnvGroupFanc, d, 0));
    }
}

// An environment interrupt: the factors latched by the driver read and
// cleared, the enables the driver closed opened again, then each factor
// handled. The reopening comes before the handlers: a handler that closes
// enables (a CMU's removal closes the pulled CMU's and its nodes') leaves
// them closed.
void onInterrupt(Task& t)
{
    mbc_intr fact{};
    if (sp_dev_ioctl(t.fd, MBC_IOCTL_READ_FACT_ENV, &fact) != 0) {
        debug("factor read failed");
        return;
    }
    sp_dev_ioctl(t.fd, MBC_IOCTL_CLEAR_FACT_ENV, nullptr);
    std::vector<env_log_payload_t> records;
    collect(t.fd, envlog::kEnvChBobc, fact.u.quorva.bobc & MBC_INT_ENV, records);
    for (int c = 0; c < MBC_CMUC_MAX; ++c)
        if (uint32_t f = fact.u.quorva.cmuc[c] & MBC_INT_ENV)
            collect(t.fd, envlog::kEnvChCmuc0 + c, f, records);
    for (int n = 0; n < MBC_NODE_MAX; ++n)
        if (uint32_t f = fact.u.quorva.node[n] & MBC_INT_ENV)
            collect(t.fd, n, f, records);
    mbc_intr closed{};
    if (sp_dev_ioctl(t.fd, MBC_IOCTL_READ_ENV_MASK, &closed) == 0) {
        closed.fmt = MBC_BOARD_FMT;
        sp_dev_ioctl(t.fd, MBC_IOCTL_ORSET_ENV_MASK, &closed);
    }
    for (env_log_payload_t& p : records)
        t.interrupt(&p);
}

uint8_t levelOf(uint8_t comparison)
{
    if (comparison & 0x30)
        return 1;   // above the upper critical threshold
    if (comparison & 0x06)
        return 4;   // below the lower critical threshold
    if (comparison & 0x08)
        return 2;   // above the upper non-critical threshold
    if (comparison & 0x01)
        return 3;   // below the lower non-critical threshold
    return 0;
}

void pollSensor(Task& t, uint8_t sensor, int inst)
{
    SensorInfo_T* info = GetSensorInfo(sensor, 0, inst);
    if (!info || !info->IsAnalog || info->EventTypeCode != 1)
        return;
    uint8_t req = sensor;
    GetSensorReadingRes_T res{};
    if (GetSensorReading(&req, 1, reinterpret_cast<uint8_t*>(&res), inst) != sizeof res || res.CompletionCode != 0)
        return;
    const uint8_t level = levelOf(res.ComparisonStatus);
    uint8_t& last = t.levels[inst << 8 | sensor];
    if (level == last)
        return;
    last = level;
    if (level == 0)
        return;
    env_log_payload_t p = payload(inst, 0, 0, 0, 0);
    p.header.env_log_reason = kEnvReasonPolling;
    p.u.polling.env_poll_sensor_no = sensor;
    p.u.polling.env_poll_sensor_offset = level;
    p.u.polling.env_poll_sensor_assert = 1;
    t.polling(&p);
}

void pollThresholds(Task& t)
{
    for (uint8_t s : kChassisSensors)
        pollSensor(t, s, IPMI_MAX_BMC_INST);
    for (int inst = 1; inst < IPMI_MAX_BMC_INST; ++inst)
        for (uint8_t s : kNodeSensors)
            pollSensor(t, s, inst);
}

// "<name> <seconds>" lines; '#' comments. Unknown names and bad lines are
// reported and skipped.
void readSettings(Task& t)
{
    const std::string path = sp::platform::rootPath(POWERLOG_TASK_FILE);
    // A regular file of settings size (never waited on as a FIFO); without
    // one the defaults hold, and anything else in its place is reported.
    std::string text, error;
    bool openFailed = false;
    if (sp::platform::readRegularFile(path, text, sp::platform::kSettingsFileMax, &error, &openFailed) != 0) {
        if (!openFailed || errno != ENOENT)
            debug(error + " (the defaults hold)");
        return;
    }
    std::istringstream in(text);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        line = line.substr(0, line.find('#'));
        char name[64];
        unsigned long seconds = 0;
        char extra = 0;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (sscanf(line.c_str(), "%63s %lu %c", name, &seconds, &extra) != 2 || seconds > 86400) {
            debug(path + ":" + std::to_string(no) + ": expected \"<name> <seconds 0-86400>\"");
            continue;
        }
        const uint64_t ms = seconds * 1000;
        if (strcmp(name, "threshold_poll") == 0) {
            t.pollMs = ms;
            continue;
        }
        auto it = std::find_if(t.periodic.begin(), t.periodic.end(),
                               [&](const Periodic& p) { return strcmp(p.key, name) == 0; });
        if (it == t.periodic.end())
            debug(path + ":" + std::to_string(no) + ": unknown setting " + name);
        else
            it->periodMs = ms;
    }
}

void runPeriodic(Periodic& p)
{
    for (InstFn fn : p.fns) {
        if (p.chassisOnly)
            fn(IPMI_MAX_BMC_INST);
        else
            for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst)
                fn(inst);
    }
}

void* taskMain(void* arg)
{
    Task& t = *static_cast<Task*>(arg);
    using steady = std::chrono::steady_clock;
    // The earliest real time of the next round of periodic work: a round
    // starts at least kPowerLogMinRoundMs after the last one started, and
    // late enough that the work takes no more than kPowerLogRoundSharePct of
    // the time (interrupts do not bring a round forward).
    steady::time_point nextRound{};
    for (;;) {
        if (steady::now() >= nextRound) {
            const auto start = steady::now();
            const uint64_t now = clk::nowMs();
            bool any = false;
            if (t.pollMs && now >= t.pollDue) {
                pollThresholds(t);
                t.pollDue = now + t.pollMs;
                any = true;
            }
            for (Periodic& p : t.periodic) {
                if (p.periodMs && now >= p.due) {
                    runPeriodic(p);
                    p.due = now + p.periodMs;
                    any = true;
                }
            }
            if (any) {
                const auto took = steady::now() - start;
                nextRound = start + std::max<steady::duration>(std::chrono::milliseconds(ipmistack::kPowerLogMinRoundMs),
                                                               took * 100 / ipmistack::kPowerLogRoundSharePct);
            }
        }
        // Wait for an interrupt until the next periodic work is due. The
        // device poll takes the system clock's milliseconds (it scales them
        // itself): the real time until the next round is scaled up to them,
        // or a fast clock would turn the wait into a round trip to the
        // device every real millisecond.
        uint64_t next = t.pollMs ? t.pollDue : UINT64_MAX;
        for (const Periodic& p : t.periodic)
            if (p.periodMs)
                next = std::min(next, p.due);
        int timeout = -1;
        if (next != UINT64_MAX) {
            const uint64_t nowMs = clk::nowMs();
            double wait = static_cast<double>(next > nowMs ? next - nowMs : 0);
            const auto untilRound = std::chrono::duration<double, std::milli>(nextRound - steady::now()).count();
            wait = std::max(wait, untilRound * clk::timeScale());
            timeout = static_cast<int>(std::clamp<double>(wait + 1, 1, 0x40000000));
        }
        pollfd pfd{t.fd, POLLPRI, 0};
        const int n = sp_dev_poll(&pfd, 1, timeout);
        if (n > 0 && (pfd.revents & POLLPRI))
            onInterrupt(t);
        else if (n < 0 && errno != EINTR) {
            debug(std::string("poll failed: ") + strerror(errno));
            clk::sleepMs(1000);
        }
    }
    return nullptr;
}

} // namespace

namespace ipmistack {

bool startPowerLogTask()
{
    auto interrupt = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "zqpdklib_Interrupt"));
    auto polling = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "zqpdklib_Polling"));
    if (!interrupt || !polling)
        return false;
    auto* t = new Task;   // lives as long as the process
    t->interrupt = interrupt;
    t->polling = polling;
    t->periodic = {
        {"envlog", {"zqpdk_envlog_inlet", "zqpdk_envlog_psuenv", "zqpdk_envlog_cmuenv", "zqpdk_envlog_psu_electrical",
                    "zqpdk_envlog_pol_electrical"}, false},
        {"energy", {"zqpdk_calc_power"}, true},
        {"iorc", {"zqpdk_check_iorc"}, true},
        {"sbc_magic", {"zqpdk_check_sbc"}, true},
    };
    for (Periodic& p : t->periodic)
        for (const char* name : p.names)
            if (auto fn = reinterpret_cast<InstFn>(dlsym(RTLD_DEFAULT, name)))
                p.fns.push_back(fn);
    readSettings(*t);
    t->fd = sp_dev_open(MBC_DEV_ENV, O_RDWR);
    if (t->fd < 0) {
        debug(std::string(MBC_DEV_ENV) + ": " + strerror(errno));
        delete t;
        return false;
    }
    pthread_t th;
    if (pthread_create(&th, nullptr, taskMain, t) != 0) {
        sp_dev_close(t->fd);
        delete t;
        return false;
    }
    pthread_detach(th);
    // The sensors the hardware measures are read again as often as the
    // thresholds are polled.
    ipmistack::startSensorScan(t->pollMs);
    return true;
}

} // namespace ipmistack
