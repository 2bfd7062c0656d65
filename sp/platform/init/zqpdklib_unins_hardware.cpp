// Removal of a PSU, a CMU or an optical cable while the service processor
// runs: the unit and its sub-units marked absent, the hardware that fed it
// switched to stand-by or stopped, its sensors reset, and the errors found
// on the way registered at once after start-up.

#include "platform/init/FruArea.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"
#include "platform/init/PsuReg.h"

#include "baseutil/sputil.h"
#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_init_sensor.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"

#include <dlfcn.h>
#include <stdio.h>

#include <cstring>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

constexpr int CHASSIS = BMC_INIT_CHASSIS_INST;
const uint8_t aocNo2PhysicalPort[3] = {7, 5, 1};

unsigned long ul(long v)
{
    return static_cast<unsigned long>(v);
}

void registerIfReady()
{
    if (bmc_init_comp_flag == 1)
        Regist_Buffered_Error();
}

// Marks a component and the listed children absent under its lock.
void unInstall(Component* c, const std::vector<Component*>& children = {})
{
    if (!c)
        return;
    try {
        Component::WriteLock lock(c);
        Set_UnInstall(c);
        for (Component* k : children)
            Set_UnInstall(k);
    } catch (...) {
    }
}

std::vector<Component*> childrenOf(Component* c, std::initializer_list<int> types)
{
    std::vector<Component*> out;
    if (!c)
        return out;
    try {
        for (int t : types)
            c->findComponent(t, out, false);
    } catch (...) {
    }
    return out;
}

bool readPsuc(psuc_all_t& regs)
{
    std::memset(&regs, 0, sizeof regs);
    uint32_t para[4] = {0x1fff, 0x1fff, 0x1fff, 0xff};
    return Hap_Exec_with_Error(COMPO_BOBC, 0, "BOB_R_BOBC_PSUC", "READ", para, reinterpret_cast<uint32_t*>(&regs)) ==
           0;
}

// The supervision's alarm LED reset (another library of the host
// process, met through the process's symbols); -1 without it.
int clearBobAlarmLed()
{
    auto fn = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "zqpdklib_clear_bob_alarm_led"));
    return fn ? fn() : -1;
}

} // namespace

extern "C" void zqpdklib_unins_hardware_psu(int no)
{
    trace(INFO, 0x3b00000, "[HW_UNINIT_PSU_U]:PSU#%d zqpdklib_unins_hardware_psu start.", ul(no));
    Component* psu = component(COMPO_PSU, no);
    unInstall(psu, childrenOf(psu, {COMPO_FRUROM}));
    psuc_all_t regs;
    if (!readPsuc(regs)) {
        trace(ERR, 0x3b00001, "[HW_UNINIT_PSU_U]:psu information read failed. ret=%d.", ul(-1));
        registerIfReady();
        return;
    }
    const int g = psuGroup(no);
    if (g >= 0 && g < 3)
        setFruStatus(&regs.bob[g].FRUStatus, no, getFruStatus(regs.bob[g].FRUStatus, no) & 0x8);
    uint32_t para[4] = {0, 0, 0, 0};
    const int slot = zqlib_bob_slotid();
    if (slot >= 0 && slot < 4)
        para[slot] = 0x200;
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "BOB_R_BOBC_PSUC", "WRITE", para, reinterpret_cast<uint32_t*>(&regs)) != 0) {
        trace(ERR, 0x3b00002, "[HW_UNINIT_PSU]:psu information write failed. ret=%d.", ul(-1));
        registerIfReady();
        return;
    }
    if (!readPsuc(regs)) {
        trace(ERR, 0x3b00003, "[HW_UNINIT_PSU_U]:psu information read failed. ret=%d.", ul(-1));
        registerIfReady();
        return;
    }
    if (Component* psuc = component(COMPO_PSUC, 0)) {
        try {
            Component::WriteLock lock(psuc);
            uint8_t info[256] = {};
            psuc->getProperty(PROP_CURRENT_INFO, info, sizeof info);
            std::memcpy(info, &regs, sizeof regs);
            psuc->setProperty(PROP_CURRENT_INFO, info, sizeof info);
        } catch (...) {
        }
    }
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(0x32 + no), 0, CHASSIS);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(0xb3 + no), 0, CHASSIS);
    for (uint8_t bit : {0, 1, 2, 3, 6, 8, 9, 10})
        zqpdklib_SetSensorWoS(static_cast<uint8_t>(0x6f + no), 0, bit, CHASSIS);
    registerIfReady();
    trace(INFO, 0x3b000ff, "[HW_UNINIT_PSU_U]:PSU#%d zqpdklib_unins_hardware_psu end.", ul(no));
}

extern "C" void zqpdklib_unins_hardware_cmu(int no)
{
    trace(INFO, 0x3b10000, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu start.", ul(no));
    for (int n = 2 * no; n <= 2 * no + 1; ++n) {
        trace(INFO, 0x3b10010, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu NODE/ROUTER#%d stand-by off.",
              ul(no), ul(n));
        const int units[] = {COMPO_NODE, COMPO_ROUTER, 0};
        if (Hap_Tbl_Exec(units, n, "ROUTERNODE_STBYOFF") != 0)
            trace(ERR, 0x3b10011, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu NODE/ROUTER#%d stand-by off failed.",
                  ul(no), ul(n));
    }
    trace(INFO, 0x3b10012, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu CMUC stand-by off.", ul(no));
    const int cmuc[] = {COMPO_CMUC, 0};
    if (Hap_Tbl_Exec(cmuc, no, "CMUC_STBYOFF") != 0)
        trace(ERR, 0x3b10013, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu CMUC stand-by off failed.", ul(no));

    if (Component* cmu = component(COMPO_CMU, no)) {
        std::vector<Component*> below = childrenOf(cmu, {COMPO_FRUROM, COMPO_THRM, COMPO_ADC, COMPO_GPIO, COMPO_POL,
                                                         COMPO_PSW, COMPO_AOC, COMPO_SSD, COMPO_PCIECARD});
        for (int j = 0; j < 2; ++j) {
            const auto units = childrenOf(component(COMPO_CPU, j, cmu),
                                          {COMPO_MAC, COMPO_MEM, COMPO_IOC, COMPO_RNR, COMPO_RNI, COMPO_CORE});
            below.insert(below.end(), units.begin(), units.end());
        }
        unInstall(cmu, below);
    }
    for (int n = 2 * no; n <= 2 * no + 1; ++n) {
        unInstall(component(COMPO_NODE, n));
        unInstall(component(COMPO_ROUTER, n));
    }
    trace(INFO, 0x3b10001, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu db clear end.", ul(no));
    zqpdklib_Init_Sensor_Node(2 * no + 1);
    zqpdklib_Init_Sensor_Node(2 * no + 2);
    trace(INFO, 0x3b10003, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu sensor clear end.", ul(no));
    uint32_t para[2] = {1u << (no & 31), 0};
    uint32_t data[2] = {0, 0};
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "BOB_R_BOBC_STBYSW", "WRITE", para, data) != 0) {
        trace(ERR, 0x3b10004, "[HW_UNINIT_CMU_U]:CMU#%d set PSW off failed.", ul(no));
        registerIfReady();
        return;
    }
    trace(INFO, 0x3b10005, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu PSW off end.", ul(no));
    const bool bothNodes[2] = {true, true};
    if (!cmuEnables(no, true, bothNodes, false))
        trace(ERR, 0x3b10007, "[HW_UNINIT_CMU_U]:CMU#%d interrupt enables not closed.", ul(no));
    const int led = clearBobAlarmLed();
    trace(INFO, 0x3b10006, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu BoB Alarm LED off end. result=%d",
          ul(no), ul(led));
    registerIfReady();
    trace(INFO, 0x3b100ff, "[HW_UNINIT_CMU_U]:CMU#%d zqpdklib_unins_hardware_cmu end.", ul(no));
}

extern "C" void zqpdklib_unins_hardware_aoc(int cmuno, int no)
{
    trace(INFO, 0x3b30000, "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d zqpdklib_unins_hardware_aoc start.", ul(cmuno), ul(no));
    if (no < 0 || no > 2) {
        registerIfReady();
        return;
    }
    const int inst = 2 * cmuno + 1;
    char path[32];
    snprintf(path, sizeof path, "/SYSTEM#0/CMUC#%d", cmuno);
    uint32_t para[1] = {1u << no};
    uint32_t data[4] = {};
    trace(INFO, 0x3b30004, "[HW_UNINIT_AOC_U]:disable AOC alarm notice start. para=0x%08x", para[0]);
    if (zqlib_hce_exechap(path, "AOC_I_CMUC_SBC_STOP", "WRITE", para, data) == 0)
        trace(INFO, 0x3b30005, "[HW_UNINIT_AOC_U]:disable AOC alarm notice end.");
    else
        trace(ERR, 0x3b30006, "[HW_UNINIT_AOC_U]:disable AOC alarm notice failed.");
    unInstall(component(COMPO_AOC, no, component(COMPO_CMU, cmuno)));
    trace(INFO, 0x3b30001, "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d zqpdklib_unins_hardware_aoc db clear end.", ul(cmuno),
          ul(no));
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(4 + no), 0, inst);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(0x2e + no), 0, inst);
    int offset[2] = {};
    for (int j = 0; j < 2; ++j) {
        const uint8_t sensor = static_cast<uint8_t>(0x31 + 2 * no + j);
        uint16_t status = 0;
        zqpdklib_getDiscreteStatusSensorStatus(sensor, &status, inst);
        offset[j] = sputil_ntz16(static_cast<uint16_t>(status & 0x7fff));
        sp_trace25(INFO, TRACE_REGION, TRACE_MODULE, 0x3b30008,
                   "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d zqpdklib_unins_hardware_aoc LP#%d status=0x%04x offset=%d.",
                   ul(cmuno), ul(no), ul(j), status, ul(offset[j]));
        zqpdklib_exSetSensorWoS(sensor, 0, inst);
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(0x37 + 2 * no + j), 0, inst);
    }
    const int port = zqlib_getPhysic2LosicPortNo(inst, aocNo2PhysicalPort[no]);
    if (port < 0) {
        // No logical port behind the cable's physical port: the port
        // sensors would be those of another function (0x0e, 0x18).
        trace(ERR, 0x3b3000a, "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d no logical port. port sensors skipped.", ul(cmuno),
              ul(no));
    } else {
        for (int instance = inst; instance <= inst + 1; ++instance) {
            if (offset[0] < 2 && offset[1] < 2)
                trace(INFO, 0x3b30009, "[HW_UNINIT_AOC_U]:skip FRUE_TLP#%d setting. BMCInst=%d", ul(port),
                      ul(instance));
            else
                zqpdklib_exSetSensorWoS(static_cast<uint8_t>(port + 0x0f), 1, instance);
            zqpdklib_exSetSensorWoS(static_cast<uint8_t>(port + 0x19), 1, instance);
        }
    }
    zqpdklib_Set_Sensor_Node(inst);
    trace(INFO, 0x3b30003, "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d zqpdklib_unins_hardware_aoc sensor clear end.", ul(cmuno),
          ul(no));
    const int led = clearBobAlarmLed();
    trace(INFO, 0x3b30007, "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d zqpdklib_unins_hardware_aoc BoB Alarm LED off end. result=%d",
          ul(cmuno), ul(no), ul(led));
    registerIfReady();
    trace(INFO, 0x3b300ff, "[HW_UNINIT_AOC_U]:CMU#%d/AOC#%d zqpdklib_unins_hardware_aoc end.", ul(cmuno), ul(no));
}

extern "C" void zqpdklib_unins_hardware_giou(int) {}
