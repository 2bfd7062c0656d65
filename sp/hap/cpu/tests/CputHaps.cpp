// Test plug-in (module CPUT): runs internal routines of the CPU plug-in,
// which no entry reaches yet or which tests need to call on chosen units,
// inside a real HAP execution on the HAP's node.
//
// CPUT_CALL, mode "<routine>" or "<routine>:<mode of the routine>":
//   PARA[0..7]  the routine's PARA
//   PARA[8]     k: number of unit numbers that follow (0: the CPU itself;
//               none for the core families)
//   PARA[9..]   core numbers (MAC numbers for M_BITMAP)
//   DATA        the routine's DATA
//
// CPUT_CALL, mode "M_FAST:READ|WRITE|SPICO|FIRM_ALL|FIRM_SINGLE": one fast
// SBus read, write, micro-controller interrupt or firmware operation in one
// block, as a sequence runs them: PARA[0] the MAC mask, PARA[2] and PARA[3]
// receiver and register (code and data; operation and channel), PARA[4]
// the records each status log holds (0: 16; the operation's wait for the
// firmware); DATA[0] the value to write. Out: DATA[0..3] the data, DATA[4]
// to DATA[6] the SBus, micro-controller and firmware log counts, DATA[8..]
// the SBus log, DATA[200..] the micro-controller log, DATA[400..] the
// firmware log (DATA holds 600 words).
//
// CPUT_CALL, mode "HARD_INFO": what the plug-in reads of the chassis' unit
// data: DATA[0] = number of installed NODE targets, DATA[1..3] = status words
// of the CPU, its first CORE and its first MAC, DATA[4..] = PARA[1] bytes of
// the CPU's current hardware data from byte PARA[0].

#include "hap/cpu/cpu_mem.h"
#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_seq.h"
#include "hap/cpu/cpu_mem_steps.h"
#include "hap/cpu/cpu_hbm_mode.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs one fast operation between opening and closing a block. The hardware data and log buffers
// are ready before the block opens, and DATA[0..3], the log counts and the logs are filled in only
// after the block has closed without error, so a failing run leaves those outputs unset.
int fastSequence(cpu::mem::MemFrame& f, const std::string& what, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    current_cpu_hard_info_t hard{};
    if (f.api->hapi_get_currenthard_data(f.info, f.at(), __LINE__, f.cpu, reinterpret_cast<unsigned char*>(&hard),
                                         sizeof hard) < 0)
        return -1;
    // A prefix test: both firmware modes match, and for them PARA[4] is the operation's wait, so
    // it must not size the logs. They then keep 16 records.
    const bool firm = what.rfind("FIRM", 0) == 0;
    const size_t records = para[4] && !firm ? para[4] : 16;
    if (records > 38)
        return -1;
    // Each log needs 1 + 5 * records words, 81 for the default of 16 records. The StatusLog
    // objects get pointers into these vectors, so the vectors must neither be resized nor go away
    // while the logs are in use.
    std::vector<uint32_t> sbusWords(1 + 5 * records), spicoWords(1 + 5 * records), firmWords(1 + 5 * records);
    StatusLog sbusLog(sbusWords.data(), sbusWords.size()), spicoLog(spicoWords.data(), spicoWords.size());
    StatusLog firmLog(firmWords.data(), firmWords.size());
    // Only the low four bits choose MACs for the selection here, while the routine gets PARA[0]
    // unmasked through req.
    const uint32_t mask = para[0] & 0xF;
    Request req{};
    for (size_t i = 0; i < 5; ++i)
        req[i] = para[i];
    uint32_t out[4] = {};
    if (f.block(true) < 0)
        return -1;
    // The channel word depends on the MAC number, so the MACs are selected and loaded one at a
    // time. A mask of 0x5 loads register 0x9F for m = 0 and then for m = 2.
    for (unsigned m = 0; m < kMacs; ++m)
        if ((mask & (1u << m)) && (f.select(macSelect(m)) < 0 || f.load(0x9F, sbusChannelWord(m)) < 0))
            return -1;
    // The loop has selected single MACs. The operation needs all MACs of the mask at once, so this
    // selection has to come last.
    if (f.select(maskSelect(mask)) < 0)
        return -1;
    // A write takes its value straight from DATA and leaves out at zero, so DATA[0..3] read 0
    // after a successful WRITE. Text that matches none of the named modes, SPICO included, ends in
    // the interrupt branch.
    if (what == "READ")
        LCPU_M_SBUS_RD_FAST(f.info, f.cpu, "", req.data(), out, &sbusLog, &hard);
    else if (what == "WRITE")
        LCPU_M_SBUS_WR_FAST(f.info, f.cpu, "", req.data(), data, &sbusLog, &hard);
    else if (what == "FIRM_ALL" || what == "FIRM_SINGLE")
        LCPU_M_FIRM_RUN_OPE_FAST(f.info, f.cpu, what == "FIRM_ALL" ? "ALL" : "SINGLE", req.data(), out, &firmLog,
                                 &spicoLog, &sbusLog, &hard);
    else
        LCPU_M_SBUS_MST_SPICO_INT_FAST(f.info, f.cpu, "", req.data(), out, &spicoLog, &sbusLog, &hard);
    // The return values of the operations are not used. A failure is seen through the frame, and
    // it is tested before the block is closed.
    if (f.failed())
        return -1;
    if (f.block(false) < 0)
        return -1;
    std::memcpy(data, out, sizeof out);
    data[4] = sbusLog.count();
    data[5] = spicoLog.count();
    // The cap of 190 words keeps the logs apart: this one ends at DATA[197] at the latest, the
    // next at DATA[389] and the firmware log at DATA[589], inside the 600 words of DATA.
    std::memcpy(&data[8], sbusWords.data(), std::min<size_t>(sbusWords.size(), 190) * 4);
    std::memcpy(&data[200], spicoWords.data(), std::min<size_t>(spicoWords.size(), 190) * 4);
    data[6] = firmLog.count();
    std::memcpy(&data[400], firmWords.data(), std::min<size_t>(firmWords.size(), 190) * 4);
    return 0;
}

// Dispatches a test call. It splits the mode text, finds the CPU and the chosen units, then tries
// the special routines one by one and after them the two tables. PARA[8] is read before the
// routine name is looked at, so a caller has to supply it for every mode, even for routines that
// take no unit list.
int call(HCEInfo* info, const char* modeText, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPUT_CALL");
    const std::string m = modeText ? modeText : "";
    // Splits at the first colon: "M_FAST:READ" gives routine "M_FAST" and sub "READ". Without a
    // colon the routine gets a null mode, while a trailing colon gives it an empty text. The mode
    // pointer refers into sub, so sub must stay unchanged until the routine returns.
    const size_t colon = m.find(':');
    const std::string routine = m.substr(0, colon);
    const std::string sub = colon == std::string::npos ? "" : m.substr(colon + 1);
    const char* mode = colon == std::string::npos ? nullptr : sub.c_str();

    CpuUnits nodes, cpus;
    // Exactly one NODE target with exactly one CPU is accepted, because everything below works on
    // that single CPU.
    if (f.target("NODE", nodes) != 1 || f.units("CPU", nodes[0], cpus) != 1)
        return -1;
    Component* cpu = cpus[0];
    // M_BITMAP is the one routine whose unit numbers mean MACs. For all others the list holds
    // COREs, which HARD_INFO relies on when it uses all[0].
    const bool macs = routine == "M_BITMAP";
    CpuUnits all, chosen;
    if (f.units(macs ? "MAC" : "CORE", cpu, all) < 0)
        return -1;
    // The chosen units follow the order of PARA, not of the chassis. A number given twice adds its
    // unit twice, and a number without a unit adds nothing and raises no error. PARA must hold 9 +
    // PARA[8] words.
    for (unsigned i = 0; i < para[8]; ++i)
        for (Component* u : all)
            if (static_cast<unsigned>(u->getNo()) == para[9 + i])
                chosen.push_back(u);
    if (para[8] == 0)
        chosen.push_back(cpu);

    if (routine == "HARD_INFO") {
        // This macs is a unit list and hides the bool of the same name outside the block.
        CpuUnits installed, macs;
        // The CPU must have at least one CORE and one MAC, since the first of each is used below
        // without a further test. 0x3400 is the size of the buffer the slice is cut from.
        if (f.target("NODE", installed, 0x80000000u) < 0 || f.units("MAC", cpu, macs) < 0 || all.empty() ||
            macs.empty() || para[1] > 0x4000 || para[0] + para[1] > 0x3400)
            return -1;
        data[0] = static_cast<unsigned>(installed.size());
        f.api->hapi_get_status(info, f.at(), __LINE__, cpu, &data[1]);
        f.api->hapi_get_status(info, f.at(), __LINE__, all[0], &data[2]);
        f.api->hapi_get_status(info, f.at(), __LINE__, macs[0], &data[3]);
        // The data is fetched from its start and the slice is cut out afterwards. PARA[0] = 0x100
        // with PARA[1] = 16 puts bytes 0x100 to 0x10F into DATA[4..7].
        std::vector<unsigned char> hard(0x3400);
        if (f.api->hapi_get_currenthard_data(info, f.at(), __LINE__, cpu, hard.data(), 0x3400) < 0)
            return -1;
        std::memcpy(&data[4], hard.data() + para[0], para[1]);
        return 0;
    }
    // Starts a block and returns without ending it. The result is -1 even when the write succeeds,
    // so this mode never reports 0.
    if (routine == "BLOCK_LEFT_OPEN") {
        // A routine that returns early inside a batch.
        f.api->hapi_i2c_block_start(info, f.at(), __LINE__);
        if (f.failed())
            return -1;
        const unsigned int word = 0x12345678;
        f.spWrite(cpu, 0x85, &word, 4);
        return -1;
    }
    // The closed counterpart: start, one write of PARA[0] to 0x85, end. The chain stops at the
    // first step that does not return 0, and the result is 0 only when all three do.
    if (routine == "BLOCK")
        return f.api->hapi_i2c_block_start(info, f.at(), __LINE__) == 0 && f.spWrite(cpu, 0x85, para, 4) == 0 &&
                       f.api->hapi_i2c_block_end(info, f.at(), __LINE__) == 0
                   ? 0
                   : -1;
    // The fast operations need a memory frame bound to this CPU instead of the plain frame. They
    // get sub rather than mode, because mode is null without a colon and a std::string cannot be
    // built from null.
    if (routine == "M_FAST") {
        cpu::mem::MemFrame mf(info, "CPUT_CALL", cpu);
        return fastSequence(mf, sub, para, data);
    }
    if (routine == "M_PHY_RESET_FAST" || routine == "M_FUSE_SCAN" || routine == "M_SET_HBM_TMR_FUSE_SCAN" ||
        routine == "M_PPR_INFO") {
        // The routines that take the CPU's flags and hardware data.
        debug_flags_t flags{};
        // The hardware data lives on the heap and is owned here. The routine borrows the pointer,
        // which is valid only until it returns.
        auto hard = std::make_unique<current_cpu_hard_info_t>();
        f.api->hapi_get_debug_flags(&flags);
        if (f.api->hapi_get_currenthard_data(info, f.at(), __LINE__, cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                             sizeof(current_cpu_hard_info_t)) < 0)
            return -1;
        // The enclosing test lets four names in, so the last arm can only mean M_PHY_RESET_FAST.
        // All four routines must keep the same signature for this choice to compile.
        const auto fn = routine == "M_FUSE_SCAN"               ? LCPU_M_FUSE_SCAN
                        : routine == "M_SET_HBM_TMR_FUSE_SCAN" ? LCPU_M_SET_HBM_TMR_FUSE_SCAN
                        : routine == "M_PPR_INFO"              ? LCPU_M_PPR_INFO
                                                               : LCPU_M_PHY_RESET_CTRL_FAST;
        return fn(info, cpu, mode, para, data, &flags, hard.get());
    }
    if (routine == "JTAG_RW")
        return LCPU_SUB_JTAG_RW(info, cpu, mode, para, data);
    // With PARA[8] = 0 the list passed here holds the CPU itself, unlike for the core families
    // further down, which then get an empty list.
    if (routine == "C_BITMAP")
        return LCPU_SUB_C_BITMAP(info, chosen, mode, para, data);
    if (routine == "C_BITMAP_WORKER")
        return LLCPU_SUB_C_BITMAP(info, chosen, mode, para, data);
    if (routine == "M_BITMAP")
        return LCPU_SUB_M_BITMAP(info, chosen, mode, para, data);
    if (routine == "CORE_SEL")
        return LCPU_SUB_CORE_SEL(info, chosen, mode, para, data);
    // The worker gets an empty unit list whatever PARA[8] says; unit numbers in PARA have no
    // effect on that list.
    if (routine == "CORE_SEL_WORKER")
        return LLCPU_SUB_CORE_SEL(info, CpuUnits{}, mode, para, data);
    if (routine == "CORE_STS")
        return LCPU_SUB_CORE_STS(info, cpu, mode, para, data);
    if (routine == "VER_READ")
        return LCPU_SUB_VER_READ(info, cpu, mode, para, data);
    if (routine == "ILLEGAL")
        return LCPU_SUB_ILLEGAL(info, cpu, mode, para, data);
    if (routine == "CCB_CTL")
        return LCPU_SUB_CCB_CTL(info, cpu, mode, para, data);
    using Chip = int (*)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*);
    // Routines that work on the one CPU and share the Chip signature. The name is the text tests
    // use and can differ from the routine's own, as with M_SPICO_INT, so renaming a row breaks its
    // callers but not the build.
    static const struct {
        const char* name;
        Chip routine;
    } kChip[] = {
        {"P_AQR_RW", LCPU_P_AQR_RW}, {"P_AS_RR", LCPU_P_AS_RR}, {"P_IMR_RW", LCPU_P_IMR_RW},
        {"P_ROOT_AS_RR", LCPU_P_ROOT_AS_RR}, {"P_ROOT_IMR_RW", LCPU_P_ROOT_IMR_RW},
        {"P_QUIET_RW", LCPU_P_QUIET_RW}, {"Q_QUIET_RW", LCPU_Q_QUIET_RW},
        {"P_DBGR_RW", LCPU_P_DBGR_RW}, {"Q_DBGR_RW", LCPU_Q_DBGR_RW},
        {"P_OPSR_RW", LCPU_P_OPSR_RW}, {"Q_OPSR_RW", LCPU_Q_OPSR_RW},
        {"P_COEF_RW", LCPU_P_COEF_RW}, {"Q_COEF_RW", LCPU_Q_COEF_RW},
        {"P_DGSR_RW", LCPU_P_DGSR_RW}, {"Q_DGSR_RW", LCPU_Q_DGSR_RW},
        {"M_SBUS_RD", LCPU_M_SBUS_RD}, {"M_SBUS_WR", LCPU_M_SBUS_WR}, {"M_SPICO_INT", LCPU_M_SBUS_MST_SPICO_INT},
        {"M_FIRM_GET_PARAM", LCPU_M_FIRM_GET_PARAM}, {"M_FIRM_SET_PARAM", LCPU_M_FIRM_SET_PARAM},
        {"M_FIRM_RUN_OPE", LCPU_M_FIRM_RUN_OPE}, {"M_FIRM_GET_OPE_RES", LCPU_M_FIRM_GET_OPE_RES},
        {"P_HIS_CTL", LCPU_P_HIS_CTL},
        {"P_HIS_READ", LCPU_P_HIS_READ},
        {"P_PLL_CTL", LCPU_P_PLL_CTL},
        {"P_NODE_CFR_SET", LCPU_P_NODE_CFR_SET},
        {"P_RC_CTL", LCPU_P_RC_CTL},
        {"P_RC_READ", LCPU_P_RC_READ},
        {"M_HBM_FREQ_CODE", LCPU_M_HBM_FREQ_CODE}, {"M_HBM_VENDOR_CODE", LCPU_M_HBM_VENDOR_CODE},
        {"M_GET_DEVICE_INFO", LCPU_M_GET_DEVICE_INFO}, {"M_CLK_CTRL", LCPU_M_CLK_CTRL},
        {"M_ERASM_SET", LCPU_M_ERASM_SET}, {"M_MAC_SET_FR", LCPU_M_MAC_SET_FR}, {"M_MAC_SET_GT", LCPU_M_MAC_SET_GT},
        {"M_OPSR_RW", LCPU_M_OPSR_RW}, {"M_SET_OPSR", LCPU_M_SET_OPSR},
        {"M_RST_PLL_START", LCPU_M_RST_PLL_START}, {"M_RST_PRE_FR", LCPU_M_RST_PRE_FR},
        {"M_SET_HBM_INFO", LCPU_M_SET_HBM_INFO}, {"M_GET_LANE_REPAIR_INFO", LCPU_M_GET_LANE_REPAIR_INFO},
        {"M_RST_PRE_GT", LCPU_M_RST_PRE_GT}, {"M_RST_POST_GT", LCPU_M_RST_POST_GT},
        {"M_STP_PRE_GT", LCPU_M_STP_PRE_GT}, {"M_STP_GT", LCPU_M_STP_GT}, {"M_STP_FR", LCPU_M_STP_FR},
        {"M_STP_PLL", LCPU_M_STP_PLL}, {"M_PHY_INIT", LCPU_M_PHY_INIT}, {"M_PHY_RESET_CTRL", LCPU_M_PHY_RESET_CTRL},
        {"M_HBM_INIT", LCPU_M_HBM_INIT},
        {"M_HBM_INIT_CMD", LCPU_M_HBM_INIT_CMD},
        {"M_SET_HBM_MR", LCPU_M_SET_HBM_MR},
        {"M_SET_HBM_MR_INIT", LCPU_M_SET_HBM_MR_INIT},
        {"M_SET_HBM_MR_IEEE", LCPU_M_SET_HBM_MR_IEEE},
        {"M_SET_HBM_MR_FIRM", LCPU_M_SET_HBM_MR_FIRM},
        {"M_SKH_TEST_MODE", LCPU_M_SKH_TEST_MODE},
        {"M_HBM_TMRS", LCPU_M_HBM_TMRS},
        {"M_SET_HBM_TMR", LCPU_M_SET_HBM_TMR},
        {"M_SET_HBM_TMR_INIT", LCPU_M_SET_HBM_TMR_INIT},
        {"M_SET_HBM_TMR_IEEE", LCPU_M_SET_HBM_TMR_IEEE},
        {"M_SET_HBM_TMR_FIRM", LCPU_M_SET_HBM_TMR_FIRM},
        {"M_REPAIR_SET", LCPU_M_REPAIR_SET},
        {"M_RC_READ", LCPU_M_RC_READ},
    };
    // The comparison takes the whole name, so "M_SET_HBM_MR" cannot hit the "M_SET_HBM_MR_INIT"
    // row and the order of the rows does not matter.
    for (const auto& r : kChip)
        if (routine == r.name)
            return r.routine(info, cpu, mode, para, data);
    using Family = int (*)(HCEInfo*, CpuUnits, const char*, const unsigned int*, unsigned int*);
    // Routines that take a list of COREs instead of the CPU. They are searched last, so a name
    // also present above would never get here.
    static const struct {
        const char* name;
        Family routine;
    } kFamilies[] = {
        {"C_AQR_RW", LCPU_C_AQR_RW},   {"C_AS_RR", LCPU_C_AS_RR},       {"C_IMR_RW", LCPU_C_IMR_RW},
        {"C_QUIET_RW", LCPU_C_QUIET_RW}, {"C_DGSR_RW", LCPU_C_DGSR_RW}, {"C_DBGR_RW", LCPU_C_DBGR_RW},
        {"C_OPSR_RW", LCPU_C_OPSR_RW}, {"C_CUCR_RW", LCPU_C_CUCR_RW},   {"C_DPST_RST", LCPU_C_DPST_RST},
        {"C_ERST_RST", LCPU_C_ERST_RST}, {"C_SFST_RST", LCPU_C_SFST_RST},
        {"C_RC_READ", LCPU_C_RC_READ},
        {"C_RC_CTL", LCPU_C_RC_CTL},
    };
    // For PARA[8] = 0 chosen holds the CPU, which is no CORE, so the family gets an empty list in
    // its place.
    for (const auto& fam : kFamilies)
        if (routine == fam.name)
            return fam.routine(info, para[8] == 0 ? CpuUnits{} : chosen, mode, para, data);
    // Reached only when neither the special cases nor the tables know the routine name.
    return f.fail(HAP_ARG_MODE_CEI, {0xFFFFFFFFu});
}

} // namespace

extern "C" int CPUT_CALL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    // The test body runs only through the guard, which is given the entry's name and its arguments
    // unchanged.
    return cpu_guard(info, "CPUT_CALL", call, mode, para, data);
}
