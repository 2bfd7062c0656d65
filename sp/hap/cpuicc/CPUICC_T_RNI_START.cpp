// Brings the network interface up: loads the TCs' registers from the
// generation data, runs the RAM self test, releases the ND-GT reset and
// clock, opens the TC clock, checks the MBG counters and sets the GT clock
// and SMMU registers. The order of the steps is fixed.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_rni.h"

#include <cstdio>
#include <vector>

namespace {

using namespace icc::rni;

// The TCs' register blocks lie kTcStep apart, so steps 8 and 10 reach TC t as base + t * kTcStep;
// for t = 2, kRcFatal3 becomes 0x48200018. Step 6 writes kOpsr09 by itself, though the load step
// already fills it as part of the burst at 0x48000500.
constexpr unsigned long long kRamcCtrl = 0x48000400, kOpsr09 = 0x48000518, kRamInit = 0x48000498,
                             kRcFatal3 = 0x48000018, kGtClock = 0x480010A0, kSmmu = 0x2E001000, kTcStep = 0x100000;

// One burst of the value tables: first address and the tc_opsr words (-1: the value 0).
struct Burst {
    unsigned long long address;
    // An entry of 0 or more is an index into tc_opsr, and -2 gives the constant 0x1F. The length
    // of the list is also the register count of the burst, so dropping or inserting an entry moves
    // the words behind it to other registers. It must not be empty, because the trace prints
    // values[0].
    std::vector<int> opsr;
};

struct Group {
    const char* text;
    const char* name;
    std::vector<Burst> bursts;
};

// Loaded from top to bottom, one CSR write per burst. Words 51 and 15 are not listed because steps
// 9 and 10 write them after the ND-GT clock runs, and word 56 is the control word that body reads
// itself.
const Group kGroups[] = {
    {"LOAD OPSR Register",
     "OPSR",
     {{0x48000440, {0, 1, 2, 3, 4, 5}}, {0x48000500, {6, 7, 8, 9, 10, 11}}, {0x48000548, {12, 13, 14}}}},
    {"LOAD RC Control Register",
     "RC",
     {{0x48000040, {16, 17, 18, 19, 20, 23, 24, 25, 31, 32, 33, 34, 35, 38, 39, 40}},
      {0x480000E0, {21, 22, 26, 27, 36, 37, 41, 42}},
      {0x48000138, {28, 43}},
      {0x48000150, {29, 44}},
      {0x48000168, {30, 45}},
      {0x48000128, {-2}},   // TC_ERAS_MASK: 0x1F
      {0x48000120, {-1}}}}, // TC_ERAS: 0
    {"LOAD FR CLK Register",
     "FR",
     {{0x48000400, {-1}},   // TC_RAMC_CTRL (four registers with control bit 8)
      {0x48000428, {48, 49, 50}},
      {0x48000470, {-1}},
      {0x48000480, {-1, -1, -1}},
      {0x48000538, {-1, -1}},
      {0x48000560, {-1, -1, -1, -1, -1, -1}},
      {0x48000958, {-1}},
      {0x48001008, {-1}},
      {0x48001040, {-1, -1, -1, -1, -1, -1, -1}},
      {0x48001090, {-1, -1}}}},
};

// Only prints. The caller has to pass the same address, count and WRC/RMW values it gave f.csr, or
// the log stops matching the access. For a burst, data is just the first word.
void csrTrace(icc::Frame& f, int line, const char* name, unsigned long long a, unsigned long long count,
              unsigned long long data, unsigned long long mask, unsigned long long wrc, unsigned long long rmw)
{
    f.print(line, "CSR WRITE adrs:%s(%016llx) Burst:%llx(%x) Data:%016llx Mask:%016llx OP(WRC %llx,RMW %llx)", name, a,
            count, count > 1 ? 1u : 0u, data, mask, wrc, rmw);
}

// A failing step returns at once and undoes nothing, so the registers, clocks and resets set by
// earlier steps stay as they are. tracedRead and tracedWrite are joined by ||, so a failed read
// never leads to a write of a stale v.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_T_RNI_START.cpp");
    f.trace(__LINE__, para, 0, data, 0, mode);
    Component *node = nullptr, *rni = nullptr;
    if (selectWithNode(f, node, rni) < 0)
        return -1;

    f.print(__LINE__, "0.Get Gendata/Debug Flag");
    f.print(__LINE__, "Get Gendata");
    current_rni_hard_info_t g;
    if (gendata(f, rni, g) < 0)
        return -1;
    printOpsr(f, g);
    f.print(__LINE__, "Get Debug Flag");
    if (f.fetchFlags() != 0)
        return -1;
    f.print(__LINE__, "Debug_flags[%02d] = %08x", 28, f.flag(28));
    const uint64_t* opsr = g.gendata.tc_opsr;
    // The low half of word 56 steers the run: bits 0-6 mask self tests, bit 8 widens the
    // TC_RAMC_CTRL burst, bit 12 skips step 7 and its check, bit 13 skips just the check, and bit
    // 14 turns WRC off.
    const uint32_t ctrl = static_cast<uint32_t>(opsr[56]);
    // Passed as the WRC field of the load writes and of steps 9 and 10. Steps 6 and 7-2 pass a
    // fixed 0 instead, whatever this value is.
    const unsigned long long w = (f.flagBit(28, 30) || (ctrl & 0x4000u)) ? 0 : 1;

    f.print(__LINE__, "1.Load Initialize OPSR/FR Register");
    f.print(__LINE__, "1-0.Initialize DATA matrix");
    f.print(__LINE__, "1-1.Clear before CSR Access ");
    f.print(__LINE__, "1-1-1.ICC Error Status HAP Clear)");
    uint32_t v = 0;
    // Bits 16-30 are written back as read, bits 15 and 31 are set, and the rest of the low half is
    // written as 0. A read of 0x12345678 is therefore written as 0x92348000.
    if (tracedRead(f, rni, kResetReg, "ERR_STATUS", v) < 0 ||
        tracedWrite(f, rni, kResetReg, "ERR_STATUS", (v & 0x7FFF0000u) | 0x80008000u) < 0)
        return -1;
    f.print(__LINE__, "1-1-2.TC_RAMC_CTRL Clear");
    if (w == 0)
        f.print(__LINE__, "REG WRC disable:%d", 1);
    // Shared by the later CSR writes as zero data and zero mask, so neither may be given another
    // value further down.
    unsigned long long zero = 0, mask = 0;
    // In the braces the fourth field is WRC and the fifth RMW, in line with the trace call below.
    if (f.csr(rni, "WRITE", {kRamcCtrl, 1, 0, w, 0, 1, 0x3F}, &zero, &mask) < 0)
        return -1;
    csrTrace(f, __LINE__, "TC_RAMC_CTRL", kRamcCtrl, 1, 0, 0, w, 0);

    f.print(__LINE__, "1-2.CSR Access");
    for (const Group& grp : kGroups) {
        f.print(__LINE__, "%s", grp.text);
        char name[32];
        snprintf(name, sizeof name, "%s Registers", grp.name);
        for (const Burst& b : grp.bursts) {
            std::vector<unsigned long long> values;
            for (int k : b.opsr)
                values.push_back(k >= 0 ? opsr[k] : k == -2 ? 0x1F : 0);
            // The index 3 relies on the table: the burst starts at word 6, so values[3] is word 9,
            // and 0x48000500 + 3 * 8 is kOpsr09. The OR sets bits 13 and 43; the mask in step 6
            // names bit 13 alone.
            if (b.address == 0x48000500)
                values[3] |= 0x0000080000002000ull;   // opsr 9: the TC clock stays gated until step 6
            // With control bit 8 set, the single zero grows to four, and the count passed to f.csr
            // grows with it, covering 0x48000400 to 0x48000418.
            if (b.address == kRamcCtrl && (ctrl & 0x100u))
                values.assign(4, 0);
            if (f.csr(rni, "WRITE", {b.address, values.size(), 1, w, 0, 1, 0x3F}, values.data(), &mask) < 0)
                return -1;
            csrTrace(f, __LINE__, name, b.address, values.size(), values[0], 0, w, 0);
        }
    }

    f.print(__LINE__, "2.ONBD RBIST");
    f.print(__LINE__, "2.1.ONBD RBIST Start");
    const uint32_t skip = ctrl & 0x7Fu;
    if (skip == 0x7F) {
        f.print(__LINE__, "ONBD RBIST SKIP MASK:%x", skip);
    } else {
        // The control word holds a skip mask while the self test takes an enable mask, hence the
        // inversion within seven bits: skip 0x05 gives en 0x7A.
        const unsigned en = ~skip & 0x7Fu;
        f.print(__LINE__, "ONBD RBIST START EN:%x MASK:%x", en, skip);
        unsigned int rbPara[64] = {0x3F, en};
        unsigned int rbData[1] = {0};
        if (f.api->hapi_exec_hap(info, node, "CPUICC_COM_RBIST", "TC", rbPara, rbData) != 0 || f.failed())
            return -1;
        f.print(__LINE__, "2-2.TC_RAMC_CTRL Clear");
        // Done only after a self test that ran. On the skip path the register keeps what the FR
        // group loaded.
        if (f.csr(rni, "WRITE", {kRamcCtrl, 1, 0, w, 0, 1, 0x3F}, &zero, &mask) < 0)
            return -1;
        csrTrace(f, __LINE__, "TC_RAMC_CTRL", kRamcCtrl, 1, 0, 0, w, 0);
    }

    f.print(__LINE__, "3.ND-GT-Reset Assert)");
    // The mask clears bits 28 and 30 and keeps the others. Step 5 sets the same two bits, so the
    // clock of step 4 starts while the reset is still asserted.
    if (tracedRead(f, rni, kRstControl, "RST_CONTROL", v) < 0 ||
        tracedWrite(f, rni, kRstControl, "RST_CONTROL", v & 0xAFFFFFFFu) < 0)
        return -1;
    f.print(__LINE__, "4.ND-GT-Clock Start");
    if (tracedRead(f, rni, kClkControl, "CLK_CONTROL", v) < 0 ||
        tracedWrite(f, rni, kClkControl, "CLK_CONTROL", v | 0x00500000u) < 0)
        return -1;
    f.print(__LINE__, "5.ND-GT-Reset Negate");
    if (tracedRead(f, rni, kRstControl, "RST_CONTROL", v) < 0 ||
        tracedWrite(f, rni, kRstControl, "RST_CONTROL", v | 0x50000000u) < 0)
        return -1;

    f.print(__LINE__, "6.GATED CLK STOP Negate");
    // Here gate is the mask and zero the data: with RMW on, bit 13 is cleared and the rest of word
    // 9 stays as loaded. A plain write of zero would wipe the loaded word.
    unsigned long long gate = 0x2000;
    if (f.csr(rni, "WRITE", {kOpsr09, 1, 0, 0, 1, 1, 0x3F}, &zero, &gate) < 0)
        return -1;
    csrTrace(f, __LINE__, "TC_OPSR09", kOpsr09, 1, 0, gate, 0, 1);

    f.print(__LINE__, "7.MBG Counter DIAG");
    f.print(__LINE__, "7-1.RC RNI Release");
    if (ctrl & 0x1000u) {
        f.print(__LINE__, "MBG INIT DIAG SKIP  disable:%x ", 1u);
    } else {
        f.print(__LINE__, "MBG INIT DIAG START disable:%x ", 0u);
        if (tracedWrite(f, rni, kCaptureFreeze, "ERRCF_RNI", 0xBFFFFFFFu) < 0 ||
            tracedWrite(f, rni, kCaptureRelease, "ERRCR_RNI", 0xBFFFFFFFu) < 0)
            return -1;
        f.print(__LINE__, "7-2.RAM Initialize Start");
        unsigned long long init = 0x10;
        if (f.csr(rni, "WRITE", {kRamInit, 1, 0, 0, 0, 1, 0x3F}, &init, &mask) < 0)
            return -1;
        csrTrace(f, __LINE__, "TC_RAM_INIT", kRamInit, 1, init, 0, 0, 0);

        f.print(__LINE__, "8.MBG Counter Error Check");
        if (ctrl & 0x2000u) {
            f.print(__LINE__, "MBG INIT CHECK SKIP   disable:%x ", 1u);
        } else {
            f.print(__LINE__, "MBG INIT CHECK START  disable:%x ", 0u);
            // Makes 18 reads in all, three rounds over the six TCs. A TC that passes in one round
            // is read again in the next, and a single hit in any round fails the entry.
            for (unsigned pass = 0; pass < 3; ++pass)
                for (uint32_t t = 0; t < 6; ++t) {
                    const unsigned long long a = kRcFatal3 + t * kTcStep;
                    unsigned long long value = 0;
                    if (f.csr(rni, "READ", {a, 1, 0, 0, 0, 1}, &value) < 0)
                        return -1;
                    // The two bits looked at are 52 and 56 of the 64-bit value, shifted down to 20
                    // and 24. A value of 0x0010000000000000 gives bits 0x00100000 and fails.
                    const uint32_t bits = static_cast<uint32_t>(value >> 32) & 0x01100000u;
                    f.print(__LINE__, "CSR READ adrs:RNI %d TC_RC_FATAL3(%016llx) Data:%016llx(MBG-RC=%08x)", t, a,
                            value, bits);
                    if (bits != 0) {
                        IccUnits errUnits;
                        f.api->addUnit(errUnits, rni);
                        return f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, {0, 0x100, t, bits, 0}, &errUnits);
                    }
                }
        }
    }

    f.print(__LINE__, "9.LOAD GT CLK Register");
    unsigned long long gt = opsr[51];
    if (f.csr(rni, "WRITE", {kGtClock, 1, 0, w, 0, 1, 0x3F}, &gt, &mask) < 0)
        return -1;
    csrTrace(f, __LINE__, "GT Registers", kGtClock, 1, gt, 0, w, 0);

    f.print(__LINE__, "10.SMMU Iitialize");
    // The same word 15 goes to all six TCs, from 0x2E001000 for TC 0 up to 0x2E501000 for TC 5.
    for (uint32_t t = 0; t < 6; ++t) {
        unsigned long long s = opsr[15];
        const unsigned long long a = kSmmu + t * kTcStep;
        if (f.csr(rni, "WRITE", {a, 1, 0, w}, &s, &mask) < 0)
            return -1;
        f.print(__LINE__, "CSR WRITE adrs:TC%d SMMU OPSR Registers(%016llx) Burst:%x(%x) Data:%016llx Mask:%016llx OP(WRC %llx,RMW %x)",
                t, a, 1u, 0u, s, 0ull, w, 0u);
    }
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNI_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNI_START", body, mode, para, data);
}
