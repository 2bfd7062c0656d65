// Opening and closing of the controllers' error-interrupt masks. No mask
// value lives here: every entry takes its values from the BIOU's
// generation data and hands them to the ASG and ERAS mask entries of the
// plug-in, then makes its own controller's further settings.

#include "hap/sbc/sbc_mask.h"

#include "dataload/BiouHardInfo.h"

#include <cstring>

namespace sbc {
namespace {

constexpr uint32_t kCmuDebug = 0x100020;
constexpr uint8_t kPwcTimerReg = 0x18;

// Debug word 44: force the SBCC power-control timer; program the node's
// debug register set.
constexpr uint32_t kDbgForcePwcTimer = 0x10000;
constexpr uint32_t kDbgNodeRegSet = 0x800;

uint32_t debugWord44()
{
    // Without a flags table the word reads as 0, which leaves both debug options off.
    debug_flags_t* f = Api::hapi_get_debug_flags_s();
    return f ? f->debug_flag[44] : 0;
}

// Unit lists of one run: own is the entry's target and runs the two mask entries, member holds the
// controllers whose registers are written afterwards, and sbcc is filled for CmucOpen alone.
// system and biou are the steps from own to the unit that holds the generation data.
struct Lists {
    Units own, member, sbcc, system, biou;
};

// Step 3 of the frame: the member's further lists. Returns -1 on a failure
// (already recorded).
int memberLists(HCEInfo* info, MaskEntry e, Lists& l)
{
    Api* a = api(info);
    switch (e) {
    case MaskEntry::CmucOpen: {
        if (target(info, SBC_AT, KIND_CMUC, l.member) < 0)
            return -1;
        // The error point tells which lookup came back empty: 0 for the controller, 16 for the
        // SBCC device.
        if (l.member.empty())
            return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
        if (target(info, SBC_AT, "SBCC", l.sbcc) < 0)
            return -1;
        if (l.sbcc.empty())
            return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 16);
        return 0;
    }
    case MaskEntry::CmucClose:
    case MaskEntry::NodeCtlClose:
        if (target(info, SBC_AT, e == MaskEntry::CmucClose ? KIND_CMUC : KIND_NODE, l.member) < 0)
            return -1;
        return l.member.empty() ? fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0) : 0;
    // Here the controllers are looked up from the entry's own units, not by target. When none is
    // found, the own units are pushed as error units before the record with point 3 is made.
    case MaskEntry::NodeCtlOpen: {
        int n = a->hapi_get_units(info, SBC_AT, KIND_NODE, l.own, l.member, 0, 0);
        if (autoRtn(info))
            return -1;
        if (n < 1 || l.member.empty()) {
            a->pushErrUnit(info, l.own);
            return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 3);
        }
        return 0;
    }
    // BobcOpen and the two NodeSbch entries write no further registers, so their member list stays
    // empty.
    default:
        return 0;
    }
}

// What one entry hands on: the name and data word of the ASG mask entry, then the name, selection
// word and 32 data words of the ERAS mask entry.
struct Plan {
    const char* asgmHap;
    uint32_t asgm;
    const char* erasmHap;
    uint32_t select;
    unsigned int words[32];
};

// The generation values of an entry: its ASG mask word, its selection word
// and its ERAS data list (entry i in data word 31 - i).
Plan planOf(MaskEntry e, const gen_biou_info_t& g)
{
    Plan p{};
    // Fills the data words from the top down: a list of four values lands in words 31, 30, 29 and
    // 28, and the rest stay zero. Each case must assign p before calling this, because the
    // assignment clears words again.
    auto list = [&p](const uint32_t* v, int n) {
        for (int i = 0; i < n; ++i)
            p.words[31 - i] = v[i];
    };
    switch (e) {
    case MaskEntry::BobcOpen:
        p = {"SBC_BOBC_ASGM_WRITE", g.sbc_bobc_asgm_data, "SBC_BOBC_ERASM_WRITE", g.sbc_bobc_erasm_para, {}};
        list(g.sbc_bobc_erasm_data, 3);
        break;
    case MaskEntry::CmucOpen:
        p = {"SBC_CMUC_ASGM_WRITE", g.sbc_cmuc_asgm_data, "SBC_CMUC_ERASM_WRITE", g.sbc_cmuc_erasm_para, {}};
        list(g.sbc_cmuc_erasm_data, 2);
        break;
    case MaskEntry::CmucClose:
        p = {"SBC_CMUC_ASGM_WRITE", g.sbc_cmuc_asgm_close_data, "SBC_CMUC_ERASM_WRITE", g.sbc_cmuc_erasm_close_para,
             {}};
        list(g.sbc_cmuc_erasm_close_data, 2);
        break;
    case MaskEntry::NodeCtlOpen:
        p = {"SBC_NODE_ASGM_WRITE", g.sbc_node_asgm_data, "SBC_NODE_CTL_ERASM_WRITE", g.sbc_node_erasm_para, {}};
        list(g.sbc_node_erasm_data, 4);
        break;
    case MaskEntry::NodeCtlClose:
        p = {"SBC_NODE_ASGM_WRITE", g.sbc_node_asgm_close_data, "SBC_NODE_CTL_ERASM_WRITE",
             g.sbc_node_erasm_close_para, {}};
        list(g.sbc_node_erasm_close_data, 4);
        break;
    case MaskEntry::NodeSbchOpen:
        p = {"SBC_NODE_ASGM_WRITE", g.sbc_node_sbch_asgm_open_data, "SBC_NODE_SBCH_ERASM_WRITE",
             g.sbc_node_sbch_erasm_open_para, {}};
        list(g.sbc_node_sbch_erasm_open_data, 2);
        break;
    case MaskEntry::NodeSbchClose:
        p = {"SBC_NODE_ASGM_WRITE", g.sbc_node_sbch_asgm_close_data, "SBC_NODE_SBCH_ERASM_WRITE",
             g.sbc_node_sbch_erasm_close_para, {}};
        list(g.sbc_node_sbch_erasm_close_data, 2);
        break;
    }
    return p;
}

// The CMU's SBCC device: emergency masks and controls, power-control timer
// and debug control, then the controller's debug bit by the SBCC version.
int sbccSequence(HCEInfo* info, Lists& l, const gen_biou_info_t& g)
{
    // The i2c steps and register accesses stop the sequence through autoRtn, with -1 returned and
    // the API's own error standing.
    Api* a = api(info);
    const struct {
        uint8_t reg;
        uint8_t value;
        const char* line;
    } writes[] = {
        {0x10, g.sbc_sbcc_emg_mask[0], "sbcc emg_msk0 : %x"}, {0x11, g.sbc_sbcc_emg_mask[1], "sbcc emg_msk1 : %x"},
        {0x12, g.sbc_sbcc_emg_mask[2], "sbcc emg_msk2 : %x"}, {kPwcTimerReg, g.sbc_sbcc_pwc_timer, "sbcc pwc_timer : %x"},
        {0x19, g.sbc_sbcc_dbg_cntl, "sbcc dbg_cntl : %x"},    {0x1A, g.sbc_sbcc_emg_cntl[0], "sbcc emg_cntl0 : %x"},
        {0x1B, g.sbc_sbcc_emg_cntl[1], "sbcc emg_cntl1 : %x"},
    };
    Component* sbcc = l.sbcc.front();
    auto put = [&](uint8_t reg, uint8_t value, const char* line) {
        unsigned char b = value;
        // The register number travels in the top byte of the offset word: register 0x18 is sent as
        // 0x18000000.
        a->hapi_i2c_write(info, SBC_AT, sbcc, 0, static_cast<unsigned int>(reg) << 24, 1, &b, 1, 0);
        if (autoRtn(info))
            return false;
        a->hapi_print(info, SBC_AT, line, value);
        return true;
    };
    for (const auto& w : writes) {
        if (!put(w.reg, w.value, w.line))
            return -1;
    }
    // This has to follow the table writes: it writes the timer register a second time, so that
    // 0x0A replaces the generation value.
    if (debugWord44() & kDbgForcePwcTimer) {
        if (!put(kPwcTimerReg, 0x0A, "sbcc pwc_timer : %x"))
            return -1;
    }
    unsigned short raw = 0;
    a->hapi_i2c_read16(info, SBC_AT, sbcc, 0, 0, 0, &raw, 2, 0);
    if (autoRtn(info))
        return -1;
    // The version is the upper byte of the 16-bit word. A raw value of 0x2500 gives version 0x25,
    // whose low four bits are 5, so the debug bit is set; 0x2600 gives 6 and clears it.
    const unsigned version = static_cast<unsigned>(raw) >> 8;
    a->hapi_print(info, SBC_AT, "sbcc version : %x", version);
    uint32_t v = 0;
    // Read, change and write back, so that only bit 0 of the register changes.
    rd(info, SBC_AT, l.member, kCmuDebug, v, 4);
    if (autoRtn(info))
        return -1;
    // Only the low four bits of the version count.
    if ((version & 0xF) <= 5) {
        a->hapi_print(info, SBC_AT, "dbg setting on");
        v |= 1;
    } else {
        v &= ~1u;
    }
    wr(info, SBC_AT, l.member, kCmuDebug, v, 4);
    return autoRtn(info) ? -1 : 0;
}

// Writes the pairs strictly in list order, all with the same width. Order matters to callers: the
// NodeCtlOpen list writes 0xC0030 first with 0x80 and again at the end with 0x13.
int writeAll(HCEInfo* info, Units& u, std::initializer_list<std::pair<uint32_t, uint32_t>> regs, unsigned bytes)
{
    for (const auto& [off, v] : regs) {
        wr(info, SBC_AT, u, off, v, bytes);
        if (autoRtn(info))
            return -1;
    }
    return 0;
}

// Common path of the seven entries: find the units, read the generation record from the BIOU, run
// the ASG mask entry, run the ERAS mask entry, then make the controller's own settings. All
// lookups come before the first write, so a missing unit is refused with the masks untouched.
int body(HCEInfo* info, MaskEntry e, const char* mode, const unsigned int* para, unsigned int* data)
{
    Api* a = api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, para, 0, data, 0, mode);
    Lists l;
    if (target(info, SBC_AT, "", l.own) < 0)
        return -1;
    if (l.own.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    if (memberLists(info, e, l) != 0)
        return -1;
    int n = a->hapi_get_units(info, SBC_AT, "SYSTEM", l.own, l.system, 0, 0);
    if (autoRtn(info))
        return -1;
    if (n < 1 || l.system.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    n = a->hapi_get_units(info, SBC_AT, "BIOU", l.system, l.biou, 0, 0);
    if (autoRtn(info))
        return -1;
    // CmucOpen numbers its error points one higher from here on: 1 for no BIOU and 2 for an
    // unreadable record, against 0 and 1 for the other entries.
    const bool cmuOpen = e == MaskEntry::CmucOpen;
    if (n < 1 || l.biou.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, cmuOpen ? 1 : 0);
    current_biou_hard_info_t rec;
    std::memset(&rec, 0, sizeof rec);
    // A failed read is recorded here only when automatic return is off; otherwise the API's own
    // record stands.
    if (a->hapi_get_currenthard_data(info, SBC_AT, l.biou.front(), reinterpret_cast<unsigned char*>(&rec),
                                     sizeof rec) < 0) {
        if (autoRtn(info))
            return -1;
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, cmuOpen ? 2 : 1);
    }
    // g refers into rec, which therefore has to live until the last step has used its values.
    const gen_biou_info_t& g = rec.gendata;
    Plan p = planOf(e, g);
    if (e == MaskEntry::BobcOpen) {
        for (uint32_t v : {g.sbc_bobc_asgm_data, g.sbc_bobc_erasm_data[0], g.sbc_bobc_erasm_data[1],
                           g.sbc_bobc_erasm_data[2], g.sbc_bobc_erasm_para})
            a->hapi_print(info, SBC_AT, "mask set :  %x", v);
    }
    Component* own = l.own.front();
    // The called entry takes its data through a non-const pointer, so it gets a local copy of the
    // mask word.
    unsigned int asgm = p.asgm;
    a->hapi_exec_hap(info, own, p.asgmHap, nullptr, nullptr, &asgm);
    if (autoRtn(info))
        return -1;
    if (e == MaskEntry::CmucClose) {
        a->hapi_print(info, SBC_AT, "close erasm para (%08x)", p.select);
        a->hapi_print(info, SBC_AT, "close erasm data (%08x)", g.sbc_cmuc_erasm_close_data[0]);
        a->hapi_print(info, SBC_AT, "close erasm data (%08x)", g.sbc_cmuc_erasm_close_data[1]);
    }
    unsigned int select = p.select;
    // The selection word goes in as the parameter and the 32-word list as the data, both without a
    // mode.
    a->hapi_exec_hap(info, own, p.erasmHap, nullptr, &select, p.words);
    if (autoRtn(info))
        return -1;
    // The controller's own settings come last, after both mask entries; BobcOpen and the NodeSbch
    // entries have none.
    switch (e) {
    case MaskEntry::CmucOpen:
        return sbccSequence(info, l, g);
    case MaskEntry::CmucClose:
        return writeAll(info, l.member, {{0x100118, 0x88}, {0x100150, 0xFFFFFFFF}}, 4);
    case MaskEntry::NodeCtlOpen:
        // Without the debug bit the node controller's open ends here, with only the masks changed.
        if (!(debugWord44() & kDbgNodeRegSet))
            return 0;
        return writeAll(info, l.member, {{0xC0030, 0x80}, {0xC0000, 0x06}, {0xC0010, 0x00}, {0xC0030, 0x13}}, 1);
    case MaskEntry::NodeCtlClose:
        return writeAll(info, l.member, {{0x100118, 0xC8}, {0x100160, 0xFFFFFFFF}, {0x100170, 0xFFFFFFFF}}, 4);
    default:
        return 0;
    }
}

} // namespace

int maskEntry(HCEInfo* info, const char* hap, MaskEntry e, const char* mode, const unsigned int* para,
              unsigned int* data)
{
    // The body runs inside guard, so an exception from a lookup or an API call turns into a
    // recorded error and -1.
    return guard(info, hap, [&] { return body(info, e, mode, para, data); });
}

} // namespace sbc
