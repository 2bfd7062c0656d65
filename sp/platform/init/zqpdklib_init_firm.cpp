// Firmware images loaded into the hardware after an AC-on (the CPU firmware
// into the chassis controller's SBC RAM, the SerDes micro-controller image
// through its JTAG/SBus scan path), the FPGA configuration diagnosis a
// firmware update asks for, and the FPGA watchdog flag of the AC-on.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "baseutil/basefile.h"
#include "baseutil/firmup.h"
#include "mmap/Mmap.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/RootPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace sp::platinit;

namespace {

constexpr uint32_t FIRMUP_FPGA_DIAG = 3;
constexpr unsigned long FPGA_WDT_REGISTER = 0xb5ffff1cul;
constexpr uint8_t FPGA_WDT_FIRED = 0x80;

// The texts of one image's records.
struct ImageTexts {
    const char* name;
    const char* hap;
    bool words; // the HAP takes its length in 32-bit words, else in bytes
    unsigned long id;
    const char* start;
    const char* gunzip;
    const char* missing;
    const char* size;
    const char* info;
    const char* alloc;
    const char* open;
    const char* read;
    const char* hapError;
    const char* end;
};

const ImageTexts kCpu = {
    "cpu",
    "SBC_BOBC_SBCRAM",
    false,
    0x3c10000,
    "Start:zqpdklib_init_writeCPU()",
    "Error:zqpdklib_init_writeCPU() gunzip command error(ret=%d)",
    "Error:zqpdklib_init_writeCPU() cpu image not exist",
    "Error:zqpdklib_init_writeCPU() cpu image size unknown",
    "Info:zqpdklib_init_writeCPU() data size=%d malloc_size=%d",
    "Error:zqpdklib_init_writeCPU() cpu image size malloc error(size=%d)",
    "Error:zqpdklib_init_writeCPU() cpu image file open error",
    "Error:zqpdklib_init_writeCPU() cpu image read error(size=%d)",
    "Error:zqpdklib_writeCPU() hap error(%d)",
    "End:zqpdklib_init_writeCPU()",
};

const ImageTexts kSpico = {
    "ipf",
    "BOB_R_BOBC_JTAGSBUS_SCANIN",
    true,
    0x3c20000,
    "Start:zqpdklib_init_writeSpico()",
    "Error:zqpdklib_init_writeSpico() gunzip command error(ret=%d)",
    "Error:zqpdklib_init_writeSpico() spico image not exist",
    "Error:zqpdklib_init_writeSPICO() spico image size unknown",
    "Info:zqpdklib_init_writeSPICO() data size=%d malloc_size=%d",
    "Error:zqpdklib_init_writeSPICO() spico image size malloc error(size=%d)",
    "Error:zqpdklib_init_writeSPICO() spico image file open error",
    "Error:zqpdklib_init_writeSPICO() spico image read error(size=%d)",
    "Error:zqpdklib_writeSPICO() hap error(%d)",
    "End:zqpdklib_init_writeSpico()",
};

bool readAll(int fd, uint8_t* p, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, p + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

int writeImage(const ImageTexts& t)
{
    trace(INFO, t.id, t.start);
    const int g = zqlib_gunzip_firm_image(t.name);
    if (g != 0) {
        trace(ERR, t.id + 1, t.gunzip, static_cast<unsigned long>(g));
        return -2;
    }
    char path[FIRMUP_PATH_SIZE] = {};
    if (zqlib_firmup_check_firm_exist(t.name, path) != 0) {
        trace(ERR, t.id + 2, t.missing);
        return -2;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        trace(ERR, t.id + 3, t.size);
        return -2;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    const size_t bufSize = (size + 3) & ~static_cast<size_t>(3);
    trace(INFO, t.id + 4, t.info, size, bufSize);
    std::vector<uint32_t> buffer;
    try {
        buffer.assign(bufSize / 4, 0);
    } catch (...) {
        trace(ERR, t.id + 5, t.alloc, bufSize);
        return -2;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        trace(ERR, t.id + 6, t.open);
        return -2;
    }
    const bool ok = readAll(fd, reinterpret_cast<uint8_t*>(buffer.data()), size);
    close(fd);
    if (!ok) {
        trace(ERR, t.id + 7, t.read, size);
        return -2;
    }
    // Word 0: the start (offset 0); word 1: the length. The HAPs trace their
    // first eight input words.
    uint32_t para[8] = {0, static_cast<uint32_t>(t.words ? bufSize / 4 : bufSize)};
    // The wrapper that gives the HAP's result back: a failed load is traced
    // here (the wrapper has already kept its error record); the start-up goes
    // on either way.
    const int r = Hap_Exec_with_Error(COMPO_BOBC, 0, t.hap, "WRITE", para, buffer.data());
    if (r != 0) {
        trace(ERR, t.id + 8, t.hapError, static_cast<unsigned long>(r));
        return 0;
    }
    trace(INFO, t.id + 0xff, t.end);
    return 0;
}

} // namespace

extern "C" {

int zqpdklib_init_diag_fpga_conf(void)
{
    trace(INFO, 0x3c00000, "Start:zqpdklib_init_diag_fpga_conf");
    firmup_ver_control_t info;
    if (zqlib_read_firmup_info_file(&info) != 0)
        return 0;
    if ((info.firmup_status & 0x0fffffffu) != FIRMUP_FPGA_DIAG) {
        trace(INFO, 0x3c00001, "Info:zqpdklib_init_diag_fpga_conf FPGA diag skipped");
        return 0;
    }
    uint32_t para[8] = {};
    uint32_t data[64] = {};
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "SBC_BOBC_DIAG", "", para, data) != 0) {
        trace(ERR, 0x3c00002, "Error:zqpdklib_init_diag_fpga_conf() FPGA HAP error");
        touch("/tmp/fpga_diag_error");
        return -4;
    }
    trace(INFO, 0x3c000ff, "End:zqpdklib_init_diag_fpga_conf");
    return 0;
}

int zqpdklib_init_writeCPU(void)
{
    return writeImage(kCpu);
}

int zqpdklib_init_writeSpico(void)
{
    return writeImage(kSpico);
}

void check_wdt_in_acon(void)
{
    uint8_t flag = 0;
    if (zqlib_mmap_read_mem(FPGA_WDT_REGISTER, 0, &flag, 1) != 0)
        flag = 0;
    if (flag & FPGA_WDT_FIRED) {
        sp::platform::makeDirs(sp::platform::rootPath(BOOT_DIR), 0700);
        touch(FPGA_WDT_IN_ACON_FILE);
    } else {
        unlink(sp::platform::rootPath(FPGA_WDT_IN_ACON_FILE).c_str());
    }
}

} // extern "C"
