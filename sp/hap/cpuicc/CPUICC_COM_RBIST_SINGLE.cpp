// RAM self-test of one RAM of one TC or TD, phase by phase, with the result
// read and printed after every phase.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

using namespace icc::rbist;

// Tests one RAM by writing its setting word, then the seven phase words one at a time with a read
// of the result after each. body() first turns the TC or TD number into register addresses, and
// from there both sides share the same steps, except that a TD gets two more closing writes.
// Single does the writes and prints each one after it has succeeded. The setting is reset before a
// failing RAM is reported, while a failed access returns at once.
struct Single {
    icc::Frame& f;
    Component* unit;

    int write(uint64_t addr, unsigned long long value)
    {
        if (f.csr(unit, "WRITE", {addr, 1}, &value) < 0)
            return -1;
        f.print(__LINE__, " Write 0x%016llx @ 0x%010llx", value, static_cast<unsigned long long>(addr));
        return 0;
    }
};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    (void)data;
    icc::Frame f(info, "CPUICC_COM_RBIST_SINGLE.cpp");
    Start s;
    if (start(f, mode, para, 12, true, s) < 0)
        return -1;
    const uint32_t n = para[0];
    // The unit number is an address digit: past the last TC or TD it would
    // reach other blocks' registers.
    if (n >= (s.tc ? icc::tc::kTcs : 10u))
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, n}, &s.units);

    Single w{f, s.units[0]};
    // Added to the setting, phase and result addresses alike, so one plain access reaches just
    // this unit and no mask is passed.
    const uint64_t base = n * kUnitStep;
    // A TD has no unit number: unit stays 0 and is reported as 0 in the failure data.
    const uint32_t unit = s.tc ? para[1] : 0, id = para[2];
    // The one-hot unit field is eight bits wide here: unit 7 gives 0x80,
    // higher units none.
    const uint8_t hot = static_cast<uint8_t>(s.tc && unit < 8 ? 1u << unit : 0);
    uint16_t size = 0;
    uint64_t setting = 0, phase = 0, result = 0;
    if (s.tc) {
        size = tcSize(unit, id);
        setting = kTcSetting + base;
        phase = kTcPhase + base;
        result = kTcResult + tcResultOffset(unit) + base;
        // Units 0 to 2 need the RAM controller idled first, here in the tested TC's own register.
        if (unit <= 2 && w.write(icc::tc::address(n, icc::tc::kRamcCtrl), 0) < 0)
            return -1;
        f.print(__LINE__, "TC%d UNIT_NO 0x%02x RAM ID 0x%02x RAM Size 0x%03x", n, hot, id, size);
    } else {
        size = tdSize(id);
        setting = kTdSetting + base;
        phase = kTdPhase + base;
        result = kTdResult + base;
        f.print(__LINE__, "TD%d RAM ID 0x%02x RAM Size 0x%03x", n, id, size);
    }
    f.print(__LINE__, "Init");
    if (w.write(setting, 2) < 0)
        return -1;
    f.print(__LINE__, "Setting");
    // The id is cut to eight bits so that it cannot run into the unit field above it: 0x123 would
    // go in as 0x23. For a TC, unit 2, id 0x05 and size 0x40 give 0x40040501.
    const unsigned long long word = (static_cast<unsigned long long>(size) << 24) |
                                    (static_cast<unsigned long long>(hot) << 16) |
                                    (static_cast<unsigned long long>(id & 0xFFu) << 8) | 1;
    if (w.write(setting, word) < 0)
        return -1;

    // Holds the latest result only. Without suppress the loop stops at the first failure, so after
    // the loop this is the failing result, if there was one.
    unsigned long long last = 0;
    uint32_t failPhase = 0;
    for (uint32_t p = 0; p < 7; ++p) {
        f.print(__LINE__, "Exec Phase%d", p);
        // One phase per write, so that the read after it shows which phase made the RAM fail.
        if (w.write(phase, kPhases[p]) < 0)
            return -1;
        if (f.csr(s.units[0], "READ", {result, 1}, &last) < 0)
            return -1;
        f.print(__LINE__, "Read RBIST_RESULT 0x%016llx @ 0x%010llx", last, static_cast<unsigned long long>(result));
        if (failed(last)) {
            f.print(__LINE__, "RBIST Fail");
            f.print(__LINE__, " Fail Adr 0x%x", s.tc ? tcFailAddress(last) : tdFailAddress(last));
            f.print(__LINE__, " Fail Bit 0x%x", s.tc ? tcFailBit(last) : tdFailBit(last));
            failPhase = p;
            // With suppress set all seven phases run and each failing read is printed; otherwise
            // the first failure ends the loop.
            if (!s.suppress)
                break;
        }
    }
    // A TD takes an empty setting and phase 0 before its reset; a TC goes straight to the reset.
    if (!s.tc) {
        f.print(__LINE__, "Setting NOP");
        if (w.write(setting, 1) < 0)
            return -1;
        f.print(__LINE__, "Exe Phase0");
        if (w.write(phase, kPhases[0]) < 0)
            return -1;
    }
    f.print(__LINE__, "Reset");
    if (w.write(setting, 0) < 0)
        return -1;
    // Judged only after the reset, so a failing RAM does not leave its setting in the register.
    if (s.suppress || !failed(last))
        return 0;
    const uint32_t fa = s.tc ? tcFailAddress(last) : tdFailAddress(last);
    const uint32_t fb = s.tc ? tcFailBit(last) : tdFailBit(last);
    return f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, {n, unit, fb, fa, size, failPhase}, &s.units);
}

} // namespace

extern "C" int CPUICC_COM_RBIST_SINGLE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_RBIST_SINGLE", body, mode, para, data);
}
