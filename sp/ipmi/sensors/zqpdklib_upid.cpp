// Unit position identifiers from components and tree paths.

#include "ipmi/sensors/zqpdklib_upid.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"

#include <string.h>

#include <string>

using sp::sysobj::Component;

namespace {

struct compo2upid_t {
    int type;
    int upid;
};
struct compo2upid_2nd_t {
    int type;
    int first_count;
    compo2upid_t first[4];
};

const compo2upid_t first[] = {
    {COMPO_BIOU, UPID_BIOU}, {COMPO_GIOU, UPID_GIOU}, {COMPO_CMU, UPID_CMU},   {COMPO_PSU, UPID_PSU},
    {COMPO_ROUTER, UPID_RTR}, {COMPO_NODE, UPID_NODE}, {COMPO_FANU, UPID_FANU},
};
const compo2upid_t biou_child[] = {
    {COMPO_FANC, UPID_FANC},     {COMPO_FAN, UPID_B_FAN},          {COMPO_GBE, UPID_GBE},
    {COMPO_SSD, UPID_SSD},       {COMPO_SBC_B, UPID_SBC_B},        {COMPO_SBC_C, UPID_SBC_C},
    {COMPO_SBC_N, UPID_SBC_N},   {COMPO_SBCRAM_B, UPID_SBC_RAM_B}, {COMPO_SBCRAM_N, UPID_SBC_RAM_N},
    {COMPO_BMCFW, UPID_BMCFW},   {COMPO_BMC, UPID_BMC},            {COMPO_RTC, UPID_RTC},
    {COMPO_BMCRAM, UPID_BMCRAM}, {COMPO_FWEMMC, UPID_EMMC},        {COMPO_FWFMEM, UPID_BMC_FMEM},
};
const compo2upid_t cmu_child[] = {{COMPO_PSW, UPID_C_PSW}, {COMPO_CPU, UPID_CPU}, {COMPO_AOC, UPID_AOC}};
const compo2upid_2nd_t second[] = {
    {COMPO_FRUROM, 4, {{COMPO_BIOU, UPID_B_FROM}, {COMPO_GIOU, UPID_G_FROM}, {COMPO_CMU, UPID_C_FROM}, {COMPO_PSU, UPID_P_FROM}}},
    {COMPO_GPIO, 3, {{COMPO_BIOU, UPID_B_GPIO_B}, {COMPO_GIOU, UPID_G_GPIO}, {COMPO_CMU, UPID_C_GPIO}}},
    {COMPO_ADC, 3, {{COMPO_BIOU, UPID_B_ADC}, {COMPO_GIOU, UPID_G_ADC}, {COMPO_CMU, UPID_C_ADC}}},
    {COMPO_PCIESW, 2, {{COMPO_BIOU, UPID_B_PCIESW}, {COMPO_GIOU, UPID_G_PCIESW}}},
    {COMPO_POL, 2, {{COMPO_GIOU, UPID_G_POL}, {COMPO_CMU, UPID_CMU_POL}}},
    {COMPO_THRM, 2, {{COMPO_GIOU, UPID_G_THRM}, {COMPO_CMU, UPID_C_THRM}}},
    {COMPO_PCIECARD, 1, {{COMPO_GIOU, UPID_PCICARD}}},
    {COMPO_PSUC, 1, {{0, 0}}},
    {COMPO_SYSFMEM, 1, {{COMPO_IORC, UPID_SYSFMEM}}},
};
const compo2upid_t third[] = {{COMPO_MEM, UPID_MEM}, {COMPO_RNR, UPID_RTR}};
const int third2cpu[] = {COMPO_CORE, COMPO_MAC, COMPO_IOC, COMPO_RNI};

uint8_t numberOf(Component* c)
{
    return c ? static_cast<uint8_t>(c->getNo()) : 0;
}

void set(unit_position_id_t* u, int kind, int count, int a, int b = 0, int c = 0)
{
    u->nameID = static_cast<uint8_t>(kind);
    u->count = static_cast<uint8_t>(count);
    u->partLayer[0] = static_cast<uint8_t>(a);
    if (count > 1)
        u->partLayer[1] = static_cast<uint8_t>(b);
    if (count > 2)
        u->partLayer[2] = static_cast<uint8_t>(c);
}

Component* resolve(char* path)
{
    if (!path)
        return nullptr;
    std::string p(path);
    if (p.compare(0, 9, "/SYSTEM#0") != 0)
        p = "/SYSTEM#0" + p;
    sp::sysobj::TreePath tp(p);
    return tp.getComponent();
}

} // namespace

int zqpdklib_compo2upid(Component* compo, unit_position_id_t* upid)
{
    if (!upid)
        return -1;
    memset(upid, 0, sizeof *upid);
    if (!compo)
        return -1;
    const int t = compo->getType();
    const int n = compo->getNo();
    Component* parent = compo->getParent();
    Component* grand = parent ? parent->getParent() : nullptr;
    for (const auto& r : first)
        if (r.type == t) {
            set(upid, r.upid, 1, n);
            return 0;
        }
    for (const auto& r : biou_child)
        if (r.type == t) {
            set(upid, r.upid, 2, 0, n);
            return 0;
        }
    for (const auto& r : cmu_child)
        if (r.type == t) {
            set(upid, r.upid, 2, numberOf(parent), n);
            return 0;
        }
    const int ptype = parent ? parent->getType() : 0;
    for (const auto& r : second) {
        if (r.type != t)
            continue;
        for (int i = 0; i < r.first_count; ++i)
            if (r.first[i].type == ptype && r.first[i].type != 0) {
                set(upid, r.first[i].upid, 2, numberOf(parent), n);
                return 0;
            }
    }
    for (const auto& r : third)
        if (r.type == t) {
            set(upid, r.upid, 3, numberOf(grand), numberOf(parent), n);
            return 0;
        }
    for (int type : third2cpu)
        if (type == t) {
            // Reported as its CPU: the CMU and CPU that hold it.
            set(upid, UPID_CPU, 2, numberOf(grand), numberOf(parent));
            return 0;
        }
    return -1;
}

int zqpdklib_path2upid(char* path, unit_position_id_t* upid)
{
    Component* c = resolve(path);
    if (!c) {
        if (upid)
            memset(upid, 0, sizeof *upid);
        return -1;
    }
    return zqpdklib_compo2upid(c, upid);
}

int zqpdklib_upid2upid(int up, int no, Component* compo, unit_position_id_t* upid)
{
    if (!upid)
        return -1;
    memset(upid, 0, sizeof *upid);
    switch (up) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 128:
        set(upid, up, 1, no);
        return 0;
    case UPID_C_SBCC:
        if (!compo)
            return -1;
        set(upid, up, 2, numberOf(compo->getParent()), no);
        return 0;
    case UPID_TLP: case UPID_TRP: case UPID_A_LP: case UPID_A_RP: {
        if (!compo)
            return -1;
        Component* p = compo->getParent();
        set(upid, up, 3, numberOf(p ? p->getParent() : nullptr), numberOf(p), no);
        return 0;
    }
    default:
        return -1;
    }
}

int zqpdklib_upid2upid_pc(int up, int no, char* path, unit_position_id_t* upid)
{
    return zqpdklib_upid2upid(up, no, resolve(path), upid);
}
