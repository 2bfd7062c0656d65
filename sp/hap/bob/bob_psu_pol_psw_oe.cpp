// The output-enable walks of the CMU's and the routers' regulators: the
// rails of one sequence are switched group by group with their waits, and
// each rail is checked with retries once its group is on, or once the whole
// sequence is off.

#include "hap/bob/bob_frame.h"

#include "dataload/CmuHardInfo.h"

#include <cstring>

// The tables are exported as the system's own data: the walks and the
// power-log code agree on them.
const oe_seq_tbl_cmuc_t oe_seq_tbl_cmuc[7] = {
    {20, 1, 4, 1, 0, 0, 0, 0, 0, {0, 0}, 0},        {20, 0, 3, 1, 0, 1, 0, 1, 2, {21, 0}, 2},
    {20, 1, 0, 4, 0, 1, 0, 1, 2, {23, 0}, 0},       {20, 1, 5, 1, 3, 0, 0, 0, 0, {0, 0}, 0},
    {22, 0, 1, 1, 3, 1, 1, 2, 2, {22, 29}, 2},      {22, 0, 2, 1, 3, 1, 1, 1, 2, {26, 0}, 0},
    {22, 0, 0, 1, 3, 1, 1, 1, 2, {25, 0}, 2},
};

const oe_seq_tbl_router_t oe_seq_tbl_router[9] = {
    {0, 0, 0, 1, 2, 0, 0, 1, {{7, 0}, {15, 0}}, 1, 1, {0, 0}, 0},
    {0, 0, 1, 1, 0, 0, 0, 2, {{17, 0}, {21, 8}}, 1, 2, {0, 0}, 0},
    {0, 0, 2, 1, 0, 1, 0, 1, {{16, 0}, {20, 0}}, 1, 2, {6, 0}, 2},
    {0, 0, 3, 1, 0, 1, 0, 1, {{1, 0}, {9, 0}}, 1, 2, {1, 0}, 2},
    {0, 0, 5, 1, 0, 1, 0, 0, {{0, 0}, {0, 0}}, 0, 0, {0, 0}, 0},
    {0, 0, 7, 1, 0, 1, 0, 0, {{0, 0}, {0, 0}}, 1, 2, {7, 0}, 0},
    {0, 1, 1, 1, 0, 2, 1, 2, {{4, 5}, {12, 13}}, 2, 2, {4, 5}, 2},
    {0, 1, 0, 1, 0, 2, 2, 2, {{2, 3}, {10, 11}}, 2, 2, {2, 3}, 2},
    {0, 0, 6, 1, 0, 2, 2, 0, {{0, 0}, {0, 0}}, 0, 0, {0, 0}, 0},
};

const double std_vol_tbl_cmuc[7][2] = {{0, 0}, {1.83, 0}, {3.33, 0}, {0, 0}, {0.9, 0.9}, {1.8, 0}, {3.3, 0}};

namespace {

using namespace bob;

// Debug word 47: long power-on waits, no power-off waits; word 46 bit n:
// keep CMU n's interconnect clock at 25G.
constexpr uint32_t kDbgLongWait = 0x1;
constexpr uint32_t kDbgNoOffWait = 0x2;

constexpr double kOnHigh = 1.08, kOnLow = 0.92, kOffHigh = 0.65;

Component* expanderNo(const std::vector<Component*>& gpios, int no)
{
    for (Component* g : gpios) {
        if (g && g->getNo() == no)
            return g;
    }
    return nullptr;
}

// A voltage in volts from a reader's millivolt word; 0 when the reader failed.
double volts(int rc, uint32_t mv)
{
    return rc < 0 ? 0.0 : mv * 0.001;
}

// Units of `kind` below the root, in list order.
int rootUnits(HCEInfo* info, const char* kind, std::vector<Component*>& out)
{
    std::vector<Component*> root{Component::getRoot()};
    api(info)->hapi_get_units(info, BOB_AT, kind, root, out, 0, 0);
    return autoRtn(info) ? -1 : 0;
}

// Element `index` of a whole-chassis list, or null with a trace when the
// chassis has no such unit (its steps are then skipped).
Component* nth(HCEInfo* info, const std::vector<Component*>& list, size_t index, const char* kind)
{
    if (index < list.size() && list[index])
        return list[index];
    print(info, BOB_AT, "NG - %s#%zu not found (max_unit=%zu), step skipped", kind, index, list.size());
    return nullptr;
}

struct Walk {
    Walk(HCEInfo* i, bool r, uint8_t s) : info(i), router(r), seq(s), name(r ? "router" : "cmuc") {}
    HCEInfo* info;
    bool router;
    uint8_t seq;
    const char* name;   // "cmuc" or "router"
    int unitNo = 0;
    int pos = 0;        // router position on its CMU
    std::vector<Component*> own, gpios, sbcc, cmuc;
    double nominal[9][2] = {};
    uint32_t debug47 = 0;

    size_t rows() const { return router ? 9 : 7; }
    uint8_t rowSeq(size_t i) const { return router ? oe_seq_tbl_router[i].seq : oe_seq_tbl_cmuc[i].seq; }
    uint8_t onGroup(size_t i) const { return router ? oe_seq_tbl_router[i].on_group : oe_seq_tbl_cmuc[i].on_group; }
    uint8_t offGroup(size_t i) const
    {
        return router ? oe_seq_tbl_router[i].off_group : oe_seq_tbl_cmuc[i].off_group;
    }
    uint8_t checks(size_t i) const
    {
        return router ? oe_seq_tbl_router[i].volchk_num : oe_seq_tbl_cmuc[i].volchk_num;
    }
    uint8_t elementType(size_t i) const
    {
        return router ? oe_seq_tbl_router[i].element_type : oe_seq_tbl_cmuc[i].element_type;
    }
    uint8_t element(size_t i, int k) const
    {
        return router ? static_cast<uint8_t>(oe_seq_tbl_router[i].element_no[k] + 10 * pos)
                      : oe_seq_tbl_cmuc[i].element_no[k];
    }
    uint8_t retry(size_t i) const { return router ? oe_seq_tbl_router[i].retry : oe_seq_tbl_cmuc[i].retry; }
    double nominalOf(size_t i, int k) const { return router ? nominal[i][k] : std_vol_tbl_cmuc[i][k]; }
    Component* expanderOf(size_t i) const
    {
        const int no = router ? oe_seq_tbl_router[i].gpio_no + 10 * pos : oe_seq_tbl_cmuc[i].gpio_no;
        return expanderNo(gpios, no);
    }

    int writeOe(size_t i, bool on, int shiftAdjust = 0, int widthOverride = 0)
    {
        Component* g = expanderOf(i);
        if (!g) {
            print(info, BOB_AT, "NG - seq=%d %s sig(i=%zu) GPIO not found", seq, name, i);
            return 0;
        }
        const uint8_t bank = router ? oe_seq_tbl_router[i].bank : oe_seq_tbl_cmuc[i].bank;
        const uint8_t shift = router ? oe_seq_tbl_router[i].shift : oe_seq_tbl_cmuc[i].shift;
        const uint8_t width = router ? oe_seq_tbl_router[i].width : oe_seq_tbl_cmuc[i].width;
        return bob_i2cgpio_write_oe(info, g, bank != 0, static_cast<uint8_t>(shift + shiftAdjust),
                                    widthOverride ? static_cast<uint8_t>(widthOverride) : width, on);
    }

    // The reading of check k of row i, in volts.
    double read(size_t i, int k, bool on)
    {
        unsigned int words[64] = {};
        unsigned int para[2] = {0, 0};
        int rc = 0;
        unsigned word = 0;
        if (!router) {
            switch (i * 2 + static_cast<size_t>(k)) {
            case 2:
                para[0] = 0x2, word = 1;
                rc = bob_pol_read_vout(info, para, words);
                break;
            case 4:
                para[0] = 0x4, word = 2;
                rc = bob_adc_single_cmd(info, "READ_VOUT", para, words);
                break;
            case 8:
                para[0] = 0x4, word = 2;
                rc = bob_pol_read_vout(info, para, words);
                break;
            case 9:
                para[0] = 0x200, word = 9;
                rc = bob_pol_read_vout(info, para, words);
                break;
            case 10:
                para[1] = 0x2, word = 5;
                rc = bob_adc_single_cmd(info, "READ_VOUT", para, words);
                break;
            case 12:
                para[0] = 0x20, word = 5;
                rc = bob_pol_read_vout(info, para, words);
                break;
            default:
                print(info, BOB_AT, on ? "NG - switch(j=%d)" : "NG - switch(i=%d)", static_cast<int>(i));
                return 0;
            }
            return volts(rc, words[word]);
        }
        switch (i * 2 + static_cast<size_t>(k)) {
        case 0:
            para[0] = 0x1, word = 0;
            rc = bob_psw_read_vout(info, para, words);
            break;
        case 2:
            para[0] = 0x1, word = 0;
            rc = bob_pol_read_vout(info, para, words);
            break;
        case 4:
            para[0] = 0x40, word = 6;
            rc = bob_pol_read_vout(info, para, words);
            break;
        case 6:
            para[0] = 0x2, word = 1;
            rc = bob_pol_read_vout(info, para, words);
            break;
        case 10:
            para[0] = 1u << pos, word = static_cast<unsigned>(pos);
            if (cmuc.empty()) {
                print(info, BOB_AT, "NG - CMUC not found, ADC rail not read");
                return 0;
            }
            rc = api(info)->hapi_exec_hap(info, cmuc[0], "BOB_R_CMUC_ADC", "READ_VOUT", para, words) != 0 ? -1 : 0;
            break;
        case 12:
        case 13:
            para[0] = k == 0 ? 0x10 : 0x20, word = k == 0 ? 4 : 5;
            rc = bob_pol_read_vout(info, para, words);
            break;
        case 14:
        case 15:
            para[0] = k == 0 ? 0x4 : 0x8, word = k == 0 ? 2 : 3;
            rc = bob_pol_read_vout(info, para, words);
            break;
        default:
            print(info, BOB_AT, on ? "NG - switch(j=%d)" : "NG - switch(i=%d)", static_cast<int>(i));
            return 0;
        }
        return volts(rc, words[word]);
    }

    // The power-on check of check k of row j (group ended at row i).
    int checkOn(size_t i, size_t j, int k)
    {
        uint8_t c = retry(j);
        const double nom = nominalOf(j, k);
        for (;;) {
            const double v = read(j, k, true);
            if (autoRtn(info))
                return -1;
            print(info, BOB_AT, router ? "seq=%d router sig(i=%d,j=%d,k=%d) volchk read_vout=%.3f[V]"
                                       : "seq=%d cmuc sig(i=%d,j=%d,k=%d) volchk read_vout=%.3f[V]",
                  seq, static_cast<int>(i), static_cast<int>(j), k, v);
            const uint8_t c0 = c;
            bob_volchk(info, elementType(j), element(j, k), kOnHigh * nom, v, true, true, c);
            if (autoRtn(info))
                return -1;
            if (c0 != 0 && c != c0)
                continue;
            bob_volchk(info, elementType(j), element(j, k), kOnLow * nom, v, true, false, c);
            if (autoRtn(info))
                return -1;
            if (c0 != 0 && c != c0)
                continue;
            print(info, BOB_AT, "OK: retry_buf=%d retry=%d", c0, c);
            return 0;
        }
    }

    int checkOff(size_t i, int k)
    {
        uint8_t c = retry(i);
        const double nom = nominalOf(i, k);
        for (;;) {
            const double v = read(i, k, false);
            if (autoRtn(info))
                return -1;
            print(info, BOB_AT, router ? "seq=%d router sig(i=%d,k=%d) volchk read_vout=%.3f[V]"
                                       : "seq=%d cmuc sig(i=%d,k=%d) volchk read_vout=%.3f[V]",
                  seq, static_cast<int>(i), k, v);
            const uint8_t c0 = c;
            bob_volchk(info, elementType(i), element(i, k), kOffHigh * nom, v, false, true, c);
            if (autoRtn(info))
                return -1;
            if (c0 != 0 && c != c0)
                continue;
            print(info, BOB_AT, "OK: retry_buf=%d retry=%d", c0, c);
            return 0;
        }
    }

    int waitMs(unsigned ms)
    {
        wait(info, BOB_AT, ms);
        return autoRtn(info) ? -1 : 0;
    }

    Component* sbcC()
    {
        return sbcc.empty() ? nullptr : sbcc[0];
    }

    // CMU sequence 3, after row 3: the interconnect clock moves to 28G
    // unless debug word 46 keeps this CMU at 25G.
    int clockStep()
    {
        print(info, BOB_AT, "seq=%d cmuc sig(i=%d) %d msec wait", 3, 3, 5);
        if (waitMs(5) < 0)
            return -1;
        if (debugWord(info, 46) & (1u << (unitNo & 31))) {
            print(info, BOB_AT, "CMU#%d Rilo Clock Select=25G(dbgflg=1) - skipped HW access", unitNo);
            return 0;
        }
        print(info, BOB_AT, "CMU#%d Rilo Clock Select=25G->28G", unitNo);
        Component* g21 = expanderNo(gpios, 21);
        if (g21 && bob_i2cgpio_write_oe(info, g21, true, 7, 1, true) < 0)
            return -1;
        return autoRtn(info) ? -1 : 0;
    }

    int thermalClearAndEmgRestart()
    {
        std::vector<Component*> nodes, routers;
        if (rootUnits(info, "NODE", nodes) < 0 || rootUnits(info, "ROUTER", routers) < 0)
            return -1;
        int present[2] = {0, 0};
        Component* rtr[2] = {nullptr, nullptr};
        for (int odd = 0; odd < 2; ++odd) {
            const size_t at = static_cast<size_t>(2 * unitNo + odd);
            if (Component* node = nth(info, nodes, at, "NODE")) {
                std::vector<Component*> one{node}, cpus;
                const int n = api(info)->hapi_get_units(info, BOB_AT, "CPU", one, cpus, 0x80000000, 0);
                if (autoRtn(info))
                    return -1;
                present[odd] = n < 0 ? 0 : n;
            }
            rtr[odd] = nth(info, routers, at, "ROUTER");
        }
        print(info, BOB_AT, "seq=%d cpueven_prsnt=%d cpuodd_prsnt=%d", 3, present[0], present[1]);
        for (int attempt = 0; attempt < 20; ++attempt) {
            unsigned int words[4] = {};
            for (int odd = 0; odd < 2; ++odd) {
                if (present[odd] <= 0 || !rtr[odd])
                    continue;
                const unsigned int para[2] = {3, 0};
                api(info)->hapi_exec_hap(info, rtr[odd], "BOB_R_ROUTER_THRM", "READ_STATUS", para, words + 2 * odd);
                if (autoRtn(info))
                    return -1;
            }
            print(info, BOB_AT, "seq=%d THRM status reg. read(=0x%02x_%02x_%02x_%02x) for status clear", 3, words[0],
                  words[1], words[2], words[3]);
            if (!((words[0] | words[1] | words[2] | words[3]) & 0x4)) {
                print(info, BOB_AT, "OK");
                break;
            }
            print(info, BOB_AT, "NG - wait read count = %d", attempt);
            if (waitMs(150) < 0)
                return -1;
        }
        if (waitMs(300) < 0)
            return -1;
        print(info, BOB_AT, "seq=%d THRM status clear %d msec wait", 3, 300);
        print(info, BOB_AT, "seq=%d sbc_c(cmuc_gpio_oe) sigchk=0x%08x %d", 3, 0xFFFFFFFFu, 0);
        bob_sbc_epo_sigchk(info, sbcC(), 0xFFFFFFFF);
        if (autoRtn(info))
            return -1;
        print(info, BOB_AT, "seq=%d sbc_c epo sigchk int en", 3);
        bob_sbc_epo_chken(info, sbcC(), true);
        if (autoRtn(info))
            return -1;
        Component* g20 = expanderNo(gpios, 20);
        if (g20)
            bob_i2cgpio_write_oe(info, g20, true, 7, 1, true);
        return autoRtn(info) ? -1 : 0;
    }

    int cmuOffPreSteps()
    {
        Component* g20 = expanderNo(gpios, 20);
        if (g20) {
            bob_i2cgpio_write_oe(info, g20, true, 7, 1, false);
            if (autoRtn(info))
                return -1;
        }
        print(info, BOB_AT, "seq=%d sbc_c epo sigchk int dis", 3);
        bob_sbc_epo_chken(info, sbcC(), false);
        if (autoRtn(info))
            return -1;
        if (debugWord(info, 46) & (1u << (unitNo & 31)))
            print(info, BOB_AT, "CMU#%d Rilo Clock Select=25G - overwrite(dbgflg=1)", unitNo);
        else
            print(info, BOB_AT, "CMU#%d Rilo Clock Select=28G->25G", unitNo);
        Component* g21 = expanderNo(gpios, 21);
        if (g21)
            bob_i2cgpio_write_oe(info, g21, true, 7, 1, false);
        return autoRtn(info) ? -1 : 0;
    }

    int on()
    {
        unsigned w = router ? (seq == 2 ? 50 : 300) : 300;
        if (debug47 & kDbgLongWait) {
            w = router ? w * 4 : 1200;
            print(info, BOB_AT,
                  router ? "seq=%d pon vol chk wait long (router dbgflg=1 wait_msec=%d)"
                         : "seq=%d pon vol chk wait long (cmuc dbgflg=1 wait_msec=%d)",
                  seq, w);
        }
        uint16_t set = 0;
        uint32_t sig = 0;
        for (size_t i = 0; i < rows(); ++i) {
            if (rowSeq(i) != seq)
                continue;
            set = static_cast<uint16_t>(set | (1u << i));
            if (router) {
                const oe_seq_tbl_router_t& r = oe_seq_tbl_router[i];
                for (int k = 0; k < r.sigchk_num && k < 2; ++k)
                    sig |= 1u << (r.sigchk_bit[pos][k] & 31);
            }
            if (router && i == 7) {
                print(info, BOB_AT, "seq=%d router sig(i=%d) sync group", seq, 7);
            } else {
                // Router rows 6 and 7 share bank 1 bits 0 and 1: one write.
                const bool pair = router && i == 6;
                if (writeOe(i, true, pair ? -1 : 0, pair ? 2 : 0) < 0 || autoRtn(info))
                    return -1;
            }
            if (i + 1 < rows() && rowSeq(i + 1) == seq && onGroup(i + 1) == onGroup(i)) {
                print(info, BOB_AT, router ? "seq=%d router sig(i=%d) same group" : "seq=%d cmuc sig(i=%d) same group",
                      seq, static_cast<int>(i));
                continue;
            }
            if (!router && seq == 3 && i == 3 && clockStep() < 0)
                return -1;
            if (router) {
                print(info, BOB_AT, "seq=%d router sig(i=%d) sigchk=0x%08x %d msec wait", seq, static_cast<int>(i), sig,
                      w);
                if (waitMs(w) < 0)
                    return -1;
                bob_sbc_epo_sigchk(info, sbcC(), sig);
                if (autoRtn(info))
                    return -1;
            } else {
                print(info, BOB_AT, "seq=%d cmuc sig(i=%d) %d msec wait", seq, static_cast<int>(i), w);
                if (waitMs(w) < 0)
                    return -1;
            }
            for (size_t j = 0; j < rows(); ++j) {
                if (!(set & (1u << j)))
                    continue;
                for (int k = 0; k < checks(j) && k < 2; ++k) {
                    if (checkOn(i, j, k) < 0)
                        return -1;
                }
            }
            set = 0;
        }
        if (!router && seq == 3)
            return thermalClearAndEmgRestart();
        return 0;
    }

    int off()
    {
        if (!router && seq == 3 && cmuOffPreSteps() < 0)
            return -1;
        const bool noWait = (debug47 & kDbgNoOffWait) != 0;
        for (size_t i = rows(); i-- > 0;) {
            if (rowSeq(i) != seq)
                continue;
            if (writeOe(i, false) < 0 || autoRtn(info))
                return -1;
            if (noWait) {
                print(info, BOB_AT,
                      router ? "seq=%d poff vol chk (per oe) router sig(i=%d) no wait (dbgflg=1)"
                             : "seq=%d poff vol chk (per oe) cmuc sig(i=%d) no wait (dbgflg=1)",
                      seq, static_cast<int>(i));
                continue;
            }
            if (i == 0)
                break;
            if (rowSeq(i - 1) == seq && offGroup(i - 1) != offGroup(i)) {
                const unsigned ms = router ? 2000 : 100;
                print(info, BOB_AT,
                      router ? "seq=%d router sig(i=%d:%d) (per oe) same-seq and different-group %d msec wait"
                             : "seq=%d cmuc sig(i=%d:%d) (per oe) same-seq and different-group %d msec wait",
                      seq, static_cast<int>(i), static_cast<int>(i - 1), ms);
                if (waitMs(ms) < 0)
                    return -1;
            }
        }
        if (noWait) {
            print(info, BOB_AT, router ? "seq=%d poff vol chk (end of seq) no wait (router dbgflg=1)"
                                       : "seq=%d poff vol chk no wait (cmuc dbgflg=1)",
                  seq);
        } else if (!router) {
            print(info, BOB_AT, "seq=%d cmuc %d msec wait", seq, 3000);
            if (waitMs(3000) < 0)
                return -1;
        } else if (seq == 2) {
            if (waitMs(8000) < 0)
                return -1;
            print(info, BOB_AT, "seq=%d router sig (end of seq) %d msec wait", 2, 8000);
            if (waitMs(2000) < 0)
                return -1;
            print(info, BOB_AT, "seq=%d router sig (end of seq) %d msec wait", 2, 2000);
        } else {
            if (waitMs(3000) < 0)
                return -1;
            print(info, BOB_AT, "seq=%d router sig (end of seq) %d msec wait", seq, 3000);
        }
        for (size_t i = rows(); i-- > 0;) {
            if (rowSeq(i) != seq)
                continue;
            for (int k = 0; k < checks(i) && k < 2; ++k) {
                if (checkOff(i, k) < 0)
                    return -1;
            }
        }
        return 0;
    }

    // Router set-up: position, CMU controller, CMU and its set-points.
    int routerSetUp()
    {
        for (Component* g : gpios) {
            const int no = g ? g->getNo() : -1;
            if (no >= 10 && no <= 19)
                pos = 1;
        }
        std::vector<Component*> all, cmu;
        if (rootUnits(info, "CMUC", all) < 0)
            return -1;
        current_cmu_hard_info_t rec;
        // A CMU that is absent, or whose record cannot be read, leaves the
        // set-points empty: the margin check then takes the design values.
        std::memset(&rec, 0, sizeof rec);
        if (Component* c = nth(info, all, static_cast<size_t>(unitNo / 2), "CMUC")) {
            cmuc.push_back(c);
            api(info)->hapi_get_units(info, BOB_AT, "CMU", cmuc, cmu, 0, 0);
            if (autoRtn(info))
                return -1;
            api(info)->hapi_get_units(info, BOB_AT, "SBC_C", cmuc, sbcc, 0, 0);
            if (autoRtn(info))
                return -1;
            if (!cmu.empty()) {
                currentHardData(info, BOB_AT, cmu[0], reinterpret_cast<uint8_t*>(&rec), sizeof rec);
                if (autoRtn(info))
                    return -1;
            }
        }
        const uint16_t* sp = rec.router_pol_vout[pos];
        nominal[0][0] = 12.0;
        nominal[1][0] = bob_maxmgn_chk(info, sp[0] / 1000.0, 0.8);
        nominal[2][0] = bob_maxmgn_chk(info, sp[6] / 1000.0, 0.9);
        nominal[3][0] = bob_maxmgn_chk(info, sp[1] / 1000.0, 0.85);
        nominal[5][0] = bob_maxmgn_chk(info, rec.cmu_vout_setting / 1000.0, 2.56);
        nominal[6][0] = bob_maxmgn_chk(info, sp[4] / 1000.0, 1.2);
        nominal[6][1] = bob_maxmgn_chk(info, sp[5] / 1000.0, 1.2);
        nominal[7][0] = bob_maxmgn_chk(info, sp[2] / 1000.0, 1.2);
        nominal[7][1] = bob_maxmgn_chk(info, sp[3] / 1000.0, 1.2);
        return 0;
    }

    int run(bool switchOn)
    {
        if (target(info, BOB_AT, "", own) < 0 || target(info, BOB_AT, "GPIO", gpios) < 0)
            return -1;
        if (own.empty() || !own[0])
            return argError(info, BOB_AT, HAP_ARG_UNIT_CEI, nullptr);
        unitNo = own[0]->getNo();
        debug47 = debugWord(info, 47);
        if (router) {
            if (routerSetUp() < 0)
                return -1;
        } else if (target(info, BOB_AT, "SBC_C", sbcc) < 0) {
            return -1;
        }
        return switchOn ? on() : off();
    }
};

} // namespace

int bob_pol_psw_cmuc_oe_onoff(HCEInfo* info, bool on, uint8_t seq)
{
    Walk w(info, false, seq);
    return w.run(on);
}

int bob_pol_psw_router_oe_onoff(HCEInfo* info, bool on, uint8_t seq)
{
    Walk w(info, true, seq);
    return w.run(on);
}
