// Start-up error buffer: errors found before the other processes, the
// sensors and the SEL are ready are kept here (100 entries) and registered
// in one pass once they are.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "baseutil/sputil.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "log/eventlog/SplogApi.h"

#include <stdlib.h>
#include <sys/time.h>

#include <cstring>

using namespace sp::platinit;

extern "C" {
splog_info bmc_init_error_buffer[BMC_INIT_ERROR_BUFFER_MAX];
splog_linkup_info bmc_init_error_link_buffer[BMC_INIT_ERROR_BUFFER_MAX];
void* bmc_init_error_link_data[BMC_INIT_ERROR_BUFFER_MAX];
pthread_mutex_t Regist_Buffered_Error_mutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

constexpr int LAST = BMC_INIT_ERROR_BUFFER_MAX - 1;

// Work records of the registration pass (used under the buffer's mutex).
splog_info init_splog_info;
splog_linkup_info init_splog_linkup_info;

class BufferLock {
public:
    BufferLock() { pthread_mutex_lock(&Regist_Buffered_Error_mutex); }
    ~BufferLock() { pthread_mutex_unlock(&Regist_Buffered_Error_mutex); }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
};

int freeEntry()
{
    for (int i = 0; i < BMC_INIT_ERROR_BUFFER_MAX; ++i)
        if (bmc_init_error_buffer[i].ras_code[0] == '\0')
            return i;
    return -1;
}

void stampNow(int i)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    bmc_init_error_link_buffer[i].time.time.tv_sec = static_cast<int32_t>(now.tv_sec);
    bmc_init_error_link_buffer[i].time.time.tv_usec = static_cast<int32_t>(now.tv_usec);
}

void dropLinkData(int i)
{
    free(bmc_init_error_link_data[i]);
    bmc_init_error_link_data[i] = nullptr;
}

void copyRasCode(char (&dst)[SPLOG_RAS_CODE_SIZE], const char* src)
{
    std::memset(dst, 0, sizeof dst);
    if (src)
        std::memcpy(dst, src, strnlen(src, SPLOG_RAS_CODE_MAX)); // stays NUL-terminated
}

// The buffer is full: the last entry becomes the overflow record, so the
// overflow itself is registered; the error that did not fit is lost.
void markOverflow()
{
    splog_info& e = bmc_init_error_buffer[LAST];
    copyRasCode(e.ras_code, "BFW_INTERNAL");
    e.BMCInst = BMC_INIT_CHASSIS_INST;
    static const char kOverflow[16] = "ErrBuf Overflow";
    std::memcpy(e.detail, kOverflow, sizeof e.detail);
    dropLinkData(LAST);
    stampNow(LAST);
}

// Registers one RAS code for the chassis with an empty link record.
int registerChassis(const char* ras)
{
    std::memset(&init_splog_info, 0, sizeof init_splog_info);
    std::memset(&init_splog_linkup_info, 0, sizeof init_splog_linkup_info);
    copyRasCode(init_splog_info.ras_code, ras);
    init_splog_info.BMCInst = BMC_INIT_CHASSIS_INST;
    return zqpdklib_log_save_sel_error_log(&init_splog_info, &init_splog_linkup_info);
}

// After the fan units' configuration errors of the BOBC start-up, the fan
// configuration is logged too (and for one of them the fan sensor is set to
// the configuration level the error's message names).
void Regist_fan_config(const splog_info* entry)
{
    traceStr(DBG, 0x4220001, "[BMC_INIT_REGIST_FAN_CONF]:save %s", entry->ras_code);
    int rc = 0;
    bool registered = false;
    if (std::strstr(entry->ras_code, "BFW_INITBOBC_02")) {
        splog_error_log rec;
        std::memset(&rec, 0, sizeof rec);
        errCode code{};
        const int c = zqlib_log_conv_ras_code_to_fault_code(entry->ras_code, &code);
        if (c != 0)
            trace(ERR, 0x4220007, "[BMC_INIT_REGIST_FAN_CONF]:get e_code error %d", static_cast<unsigned long>(c));
        static_assert(sizeof rec.error_info.code == sizeof code, "error code is 4 bytes");
        std::memcpy(&rec.error_info.code, &code, sizeof code);
        int level = 1;
        uint16_t mask = 0;
        const int m = zqlib_logmsg_get_data(6, &rec, &mask);
        if (m == 0)
            level = sputil_ntz16(mask);
        else
            trace(ERR, 0x4220004,
                  "[BMC_INIT_REGIST_FAN_CONF]:get logmsg error %d dm:0x%02x mid:0x%02x fc:0x%04x",
                  static_cast<unsigned long>(m), rec.error_info.code.detect_module, rec.error_info.code.module_id,
                  rec.error_info.code.fault_code);
        trace(DBG, 0x4220005, "[BMC_INIT_REGIST_FAN_CONF]:set fan#1 sennsor = 0x%x(lv=0x%x",
              static_cast<unsigned long>(level), mask);
        const uint8_t s = zqpdklib_exSetSensorWoS(90, static_cast<uint8_t>(level), BMC_INIT_CHASSIS_INST);
        if (s != 0)
            trace(ERR, 0x4220006, "[BMC_INIT_REGIST_FAN_CONF]:set sensor error %d", s);
        rc = registerChassis("BFW_CFG_FAN_1");
        traceStr(DBG, 0x4220002, "[BMC_INIT_REGIST_FAN_CONF]:save %s", "BFW_CFG_FAN_1");
        registered = true;
    }
    if (std::strstr(entry->ras_code, "BFW_INITBOBC_03")) {
        rc = registerChassis("BFW_CFG_FAN_4");
        traceStr(DBG, 0x4220003, "[BMC_INIT_REGIST_FAN_CONF]:save %s", "BFW_CFG_FAN_4");
        registered = true;
    }
    if (registered && rc != 0)
        trace(ERR, 0x4220000, "[BMC_INIT_REGIST_FAN_CONF]:save error log error. %d", static_cast<unsigned long>(rc));
}

struct LeakSensor {
    const char* ras;
    uint8_t sensor[4];
    uint8_t offset[4];
    int count;
};
const LeakSensor kLeakSensors[] = {
    {"BOB_COL0024", {38, 39, 77, 78}, {7, 7, 9, 9}, 4},
    {"BOB_COL0026", {39, 78}, {7, 9}, 2},
    {"BOB_COL0025", {38, 77}, {7, 9}, 2},
};

} // namespace

extern "C" void zqpdklib_Set_Error_Buffer(const char* ras_code, int BMCInst, unit_position_id_t* p1,
                                          unit_position_id_t* p2, const void* detail, const void* vlinkp)
{
    trace(INFO, 0x4010000, "[ERR_LOG]:zqpdklib_Set_Error_Buffer start.");
    {
        BufferLock lock;
        const int i = freeEntry();
        if (i >= 0) {
            splog_info& e = bmc_init_error_buffer[i];
            copyRasCode(e.ras_code, ras_code);
            if (e.ras_code[0] == '\0')
                copyRasCode(e.ras_code, "BFW_INTERNAL"); // an unnamed error still counts
            e.BMCInst = static_cast<uint8_t>(BMCInst);
            if (p1)
                std::memcpy(e.part1_pos, p1->partLayer, sizeof e.part1_pos);
            if (p2)
                std::memcpy(e.part2_pos, p2->partLayer, sizeof e.part2_pos);
            if (detail)
                std::memcpy(e.detail, detail, sizeof e.detail);
            if (vlinkp) {
                void* copy = malloc(BMC_INIT_LINK_DATA_SIZE);
                if (copy)
                    std::memcpy(copy, vlinkp, BMC_INIT_LINK_DATA_SIZE);
                bmc_init_error_link_data[i] = copy;
            }
            stampNow(i);
            trace(INFO, 0x4010001, "[ERR_LOG]:zqpdklib_Set_Error_Buffer buffered. entry=%d",
                  static_cast<unsigned long>(i));
            traceStr(INFO, 0x4010011, "[ERR_LOG]: rascode=%s", e.ras_code);
            return;
        }
        markOverflow();
    }
    trace(ERR, 0x4010002, "[ERR_LOG]:zqpdklib_Set_Error_Buffer buffer overflow.");
}

extern "C" void zqpdklib_Set_Error_Buffer_nopos(const char* ras_code, int BMCInst, const void* detail,
                                                const void* linkp)
{
    zqpdklib_Set_Error_Buffer(ras_code, BMCInst, nullptr, nullptr, detail, linkp);
}

extern "C" void zqpdklib_Set_Error_Buffer_compos(const char* ras_code, int BMCInst, sp::sysobj::Component* compo1,
                                                 sp::sysobj::Component* compo2, const void* detail,
                                                 const void* linkp)
{
    unit_position_id_t u1{}, u2{};
    if (compo1 && zqpdklib_compo2upid(compo1, &u1) != 0)
        u1 = unit_position_id_t{};
    if (compo2 && zqpdklib_compo2upid(compo2, &u2) != 0)
        u2 = unit_position_id_t{};
    zqpdklib_Set_Error_Buffer(ras_code, BMCInst, &u1, &u2, detail, linkp);
}

extern "C" void zqpdklib_Set_Error_Buffer_Hap(const splog_info* infop, const splog_linkup_info* linkp)
{
    trace(INFO, 0x4020000, "[ERR_LOG]:zqpdklib_Set_Error_Buffer_Hap start.");
    if (!infop)
        return;
    {
        BufferLock lock;
        const int i = freeEntry();
        if (i >= 0) {
            bmc_init_error_buffer[i] = *infop;
            bmc_init_error_buffer[i].ras_code[SPLOG_RAS_CODE_MAX] = '\0';
            if (bmc_init_error_buffer[i].ras_code[0] == '\0')
                copyRasCode(bmc_init_error_buffer[i].ras_code, "BFW_INTERNAL");
            if (linkp)
                bmc_init_error_link_buffer[i] = *linkp;
            else
                std::memset(&bmc_init_error_link_buffer[i], 0, sizeof bmc_init_error_link_buffer[i]);
            stampNow(i);
            trace(INFO, 0x4020001, "[ERR_LOG]:zqpdklib_Set_Error_Buffer_Hap buffered. entry=%d",
                  static_cast<unsigned long>(i));
            traceStr(INFO, 0x4020011, "[ERR_LOG]: rascode=%s", bmc_init_error_buffer[i].ras_code);
            return;
        }
        markOverflow();
    }
    trace(ERR, 0x4020002, "[ERR_LOG]:zqpdklib_Set_Error_Buffer_Hap buffer overflow.");
}

extern "C" void Regist_Buffered_Error(void)
{
    trace(INFO, 0x4140000, "[ERR_LOG]:Regist_Bufferd_Error start.");
    BufferLock lock;
    for (int i = 0; i < BMC_INIT_ERROR_BUFFER_MAX && bmc_init_error_buffer[i].ras_code[0] != '\0'; ++i) {
        init_splog_info = bmc_init_error_buffer[i];
        init_splog_linkup_info = bmc_init_error_link_buffer[i];
        for (const LeakSensor& l : kLeakSensors)
            if (std::strcmp(init_splog_info.ras_code, l.ras) == 0)
                for (int k = 0; k < l.count; ++k)
                    zqpdklib_exSetSensorWoS(l.sensor[k], l.offset[k], BMC_INIT_CHASSIS_INST);
        if (bmc_init_error_link_data[i])
            zqpdklib_log_save_link_log(0x70000, bmc_init_error_link_data[i], &init_splog_linkup_info,
                                       init_splog_info.BMCInst);
        zqpdklib_log_save_sel_error_log(&init_splog_info, &init_splog_linkup_info);
        trace(INFO, 0x4140001, "[ERR_LOG]:Regist_Bufferd_Error logged. entry=%d", static_cast<unsigned long>(i));
        traceStr(INFO, 0x4140011, "[ERR_LOG]: rascode=%s", bmc_init_error_buffer[i].ras_code);
        dropLinkData(i);
        const splog_info entry = bmc_init_error_buffer[i];
        Regist_fan_config(&entry);
        std::memset(&bmc_init_error_buffer[i], 0, sizeof bmc_init_error_buffer[i]);
        std::memset(&bmc_init_error_link_buffer[i], 0, sizeof bmc_init_error_link_buffer[i]);
    }
    trace(INFO, 0x41400ff, "[ERR_LOG]:Regist_Bufferd_Error end.");
}
