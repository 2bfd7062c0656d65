// Router power-on: the generation data into the system-operation and PM
// registers with the optical-module port mask, the PLL programmed and
// released, PLL and DLL lock, then the RT-FR clock and reset brought up.

#include "hap/cpuicc/rnr_power.h"

#include <cstring>

namespace {

using namespace rnrpwr;

// The resets and the lock bits share command 0x83, which is why the power-on changes it with
// s.modify after loading it once, instead of writing whole words again.
constexpr uint8_t kPll = 0x83, kPllCtl1 = 0x84, kReset = 0x88, kClock = 0x89, kSetup = 0xFC;

// Joins adjacent string literals, so both arguments must be literals. The result holds two %08x
// fields, and each f.print using it has to supply the phase and the flag in that order.
#define PON_LINE(label, text) "cpuicc_t_rnr_pon " label " PHASE:%08x FLAG:%08x) - " text

uint32_t word(const unsigned char* rec, unsigned offset)
{
    // Copying bytes avoids an unaligned or wrongly typed access into the record. The caller must
    // keep offset + 4 inside it, since nothing is checked here; dword needs eight bytes in the
    // same way.
    uint32_t v;
    std::memcpy(&v, rec + offset, 4);
    return v;
}

uint64_t dword(const unsigned char* rec, unsigned offset)
{
    uint64_t v;
    std::memcpy(&v, rec + offset, 8);
    return v;
}

// A lock poll of 0x83: up to 16 reads (option 2), a 1 ms wait after each
// one that shows the bit clear. Returns -1 when the entry ends.
int lockPoll(Steps& s, uint32_t bit, uint32_t& flag, uint32_t& polls, uint32_t& last)
{
    flag = 0;
    last = 0;
    // Leaves the loop on the lock bit, on a failed read or after 16 reads. Without a lock the
    // waits add up to about 16 ms, since one also follows the last read.
    for (polls = 0; polls < 16; ++polls) {
        uint32_t v = 0;
        const int rc = s.read(kPll, v, 2);
        if (rc < 0)
            return -1;
        // last still holds the value of the read before, or 0. That value cannot show the bit, or
        // the loop would have ended there, so a failed read comes out as flag 0x3 and a plain
        // timeout as 0x1.
        if (rc) {
            flag |= 0x2;
            break;
        }
        last = v;
        if (v & bit)
            break;
        s.f.api->hapi_wait(s.f.info, s.f.file, __LINE__, 1);
        if (s.f.failed())
            return -1;
    }
    // polls is reported as the index of the last read, so a timeout gives 15. A lock seen on the
    // 16th read gives 15 too; the flag tells them apart.
    if (polls == 16)
        polls = 15;
    if (!(last & bit))
        flag |= 0x1;
    return 0;
}

// The phases depend on each other: the PLL must be programmed before its reset is released, and
// each lock is polled only after the matching release. In this function, s.pass or lockPass lets a
// failed step through, while a negative result ends the entry.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Steps s(info, "CPUICC_T_RNR_PON.cpp");
    icc::Frame& f = s.f;
    f.trace(__LINE__, para, 0, data, 0, mode);
    f.print(__LINE__, PON_LINE("00.1", "START "), 0u, 0u);
    if (s.select(Steps::OneRouter, false) < 0)
        return -1;
    f.print(__LINE__, PON_LINE("00.2", "GET_NODE "), 1u, 1u);

    unsigned char rec[kRnrRecordBytes] = {};
    const int hd = f.api->hapi_get_currenthard_data(info, f.file, __LINE__, s.rnr, rec, sizeof rec);
    if (f.failed())
        return -1;
    // A non-zero result is handed on unchanged, so the caller can see values other than -1 from
    // here.
    if (hd != 0)
        return hd;
    s.formDbgFlag();
    f.print(__LINE__, PON_LINE("01.1", "read Gendata "), 2u, 0u);

    // The optical-module port mask; only the automatic return applies.
    unsigned int aocPara[64] = {}, aocData[64] = {};
    CPUICC_COM_AOC_CHK(info, s.router, "READ", aocPara, aocData);
    if (f.failed())
        return -1;

    uint32_t flag = 0;
    Reg reg;
    // 01.2: system operation, PM configuration and port mask in one block.
    {
        // cmds and values run in parallel: five words from kSyOpsr, two from kPmCfg, then the port
        // mask. An added command needs its value at the same index and a new count in the s.batch
        // call.
        const uint8_t cmds[8] = {0x90, 0x91, 0x92, 0x93, 0x94, 0x9C, 0x9D, 0x9E};
        uint32_t values[8];
        for (int k = 0; k < 5; ++k)
            values[k] = word(rec, kSyOpsr + 4 * k);
        values[5] = word(rec, kPmCfg);
        values[6] = word(rec, kPmCfg + 4);
        values[7] = aocData[0];
        if (s.batch(cmds, values, 8, flag, reg) < 0)
            return -1;
        f.print(__LINE__, PON_LINE("01.2", "set I2C&PM registers"), 3u, flag);
        if (flag && !s.pass(0x1)) {
            // The command goes into the top byte of the error detail, for example 0x93 as
            // 0x93000000. It is left 0 when none of the low eight flag bits is set.
            const uint32_t offset = (flag & 0xFF) ? static_cast<uint32_t>(reg.cmd) << 24 : 0;
            return s.stepFail(__LINE__, 0x102, flag, 0, offset, reg.read, reg.written);
        }
    }

    f.print(__LINE__, PON_LINE("02.1", "PLL check"), 4u, 0u);
    // 02.2: PLL control words, no read-back.
    {
        const uint32_t c0 = word(rec, kPllControl), c1 = word(rec, kPllControl + 4);
        int rc = s.write(kPll, c0);
        if (rc < 0)
            return -1;
        flag = rc ? 0x1 : 0;
        // The second control word is written even if the first failed, so flag can be 0x3; the
        // error then describes the second one.
        if ((rc = s.write(kPllCtl1, c1)) < 0)
            return -1;
        flag |= rc ? 0x2 : 0;
        f.print(__LINE__, PON_LINE("02.2", "PLL cntl-reg"), 5u, flag);
        if (flag && !s.pass(0x2)) {
            const bool second = flag & 0x2;
            return s.stepFail(__LINE__, 0x202, flag, 0, (second ? kPllCtl1 : kPll) << 24u, 0, second ? c1 : c0);
        }
    }
    // 02.3: control word 1 bit 31 set, bits 28-30 cleared.
    {
        uint32_t f4 = 0;
        if (s.modify(kPllCtl1, 0x80000000u, 0x70000000u, 0xFFFFFFFFu, f4, reg) < 0)
            return -1;
        // Whatever bits s.modify reports are folded into a plain 1 for the log and the error.
        // Steps 03.1 and 03.3 do the same.
        flag = f4 ? 1 : 0;
        f.print(__LINE__, PON_LINE("02.3", "PLL setup-reg0"), 6u, flag);
        if (flag && !s.pass(0x4))
            return s.stepFail(__LINE__, 0x203, flag, reg);
    }
    // 02.4: six 64-bit setup words in one block.
    {
        flag = 0;
        int rc = f.api->hapi_i2c_block_start(info, f.file, __LINE__);
        if (f.failed())
            return -1;
        flag |= rc ? 0x80000000u : 0;
        // Starts as the first setup word, so that an error of the block itself still has a value
        // to report.
        uint64_t lastFailed = dword(rec, kPllSetup);
        // All six words go to the same command, so their order in the record is the order of
        // arrival. A positive failure sets bit k and the loop carries on: words 1 and 4 failing
        // give flag 0x12, with word 4 as the reported value.
        for (int k = 0; k < 6; ++k) {
            const uint64_t v = dword(rec, kPllSetup + 8 * k);
            if ((rc = s.write64(kSetup, v)) < 0)
                return -1;
            if (rc) {
                flag |= 1u << k;
                lastFailed = v;
            }
        }
        rc = f.api->hapi_i2c_block_end(info, f.file, __LINE__);
        if (f.failed())
            return -1;
        flag |= rc ? 0x80000000u : 0;
        f.print(__LINE__, PON_LINE("02.4", "PLL setup-reg1"), 7u, flag);
        if (flag && !s.pass(0x8)) {
            // Tells a failed word (bits 0-5) from a failed block start or end (bit 31). Only the
            // former names command 0xFC in the error.
            const bool some = flag & 0x3F;
            return s.stepFail(__LINE__, 0x204, flag, 0, some ? 0xFC000000u : 0, 0,
                              some ? lastFailed : dword(rec, kPllSetup));
        }
    }
    // 03.1: PLL reset released (bit 23).
    {
        uint32_t f4 = 0;
        if (s.modify(kPll, 0x00800000u, 0, 0x00800000u, f4, reg) < 0)
            return -1;
        flag = f4 ? 1 : 0;
        f.print(__LINE__, PON_LINE("03.1", "PLL deassert resetb"), 8u, flag);
        if (flag && !s.pass(0x10))
            return s.stepFail(__LINE__, 0x301, flag, reg);
    }
    // One switch for both lock polls; these two steps do not look at s.pass.
    const bool lockPass = f.flagBit(29, 30);
    uint32_t polls = 0, last = 0;
    // 03.2: PLL lock (bit 5).
    if (lockPoll(s, 0x20, flag, polls, last) < 0)
        return -1;
    f.print(__LINE__, PON_LINE("03.2", "PLL check-lock"), 9u, flag);
    // The error carries the last value read and, as the expected one, the same value with the lock
    // bit set.
    if (flag && !lockPass)
        return s.stepFail(__LINE__, 0x302, flag, polls, kPll << 24u, last, last | 0x20u);
    // 03.3: DLL and PLL resets released (bits 22, 23).
    {
        uint32_t f4 = 0;
        // Bit 23 is already set by step 03.1 unless that was let through, so the new part is bit
        // 22, the DLL reset, which has to be released before step 03.4 polls for its lock.
        if (s.modify(kPll, 0x00C00000u, 0, 0x00C00000u, f4, reg) < 0)
            return -1;
        flag = f4 ? 1 : 0;
        f.print(__LINE__, PON_LINE("03.3", "DLL check-lock"), 10u, flag);
        if (flag && !s.pass(0x20))
            return s.stepFail(__LINE__, 0x303, flag, reg);
    }
    // 03.4: DLL lock (bit 4).
    if (lockPoll(s, 0x10, flag, polls, last) < 0)
        return -1;
    f.print(__LINE__, PON_LINE("03.4", "DLL deassert resetb"), 11u, flag);
    if (flag && !lockPass)
        return s.stepFail(__LINE__, 0x304, flag, polls, kPll << 24u, last, last | 0x10u);
    // 03.A-03.C: RT-FR reset held, clock on, reset released.
    struct Rt {
        uint32_t step;
        uint8_t cmd;
        uint32_t value, passBit;
        const char* line;
    };
    // The reset register is written twice, around the clock: 0 holds the reset, the clock starts,
    // then bit 31 releases it. Reordering the entries would start the clock without the reset
    // held.
    static const Rt kRt[3] = {
        {0x30A, kReset, 0, 0x40, PON_LINE("03.A", "ICC RT-FR RST Deassert")},
        {0x30B, kClock, 0x00800000u, 0x80, PON_LINE("03.B", "ICC RT-FR CLK Start")},
        {0x30C, kReset, 0x80000000u, 0xFFFFFFFFu, PON_LINE("03.C", "ICC RT-FR RST DeAssert")},
    };
    for (const Rt& rt : kRt) {
        // The written word is compared in full on the read-back, so a stray bit in any position
        // sets flag.
        if (s.verifiedWrite(rt.cmd, rt.value, 0xFFFFFFFFu, flag, reg) < 0)
            return -1;
        f.print(__LINE__, rt.line, 11u, flag);
        if (flag && !s.pass(rt.passBit))
            return s.stepFail(__LINE__, rt.step, flag, reg);
    }
    f.print(__LINE__, "cpuicc_t_rnr_pon end       PHASE:%08x FLAG:%08x)", 11u, flag);
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNR_PON(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNR_PON", body, mode, para, data);
}
