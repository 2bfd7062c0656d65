// Regulator programming before the output enables are switched: the
// routers' MP2965 core regulators at stand-by, the TPS544B20/C20 point-of-
// load regulators at power-on and the routers' MP5023 power switches.

#include "hap/bob/bob_frame.h"

#include "dataload/CmuHardInfo.h"

#include <cmath>
#include <cstring>

namespace {

using namespace bob;

// Debug word 47: the alternative MP2965 switching frequency.
constexpr uint32_t kDbgMfrFs = 0x10;
// The SBC I/O command sent to the node's controller before its power
// switch controller is programmed.
constexpr uint32_t kPswIoCommand = 0x50000200;

int put(HCEInfo* info, Component* unit, uint8_t code, uint32_t value)
{
    return bob_pmbus_write32(info, BOB_AT, unit, code, &value);
}

int putMfr(HCEInfo* info, Component* unit, uint8_t code, uint32_t value, uint8_t bytes)
{
    return bob_pmbus_write32_mfrspecific(info, BOB_AT, unit, code, &value, bytes);
}

} // namespace

int bob::cmuOfTarget(HCEInfo* info, std::vector<Component*>& cmus)
{
    int n = target(info, BOB_AT, "CMU", cmus);
    if (n != 0)
        return n;
    // A router reaches its CMU through its CMU controller.
    std::vector<Component*> cmuc;
    if (target(info, BOB_AT, "CMUC", cmuc) < 0)
        return -1;
    if (cmuc.empty())
        return 0;
    n = api(info)->hapi_get_units(info, BOB_AT, "CMU", cmuc, cmus, 0, 0);
    if (autoRtn(info))
        return -1;
    return n < 0 ? 0 : n;
}

namespace {

// The first CMU's hardware data; a zeroed record when there is none, so
// the margin checks take the design values.
int cmuRecord(HCEInfo* info, const char* line, current_cmu_hard_info_t& rec)
{
    std::memset(&rec, 0, sizeof rec);
    std::vector<Component*> cmus;
    const int n = cmuOfTarget(info, cmus);
    if (n < 0)
        return -1;
    print(info, BOB_AT, line, n);
    if (!cmus.empty()) {
        currentHardData(info, BOB_AT, cmus[0], reinterpret_cast<uint8_t*>(&rec), sizeof rec);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

} // namespace

bob_tps544_t bob_tps544_trim(double v, double coefficient)
{
    bob_tps544_t t{};
    t.x = (v * coefficient - 0.6) * 512.0;
    if (t.x >= -60.0) {
        t.trim = static_cast<int16_t>(std::trunc(t.x));
        t.margin = 0;
    } else {
        t.trim = -60;
        t.margin = static_cast<int16_t>(std::trunc(t.x + 60.0));
    }
    return t;
}

int bob_pol_mp2965_stbyon(HCEInfo* info, Component* pol, double vout_setting, double vout_std)
{
    const double v = bob_maxmgn_chk(info, vout_setting, vout_std);
    const bool altFs = (debugWord(info, 47) & kDbgMfrFs) != 0;
    const uint32_t fs = altFs ? 0x0028 : 0x003C;
    if (put(info, pol, 0x00, 0) < 0 || put(info, pol, 0x01, 0x80) < 0 || put(info, pol, 0x03, 0) < 0 ||
        putMfr(info, pol, 0xAC, 0xFC, 1) < 0)
        return -1;
    print(info, BOB_AT, altFs ? "POL MP2965 MFR_FS=0x%04x(dbgflg=1)" : "POL MP2965 MFR_FS=0x%04x", fs);
    if (putMfr(info, pol, 0xEC, fs, 2) < 0 || putMfr(info, pol, 0xF0, 0x41, 1) < 0)
        return -1;
    const uint32_t vid = bob_mp2965_vout2vid(info, v);
    if (putMfr(info, pol, 0xE5, vid, 2) < 0 || put(info, pol, 0x21, vid) < 0)
        return -1;
    return 0;
}

int bob_pol_stbyon(HCEInfo* info)
{
    current_cmu_hard_info_t rec;
    if (cmuRecord(info, "CMU max_unit=%d", rec) < 0)
        return -1;
    std::vector<Component*> list;
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    for (Component* pol : list) {
        const int no = pol->getNo();
        if (no != 0 && no != 10) {
            print(info, BOB_AT, "bob_pol_stbyon nop");
            continue;
        }
        if (bob_pol_mp2965_stbyon(info, pol, rec.router_pol_vout[no / 10][0] / 1000.0, 0.8) < 0)
            return -1;
    }
    return 0;
}

int bob_pol_tps544bc20_pon(HCEInfo* info, Component* pol, double vout_setting, double vout_std, double coefficient,
                           uint16_t ocFaultLimit, uint16_t ocWarnLimit)
{
    const double v = bob_maxmgn_chk(info, vout_setting, vout_std);
    const bob_tps544_t t = bob_tps544_trim(v, coefficient);
    print(info, BOB_AT, t.x >= -60.0 ? "X >= -60" : "X < -60");
    print(info, BOB_AT, "DISPLAY FRU-ROM pol_tps544bc20 X=%f trim_value=%d(0x%x) margin_value=%d(0x%x)", t.x, t.trim,
          static_cast<unsigned>(t.trim), t.margin, static_cast<unsigned>(t.margin));
    const struct {
        uint8_t code;
        uint32_t value;
    } head[] = {{0x10, 0},    {0x03, 0},           {0x35, 0xF011},     {0x36, 0xF010},
                {0x39, 0xE000}, {0x47, 0x3F},        {0x46, ocFaultLimit}, {0x4A, ocWarnLimit},
                {0x61, 0xE02B}};
    for (const auto& w : head) {
        if (put(info, pol, w.code, w.value) < 0)
            return -1;
    }
    if (putMfr(info, pol, 0xD4, static_cast<uint16_t>(t.trim), 2) < 0)
        return -1;
    if (t.margin == 0) {
        if (put(info, pol, 0x01, 0) < 0)
            return -1;
    } else if (put(info, pol, 0x01, 0x18) < 0 || putMfr(info, pol, 0xD6, static_cast<uint16_t>(t.margin), 2) < 0) {
        return -1;
    }
    if (putMfr(info, pol, 0xD7, t.trim + t.margin < -14 ? 3 : 0, 1) < 0 || put(info, pol, 0x10, 0x80) < 0)
        return -1;
    return 0;
}

int bob_pol_tps544b20_pon(HCEInfo* info, Component* pol, double vout_setting, double vout_std, double coefficient)
{
    bob_pol_tps544bc20_pon(info, pol, vout_setting, vout_std, coefficient, 0xF83C, 0xF83B);
    return autoRtn(info) ? -1 : 0;
}

int bob_pol_tps544c20_pon(HCEInfo* info, Component* pol, double vout_setting, double vout_std, double coefficient)
{
    bob_pol_tps544bc20_pon(info, pol, vout_setting, vout_std, coefficient, 0xF85A, 0xF859);
    return autoRtn(info) ? -1 : 0;
}

int bob_pol_pon(HCEInfo* info, int unitKind, uint8_t seq)
{
    current_cmu_hard_info_t rec;
    std::memset(&rec, 0, sizeof rec);
    int p = 0;
    if (unitKind == COMPO_ROUTER) {
        if (cmuRecord(info, "unit_list_cmu max_unit=%d", rec) < 0)
            return -1;
        std::vector<Component*> routers;
        if (target(info, BOB_AT, "ROUTER", routers) < 0)
            return -1;
        p = routers.empty() ? 0 : (routers[0]->getNo() & 1);
    }
    std::vector<Component*> list;
    if (target(info, BOB_AT, "POL", list) < 0)
        return -1;
    if (seq != 0) {
        print(info, BOB_AT, "NG seq=%d", seq);
        return 0;
    }
    for (Component* pol : list) {
        const int no = pol->getNo();
        const int i = no % 10;
        const double sp = rec.router_pol_vout[p][i] / 1000.0;
        int rc = 0;
        if (no == 0 || no == 10 || no < 0 || no > 29) {
            print(info, BOB_AT, "bob_pol_pon nop");
            continue;
        } else if (no == 1 || no == 11) {
            rc = bob_pol_tps544b20_pon(info, pol, sp, 0.85, 0.6559);
        } else if ((no >= 2 && no <= 5) || (no >= 12 && no <= 15)) {
            rc = bob_pol_tps544c20_pon(info, pol, sp, 1.2, 0.4636);
        } else if (no == 6 || no == 16) {
            rc = bob_pol_tps544b20_pon(info, pol, sp, 0.9, 0.6222);
        } else if (no == 21) {
            rc = bob_pol_tps544b20_pon(info, pol, 1.83, 1.83, 0.3061);
        } else if (no == 22 || no == 29) {
            rc = bob_pol_tps544b20_pon(info, pol, 0.9, 0.9, 0.6662);
        } else if (no == 25) {
            rc = bob_pol_tps544b20_pon(info, pol, 3.3, 3.3, 0.1664);
        } else {
            print(info, BOB_AT, "bob_pol_pon nop");
            continue;
        }
        if (rc < 0)
            return -1;
    }
    return 0;
}

int bob_pol_mp5023_pon(HCEInfo* info, Component* psw)
{
    const struct {
        uint8_t code;
        uint32_t value;
    } std_[] = {{0x01, 0x80}, {0x03, 0},   {0x38, 200}, {0x39, 0},   {0x4A, 800}, {0x4F, 260},
                {0x51, 260},  {0x57, 483}, {0x58, 314}, {0x5E, 346}, {0x5F, 314}};
    for (const auto& w : std_) {
        if (put(info, psw, w.code, w.value) < 0)
            return -1;
    }
    return putMfr(info, psw, 0xF0, 202, 1) < 0 ? -1 : 0;
}

int bob_psw_pon(HCEInfo* info, uint8_t seq)
{
    std::vector<Component*> list;
    if (target(info, BOB_AT, "PSW", list) < 0)
        return -1;
    if (seq != 2) {
        print(info, BOB_AT, "NG seq=%d", seq);
        return 0;
    }
    for (Component* psw : list) {
        const int no = psw->getNo();
        if (no != 0 && no != 10) {
            print(info, BOB_AT, "bob_psw_pon nop");
            continue;
        }
        std::vector<Component*> own, nodes, sbcN;
        if (target(info, BOB_AT, "", own) < 0)
            return -1;
        const int n = own.empty() ? -1 : own[0]->getNo();
        std::vector<Component*> root{Component::getRoot()};
        api(info)->hapi_get_units(info, BOB_AT, "NODE", root, nodes, 0, 0);
        if (autoRtn(info))
            return -1;
        if (n >= 0 && static_cast<size_t>(n) < nodes.size() && nodes[static_cast<size_t>(n)]) {
            std::vector<Component*> node{nodes[static_cast<size_t>(n)]};
            api(info)->hapi_get_units(info, BOB_AT, "SBC_N", node, sbcN, 0, 0);
            if (autoRtn(info))
                return -1;
        }
        if (sbcN.empty()) {
            // Without the node's controller the command cannot be sent.
            print(info, BOB_AT, "NG - NODE#%d SBC_N not found, SBC command skipped", n);
        } else {
            sbcIoWrite(info, BOB_AT, sbcN, kPswIoCommand, 0, nullptr, 0);
            if (autoRtn(info))
                return -1;
        }
        if (bob_pol_mp5023_pon(info, psw) < 0)
            return -1;
    }
    return 0;
}
