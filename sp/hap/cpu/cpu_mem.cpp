/*
 * Carries out register accesses to the memory controllers over JTAG and records their failures
 * against the CPU. MemFrame supplies the single steps, and the functions below it chain them:
 * select a MAC, load its channel, load a command, then poll for completion. The fast path only
 * loads commands; its statuses are gathered in a StatusLog and judged afterwards by judge().
 * Request words passed down tell nested calls which selections are already made and how long to
 * poll.
 */
#include "hap/cpu/cpu_mem.h"

#include "platform/Clock.h"

namespace cpu::mem {

namespace clk = sp::platform::clock;

Poll::Poll(uint32_t limit) : limit_(limit), deadline_(clk::nowMs() + kPollGuardMs) {}

bool Poll::more()
{
    // The deadline plays no part here: a limit of 3 answers true three times, then false.
    if (limit_ != 0)
        return done_++ < limit_;
    ++done_;
    return clk::nowMs() < deadline_;
}

uint32_t* StatusLog::next(uint32_t kind)
{
    if (!words_ || !fits(1))
        return nullptr;
    // With two records committed the kind goes to word 11 and the returned slots are words 12 to
    // 15. The count is left alone, so a second call before commit() hands out the same record.
    const size_t at = kRecordWords * words_[0] + 1;
    words_[at] = kind;
    return &words_[at + 1];
}

uint32_t judge(LogKind kind, const StatusLog& log, uint32_t mask, MemFrame* printer)
{
    static const char* const kText[] = {"SBUS STATUS#%06d MAC#%d: CMD=%08x STATUS=%08x\n",
                                        "SPICO STATUS#%06d MAC#%d: CMD=%08x STATUS=%08x\n",
                                        "IEEE STATUS#%06d MAC#%d: CMD=%08x STATUS=%08x\n",
                                        "FIRM STATUS#%06d MAC#%d: CMD=%08x STATUS=%08x\n"};
    uint32_t bad = 0;
    // The second bound keeps the reads inside the array when the count word is larger than the log
    // can hold.
    for (size_t k = 0; k < log.count() && k < log.records(); ++k)
        for (unsigned m = 0; m < kMacs; ++m) {
            if (!(mask & (1u << m)))
                continue;
            const uint32_t s = log.status(k, m);
            const uint32_t what = log.kind(k);
            if (printer)
                printer->api->hapi_print(printer->info, printer->at(), __LINE__, kText[static_cast<int>(kind)],
                                         static_cast<int>(k), static_cast<int>(m), what, s);
            bool wrong = false;
            switch (kind) {
            case LogKind::Sbus:   // completion bits and result code
                // Same test as in sbusCommand(): bits 30-29 must be 01 and bits 26-24 the result,
                // 1 for kind 0 and 4 for kind 1. A status of 0x24000000 is therefore wrong for
                // kind 0 and right for kind 1.
                wrong = (what == 0 && (s & 0x67000000u) != 0x21000000u) ||
                        (what == 1 && (s & 0x67000000u) != 0x24000000u);
                break;
            case LogKind::Spico:  // register 7 idle before the pulse, the interrupt ended after the wait
                wrong = (what == 0 && s != 0) || (what == 1 && (s & 0x8000u));
                break;
            case LogKind::Ieee:   // acknowledge set during a step, clear after it
                wrong = (what == 0 && !(s & 1u)) || (what == 1 && (s & 1u));
                break;
            case LogKind::Firmware:   // every answer 1
                wrong = what <= 3 && (s >> 16) != 1;
                break;
            }
            if (wrong)
                bad |= 1u << m;
        }
    return bad;
}

int MemFrame::hwFail(unsigned int code, std::initializer_list<uint32_t> detail)
{
    fill(code, detail);
    CpuUnits list;
    api->addUnit(list, cpu);
    api->setHAPErr(info, at(), __LINE__, &err);
    api->pushErrUnit(info, list);
    return -1;
}

int MemFrame::argFail(unsigned int code, std::initializer_list<uint32_t> detail)
{
    fill(code, detail);
    CpuUnits none;
    api->setHAPErr(info, at(), __LINE__, &err);
    api->pushErrUnit(info, none);
    return -1;
}

int MemFrame::load(uint8_t instruction, uint32_t word)
{
    const unsigned int para = static_cast<unsigned int>(instruction) << 24;
    unsigned int data = word;
    // The outcome is taken from failed(), not from the call's return value.
    LCPU_SUB_JTAG_RW(info, cpu, "LOAD", &para, &data);
    return failed() ? -1 : 0;
}

int MemFrame::sense(uint8_t instruction, uint32_t* out)
{
    const unsigned int para = static_cast<unsigned int>(instruction) << 24;
    LCPU_SUB_JTAG_RW(info, cpu, "SENSE", &para, out);
    return failed() ? -1 : 0;
}

int MemFrame::wait(uint32_t ms)
{
    // The API takes a 16-bit time. A larger value is passed as 0, so 70000 does not turn into the
    // 4464 that a plain cast would leave.
    api->hapi_wait(info, at(), __LINE__, static_cast<unsigned short>(ms > 0xFFFF ? 0 : ms));
    return failed() ? -1 : 0;
}

int MemFrame::block(bool start)
{
    const int rc = start ? api->hapi_i2c_block_start(info, at(), __LINE__) : api->hapi_i2c_block_end(info, at(), __LINE__);
    return rc != 0 || failed() ? -1 : 0;
}

void MemFrame::print(const char* text)
{
    api->hapi_print(info, at(), __LINE__, "%s\n", text);
}

void MemFrame::printPara(const char* mode, const unsigned int* para)
{
    api->hapi_print(info, at(), __LINE__, "%s IN\n", src.c_str());
    api->hapi_print(info, at(), __LINE__, "  MODE = %s\n", mode ? mode : "");
    api->hapi_print(info, at(), __LINE__, "  PARA = %08x %08x %08x %08x\n", para[0], para[1], para[2], para[3]);
}

int serviceUnits(Frame& f, const UnitRule& rule, Component*& target, Component*& first)
{
    CpuUnits targets, units;
    if (f.target(rule.kind, targets) < 0)
        return -1;
    MemFrame none(f.info, f.src.c_str(), nullptr);
    if (targets.size() != 1)
        return none.argFail(HAP_ARG_UNIT_CEI, {rule.noTarget[0], rule.noTarget[1]});
    target = targets[0];
    first = nullptr;
    if (!rule.under)
        return 0;
    if (f.units(rule.under, target, units) < 0)
        return -1;
    if (units.size() != rule.count)
        return none.argFail(HAP_ARG_UNIT_CEI, {rule.badUnits[0], rule.badUnits[1]});
    // Reads the first unit unconditionally, so a rule that names a kind below the target needs a
    // count of at least 1.
    first = units[0];
    return 0;
}

int selectMac(MemFrame& f, const unsigned int* para)
{
    const unsigned mac = para[0] & 0xFFFF;
    // Checked even when the selection is skipped. macSelect() uses only the low two bits, so
    // number 4 would otherwise select MAC 0.
    if (mac >= kMacs)
        return f.refuse(para[0]);
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    if (!(para[1] & 0x10000) && f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;
    return 0;
}

Request nested(const unsigned int* para, uint32_t receiver, bool passLimits)
{
    Request r{};
    // Bit 16 in words 0 and 1 makes the nested call skip selection and channel load, so the caller
    // must have done both. A para[0] of 2 becomes 0x10002.
    r[0] = para[0] | 0x10000;
    r[1] = 0x10000;
    r[2] = receiver;
    if (passLimits)
        for (size_t i = 16; i < kRequestWords; ++i)
            r[i] = para[i];
    return r;
}

int firmware(MemFrame& f, const unsigned int* para, uint32_t code, uint32_t data, uint32_t* answer)
{
    Request r = nested(para, code);
    r[3] = data;
    LCPU_M_SBUS_MST_SPICO_INT(f.info, f.cpu, "", r.data(), answer);
    return f.failed() ? -1 : 0;
}

int sbusCommand(MemFrame& f, const unsigned int* para, const unsigned int* data, bool write, uint32_t* out)
{
    const unsigned mac = para[0] & 0xFFFF;
    const uint32_t code = write ? RC_SBUS_WR : RC_SBUS_RD;
    if (mac >= kMacs)
        return f.refuse(para[0]);
    // Selection, channel and command travel in one transfer.
    if (f.block(true) < 0)
        return -1;
    if (!(para[0] & 0x10000) && f.select(macSelect(mac)) < 0)
        return -1;
    if (!(para[1] & 0x10000) && f.load(0x9F, sbusChannelWord(mac)) < 0)
        return -1;
    const uint32_t word = sbusCommandWord(para, write);
    if (write && f.load(0xC0, data[0]) < 0)
        return -1;
    // The command is loaded first without and then with the execute bit; write data must already
    // be in place. Receiver 1, register 0x12 gives 0x00210112 for a write, then 0x40210112.
    if (f.load(0xC1, word) < 0 || f.load(0xC1, word | 0x40000000u) < 0)
        return -1;
    // The block has to end before the poll, because a SENSE inside an open block fills its target
    // only at the close and the loop would test an old value.
    if (f.block(false) < 0)
        return -1;

    const bool off = checksOff(para);
    uint32_t s = 0;
    bool complete = false;
    for (Poll poll(para[18] & 0xFFFF); poll.more();) {
        if (f.sense(0x41, &s) < 0)
            return -1;
        // With checks off the first read ends the poll, whatever the status says.
        if (off || ((s >> 29) & 3) == 1) {
            complete = true;
            break;
        }
    }
    if (!complete)
        return f.hwFail(HAP_HW_UNEXP_STATE_UE, {1, code, 0, s});
    // Detail word 2 tells the failures apart: 0 for a command that did not complete, 1 for one
    // that completed with the wrong result code.
    if (!off && ((s >> 24) & 7) != (write ? 1u : 4u))
        return f.hwFail(HAP_HW_UNEXP_DATA_UE, {1, code, 1, s});
    if (!write && f.sense(0x42, out) < 0)
        return -1;
    return 0;
}

int sbusFastCommand(MemFrame& f, const unsigned int* para, const unsigned int* data, bool write)
{
    const uint32_t word = sbusCommandWord(para, write);
    if (write && f.load(0xC0, data[0]) < 0)
        return -1;
    // Success means only that the loads went through. The MACs must be selected beforehand, and
    // completion has to be read separately.
    return f.load(0xC1, word) < 0 || f.load(0xC1, word | 0x40000000u) < 0 ? -1 : 0;
}

int senseEach(MemFrame& f, uint32_t mask, uint8_t instruction, uint32_t* out)
{
    // Stops at the first failure, leaving later slots unwritten. Afterwards the last MAC of the
    // mask is the one selected, so a caller that needs several must select them again.
    for (unsigned m = 0; m < kMacs; ++m)
        if ((mask & (1u << m)) && (f.select(macSelect(m)) < 0 || f.sense(instruction, &out[m]) < 0))
            return -1;
    return 0;
}

} // namespace cpu::mem
