// Start-up steps whose hardware work is not done by this build yet: each
// traces that it ran and reports success, so the start-up sequence, the
// readiness and the registration of the start-up errors run in full.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

using namespace sp::platinit;

namespace {

int step(unsigned long id, const char* text)
{
    trace(DBG, id, text);
    return 0;
}

} // namespace

extern "C" {
int zqpdklib_init_diag_fpga_conf(void) { return step(0x2f00008, "[INIT_STEP]:zqpdklib_init_diag_fpga_conf"); }
int zqpdklib_init_writeCPU(void) { return step(0x2f00009, "[INIT_STEP]:zqpdklib_init_writeCPU"); }
int zqpdklib_init_writeSpico(void) { return step(0x2f0000a, "[INIT_STEP]:zqpdklib_init_writeSpico"); }
int zqpdklib_tmp_loading(void) { return 0; }
}
