// Board controller signals: emergency registers, power and SI control of
// nodes and CMUs, emergency action masks, and the emergency power-off check.

#include "hap/bob/bob_frame.h"

#include "objtree/Component.h"

#include <cstring>

namespace {

using namespace bob;

constexpr uint32_t kEmgSigSts = 0x40080;
constexpr uint32_t kEmgSigChkEn = 0x40084;
constexpr uint32_t kEmgActSt = 0x400c0;
constexpr uint32_t kEmgActStMsk = 0x400c4;
constexpr uint32_t kPowerCtl = 0x40040;
constexpr uint32_t kSiCtl = 0x40700;
constexpr uint32_t kSiEnable = 0x160010;

struct EmgSignal {
    char rasCode[16];
    uint8_t position;
};

// Emergency signal tables, one row per status bit.
struct EmgTable {
    EmgSignal row[32];
    EmgTable()
    {
        for (EmgSignal& r : row)
            set(r, "RSV", 0);
    }
    static void set(EmgSignal& r, const char* code, uint8_t pos)
    {
        std::memset(r.rasCode, 0, sizeof r.rasCode);
        std::strncpy(r.rasCode, code, sizeof r.rasCode - 1);
        r.position = pos;
    }
};

const EmgTable& nodeTable()
{
    static const EmgTable t = [] {
        EmgTable e;
        EmgTable::set(e.row[16], "BOB_COL0023", 0);
        return e;
    }();
    return t;
}

const EmgTable& cmuTable()
{
    static const EmgTable t = [] {
        EmgTable e;
        for (int b = 0; b <= 5; ++b)
            EmgTable::set(e.row[b], "BOB_POL0300-0", static_cast<uint8_t>(b));
        EmgTable::set(e.row[6], "BOB_COL0022", 0);
        EmgTable::set(e.row[7], "BOB_PSW0110", 0);
        for (int b = 8; b <= 13; ++b)
            EmgTable::set(e.row[b], "BOB_POL0300-0", static_cast<uint8_t>(b + 2));
        EmgTable::set(e.row[14], "BOB_COL0022", 10);
        EmgTable::set(e.row[15], "BOB_PSW0110", 10);
        EmgTable::set(e.row[16], "BOB_POL0300-0", 6);
        EmgTable::set(e.row[17], "BOB_POL0300-1", 0);
        EmgTable::set(e.row[20], "BOB_POL0300-0", 16);
        EmgTable::set(e.row[21], "BOB_POL0300-1", 10);
        EmgTable::set(e.row[24], "BOB_POL0300-0", 21);
        return e;
    }();
    return t;
}

const EmgTable& chassisTable()
{
    static const EmgTable t = [] {
        EmgTable e;
        EmgTable::set(e.row[28], "RSV_PWOK", 0);
        EmgTable::set(e.row[30], "RSV_COND", 0);
        EmgTable::set(e.row[31], "RSV_LEAK", 0);
        return e;
    }();
    return t;
}

int writeByte(HCEInfo* info, std::vector<Component*>& list, uint32_t off, uint32_t v)
{
    sbcWrite(info, BOB_AT, list, off, v, 1);
    return autoRtn(info) ? -1 : 0;
}

// Exactly one board controller of `kind` among the HAP's units; a node
// controller is also found through the node a router reaches.
int controllerOne(HCEInfo* info, const char* kind, std::vector<Component*>& list)
{
    if (std::strcmp(kind, "SBC_N") == 0) {
        if (target(info, BOB_AT, kind, list) < 0)
            return -1;
        if (list.empty()) {
            std::vector<Component*> nodes;
            if (target(info, BOB_AT, "NODE", nodes) < 0)
                return -1;
            if (!nodes.empty()) {
                api(info)->hapi_get_units(info, BOB_AT, kind, nodes, list, 0, 0);
                if (autoRtn(info))
                    return -1;
            }
        }
        if (list.size() == 1 && list[0])
            return 0;
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, &list);
    }
    return targetOne(info, BOB_AT, kind, list);
}

int asOnOff(HCEInfo* info, const char* kind, bool on)
{
    std::vector<Component*> list;
    if (controllerOne(info, kind, list) < 0)
        return -1;
    sbcWrite(info, BOB_AT, list, kEmgActStMsk, on ? 0xFFFFFFFFu : 0u, 4);
    return autoRtn(info) ? -1 : 0;
}

int ponOff(HCEInfo* info, const char* kind, bool on, bool standby)
{
    std::vector<Component*> list;
    if (controllerOne(info, kind, list) < 0)
        return -1;
    const uint32_t v = on ? 0x21 : standby ? 0x20 : 0x00;
    return writeByte(info, list, kPowerCtl, v);
}

} // namespace

int bob_sbc(HCEInfo* info, const char* kind, const char* mode, unsigned int* data)
{
    std::vector<Component*> list;
    if (targetOne(info, BOB_AT, kind, list, false) < 0)
        return -1;
    struct Mode {
        const char* name;
        uint32_t offset;
        bool read;
    };
    static const Mode kModes[] = {
        {"READ_EMGSIGSTS", kEmgSigSts, true},     {"READ_EMGSIGCHKEN", kEmgSigChkEn, true},
        {"WRITE_EMGSIGCHKEN", kEmgSigChkEn, false}, {"READ_EMGACTST", kEmgActSt, true},
        {"WRITE_EMGACTST", kEmgActSt, false},     {"READ_EMGACTSTMSK", kEmgActStMsk, true},
        {"WRITE_EMGACTSTMSK", kEmgActStMsk, false},
    };
    for (const Mode& m : kModes) {
        if (!api(info)->checkMode(info, mode, m.name))
            continue;
        if (!data)
            return argError(info, BOB_AT, HAP_ARG_PARA_CEI, nullptr);
        if (m.read) {
            uint32_t v = 0;
            sbcRead(info, BOB_AT, list, m.offset, v, 4);
            if (autoRtn(info))
                return -1;
            data[0] = v;
        } else {
            sbcWrite(info, BOB_AT, list, m.offset, data[0], 4);
            if (autoRtn(info))
                return -1;
        }
        return 0;
    }
    return argError(info, BOB_AT, HAP_ARG_MODE_CEI, nullptr);
}

int bob_sbc_n_sionoff(HCEInfo* info, bool on)
{
    std::vector<Component*> list;
    if (controllerOne(info, "SBC_N", list) < 0)
        return -1;
    if (on) {
        if (writeByte(info, list, kSiEnable, 0x00) < 0 || writeByte(info, list, kSiCtl, 0x00) < 0)
            return -1;
    } else {
        if (writeByte(info, list, kSiCtl, 0x01) < 0 || writeByte(info, list, kSiEnable, 0x80) < 0)
            return -1;
    }
    return 0;
}

int bob_sbc_n_ponoff(HCEInfo* info, bool on, bool standby)
{
    return ponOff(info, "SBC_N", on, standby);
}

int bob_sbc_c_ponoff(HCEInfo* info, bool on, bool standby)
{
    return ponOff(info, "SBC_C", on, standby);
}

int bob_sbc_n_asonoff(HCEInfo* info, bool on)
{
    return asOnOff(info, "SBC_N", on);
}

int bob_sbc_c_asonoff(HCEInfo* info, bool on)
{
    return asOnOff(info, "SBC_C", on);
}

int bob_sbc_b_asonoff(HCEInfo* info, bool on)
{
    return asOnOff(info, "SBC_B", on);
}

int bob_sbc_epo_chken(HCEInfo* info, Component* controller, bool enable)
{
    if (!controller)
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
    std::vector<Component*> list{controller};
    sbcWrite(info, BOB_AT, list, kEmgSigChkEn, enable ? 0xFFFFFFFFu : 0u, 4);
    return autoRtn(info) ? -1 : 0;
}

int bob_sbc_epo_sigchk(HCEInfo* info, Component* controller, uint32_t mask)
{
    if (!controller)
        return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
    std::vector<Component*> list{controller};
    uint32_t status = 0;
    sbcRead(info, BOB_AT, list, kEmgSigSts, status, 4);
    if (autoRtn(info))
        return -1;
    const uint32_t detected = status & mask;
    print(info, BOB_AT, "emergency signal status reg.=0x%08x chken=0x%08x detect=0x%08x", status, mask, detected);
    if (detected == 0)
        return 0;
    print(info, BOB_AT, "NG - detect != 0");
    int bit = 0;
    while (!(detected & (1u << bit)))
        ++bit;
    const EmgSignal* row = nullptr;
    switch (controller->getType()) {
    case COMPO_SBC_N:
        row = &nodeTable().row[bit];
        print(info, BOB_AT, "SBC_N signal detect rasid=%s part1_pos1=%d", row->rasCode, row->position);
        break;
    case COMPO_SBC_C:
        row = &cmuTable().row[bit];
        print(info, BOB_AT, "SBC_C signal detect rasid=%s part1_pos1=%d", row->rasCode, row->position);
        break;
    case COMPO_SBC_B:
        row = &chassisTable().row[bit];
        print(info, BOB_AT, "SBC_B signal detect rasid=%s part1_pos1=%d", row->rasCode, row->position);
        break;
    default:
        print(info, BOB_AT, "NG");
        api(info)->setHAPErr_s(info, BOB_AT, HAP_ARG_UNIT_CEI);
        api(info)->pushErrUnit(info, controller);
        return -1;
    }
    uint8_t pos1[6] = {0, row->position, 0, 0, 0, 0};
    uint8_t extra[16];
    putLe32(extra, status);
    putLe32(extra + 4, mask);
    putLe32(extra + 8, detected);
    putLe32(extra + 12, 0);
    return rasError(info, BOB_AT, row->rasCode, pos1, nullptr, extra);
}
