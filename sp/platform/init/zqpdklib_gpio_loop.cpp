// The interrupt loop of the service processor's GPIO pins, for the life of
// the host process: a fan-unit presence change is posted to the fan task,
// the power button to the power manager. A press with the chassis off asks
// for power-on at once; with the chassis on, only a hold of more than four
// seconds (told by the release, or by a wake-up of the wait while the
// button is still down) asks for power-off.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "devlayer/DevLayer.h"
#include "gpio/Gpio.h"
#include "ipmistack/IpmiStack.h"
#include "platform/Clock.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/time.h>

#include <cstring>

using namespace sp::platinit;

namespace {

constexpr int LOOP_REGION = 25; // T_REGION_CLI
constexpr uint32_t DEBUG_NO_BUTTON = 1u << 28;
constexpr uint32_t DEBUG_NO_FANU_PRESENCE = 1u << 29;
constexpr int HOLD_SECONDS = 4;
constexpr uint16_t FANU_PRESENCE_GPIO = 12;
constexpr uint16_t BUTTON_GPIO = 13;
constexpr const char* POWER_QUEUE = "/var/PowerManagerTaskQ";
constexpr const char* FANU_QUEUE = "/var/FanuPresentTaskQ";

void loopTrace(unsigned level, unsigned long id, const char* format, unsigned long a = 0, unsigned long b = 0,
               unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, LOOP_REGION, TRACE_MODULE, id, format, a, b, c, d);
}

struct timeval rise_time;
struct timeval cmp_time_off;

// The time of day of the system clock (scaled with it).
struct timeval now()
{
    const uint64_t us = sp::platform::clock::nowUs();
    struct timeval t;
    t.tv_sec = static_cast<time_t>(us / 1000000);
    t.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return t;
}

bool later(const struct timeval& a, const struct timeval& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_usec > b.tv_usec;
}

bool pending()
{
    return rise_time.tv_sec != 0 || rise_time.tv_usec != 0;
}

int psGood()
{
    auto fn = reinterpret_cast<int (*)(int)>(g_PDKHandle[PDK_GETPSGOOD]);
    return fn ? fn(BMC_INIT_CHASSIS_INST) : 0;
}

void postPower(uint32_t jobType)
{
    static MsgPkt_T pkt; // 61 KiB: kept off the loop thread's stack
    std::memset(&pkt, 0, sizeof pkt);
    PowerManagerReq_t req;
    std::memset(&req, 0, sizeof req);
    req.job_type = jobType;
    pkt.Size = sizeof req;
    std::memcpy(pkt.Data, &req, sizeof req);
    PostMsg(&pkt, POWER_QUEUE, 0);
}

void postFanuPresence()
{
    static MsgPkt_T pkt;
    std::memset(&pkt, 0, sizeof pkt);
    pkt.Size = 1;
    PostMsg(&pkt, FANU_QUEUE, 0);
}

unsigned long ul(long v)
{
    return static_cast<unsigned long>(v);
}

} // namespace

namespace sp::platinit {

void Rise_Edge_Interrupt()
{
    const int good = psGood();
    loopTrace(DBG, 0x1210000, "[AFTER_READY]:button rise detected(power state=%d).", ul(good));
    if (good == 0) {
        postPower(1);
        printf("Execute Panel Power On\n");
        fflush(stdout);
        loopTrace(INFO, 0x1210001, "[AFTER_READY]:button power-on started.");
        return;
    }
    rise_time = now();
    cmp_time_off = rise_time;
    cmp_time_off.tv_sec += HOLD_SECONDS;
    loopTrace(INFO, 0x1210002, "[AFTER_READY]:button power-off started.");
}

void Fall_Edge_Interrupt(int trigger)
{
    if (!pending()) {
        loopTrace(DBG, 0x1210010, "[AFTER_READY]:button fall detected(trigger=%d). but rise interrupt not accepted",
                  ul(trigger));
        return;
    }
    uint32_t jobType = 0;
    const int good = psGood();
    const struct timeval t = now();
    loopTrace(INFO, 0x1210011, "[AFTER_READY]:button fall detected. PSGood=%d uptime=%d rise time=%d fall time=%d",
              ul(good), ul(t.tv_sec - rise_time.tv_sec), ul(rise_time.tv_sec), ul(t.tv_sec));
    if (good == 0)
        loopTrace(DBG, 0x1210012, "[AFTER_READY]:Power State already off. do nothing");
    else if (!later(t, cmp_time_off))
        loopTrace(DBG, 0x1210013, "[AFTER_READY]:button PowerOff delay not exceed. skip and clear PowerOff");
    else
        jobType = 2;
    if (jobType != 0) {
        loopTrace(INFO, 0x1210014, "[AFTER_READY]:button PowerOn/Off(%d) requested", jobType);
        postPower(jobType);
        printf("Execute Panel Power Off\n");
        fflush(stdout);
    }
    rise_time = {0, 0};
}

int Rise_Time_Past_Check()
{
    if (!pending())
        return 0;
    const struct timeval t = now();
    if (!later(t, cmp_time_off))
        return 0;
    loopTrace(INFO, 0x1210021, "[AFTER_READY]:button rise time exceed. uptime=%d rise time=%d now time=%d",
              ul(t.tv_sec - rise_time.tv_sec), ul(rise_time.tv_sec), ul(t.tv_sec));
    return 1;
}

void Clear_Button_State()
{
    rise_time = {0, 0};
}

} // namespace sp::platinit

extern "C" int zqpdk_hook_wait_interrupts(void)
{
    loopTrace(DBG, 0x1200000, "[AFTER_READY]:starting to wait gpio interrupt.");
    if ((bmc_init_debug_flag & (DEBUG_NO_BUTTON | DEBUG_NO_FANU_PRESENCE)) == (DEBUG_NO_BUTTON | DEBUG_NO_FANU_PRESENCE)) {
        loopTrace(DBG, 0x120000f, "[AFTER_READY]:ignore to wait gpio interrupt by debug flag.");
        return 0;
    }
    Clear_Button_State();
    const int fd = sp_dev_open("/dev/gpio0", O_RDWR);
    interrupt_sensor_info lines[2];
    std::memset(lines, 0, sizeof lines);
    lines[0].gpio_number = FANU_PRESENCE_GPIO;
    lines[0].sensor_number = 12;
    lines[0].trigger_method = EDGE;
    lines[0].trigger_type = RISING_EDGE;
    lines[1].gpio_number = BUTTON_GPIO;
    lines[1].sensor_number = 13;
    lines[1].trigger_method = EDGE;
    lines[1].trigger_type = BOTH_EDGES;
    int count = 0;
    const interrupt_sensor_info* start = nullptr;
    if (!(bmc_init_debug_flag & DEBUG_NO_FANU_PRESENCE)) {
        ++count;
        start = &lines[0];
    }
    if (!(bmc_init_debug_flag & DEBUG_NO_BUTTON)) {
        ++count;
        if (!start)
            start = &lines[1];
    }
    if (count == 0) {
        trace(INFO, 0x2021008, "[HW_INIT_BMC]:hardware init(BMC) register_sensor_interrupts ignore by debug flag.");
        if (fd >= 0)
            sp_dev_close(fd);
        return 0;
    }
    if (register_sensor_interrupts(start, count, fd) == -1) {
        trace(ERR, 0x2021006, "[HW_INIT_BMC]:hardware init(BMC) register_sensor_interrupt fail.");
        if (fd >= 0)
            sp_dev_close(fd);
        zqpdklib_Set_Error_Buffer_nopos("BFW_INITBMC_01", BMC_INIT_CHASSIS_INST, "regist GPIO int", nullptr);
        return 0;
    }
    trace(INFO, 0x2021007, "[HW_INIT_BMC]:hardware init(BMC) register_sensor_interrupts completed. GPIO count=%d",
          ul(count));
    for (;;) {
        interrupt_sensor_info info;
        std::memset(&info, 0, sizeof info);
        const int rtn = wait_for_sensor_interrupts(fd, &info);
        if (rtn < 0) {
            // The device is gone (the simulated chassis stopped): wait a
            // second rather than spin, and keep serving when it returns.
            sp::platform::clock::sleepMs(1000);
            continue;
        }
        if (rtn != 0) {
            const int level = get_gpio_data(BUTTON_GPIO);
            loopTrace(DBG, 0x12000f0, "[AFTER_READY]:gpio interrupt signal wakeup. rtn=%d gpio=%d", ul(rtn), ul(level));
            if (level == 0)
                Fall_Edge_Interrupt(0);
            else if (level == 1 && Rise_Time_Past_Check() == 1)
                Fall_Edge_Interrupt(2);
            continue;
        }
        loopTrace(INFO, 0x1200001, "[AFTER_READY]:gpio interrupt detected. rtn=%d gpio=%d", ul(rtn), info.gpio_number);
        if (info.gpio_number == FANU_PRESENCE_GPIO) {
            const int level = get_gpio_data(FANU_PRESENCE_GPIO);
            loopTrace(INFO, 0x12000f1, "[GPIO_INT]:gpio data before reason reset. gpio=%d data=%d", FANU_PRESENCE_GPIO,
                      ul(level));
            postFanuPresence();
        } else if (info.gpio_number == BUTTON_GPIO) {
            const int level = get_gpio_data(BUTTON_GPIO);
            loopTrace(INFO, 0x12000f5, "[GPIO_INT]:gpio data button int. gpio=%d data=%d", BUTTON_GPIO, ul(level));
            printf("[GPIO_INT] GPIO#13 Int detected, GPIO value=%d\n", level);
            fflush(stdout);
            if (level == 0)
                Fall_Edge_Interrupt(1);
            else if (level == 1)
                Rise_Edge_Interrupt();
        }
    }
}
