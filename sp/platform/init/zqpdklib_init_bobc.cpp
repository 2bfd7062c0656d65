// BOBC initialisation at an AC-on: the board's stand-by power-on sequence.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "prochelp/zqlib_util.h"

using namespace sp::platinit;

extern "C" int zqpdklib_init_hardware_bobc(void)
{
    trace(INFO, 0x3030000, "[HW_INIT_BOBC]:zqpdklib_init_hardware_bobc start.");
    zqlib_available_psu_slots();
    markInstalled(component(COMPO_BOBC, 0));
    static const int bobc[] = {COMPO_BOBC, 0};
    const int r = Hap_Tbl_Exec(bobc, 0, "BOBC_STBYON");
    if (r != 0) {
        trace(ERR, 0x3030001, "[HW_INIT_BOBC]:BOBC stand-by initialize failed. ret=%d", static_cast<unsigned long>(r));
    } else {
        trace(INFO, 0x30300ff, "[HW_INIT_BOBC]:zqpdklib_init_hardware_bobc end.");
    }
    if (bmc_init_comp_flag == 1)
        Regist_Buffered_Error();
    return 0;
}

extern "C" void zqpdklib_init_hardware_giou(int)
{
    // A GIOU needs nothing at its insertion.
}
