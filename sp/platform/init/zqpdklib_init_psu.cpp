// PSU initialisation: at an AC-on for every PSU, on insertion for one. The
// PSU controller's registers are read, each PSU's presence, AC, power and
// FRU state evaluated, its FRU status nibble written back, and the count of
// installed PSUs kept on the root.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"
#include "platform/init/PsuReg.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"

#include <cstring>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

constexpr int PSU_MAX = 18;
constexpr int CTL_OTHER_BMC = 0x100;
enum { PRESENT_STS = 0, ACOK_STS = 1, PWOK_STS = 2, PSON_STS = 3 };

void readRegisters(Component* psuc, psuc_all_t& reg)
{
    uint32_t para[4] = {0x1fff, 0x1fff, 0x1fff, 0xff};
    std::memset(&reg, 0, sizeof reg);
    Hap_Exec(COMPO_BOBC, 0, "BOB_R_BOBC_PSUC", "READ", para, reinterpret_cast<uint32_t*>(&reg));
    if (!psuc)
        return;
    try {
        Component::WriteLock lock(psuc);
        uint8_t info[sizeof(psuc_all_t) + 68] = {};
        std::memcpy(info, &reg, sizeof reg);
        psuc->setProperty(PROP_CURRENT_INFO, info, sizeof info);
    } catch (...) {
    }
}

void setMaintenanceInSetup(int n, bool on)
{
    changeRoot<setup_system_info_t>(PROP_SETUP_INFO, [n, on](setup_system_info_t& setup) {
        setup.maintenance_sensor[11 + n] = on ? 1 : 0;
        return true;
    });
    if (on)
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(15 + n), 1, BMC_INIT_CHASSIS_INST);
}

void initOne(Component* psu, psuc_all_t& reg, psuc_all_t& next)
{
    const int n = psu->getNo();
    const unsigned long un = static_cast<unsigned long>(n);
    const int g = psuGroup(n);
    trace(INFO, 0x3050000, "[HW_INIT_PSU_U]:PSU#%d Init_Hardware_Psu_One start.", un);
    next.bob[g].FRUStatus = reg.bob[g].FRUStatus;
    uint32_t s = 0;
    const uint8_t inst = BMC_INIT_CHASSIS_INST;
    if (!getWordReg(reg.common.reg[PRESENT_STS], n)) {
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(50 + n), 0, inst);
        zqpdklib_exSetSensorWoS(static_cast<uint8_t>(179 + n), 0, inst);
        trace(INFO, 0x3050001, "[HW_INIT_PSU_U]:PSU#%d not present.", un);
        return;
    }
    s |= STATUS_INSTALLED;
    zqpdklib_SetSensorWoS(static_cast<uint8_t>(111 + n), 1, 0, inst);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(50 + n), 1, inst);
    zqpdklib_exSetSensorWoS(static_cast<uint8_t>(179 + n), 1, inst);
    int info = 0;
    const int ctl = zqlib_psu_ctlinfo(n, &info);
    const bool self = ctl >= 0 && ctl <= 5;
    if (ctl == CTL_OTHER_BMC) {
        trace(INFO, 0x3050006, "[HW_INIT_PSU_U]:PSU#%d is other BMC controlled.", un);
    } else if (!self) {
        trace(INFO, 0x30500ff, "[HW_INIT_PSU_U]:PSU#%d Init_Hardware_Psu_One end.", un);
        return;
    } else {
        trace(INFO, 0x3050002, "[HW_INIT_PSU_U]:PSU#%d is controlled by self BMC.", un);
        setStatus(psu, 0x200000);
        uint32_t frustate = 0;
        uint32_t option = 0;
        const int rtn = zqpdklib_hardware_frurom(COMPO_PSU, n, &frustate, &option);
        if (rtn < 0) {
            trace(ERR, 0x3050003, "[HW_INIT_PSU_U]:PSU#%d FRUROM error(%d).", un, static_cast<unsigned long>(rtn));
            setStatus(psu, rtn == -3 ? 0x1004 : 0x1000);
            s |= 0x1000;
        } else if (frustate & 0x1000) {
            trace(ERR, 0x3050004, "[HW_INIT_PSU_U]:PSU#%d preditective EALARM detected.", un);
            setStatus(psu, 0x1020);
            zqpdklib_Set_Error_Buffer_compos("BOB_PSU0101-1", inst, psu, nullptr, nullptr, nullptr);
            s |= 0x1000;
        }
    }
    if (!getWordReg(reg.common.reg[ACOK_STS], n)) {
        s |= 0x80;
        zqpdklib_SetSensorWoS(static_cast<uint8_t>(111 + n), 1, 3, inst);
    }
    if (exists("/data/force_psu_alarm") || getWordReg(reg.common.reg[PSON_STS], n)) {
        if (getWordReg(reg.common.reg[PWOK_STS], n)) {
            s |= 0x20000000;
            zqpdklib_SetSensorWoS(static_cast<uint8_t>(111 + n), 1, 10, inst);
        } else {
            trace(ERR, 0x3050007, "[HW_INIT_PSU_U]:PSU#%d PSON and not PWOK. set ALARM", un);
            if (ctl != CTL_OTHER_BMC)
                zqpdklib_Set_Error_Buffer_compos("BOB_PSU0105", inst, psu, nullptr, nullptr, nullptr);
            s |= 0x8000;
        }
    }
    const uint32_t nibble = getFruStatus(reg.bob[g].FRUStatus, n);
    if (nibble & 8)
        s |= 0x10000;
    if (ctl == CTL_OTHER_BMC) {
        trace(INFO, 0x3050008, "[HW_INIT_PSU_U]:PSU#%d (other BMC controlled) status=%8.8x.", un, s);
        static const uint32_t kByNibble[5] = {0, 0x40000000, 0x40004000, 0x40008000, 0x40001000};
        const uint32_t v = nibble & 7;
        if (v >= 1 && v <= 4)
            s |= kByNibble[v];
        trace(INFO, 0x3050009, "[HW_INIT_PSU_U]:PSU#%d (other BMC controlled psu) last status=%8.8x.", un, s);
    }
    setStatus(psu, s);
    trace(INFO, 0x305000a, "[HW_INIT_PSU_U]:set install to under PSU#%d units start.", un);
    markChildrenInstalled(psu);
    if (self) {
        uint32_t v = (s & 0x1000) ? 4 : (s & 0x8000) ? 3 : (s & 0x4000) ? 2 : 1;
        if (s & 0x10000) {
            v += 8;
            zqpdklib_exSetSensorWoS(static_cast<uint8_t>(15 + n), 1, inst);
        }
        trace(INFO, 0x305000b, "[HW_INIT_PSU_U]:set PSU#%d FRU status data=%8.8x to PSUC.", un, v);
        setFruStatus(&next.bob[g].FRUStatus, n, v);
        reg.bob[g].FRUStatus = next.bob[g].FRUStatus;
    } else {
        trace(INFO, 0x305000c, "[HW_INIT_PSU_U]:set PSU#%d maintenance to setup db.", un);
        setMaintenanceInSetup(n, (s & 0x10000) != 0);
    }
    trace(INFO, 0x30500ff, "[HW_INIT_PSU_U]:PSU#%d Init_Hardware_Psu_One end.", un);
}

void updatePsuCount()
{
    int count = 0;
    for (int n = 0; n < PSU_MAX; ++n)
        if (componentStatus(COMPO_PSU, n) & STATUS_INSTALLED)
            ++count;
    changeRoot<current_system_info_t>(PROP_CURRENT_INFO, [count](current_system_info_t& info) {
        if (info.available_psu_count >= count)
            return false;
        trace(INFO, 0x3028003, "[HW_INIT_PSU]:psu present count update. count=%d.", static_cast<unsigned long>(count));
        info.available_psu_count = static_cast<uint8_t>(count);
        if (count >= info.available_psu_slots) {
            trace(INFO, 0x3028004,
                  "[HW_INIT_PSU]:psu present count greater than one. enable to redandancy check.");
            info.psu_redandancy_check_enable = 1;
        } else {
            info.psu_redandancy_check_enable = 0;
        }
        return true;
    });
}

} // namespace

extern "C" int zqpdklib_init_hardware_psu(int no)
{
    trace(INFO, 0x3020000, "[HW_INIT_PSU]:zqpdklib_init_hardware_psu start(no=%d).", static_cast<unsigned long>(no));
    Component* psuc = component(COMPO_PSUC, 0, component(COMPO_BIOU, 0));
    psuc_all_t reg;
    readRegisters(psuc, reg);
    std::vector<Component*> psus;
    if (no == -1) {
        if (Component* root = Component::getRoot())
            root->findComponent(COMPO_PSU, psus, false);
    } else if (Component* psu = component(COMPO_PSU, no)) {
        psus.push_back(psu);
    }
    psuc_all_t next;
    std::memset(&next, 0, sizeof next);
    for (Component* psu : psus)
        initOne(psu, reg, next);
    uint32_t para[4] = {0, 0, 0, 0};
    const int slot = zqlib_bob_slotid();
    if (slot >= 0 && slot < 4)
        para[slot] = 0x200;
    Hap_Exec(COMPO_BOBC, 0, "BOB_R_BOBC_PSUC", "WRITE", para, reinterpret_cast<uint32_t*>(&next));
    readRegisters(psuc, reg);
    updatePsuCount();
    trace(INFO, 0x30200ff, "[HW_INIT_PSU]:zqpdklib_init_hardware_psu end(no=%d).", static_cast<unsigned long>(no));
    if (bmc_init_comp_flag == 1)
        Regist_Buffered_Error();
    return 0;
}
