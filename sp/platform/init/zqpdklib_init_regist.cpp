// Service processor ready and the registration of this start's errors: the
// boot loader's, earlier crashes', the start-up scripts' and those buffered
// during start-up.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"
#include "platform/init/StartupSources.h"

#include "baseutil/basefile.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace sp::platinit;

extern "C" {
uint64_t acon_fan_error_flag = 0;
}

namespace {

constexpr splog_type LOG_TYPE_BMC = 0x70000;  // detail log
constexpr splog_type LOG_TYPE_ANY = 0x120000; // service processor scan history

// UPID_DEFINE values used here.
constexpr uint8_t UPID_RTC = 70;
constexpr uint8_t UPID_BMC = 74;
constexpr uint8_t UPID_BMCRAM = 75;
constexpr uint8_t UPID_SBC_B = 78;
constexpr uint8_t UPID_BMCFW = 85;

struct RasUpid {
    const char* ras;
    uint8_t part1;
    uint8_t part2;
};
const RasUpid ras_idiag_upid[] = {
    {"BFW_IDIAG_01_01", UPID_BMCRAM, UPID_BMC}, {"BFW_IDIAG_01_02", UPID_BMCRAM, UPID_BMC},
    {"BFW_IDIAG_01_03", UPID_BMCRAM, UPID_BMC}, {"BFW_IDIAG_01_04", UPID_BMCRAM, UPID_BMC},
    {"BFW_IDIAG_02_01", UPID_RTC, UPID_BMC},    {"BFW_IDIAG_02_02", UPID_RTC, UPID_BMC},
    {"BFW_IDIAG_02_03", UPID_RTC, UPID_BMC},    {"BFW_IDIAG_02_04", UPID_RTC, UPID_BMC},
    {"BFW_IDIAG_02_05", UPID_RTC, UPID_BMC},    {"BFW_IDIAG_02_06", UPID_RTC, UPID_BMC},
    {"BFW_IDIAG_03_01", UPID_SBC_B, UPID_BMC},  {"BFW_IDIAG_03_02", UPID_SBC_B, UPID_BMC},
};
const RasUpid ras_init_proc_upid[] = {{"BFW_PROC_01", UPID_BMCFW, UPID_BMC}};

template <size_t N>
void setPositions(splog_info& info, const RasUpid (&table)[N])
{
    for (const RasUpid& r : table)
        if (std::strcmp(info.ras_code, r.ras) == 0) {
            info.part1_pos[0] = r.part1;
            info.part2_pos[0] = r.part2;
        }
}

splog_info newRecord(const char* ras)
{
    splog_info info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.ras_code, ras, strnlen(ras, SPLOG_RAS_CODE_MAX)); // stays NUL-terminated
    info.BMCInst = BMC_INIT_CHASSIS_INST;
    return info;
}

splog_linkup_info linkAt(int32_t sec, int32_t usec = 0)
{
    splog_linkup_info link;
    std::memset(&link, 0, sizeof link);
    link.time.time.tv_sec = sec;
    link.time.time.tv_usec = usec;
    return link;
}

splog_linkup_info linkNow()
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return linkAt(static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec));
}

// Registers one error with its linked data (if any) saved before it.
void registerWith(splog_info& info, splog_linkup_info& link, void* data, splog_type type)
{
    if (data)
        zqpdklib_log_save_link_log(type, data, &link, BMC_INIT_CHASSIS_INST);
    zqpdklib_log_save_sel_error_log(&info, &link);
}

// A linked-data block of a whole file: u32 total length, then the bytes.
// The file is deleted in every case.
struct LinkData {
    std::vector<unsigned char> bytes;
    void* get() { return bytes.empty() ? nullptr : bytes.data(); }
};

LinkData mk_link_data(const char* path)
{
    LinkData d;
    const std::string real = sp::platform::rootPath(path);
    const int fd = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (64 << 20)) {
            const uint32_t size = static_cast<uint32_t>(st.st_size);
            std::vector<unsigned char> b(size + 4u);
            const uint32_t total = size + 4u;
            std::memcpy(b.data(), &total, 4);
            size_t got = 0;
            while (got < size) {
                const ssize_t n = read(fd, b.data() + 4 + got, size - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            if (got == size)
                d.bytes.swap(b);
        }
        close(fd);
    }
    unlink(real.c_str());
    return d;
}

void Regist_WDT_Error()
{
    trace(INFO, 0x4100000, "[ERR_LOG]:Regist_WDT_Error start.");
    const char* ras = nullptr;
    if (exists(FPGA_WDT_FILE) || exists(FPGA_WDT_IN_ACON_FILE)) {
        trace(INFO, 0x4100001, "[ERR_LOG]:FPGA watchdog detected.");
        ras = "BFW_WDT_FPGA";
    } else if (exists(BMC_WDT_FILE)) {
        trace(INFO, 0x4100002, "[ERR_LOG]:BMC watchdog detected.");
        ras = "BFW_WDT_BMC";
    }
    if (ras) {
        splog_info info = newRecord(ras);
        splog_linkup_info link = linkAt(0);
        zqpdklib_log_save_sel_error_log(&info, &link);
    }
    trace(INFO, 0x41000ff, "[ERR_LOG]:Regist_WDT_Error end.");
}

void Regist_Uboot_Error()
{
    trace(INFO, 0x4110000, "[ERR_LOG]:Regist_Uboot_Error start.");
    const int fd = open(sp::platform::rootPath(UBOOT_IF_FILE).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        trace(ERR, 0x4110001, "[ERR_LOG]:ifdata file open error. errno=%d", static_cast<unsigned long>(errno));
        return;
    }
    // The linked data: u32 1024, then the whole file as read.
    unsigned char block[4 + UBOOT_IF_SIZE] = {};
    unsigned char* file = block + 4;
    const ssize_t n = read(fd, file, UBOOT_IF_SIZE);
    const int err = errno;
    close(fd);
    if (n != UBOOT_IF_SIZE) {
        trace(ERR, 0x4110002, "[ERR_LOG]:ifdata file read error. errno=%d rtn=%d", static_cast<unsigned long>(err),
              static_cast<unsigned long>(n));
        return;
    }
    const uint32_t size = UBOOT_IF_SIZE;
    std::memcpy(block, &size, 4);
    uint32_t count = 0;
    std::memcpy(&count, file + UBOOT_IF_COUNT_OFFSET, 4);
    trace(INFO, 0x4110003, "[ERR_LOG]:uboot detected error count is %d.", count);
    // Only 29 entries fit in the 1024 bytes; a larger count is not believed.
    UbootError errors[UBOOT_IF_MAX_ENTRIES];
    const int found = ubootErrors(file, UBOOT_IF_SIZE, errors);
    for (int i = 0; i < found; ++i) {
        traceStr(INFO, 0x4110004, "[ERR_LOG]:uboot detected error rascode=%s.", errors[i].ras);
        splog_info info = newRecord(errors[i].ras);
        setPositions(info, ras_idiag_upid);
        splog_linkup_info link = linkAt(errors[i].seconds);
        registerWith(info, link, block, LOG_TYPE_BMC);
    }
    trace(INFO, 0x41100ff, "[ERR_LOG]:Regist_Uboot_Error end.");
}

void Regist_Down_Error()
{
    const std::string dir = "/logs/downlog";
    DIR* d = opendir(sp::platform::rootPath(dir).c_str());
    if (!d) {
        trace(ERR, 0x4120001, "[ERR_LOG]:down info directory open error.");
        return;
    }
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        if (files.size() >= 32)
            break;
        files.push_back(e->d_name);
        traceStr(INFO, 0x4120002, "[ERR_LOG]:downinfo file %s detected.", e->d_name);
    }
    closedir(d);
    trace(INFO, 0x4120003, "[ERR_LOG]:downinfo total %d files detected.", files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = dir + "/" + files[i];
        LinkData data = mk_link_data(path.c_str());
        if (!data.get()) {
            traceStr(ERR, 0x4120004, "[ERR_LOG]:downinfo file %s access error.", files[i].c_str());
            continue;
        }
        trace(INFO, 0x4120005, "[ERR_LOG]:downinfo %d logging start.", i);
        splog_info info = newRecord("BFW_PROC_01");
        setPositions(info, ras_init_proc_upid);
        splog_linkup_info link = linkNow();
        registerWith(info, link, data.get(), LOG_TYPE_ANY);
        trace(INFO, 0x4120006, "[ERR_LOG]:downinfo %d logging end.", i);
    }
}

// First row of a start-up script's result: component path and RAS code.
bool loadScriptCsv(const char* path, std::string& unit, std::string& ras)
{
    std::ifstream in(sp::platform::rootPath(path));
    return in && scriptResult(in, unit, ras);
}

void registerScriptError(const char* path)
{
    std::string unit, ras;
    if (loadScriptCsv(path, unit, ras)) {
        LinkData data = mk_link_data(path);
        splog_info info = newRecord(ras.c_str());
        unit_position_id_t upid{};
        std::vector<char> p(unit.begin(), unit.end());
        p.push_back('\0');
        if (zqpdklib_path2upid(p.data(), &upid) == 0)
            std::memcpy(info.part1_pos, upid.partLayer, sizeof info.part1_pos);
        splog_linkup_info link = linkNow();
        registerWith(info, link, data.get(), LOG_TYPE_ANY);
    }
    unlink(sp::platform::rootPath(path).c_str());
}

void Regist_Script_Error()
{
    trace(INFO, 0x4130000, "[ERR_LOG]:Regist_Script_Error start.");
    const char* mem = "/data/initial_error/SYSFMEM_ERROR";
    if (exists(mem)) {
        trace(INFO, 0x4130001, "[ERR_LOG]:SYSFMEM Error detected.");
        registerScriptError(mem);
    }
    const char* recov = "/data/initial_error/SYSFMEM_RECOV";
    if (exists(recov)) {
        trace(INFO, 0x4130004, "[ERR_LOG]:SYSFMEM recovery detected.");
        registerScriptError(recov);
    }
    const char* forced = "/data/initial_error/FORCE_SELECTED";
    if (exists(forced)) {
        trace(INFO, 0x4130002, "[ERR_LOG]:Force Selecting result detected.");
        std::string unit, ras;
        if (loadScriptCsv(forced, unit, ras)) {
            uint16_t id = 0;
            zqpdklib_exSetSensorWS(1, 0, 0, ras == "BFW_CONF_01" ? 9 : 10, BMC_INIT_CHASSIS_INST, &id);
        }
        unlink(sp::platform::rootPath(forced).c_str());
    }
    const char* mismatched = "/data/configcheck/conf_bkup_mismatched";
    if (exists(mismatched)) {
        trace(INFO, 0x4130003, "[ERR_LOG]:Config mismatch detected.");
        const char* info_file = "/data/configcheck/conf_bkup_mismatched_info";
        copyFile(mismatched, info_file);
        LinkData data = mk_link_data(info_file);
        splog_info info = newRecord("BFW_CONF_NE");
        splog_linkup_info link = linkNow();
        registerWith(info, link, data.get(), LOG_TYPE_ANY);
    }
    const char* panic = "/tmp/.boot/.reboot_self_panic";
    if (exists(panic)) {
        trace(INFO, 0x4130010, "[ERR_LOG]:BMCFW panic detected.");
        const char* done = "/var/nvrdisk/current/bootlog/klogbuf.done";
        int waited = 0;
        for (; waited < 60 && !exists(done); waited += 3) {
            printf("[ZQHPC]: IPMIMain Waiting for Panic Information Collect end.(%d/%d)\n", waited, 60);
            fflush(stdout);
            fprintf(stderr, "[ZQHPC]: IPMIMain Waiting for Panic Information Collect end.(%d/%d)\n", waited, 60);
            sp::platform::clock::sleepMs(3000);
        }
        if (exists(done)) {
            printf("[ZQHPC]: IPMIMain Panic Information Collect Completed.(%d/%d)\n", waited, 60);
            fflush(stdout);
            fprintf(stderr, "[ZQHPC]: IPMIMain Panic Information Collect Completed.(%d/%d)\n", waited, 60);
        } else {
            fprintf(stderr, "[ZQHPC]: IPMIMain Timedout for Panic Information Collect.(%d/%d)\n", waited, 60);
            trace(ERR, 0x4130011, "[ERR_LOG]:BMCFW panic log cannot collect.");
        }
        // The copy is made under an unpredictable name and renamed into
        // place, so nothing planted at the fixed name is written through.
        const char* archive = "/tmp/panicdata.tar.gz";
        copyFile(panic, archive);
        LinkData data = mk_link_data(archive);
        splog_info info = newRecord("BFW_PROC_01");
        splog_linkup_info link = linkNow();
        registerWith(info, link, data.get(), LOG_TYPE_ANY);
    }
    const char* noserial = "/data/configcheck/conf_bkup_noserial";
    if (exists(noserial)) {
        trace(INFO, 0x4130012, "[ERR_LOG]:system serial is both blank.");
        unlink(sp::platform::rootPath(noserial).c_str());
        splog_info info = newRecord("BFW_INITSCR_BL");
        splog_linkup_info link = linkNow();
        zqpdklib_log_save_sel_error_log(&info, &link);
    }
    trace(INFO, 0x41300ff, "[ERR_LOG]:Regist_Script_Error end.");
}

// Fan units found missing at the AC-on: the supervision evaluates the fan
// redundancy once (polling mode). The supervision is another library of the
// host process, met through the process's symbols; without it only a trace
// is left.
void Check_Fan_Redundancy()
{
    if (acon_fan_error_flag == 0)
        return;
    using Check = int (*)(int, int*);
    auto check = reinterpret_cast<Check>(dlsym(RTLD_DEFAULT, "zqpdklib_check_fan_redundancy"));
    if (!check) {
        trace(ERR, 0x4140001, "[ERR_LOG]:fan redundancy check not available. flag=%8.8x",
              static_cast<unsigned long>(acon_fan_error_flag));
        return;
    }
    int level = 0;
    const int r = check(1, &level);
    trace(INFO, 0x4140002, "[ERR_LOG]:fan redundancy checked. result=%d level=%d", static_cast<unsigned long>(r),
          static_cast<unsigned long>(level));
}

struct BootCause {
    const char* file;
    uint8_t code;
    const char* console;
    unsigned long id;
    const char* text;
};
const BootCause kBootCauses[] = {
    {".fpga_wdt", BMC_READY_FACT_FPGA_WDT, "===== BMC Ready case FPGA WDT =====", 0x4210002,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT FPGA WDT. %d"},
    {".bmc_wdt", BMC_READY_FACT_BMC_WDT, "===== BMC Ready case BMC WDT =====", 0x4210003,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT BMC WDT. %d"},
    {".reboot_operator", BMC_READY_FACT_OPE_REBOOT, "===== BMC Ready case Operator Reboot =====", 0x4210004,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT OPERATOR REBOOT. %d"},
    {".reboot_self", BMC_READY_FACT_SELF_REBOOT, "===== BMC Ready case self Reboot =====", 0x4210005,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT SELF REBOOT. %d"},
    {".reboot_firmup_1st", BMC_READY_FACT_FWUP1, "===== BMC Ready case FWUP 1 =====", 0x4210006,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT FIRM UP 1. %d"},
    {".reboot_firmup_2nd", BMC_READY_FACT_FWUP2, "===== BMC Ready case FWUP 2 =====", 0x4210007,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT FIRM UP 2. %d"},
    {".reboot_setdefault_all", BMC_READY_FACT_SD_ALL, "===== BMC Ready case SETDEFAULT ALL =====", 0x4210008,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT SET DEFAULT ALL. %d"},
    {".reboot_setdefault_bkup", BMC_READY_FACT_SD_BKUP, "===== BMC Ready case SET DEFAULT BKUP =====", 0x4210009,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT SET DEFAULT BKUP. %d"},
    {".reboot_setdefault_bmc", BMC_READY_FACT_SD_BMC, "===== BMC Ready case SET DEFAULT BMC =====", 0x421000a,
     "[BMC_INIT_COMP_SEL]:BMC READY FACT SET DEFAULT BMC. %d"},
    {".reboot_setdefault_factory", BMC_READY_FACT_SD_FACTORY, "===== BMC Ready case SET DEFAULT FACTORY =====",
     0x421000b, "[BMC_INIT_COMP_SEL]:BMC READY FACT SET DEFAULT FACTORY. %d"},
};

uint8_t readyEvent(uint8_t code)
{
    uint16_t id = 0;
    return zqpdklib_exSetSensorWS(1, 0, 0, code, BMC_INIT_CHASSIS_INST, &id);
}

void consoleLine(const char* text)
{
    printf("%s\n", text);
    fflush(stdout);
}

// The init-complete event of the chassis with the boot cause.
void initCompleteEvent()
{
    if (exists(ACON_FILE)) {
        const uint8_t rc = readyEvent(BMC_READY_FACT_ACON);
        if (!exists(FPGA_WDT_IN_ACON_FILE)) {
            consoleLine("===== BMC Ready case AC_ON =====");
            trace(INFO, 0x4210001, "[BMC_INIT_COMP_SEL]:BMC READY FACT AC ON. %d", rc);
            return;
        }
        consoleLine("===== BMC Ready case FPGA WDT in AC_ON =====");
        trace(INFO, 0x4210001, "[BMC_INIT_COMP_SEL]:BMC READY FACT AC ON. %d", rc);
        const uint8_t rc2 = readyEvent(BMC_READY_FACT_FPGA_WDT);
        trace(INFO, 0x4218002, "[BMC_INIT_COMP_SEL]:BMC READY FACT FPGA WDT. %d", rc2);
        return;
    }
    for (const BootCause& c : kBootCauses) {
        const std::string path = std::string(BOOT_DIR) + "/" + c.file;
        if (exists(path.c_str())) {
            const uint8_t rc = readyEvent(c.code);
            consoleLine(c.console);
            trace(INFO, c.id, c.text, rc);
            return;
        }
    }
    const uint8_t rc = readyEvent(BMC_READY_FACT_UNKNOWN);
    consoleLine("===== BMC Ready case No Match =====");
    trace(ERR, 0x421000c, "[BMC_INIT_COMP_SEL]:BMC READY FACT UNKNOWN. %d", rc);
}

} // namespace

extern "C" int zqpdklib_Regist_Init_Error(void)
{
    Regist_WDT_Error();
    Regist_Uboot_Error();
    Regist_Down_Error();
    Check_Fan_Redundancy();
    Regist_Script_Error();
    Regist_Buffered_Error();
    return 0;
}

extern "C" int zqpdklib_BMC_Ready(void)
{
    trace(INFO, 0x4200000, "[BMC_READY]:zqpdklib_BMC_Ready start.");
    if (is_init_state_acon() == 0) {
        const int rc = touch(ACON_READY_FILE);
        trace(INFO, 0x4200001, "[BMC_READY]:Create bmc acon init comp file. %d.", static_cast<unsigned long>(rc));
    }
    touch(BMC_READY_FILE);
    if (updateStatus(COMPO_BIOU, 0, STATUS_INIT_COMPLETE, 0))
        trace(INFO, 0x4200002, "[BMC_READY]:set biou init comp.");
    initCompleteEvent();
    zqpdklib_init_mask_open();
    trace(INFO, 0x42000ff, "[BMC_READY]:zqpdklib_BMC_Ready end.");
    return 0;
}
