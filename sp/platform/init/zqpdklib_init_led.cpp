// LED control at start-up: the ready LED, and one LED of the system, a
// CMU, the BIOU or a fan unit through the board controller plug-in. The
// LED states of the system and of the fan units are kept in the root's
// current information.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "hceif/HceIf.h"
#include "modelsysobj/ModelTypes.h"
#include "prochelp/SystemRecords.h"

#include <stdio.h>

#include <cstring>

using namespace sp::platinit;

namespace {

constexpr const char* TEST_MACHINE_FILE = "/data/Morvel_on_Quorva_TM";
constexpr uint32_t BMCIF_MISSING_LED_REG = 0x03180614;

unsigned long ul(int v)
{
    return static_cast<unsigned long>(v);
}

} // namespace

extern "C" int zqpdklib_init_led(int compo_type, int compo_no, int led_type, int led)
{
    char path[32] = "/SYSTEM#0/BOBC#0";
    const char* hap = "BOB_R_BOBC_LED";
    uint32_t selector = 0;
    int saved = -1; // element of the saved LED states, if any
    switch (compo_type) {
    case COMPO_SYSTEM:
        selector = 1;
        saved = led_type;
        break;
    case COMPO_CMU:
        snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", compo_no);
        hap = "BOB_R_CMUC_LED";
        selector = 0;
        break;
    case COMPO_BIOU:
        selector = 3;
        break;
    case COMPO_FANU:
        if (exists(TEST_MACHINE_FILE))
            return 0;
        selector = static_cast<uint32_t>(compo_no << 4 | 4);
        saved = compo_no + 12;
        break;
    default:
        return 0;
    }
    trace(INFO, 0x3810000, "[HW_INIT]:zqpdklib_init_led start. compo=%d.%d led type=%d.%d.", ul(compo_type),
          ul(compo_no), ul(led_type), ul(led));
    uint32_t input[3] = {selector, static_cast<uint32_t>(led_type), static_cast<uint32_t>(led)};
    uint32_t data[1] = {0};
    splog_info loginfo;
    splog_linkup_info linkinfo;
    std::memset(&loginfo, 0, sizeof loginfo);
    std::memset(&linkinfo, 0, sizeof linkinfo);
    const int r = zqlib_hce_exechap_noerrlogregist_withlinklog(path, hap, "WRITE", input, data, &loginfo, &linkinfo);
    if (r != 0) {
        trace(ERR, 0x3810001, "[HW_INIT]:led control failed. compo=%d.%d led=%d. ret=%d", ul(compo_type),
              ul(compo_no), ul(led), ul(r));
        zqpdklib_Set_Error_Buffer_Hap(&loginfo, &linkinfo);
    }
    // The saved state follows the request whatever the HAP did.
    if (saved >= 0 && saved < 16)
        changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [saved, led](current_system_info_t& info) {
            info.ledsave[saved] = static_cast<uint8_t>(led);
            return true;
        });
    trace(INFO, 0x38100ff, "[HW_INIT]:zqpdklib_init_led end. compo=%d.%d led=%d", ul(compo_type), ul(compo_no),
          ul(led));
    return 0;
}

extern "C" int zqpdklib_init_ready_led(void)
{
    trace(INFO, 0x3800000, "[HW_INIT]:zqpdklib_init_ready_led start.");
    if (bmcif_board_nothing) {
        uint32_t v = 0x8000;
        boardReg(false, BMCIF_MISSING_LED_REG, v, 2);
    }
    if (zqpdklib_init_led(COMPO_BIOU, 0, 4, 2) != 0)
        trace(ERR, 0x3800001, "[HW_INIT]:zqpdklib_init_ready_led failed.");
    trace(INFO, 0x38000ff, "[HW_INIT]:zqpdklib_init_ready_led end.");
    return 0;
}
