// RAM self-test of many RAMs at once: the seven internal units of the
// selected TCs ("TC") or three RAMs of the selected router TD blocks
// ("TD"). Settings and phases reach every selected unit by the CSR's unit
// mask; the results are read unit by unit.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

using namespace icc::rbist;

// Sends each selected RAM's setting and phase words once under the unit mask, then reads one
// result register per selected unit. body() lets start() check the arguments and choose the side,
// then runs tc() or td(), which do all their register accesses through a Run holding the scheme
// and mask. A negative return there means a failed access and ends the test at once. A RAM that
// fails its test is recorded and carried out in failedRam instead, so the closing writes and the
// trace still happen before body() returns -1.
struct Run {
    icc::Frame& f;
    Component* unit;
    unsigned long long scheme, mask;

    int write(uint64_t addr, unsigned long long value)
    {
        return f.csr(unit, "WRITE", {addr, 1, 0, 0, 0, scheme, mask}, &value);
    }
    int phases(uint64_t addr)
    {
        unsigned long long words[7];
        for (unsigned i = 0; i < 7; ++i)
            words[i] = kPhases[i];
        return f.csr(unit, "WRITE_STEP", {addr, 7, 0, 0, 0, scheme, mask}, words);
    }
    int read(uint64_t addr, unsigned long long& value)
    {
        return f.csr(unit, "READ", {addr, 1, 0, 0, 0, scheme, mask}, &value);
    }
};

int td(icc::Frame& f, Start& s, const unsigned int* para, bool& failedRam)
{
    // Scheme 0 here and 1 in tc() go with the mask into every access of the run.
    Run r{f, s.units[0], 0, para[0]};
    if (r.write(kTdSetting, 2) < 0)
        return -1;
    // Stops after the first failing RAM by its condition, not by a return, so the closing writes
    // below are still reached.
    for (unsigned i = 0; i < 3 && !failedRam; ++i) {
        if (!(para[1] & (1u << i)))
            continue;
        const Ram& ram = kTdRams[i];
        // Size goes from bit 24 up, the RAM id into bits 8 to 15, and bit 0 is set. Size 0x100
        // with id 0x05 gives 0x100000501, past 32 bits, hence the casts.
        const unsigned long long setting =
            (static_cast<unsigned long long>(ram.size) << 24) | (static_cast<unsigned long long>(ram.id) << 8) | 1;
        // All seven phases go out in one call before any result is read, so a failure found below
        // cannot be tied to a phase.
        if (r.write(kTdSetting, setting) < 0 || r.phases(kTdPhase) < 0)
            return -1;
        for (unsigned j = 0; j < 10; ++j) {
            if (!(para[0] & (1u << j)))
                continue;
            unsigned long long result = 0;
            // j is both the bit in the mask and the address digit of the result register.
            if (r.read(kTdResult + j * kUnitStep, result) < 0)
                return -1;
            // With suppress set the result is still read but not judged.
            if (!s.suppress && failed(result)) {
                f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, {j, i, tdFailBit(result), tdFailAddress(result)},
                       s.units[0]);
                failedRam = true;
                break;
            }
        }
    }
    // A setting word with zero size and id, then phase 0, come before the final 0.
    // CPUICC_COM_RBIST_SINGLE closes a TD in the same order.
    if (r.write(kTdSetting, 1) < 0)
        return -1;
    if (r.write(kTdPhase, kPhases[0]) < 0)
        return -1;
    return r.write(kTdSetting, 0);
}

// Unlike td(), a failure ends only the current unit's RAMs and the next selected unit is still
// tested, so one run can record several failures. The return value tells only of accesses.
int tc(icc::Frame& f, Start& s, const unsigned int* para, bool& failedRam)
{
    Run r{f, s.units[0], 1, para[0]};
    bool ramcCleared = false;
    for (unsigned t = 0; t < kUnits; ++t) {
        if (para[1] & (1u << t)) {
            if (t <= 2 && !ramcCleared) {
                // The RAM controller shares the RAMs of units 0-2: idle it once.
                if (r.write(icc::tc::address(0, icc::tc::kRamcCtrl), 0) < 0)
                    return -1;
                // With units 1 and 2 selected, unit 1 does the write and unit 2 skips it. The
                // address names TC 0, but the mask takes the write to each selected TC.
                ramcCleared = true;
            }
            const TcUnit& unit = kTcUnits[t];
            bool unitFailed = false;
            for (unsigned k = 0; k < unit.count && !unitFailed; ++k) {
                const Ram& ram = unit.rams[k];
                // Adds a one-hot unit field from bit 16 to the TD layout. Unit 3, id 0x12 and size
                // 0x80 give 0x80081201.
                const unsigned long long setting = (static_cast<unsigned long long>(ram.size) << 24) |
                                                   (static_cast<unsigned long long>(1u << t) << 16) |
                                                   (static_cast<unsigned long long>(ram.id) << 8) | 1;
                if (r.write(kTcSetting, 2) < 0 || r.write(kTcSetting, setting) < 0 || r.phases(kTcPhase) < 0)
                    return -1;
                for (unsigned u = 0; u < icc::tc::kTcs; ++u) {
                    if (!(para[0] & (1u << u)))
                        continue;
                    unsigned long long result = 0;
                    if (r.read(kTcResult + unit.resultOffset + u * kUnitStep, result) < 0)
                        return -1;
                    if (!s.suppress && failed(result)) {
                        f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE,
                               {u, t, tcFailBit(result), tcFailAddress(result), ram.size}, s.units[0]);
                        // unitFailed is fresh for each unit and ends its RAM loop; failedRam stays
                        // set to the end of the run.
                        failedRam = unitFailed = true;
                        break;
                    }
                }
            }
        }
        // Stands outside the selection test, so the setting is cleared after every pass, also for
        // a unit that was not selected.
        if (r.write(kTcSetting, 0) < 0)
            return -1;
    }
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    (void)data;
    icc::Frame f(info, "CPUICC_COM_RBIST.cpp");
    Start s;
    if (start(f, mode, para, 8, false, s) < 0)
        return -1;
    bool failedRam = false;
    const int rc = s.tc ? tc(f, s, para, failedRam) : td(f, s, para, failedRam);
    if (rc < 0)
        return -1;
    f.trace(__LINE__, para, 8, nullptr, 0, mode);
    return failedRam ? -1 : 0;
}

} // namespace

extern "C" int CPUICC_COM_RBIST(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_RBIST", body, mode, para, data);
}
