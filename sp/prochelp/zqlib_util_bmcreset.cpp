// Reset requests: a service processor restart with its reason recorded in
// the reset request register, and the pseudo AC off/on sequence, at once or
// in the background. The outside programs are run by argv, never through a
// shell, at their paths under the root.

#include "prochelp/zqlib_util.h"

#include "platform/RunProgram.h"
#include "prochelp/ProcHelpInternal.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
// Mapped physical memory write of the base software (weak: a process
// without it records the failure instead).
int mmap_write16(unsigned long address, unsigned short value) __attribute__((weak));
}

using sp::prochelp::trace1;

namespace {

constexpr unsigned long RESET_REQUEST_REGISTER = 0xb5ffff00ul;

void writeReason(uint32_t reason)
{
    unsigned short v = static_cast<unsigned short>(reason & 0xffffu);
    int r = mmap_write16 ? mmap_write16(RESET_REQUEST_REGISTER, v) : -1;
    if (r != 0)
        trace1(SP_TRACE_LEVEL_ERROR, 0x40001, "zqlib_bmcreset:reset request register not written", v,
               static_cast<unsigned long>(r));
}

[[noreturn]] void waitForever()
{
    for (;;)
        pause();
}

} // namespace

extern "C" {

void zqlib_bmcreset(uint32_t reason)
{
    writeReason(reason);
    sp::platform::runProgram({"/sbin/reboot"}, false);
    waitForever();
}

int zqlib_bmcreset_bg(uint32_t reason)
{
    writeReason(reason);
    sp::platform::runProgram({"/usr/local/bin/delayed_execute.sh", "3", "/etc/init.d/ipmistack", "stop"}, true);
    return sp::platform::runProgram({"/usr/local/bin/delayed_execute.sh", "10", "/sbin/reboot"}, true);
}

void zqlib_pseudo_ac_offon(void)
{
    sp::platform::runProgram({"/usr/local/bin/pseudo_acoffon.sh", "-l", "-y", "--log-zqlib_pseudo_ac_offon"}, false);
    waitForever();
}

int zqlib_pseudo_ac_offon_bg(void)
{
    return sp::platform::runProgram({"/usr/local/bin/delayed_execute.sh", "3", "-l", "/usr/local/bin/pseudo_acoffon.sh", "-y",
                       "--log-zqlib_pseudo_ac_offon_bg"},
                      true);
}

} // extern "C"
