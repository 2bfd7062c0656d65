// PCIESW_INIT: brings a node's PCIe switch up: control lines through its
// expander, the SMBus management interface, the ports, the lane
// equalisation and SerDes settings of the CMU's generation data, the
// release of the links and an optional link status dump.

#include "dataload/CmuHardInfo.h"
#include "hap/pciesw/LOC_PCIESW.h"

#include <cstring>
#include <memory>

using namespace pciesw;

namespace {

// Brings the switch up in a fixed order. The units are counted and the CMU data loaded first, then
// polling is stopped and the expander sets the control lines. The register steps run through one
// Seq, whose failure flag makes every later access a no-op, so body can test it once after a long
// run of steps. Only when all of them succeeded are the links released and, if the debug words ask
// for it, the ports dumped. Once polling is stopped, each return goes through endStopped.
const char kName[] = "PCIESW_INIT";

// The switch accesses of the sequence; the first one that fails ends it.
struct Seq {
    HCEInfo* info;
    Component* sw;
    int n;
    uint8_t mode;
    // Never reset once set. The methods below then return false without touching the switch, so
    // steps after a failure need no check of their own.
    bool failed = false;

    bool modify(uint32_t port, uint32_t reg, uint32_t value, uint32_t mask)
    {
        if (failed)
            return false;
        // The access takes a pointer, so the value is copied to a local first. Results 0 and 1
        // both count as success here.
        uint32_t v = value;
        failed = PCIESW_I2C_RMW(info, sw, n, port, reg, &v, mask, mode) > 1;
        return !failed;
    }
    bool write(uint32_t port, uint32_t reg, uint32_t value)
    {
        if (failed)
            return false;
        uint32_t v = value;
        failed = PCIESW_I2C_WT(info, sw, n, port, reg, &v, mode) > 1;
        return !failed;
    }
    bool read(uint32_t port, uint32_t reg, uint32_t& value)
    {
        if (failed)
            return false;
        failed = PCIESW_I2C_RD(info, sw, n, port, reg, &value, mode) > 1;
        return !failed;
    }
};

// The parameters of one port for switch instance i.
struct PortParams {
    // Port 0 has no such table, so it must not be passed to laneEq, which indexes this pointer
    // unchecked.
    const uint32_t* laneEq;   // 8, null for port 0
    const uint32_t *presetEnable, *preshoot, *main, *deemphasis, *gen3fsval;   // 11 each
    uint32_t mrgnOverride, mrgn, swing;
    const uint32_t *calDisable, *att, *bst, *initAtt, *initBst, *befAtt, *befBst, *aftAtt, *aftBst;   // 4 each
};

// Fills PortParams by position, from presetEnable to aftBst. The order here must match the field
// order: several neighbours have the same type, so a swap would compile and load wrong settings.
#define PSW_TAIL(p, i)                                                                                          \
    g.pciesw_##p##_tx_preset_override_enable[i], g.pciesw_##p##_tx_preset_override_preshoot[i],               \
        g.pciesw_##p##_tx_preset_override_main[i], g.pciesw_##p##_tx_preset_override_deemphasis[i],           \
        g.pciesw_##p##_tx_preset_override_gen3fsval[i], g.pciesw_##p##_tx_mrgn_override[i],                   \
        g.pciesw_##p##_tx_mrgn[i], g.pciesw_##p##_tx_swing[i], g.pciesw_##p##_rate3_rx_auto_cal_disable[i],   \
        g.pciesw_##p##_rate3_att_start[i], g.pciesw_##p##_rate3_bst_start[i],                                 \
        g.pciesw_##p##_rate3_rx_auto_cal_initial_att_en[i], g.pciesw_##p##_rate3_rx_auto_cal_initial_bst_en[i], \
        g.pciesw_##p##_rate3_rx_auto_cal_beftxeq_att_en[i], g.pciesw_##p##_rate3_rx_auto_cal_beftxeq_bst_en[i], \
        g.pciesw_##p##_rate3_rx_auto_cal_afttxeq_att_en[i], g.pciesw_##p##_rate3_rx_auto_cal_afttxeq_bst_en[i]

// The pointers lead into g, so the result must not outlive it. Any port other than 0, 8, 9 and 10
// gets the data of port 16.
PortParams params(const gen_cmu_info_t& g, unsigned port, int i)
{
    switch (port) {
    case 0:
        return {nullptr, PSW_TAIL(p0, i)};
    case 8:
        return {g.pciesw_p8_lane_eq_control[i], PSW_TAIL(p8, i)};
    case 9:
        return {g.pciesw_p9_lane_eq_control[i], PSW_TAIL(p9, i)};
    case 10:
        return {g.pciesw_p10_lane_eq_control[i], PSW_TAIL(p10, i)};
    default:
        return {g.pciesw_p16_lane_eq_control[i], PSW_TAIL(p16, i)};
    }
}
#undef PSW_TAIL

// One word serves two lanes, the even one in the low half. For k = 3 these are lanes 6 and 7, from
// the word written to register 0x124.
void laneEqTrace(HCEInfo* info, unsigned port, unsigned k, uint32_t w)
{
    PSW_PRINT(info, "[%s] port#%u lane#%d eqControl:0x%04x", kName, port, 2 * k, w & 0xFFFF);
    PSW_PRINT(info, "[%s] port#%u lane#%d eqControl:0x%04x", kName, port, 2 * k + 1, w >> 16);
}

// E1 (ports 8, 9, 16) and E7 (port 10): lane equalisation control.
bool laneEq(Seq& s, const gen_cmu_info_t& g, int i, std::initializer_list<unsigned> ports)
{
    for (unsigned k = 0; k < 8; ++k) {
        for (unsigned p : ports) {
            uint32_t w = params(g, p, i).laneEq[k];
            s.write(p, 0x118 + 4 * k, w);
            laneEqTrace(s.info, p, k, w);
            // Leaves both loops at the first failed write, which has been traced by then.
            if (s.failed)
                return false;
        }
    }
    return true;
}

// E2 to E6: hot reset control, margin and swing, presets, 0xBE8, and the
// receiver calibration at 8 GT/s.
bool serdes(Seq& s, const gen_cmu_info_t& g, int i)
{
    s.modify(0, 0xA30, (g.pciesw_ups_hot_reset_control[i] & 1) << 2, 0x4);
    static const unsigned kPorts[] = {0, 8, 16};
    for (unsigned p : kPorts) {
        PortParams P = params(g, p, i);
        // The margin is written only with its override set; the swing bit below is written in
        // either case.
        if (P.mrgnOverride != 0) {
            s.modify(p, 0xB80, 0x10000, 0x10000);
            s.modify(p, 0xB94, P.mrgn & 7, 0x7);
        }
        s.modify(p, 0xB94, (P.swing & 1) << 3, 0x8);
    }
    for (uint32_t k = 0; k < 11; ++k) {
        for (unsigned p : kPorts) {
            PortParams P = params(g, p, i);
            if (P.presetEnable[k] == 0)
                continue;
            // The top byte takes the preset number with bit 31 set, for example 0x85000000 for k =
            // 5. The second step fills the low 24 bits of the same register, and its mask keeps
            // that top byte as it is.
            s.modify(p, 0xBD4, (k << 24) | 0x80000000, 0xFF000000);
            // Four fields of six bits each. Preshoot 2, main 0x20, de-emphasis 5 and gen3fsval 1
            // give 0x45802. The first three must stay below 64, or they would run into the next
            // field.
            s.modify(p, 0xBD4, P.preshoot[k] | P.main[k] << 6 | P.deemphasis[k] << 12 | P.gen3fsval[k] << 18,
                     0x00FFFFFF);
        }
    }
    for (unsigned p : kPorts)
        s.modify(p, 0xBE8, 0x800, 0x800);
    for (unsigned p : kPorts) {
        PortParams P = params(g, p, i);
        for (uint32_t q = 0; q < 4; ++q) {
            // The index q sits in bits 21 and 22, which are clear in the constants below, so OR is
            // enough: q = 3 turns 0x8A8500 into 0xEA8500.
            uint32_t Q = q << 21, att = P.att[q], bst = P.bst[q];
            if (P.calDisable[q] != 0)
                s.write(p, 0xBFC, Q | 0x8A8500);
            // Bit 3 of att travels alone, as bit 7 of this word; its lower three bits go into the
            // next one.
            s.write(p, 0xBFC, Q | 0x8AB402 | (att & 8) << 4);
            // Both values go in with their bit order reversed: att bits 0-2 land in bits 2-0, bst
            // bits 0-3 in bits 6-3. With att 3 and bst 9, d is 0x06 | 0x48 = 0x4E, and for q = 0
            // the word written is 0x8AB5CE.
            uint32_t d = (att & 1) << 2 | (att & 2) | (att & 4) >> 2 | (bst & 1) << 6 | (bst & 2) << 4 |
                         (bst & 4) << 2 | (bst & 8);
            s.write(p, 0xBFC, Q | 0x8AB580 | d);
            s.write(p, 0xBFC, Q | 0x8A8400 | (P.initAtt[q] & 1) << 6 | (P.initBst[q] & 1) << 5);
            s.write(p, 0xBFC, Q | 0x8AED00 | (P.befAtt[q] & 1) << 6 | (P.befBst[q] & 1) << 5);
            s.write(p, 0xBFC, Q | 0x8AEE1F | (P.aftAtt[q] & 1) << 6 | (P.aftBst[q] & 1) << 5);
        }
    }
    // Covers earlier steps too, since the flag is shared by the whole sequence.
    return !s.failed;
}

// Steps 23 and 24: the link status of one port with its coefficients.
bool dumpPort(Seq& s, unsigned p)
{
    static const uint32_t kRegs[6] = {0x078, 0x098, 0x200, 0xBC4, 0xBF0, 0xFB0};
    uint32_t v[6] = {};
    for (int k = 0; k < 6; ++k)
        if (!s.read(p, kRegs[k], v[k]))
            return false;
    // The six coefficient arrays are pre, main and post of the near side, then the same three of
    // the far side, with one entry per lane.
    uint8_t c[6][16] = {}, att[16] = {}, bst[16] = {};
    if (GET_COEF_STS(s.info, s.sw, s.n, p, c[0], c[1], c[2], c[3], c[4], c[5], s.mode) > 1 ||
        GET_ATTBST(s.info, s.sw, s.n, p, att, bst, s.mode) > 1) {
        // These two calls do not go through Seq, so their failure has to be entered in the flag by
        // hand.
        s.failed = true;
        return false;
    }
    HCEInfo* info = s.info;
    const char* line = "[%s][port#%d] ----------------------------------";
    PSW_PRINT(info, line, kName, p);
    static const char* const kLabels[6] = {"linkStatusControl :", "linkStatusControl2:", "rxDetectStatus    :",
                                           "recoveryDiag      :", "rxErrorCounter    :", "badDllpCount      :"};
    for (int k = 0; k < 6; ++k)
        PSW_PRINT(info, "[%s][port#%d] %s0x%08x", kName, p, kLabels[k], v[k]);
    PSW_PRINT(info, "[%s][port#%d] trainedCoefStatus :", kName, p);
    PSW_PRINT(info, line, kName, p);
    PSW_PRINT(info, "[%s][port#%d]  lane   side    pre   main   post ", kName, p);
    PSW_PRINT(info, "[%s][port#%d] ------+------+--------------------", kName, p);
    for (int l = 0; l < 16; ++l)
        PSW_PRINT(info, "[%s][port#%d]  %4d   near   0x%02x   0x%02x   0x%02x", kName, p, l, c[0][l], c[1][l], c[2][l]);
    PSW_PRINT(info, "[%s][port#%d] ------+------+--------------------", kName, p);
    for (int l = 0; l < 16; ++l)
        PSW_PRINT(info, "[%s][port#%d]  %4d    far   0x%02x   0x%02x   0x%02x", kName, p, l, c[3][l], c[4][l], c[5][l]);
    PSW_PRINT(info, line, kName, p);
    PSW_PRINT(info, "[%s][port#%d] att/boost         :", kName, p);
    PSW_PRINT(info, "[%s][port#%d] --------------------", kName, p);
    PSW_PRINT(info, "[%s][port#%d]  lane    att    bst ", kName, p);
    PSW_PRINT(info, "[%s][port#%d] ------+------+------", kName, p);
    for (int l = 0; l < 16; ++l)
        PSW_PRINT(info, "[%s][port#%d]  %4d   0x%02x   0x%02x", kName, p, l, att[l], bst[l]);
    PSW_PRINT(info, "[%s][port#%d] --------------------", kName, p);
    return true;
}

// After the polling was stopped every path gives it back to the board
// controller, failures included.
int endStopped(HCEInfo* info, Component* node, int rc)
{
    PSW_POLLING_RESTART(info, node);
    // A negative rc always ends as -1; otherwise the result is what recordedResult gives.
    return rc < 0 ? -1 : recordedResult(info);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 0, data, 0, mode);
    a->setAutoErrRtn(info, 0);
    Units nodes, sys, cmus, sws;
    int count = target(info, "NODE", nodes);
    PSW_PRINT(info, "[%s] nodeCount:%d", kName, count);
    // The list may be empty here, so the error entry gets a null unit instead of nodes[0].
    if (count != 1) {
        ADD_ERR_INFO(info, nodes.empty() ? nullptr : nodes[0], HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return -1;
    }
    Component* node = nodes[0];
    int n = node->getNo();
    PSW_PRINT(info, "[%s] nodeIndex:%d", kName, n);
    if (n < 0) {
        ADD_ERR_INFO(info, node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(n));
        return -1;
    }
    count = units(info, "SYSTEM", node, sys);
    PSW_PRINT(info, "[%s] sysCount:%d", kName, count);
    // The CMU is looked up only when there is exactly one SYSTEM. The check below serves both
    // lookups and reports the count that failed.
    if (count == 1) {
        count = units(info, "CMU", node, cmus);
        PSW_PRINT(info, "[%s] cmuCount:%d", kName, count);
    }
    if (count != 1) {
        ADD_ERR_INFO(info, node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return -1;
    }
    // Zeroed before loading, so a field the load does not fill reads as 0. The object must live to
    // the end of body because g refers into it.
    auto hard = std::make_unique<current_cmu_hard_info_t>();
    std::memset(hard.get(), 0, sizeof *hard);
    a->hapi_get_currenthard_data(info, __FILE__, __LINE__, cmus[0], reinterpret_cast<unsigned char*>(hard.get()),
                                 sizeof *hard);
    const gen_cmu_info_t& g = hard->gendata;
    // The data holds one set for even and one for odd node numbers: node 4 uses set 0, node 5 set
    // 1.
    const int inst = n & 1;
    const uint32_t dbg = debugWord(PSW_DBG_WORD);
    // These debug bits end the entry before any access to the expander or the switch.
    if ((debugWord(1) & 0x1) || (dbg & (PSW_DBG_NOHW | PSW_DBG_NOHW2)))
        return endStopped(info, node, 0);

    count = units(info, "PCIESW", node, sws);
    PSW_PRINT(info, "[%s] pcieswCount:%d", kName, count);
    if (count != 1) {
        ADD_ERR_INFO(info, node, HAP_ARG_UNIT_CEI, 0, static_cast<uint32_t>(count));
        return -1;
    }
    int rc = 0;
    Component* e = expanderOfNode(info, kName, node, &rc);
    // Polling has not been stopped yet, so this return and the ones above can leave directly.
    if (e == nullptr)
        return -1;
    // From here on a bare return would leave the polling stopped; use endStopped.
    PSW_POLLING_STOP(info, node);

    // Control lines: reset held, then the lines of the fitted devices.
    const bool port10 = (dbg & PSW_DBG_PORT10) != 0;
    auto gpioWrite = [&](uint32_t reg, uint8_t v) {
        if (GPIO_I2C_WT(info, e, reg, &v) == 0)
            return true;
        ADD_ERR_INFO(info, e, 0, 0, 0);
        return false;
    };
    // The || chain keeps the order of the writes and stops at the first that fails.
    if (!gpioWrite(6, 0x00) || !gpioWrite(7, 0xFF) || !gpioWrite(2, 0x09))
        return endStopped(info, node, -1);
    a->hapi_wait(info, __FILE__, __LINE__, 100);
    uint8_t in = 0;
    if (GPIO_I2C_RD(info, e, 1, &in) != 0)
        return endStopped(info, node, -1);
    // Input bits 6 and 7 are active low: a clear bit sets the same output bit. Without port 10, an
    // input of 0x80 gives 0x08 | 0x40 = 0x48.
    uint8_t out = port10 ? 0x28 : 0x08;
    if (!(in & 0x40))
        out |= 0x40;
    if (!(in & 0x80))
        out |= 0x80;
    if (!gpioWrite(2, out))
        return endStopped(info, node, -1);
    a->hapi_wait(info, __FILE__, __LINE__, 100);

    // Management interface: plain I2C until the write pair switches it to
    // SMBus. Node 4's switch takes the pair at its own register (0x344), as
    // the SMBus enable entry writes it; at 0x2C8 it would stay in plain I2C
    // and every SMBus access after this would fail.
    Seq s{info, sws[0], n, PSW_MODE_PLAIN};
    if (dbg & PSW_DBG_MODE204)
        s.modify(0, 0x204, 0xFFFF0000, 0xFFFF0000);
    s.modify(0, 0x3AC, 0x1, 0x1);
    if (!(dbg & PSW_DBG_PLAIN)) {
        s.write(0, smbusEnableReg(n), 0xD70);
        s.write(0, smbusEnableReg(n), 0xD71);
        // Must follow the write pair: the pair itself still goes out in plain I2C, and everything
        // after it uses the new mode.
        s.mode = PSW_MODE_SMBUS;
    }

    static const struct {
        uint32_t port, reg, value, mask;
    } kPortSteps[] = {
        {0, 0x004, 0x400, 0x400},        {8, 0x004, 0x400, 0x400},        {9, 0x004, 0x400, 0x400},
        {16, 0x004, 0x400, 0x400},       {9, 0x068, 0x01000000, 0x01000000}, {9, 0x074, 0x3, 0x3},
        {8, 0x07C, 0, 0x0002005F},       {9, 0x07C, 0, 0x0002005F},       {16, 0x07C, 0, 0x0002005F},
        {9, 0x094, 0x2, 0xE},            {8, 0x098, 0, 0x40},             {9, 0x098, 0x1, 0x4F},
        {16, 0x098, 0, 0x40},
    };
    // Only the bits in the mask change. An entry with value 0 clears them, and the rest of the
    // register is kept.
    for (const auto& st : kPortSteps)
        s.modify(st.port, st.reg, st.value, st.mask);
    static const struct {
        uint32_t port, one, two;
    } kSpeed[] = {{0, 0x2, 0x4}, {8, 0x8, 0x10}, {16, 0x20, 0x40}};
    // Forces 1 or 2 into the low four bits of 0x098. If both debug bits of a port are set the
    // first wins; with neither, the port keeps its value.
    for (const auto& sp : kSpeed) {
        if (dbg & sp.one)
            s.modify(sp.port, 0x098, 1, 0xF);
        else if (dbg & sp.two)
            s.modify(sp.port, 0x098, 2, 0xF);
    }
    if (dbg & 0x780) {
        // The value doubles as the mask, so bits are set and none cleared. Debug bits 0x480 give
        // 0x10001.
        uint32_t v = ((dbg & 0x80) ? 0x1 : 0) | ((dbg & 0x100) ? 0x100 : 0) | ((dbg & 0x200) ? 0x200 : 0) |
                     ((dbg & 0x400) ? 0x10000 : 0);
        s.modify(0, 0x304, v, v);
    }
    // laneEq traces a word before it looks at the flag; without this test it would log one that
    // was never written.
    if (!s.failed)
        laneEq(s, g, inst, {8, 9, 16});
    static const struct {
        uint32_t reg, mask;
    } kClear[] = {{0x704, 0x1F8FFF16}, {0x70C, 0x7F8FFF1E}, {0x714, 0x001C71C7}, {0x71C, 0x001C71C7}, {0x720, 0x800}};
    for (const auto& c : kClear)
        for (unsigned p : {0u, 8u, 16u})
            s.modify(p, c.reg, 0, c.mask);
    if (!s.failed)
        serdes(s, g, inst);
    // 0xFBC and 0xFC0 follow the uncorrectable status at 0xFB8 as the AER mask and severity
    // registers. Clearing bit 22 of the mask lets internal errors be reported, the case
    // PCIESW_ERR_MSG handles as F = 22.
    for (unsigned p : {0u, 8u, 9u, 16u})
        s.modify(p, 0xFBC, 0, 0x400000);
    for (unsigned p : {0u, 8u, 9u, 16u})
        s.modify(p, 0xFC0, 0x100000, 0x100000);
    // Port 10 is set up only with its debug bit, the same condition that adds its control lines
    // and its dump.
    if (port10) {
        s.modify(10, 0x004, 0x400, 0x400);
        s.modify(10, 0x068, 0x01000000, 0x01000000);
        s.modify(10, 0x074, 0x2, 0x2);
        s.modify(10, 0x07C, 0, 0x0002005F);
        s.modify(10, 0x094, 0x6, 0xE);
        s.modify(10, 0x098, 0x2, 0x4F);
        if (!s.failed)
            laneEq(s, g, inst, {10});
        s.modify(10, 0xFBC, 0, 0x400000);
        s.modify(10, 0xFC0, 0x100000, 0x100000);
    }
    // The one check for all switch steps above. It comes before the release, so a half configured
    // switch never gets its links released by this entry.
    if (s.failed) {
        ADD_ERR_INFO(info, sws[0], 0, 0, 0);
        return endStopped(info, node, -1);
    }

    // Release of the links.
    uint8_t f = static_cast<uint8_t>(out | (port10 ? 0x06 : 0x02));
    if (f & 0x40)
        f |= 0x10;
    if (f & 0x80)
        f &= 0xF7;
    if (!gpioWrite(2, f))
        return endStopped(info, node, -1);
    a->hapi_wait(info, __FILE__, __LINE__, 1000);

    // Both debug words must ask for the dump. Once requested, a failed read in it fails the whole
    // entry, although the links are already released.
    if ((debugWord(2) & 0x1) && (dbg & PSW_DBG_DUMP)) {
        for (unsigned p : {8u, 9u, 10u, 16u}) {
            if (p == 10 && !port10)
                continue;
            if (!dumpPort(s, p)) {
                ADD_ERR_INFO(info, sws[0], 0, 0, 0);
                return endStopped(info, node, -1);
            }
        }
    }
    return endStopped(info, node, 0);
}

} // namespace

extern "C" int PCIESW_INIT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
