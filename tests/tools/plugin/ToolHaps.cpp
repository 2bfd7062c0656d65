// HAPs for the end-to-end tests of the command-line tools (module TOOLT).
// Their calls into the device layer, the root prefix and the clock bind to
// the tool's own libraries when the engine opens the plug-in.

#include "devlayer/DevLayer.h"
#include "hapapibase/HAPAPI.h"
#include "hce/HCEInfo.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "semhelp/ZqSem.h"
#include "tools/hapcmd/SignalRecovery.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using sp::hce::hce::HCEInfo;

extern "C" {
extern int global_sbcfd_io;
}

namespace {
bool exists(const char* abs)
{
    return access(sp::platform::rootPath(abs).c_str(), F_OK) == 0;
}
} // namespace

extern "C" {

// DATA[0] = the FPGA version register (2 bytes at 0x3100000), read through
// the process's /dev/sbc_io descriptor and the board controller driver.
int TOOLT_FPGA_VERSION(HCEInfo*, const char*, const unsigned int*, unsigned int* data)
{
    uint8_t buf[2] = {0, 0};
    mbc_reg_rw r{0, 0x3100000u, 2u, buf};
    if (sp_dev_ioctl(global_sbcfd_io, MBC_IOCTL_SP_BOARD_R, &r) != 0)
        return -1;
    data[0] = (static_cast<unsigned>(buf[0]) << 8) | buf[1];
    data[1] = static_cast<unsigned>(global_sbcfd_io > 0);
    return 0;
}

// Creates /tmp/toolt.started, then waits until /tmp/toolt.release exists
// (at most about a minute of system time); the test ends it by a signal.
int TOOLT_WAIT_RELEASE(HCEInfo*, const char*, const unsigned int*, unsigned int*)
{
    int fd = ::open(sp::platform::rootPath("/tmp/toolt.started").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    for (int i = 0; i < 60000 && !exists("/tmp/toolt.release"); ++i)
        sp::platform::clock::sleepMs(1);
    return exists("/tmp/toolt.release") ? 0 : -1;
}

// Writes the largest DATA contract of the system's HAPs (479,232 bytes):
// word i = i.
int TOOLT_BIG_DATA(HCEInfo*, const char*, const unsigned int*, unsigned int* data)
{
    for (unsigned i = 0; i < 479232u / 4; ++i)
        data[i] = i;
    return 0;
}

// DATA[0] = 0x5a5a5a5a, then a PMBus read (STATUS_WORD) of power supply 0
// through the hardware access API into DATA[1]; fails when the API refuses.
int TOOLT_PSU_STATUS(HCEInfo* info, const char*, const unsigned int*, unsigned int* data)
{
    data[0] = 0x5a5a5a5au;
    sp::sysobj::Component* psu = sp::sysobj::Component::getRoot()->getComponent(COMPO_PSU, 0);
    unsigned char b[2] = {};
    if (info->getAPI()->hapi_i2c_read(info, __FILE__, __LINE__, psu, 0, 0x79u << 24, 1, b, 2, 5) != 0)
        return -1;
    data[1] = static_cast<unsigned>(b[0] | (b[1] << 8));
    return 0;
}

// Takes the semaphore "/t_toolt_segv" and records it as this process's in
// the semaphore record file, creates /tmp/toolt.started, waits until
// /tmp/toolt.release exists, then stores through a pointer to a page it may
// not touch (SIGSEGV).
int TOOLT_SEGV(HCEInfo*, const char*, const unsigned int*, unsigned int*)
{
    zqlib_sem_t* s = zqlib_sem_open("/t_toolt_segv");
    if (s == nullptr || zqlib_sem_lock(s, "/t_toolt_segv") != 0)
        return -1;
    zqlib_sem_close(s);
    sp::ccmd_hce::SemInfoRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.inUse = 1;
    rec.pid = static_cast<int32_t>(getpid());
    std::strcpy(rec.name, "/t_toolt_segv");
    int fd = ::open(sp::platform::rootPath(sp::ccmd_hce::SEM_INFO_FILE).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, &rec, sizeof rec) != static_cast<ssize_t>(sizeof rec))
        return -1;
    ::close(fd);
    fd = ::open(sp::platform::rootPath("/tmp/toolt.started").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    for (int i = 0; i < 60000 && !exists("/tmp/toolt.release"); ++i)
        sp::platform::clock::sleepMs(1);
    // A page without access: the store faults as a stray pointer would.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return -1;
    *static_cast<volatile int*>(page) = 1;
    return 0;
}

// Registers an exit handler that creates /tmp/toolt.atexit, then fails with
// a HAP error (the tool then writes its diagnostic file).
int TOOLT_FAIL_AT_EXIT(HCEInfo* info, const char*, const unsigned int*, unsigned int*)
{
    atexit([] {
        int fd = ::open(sp::platform::rootPath("/tmp/toolt.atexit").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    });
    info->getAPI()->setHAPErr_s(info, __FILE__, __LINE__, 0x4020006);
    return -1;
}

} // extern "C"
