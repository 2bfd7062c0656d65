// Router start: the CSR mailbox preset, the crossbar port identifiers and
// operation registers, the error masks, the RT-FR reset and clock into
// their operating values, the own coordinates, and the error registers
// cleared.
//
// Debug word 29 bit 0 lets every failed step pass, bit 5 leaves the CSR
// writes out, bit 6 prints the port identifiers before and after; word 30
// bit 17 runs steps 12.1 and 12.2.

#include "hap/cpuicc/rnr_power.h"

#include <cstring>

namespace {

using namespace rnrpwr;

// Serves as data in steps 19 and 21 and as a mask over the ERASM_RNR word in step 24.1, so a
// change here affects all three.
constexpr uint32_t kErasPattern = 0xFFFC210Au;

// The CSR routine's result as a FLAG word: -1 when it failed.
uint32_t routineResult(int rc)
{
    // Any non-zero result, positive or negative, becomes all ones, so the log does not show the
    // routine's own code.
    return rc ? 0xFFFFFFFFu : 0;
}

// The usual shape of a step is: a negative result ends the entry, then flag is printed, then
// stepFail is raised unless goOn is set. Since goOn is tested after the negative case, it cannot
// keep an ended entry running.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    Steps s(info, "CPUICC_T_RNR_START.cpp");
    icc::Frame& f = s.f;
    f.trace(__LINE__, para, 0, data, 0, mode);
    f.print(__LINE__, "cpuicc_t_rnr_start start FLAG:%08x", 0u);
    if (s.select(Steps::SomeRouter, true) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_start 00.0  FLAG:%08x", 1u);
    f.fetchFlags();
    const uint32_t w29 = f.flag(29), w30 = f.flag(30);
    f.print(__LINE__, "cpuicc_t_rnr_start 00.1  FLAG:%08x (debug %x %x %x)", 1u, w29 & 0x20, w29 & 0x1,
            w30 & 0x20000);
    // noCsr makes steps 13.2, 13.3, 18.1 and 18.2 report success without writing.
    const bool goOn = w29 & 0x1, noCsr = w29 & 0x20, showIds = w29 & 0x40;

    uint32_t flag = 0;
    Reg reg;
    // 12.1/12.2: bit 28 of 0x81 set and cleared again.
    if (!(w30 & 0x20000)) {
        f.print(__LINE__, "cpuicc_t_rnr_start 12.1 (skip) FLAG:%08x", 0u);
        f.print(__LINE__, "cpuicc_t_rnr_start 12.2 (skip) FLAG:%08x", 0u);
    } else {
        // The first call sets bit 28 and the second clears it, each comparing that bit alone. With
        // goOn the clear is attempted even if the set failed.
        if (s.modify(0x81, 0x10000000u, 0, 0x10000000u, flag, reg) < 0)
            return -1;
        f.print(__LINE__, "cpuicc_t_rnr_start 12.1  FLAG:%08x", flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, 0x1201, flag, reg);
        if (s.modify(0x81, 0, 0x10000000u, 0x10000000u, flag, reg) < 0)
            return -1;
        f.print(__LINE__, "cpuicc_t_rnr_start 12.2  FLAG:%08x", flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, 0x1202, flag, reg);
    }
    // 12.3: the CSR mailbox address and data preset.
    {
        // 0xFF takes the address and 0xFD the data, both as 64-bit writes.
        int rc = s.write64(0xFF, 0x4A001008u);
        if (rc < 0)
            return -1;
        flag = rc ? 0x1 : 0;
        if ((rc = s.write64(0xFD, 0)) < 0)
            return -1;
        flag |= rc ? 0x2 : 0;
        f.print(__LINE__, "cpuicc_t_rnr_start 12.3  FLAG:%08x", flag);
        if (flag && !goOn) {
            // Both writes are tried before flag is judged. If both failed, the error names the
            // first one, 0xFF.
            const bool first = flag & 0x1;
            return s.stepFail(__LINE__, 0x1203, flag, 0, first ? 0xFF000000u : 0xFD000000u, 0,
                              first ? 0x4A001008u : 0);
        }
    }
    // 13.1: the router's port configuration and the generation data.
    unsigned char router[kRouterRecordBytes] = {};
    // Two kinds of failure are kept apart: f.failed() ends with -1, while a non-zero rc without it
    // is printed and returned as it is.
    int rc = f.api->hapi_get_currenthard_data(info, f.file, __LINE__, s.router, router, sizeof router);
    if (f.failed())
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_start 13.1 (rilo) FLAG:%08x", static_cast<uint32_t>(rc));
    if (rc != 0)
        return rc;
    static thread_local unsigned char rec[kRnrRecordBytes];
    // The buffer is static to the thread and keeps the bytes of an earlier call, so it is cleared
    // before it is filled again.
    std::memset(rec, 0, sizeof rec);
    rc = f.api->hapi_get_currenthard_data(info, f.file, __LINE__, s.rnr, rec, sizeof rec);
    if (f.failed())
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_start 13.1 (XB) FLAG:%08x", static_cast<uint32_t>(rc));
    if (rc != 0)
        return rc;
    // 13.2: crossbar port identifiers.
    {
        uint64_t ids = xbPortIds(router);
        rc = noCsr ? 0 : s.csrWrite(0x4A000020u, ids);
        if (rc < 0)
            return -1;
        f.print(__LINE__, "cpuicc_t_rnr_start 13.2 FLAG:%08x", routineResult(rc));
        if (rc && !goOn)
            return s.stepFail(__LINE__, 0x1302, routineResult(rc), 0, 0, 0, 0);
        if (showIds) {
            f.print(__LINE__, "cpuicc_t_rnr_start 13.2 XB-ADDR(BEFORE):%16llx", static_cast<unsigned long long>(ids));
            // Reads into ids, replacing the value built from the router record, so the line before
            // must print first. This read takes place even when noCsr left the write out.
            if (s.csrRead(0x4A000020u, ids) < 0)
                return -1;
            f.print(__LINE__, "cpuicc_t_rnr_start 13.2 XB-ADDR(AFTER) :%16llx", static_cast<unsigned long long>(ids));
        }
    }
    // 13.3: the crossbar operation registers; the first failure ends the list.
    rc = 0;
    // Word k of the record belongs to kXbRegisters[k], so the two must keep the same order. With
    // noCsr the body never runs and rc keeps its 0.
    for (int k = 0; k < 20 && !noCsr; ++k) {
        uint64_t v;
        std::memcpy(&v, rec + kXbOpsr + 8 * k, 8);
        if ((rc = s.csrWrite(kXbRegisters[k], v)) < 0)
            return -1;
        if (rc && !goOn)
            return s.stepFail(__LINE__, 0x1303, routineResult(rc), static_cast<uint32_t>(k), 0, 0, 0);
        // Reached only with goOn: the registers after the failing one stay unwritten, yet the
        // start continues with step 14.
        if (rc)
            break;
    }
    f.print(__LINE__, "cpuicc_t_rnr_start 13.3 FLAG:%08x", routineResult(rc));
    // 14: ERPAS mask, compared under 0xC00FFFFF.
    uint32_t erpasm, erasm;
    std::memcpy(&erpasm, rec + kErpasm, 4);
    // Fetched here but used in step 24.1, where it is masked with the pattern: 0x0000FFFF would be
    // written as 0x0000210A.
    std::memcpy(&erasm, rec + kErasmRnr, 4);
    // Bits 20-29 are left out of the compare: writing 0x00000001 and reading back 0x00300001 still
    // passes.
    if (s.verifiedWrite(0xA1, erpasm, 0xC00FFFFFu, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_start 14.   FLAG:%08x", flag);
    if (flag && !goOn)
        return s.stepFail(__LINE__, 0x1400, flag, reg);
    // 15-17: RT-FR reset released, clock bits 23 and 21, reset bits 31 and 29.
    struct Rt {
        uint32_t step;
        uint8_t cmd;
        uint32_t value;
        const char* line;
    };
    // Command 0x88 is written on both sides of the clock step, so the order matters: bit 29 is
    // added only once the clock bits are in place. Each value is a whole word, which is why the
    // last one repeats bit 31.
    static const Rt kRt[3] = {{0x1500, 0x88, 0x80000000u, "cpuicc_t_rnr_start 15.   FLAG:%08x"},
                              {0x1600, 0x89, 0x00A00000u, "cpuicc_t_rnr_start 16.  FLAG:%08x"},
                              {0x1700, 0x88, 0xA0000000u, "cpuicc_t_rnr_start 17.  FLAG:%08x"}};
    for (const Rt& rt : kRt) {
        if (s.verifiedWrite(rt.cmd, rt.value, 0xFFFFFFFFu, flag, reg) < 0)
            return -1;
        f.print(__LINE__, rt.line, flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, rt.step, flag, reg);
    }
    // 18.1/18.2: own coordinates, then with bit 63.
    const uint64_t own = ownCoordinates(router);
    // The coordinates are first written without bit 63, then the same value with it. With goOn the
    // second write follows even if the first failed.
    for (int k = 0; k < 2; ++k) {
        rc = noCsr ? 0 : s.csrWrite(0x4A000038u, k ? own | (1ull << 63) : own);
        if (rc < 0)
            return -1;
        f.print(__LINE__, k ? "cpuicc_t_rnr_start 18.2 FLAG:%08x" : "cpuicc_t_rnr_start 18.1 FLAG:%08x",
                routineResult(rc));
        if (rc && !goOn)
            return s.stepFail(__LINE__, k ? 0x1802 : 0x1801, routineResult(rc), 0, 0, 0, 0);
    }
    // 19: 0xA7 and 0xA8 with the ERAS pattern, no read-back.
    {
        int r1 = s.write(0xA7, kErasPattern);
        if (r1 < 0)
            return -1;
        int r2 = s.write(0xA8, kErasPattern);
        if (r2 < 0)
            return -1;
        // The two writes use flag bits 0 and 3, so 0x9 means both failed; the error then names
        // 0xA8.
        flag = (r1 ? 0x1 : 0) | (r2 ? 0x8 : 0);
        f.print(__LINE__, "cpuicc_t_rnr_start 19.  FLAG:%08x", flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, 0x1900, flag, 0, r2 ? 0xA8000000u : 0xA7000000u, 0, kErasPattern);
    }
    // 20: 0x8C to 0x20000000, then to 0.
    {
        uint32_t f1 = 0, f2 = 0;
        Reg r1, r2;
        if (s.verifiedWrite(0x8C, 0x20000000u, 0xFFFFFFFFu, f1, r1) < 0)
            return -1;
        if (s.verifiedWrite(0x8C, 0, 0xFFFFFFFFu, f2, r2) < 0)
            return -1;
        // The flags of the second write are moved up by three bits: f2 = 0x4 shows as 0x20. The
        // error takes the second write's registers whenever it failed.
        flag = f1 | (f2 << 3);
        f.print(__LINE__, "cpuicc_t_rnr_start 20.  FLAG:%08x", flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, 0x2000, flag, f2 ? r2 : r1);
    }
    // 21: ERAS_RNR; 22: error status; no read-back.
    struct Plain {
        uint32_t step;
        uint8_t cmd;
        uint32_t value;
        const char* line;
    };
    // ERAS_RNR is written before the error status, and neither is read back, so flag can only be 0
    // or 1 here.
    static const Plain kPlain[2] = {{0x2100, 0xA2, kErasPattern, "cpuicc_t_rnr_start 21.  FLAG:%08x"},
                                    {0x2200, 0xFB, 0x88003E00u, "cpuicc_t_rnr_start 22.  FLAG:%08x"}};
    for (const Plain& p : kPlain) {
        const int w = s.write(p.cmd, p.value);
        if (w < 0)
            return -1;
        flag = w ? 0x1 : 0;
        f.print(__LINE__, p.line, flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, p.step, flag, 0, static_cast<uint32_t>(p.cmd) << 24, 0, p.value);
    }
    // 23: ERPAS, read back without comparing.
    {
        reg = Reg{0xA0, 0x80000000u, 0};
        const int w = s.write(0xA0, reg.written);
        if (w < 0)
            return -1;
        const int r = s.read(0xA0, reg.read);
        if (r < 0)
            return -1;
        // Only the success of the two accesses counts. A read value that differs from 0x80000000
        // does not fail the step, though reg carries it into the error if an access failed.
        flag = (w ? 0x1 : 0) | (r ? 0x2 : 0);
        f.print(__LINE__, "cpuicc_t_rnr_start 23.   FLAG:%08x", flag);
        if (flag && !goOn)
            return s.stepFail(__LINE__, 0x2300, flag, reg);
    }
    // 24.1: ERASM_RNR.
    if (s.verifiedWrite(0xA3, erasm & kErasPattern, 0xFFFFFFFFu, flag, reg) < 0)
        return -1;
    f.print(__LINE__, "cpuicc_t_rnr_start 24.1 FLAG:%08x", flag);
    if (flag && !goOn)
        return s.stepFail(__LINE__, 0x2401, flag, reg);
    // Prints a fixed 0 and returns 0, so steps let through by goOn show just in their own lines
    // above.
    f.print(__LINE__, "cpuicc_t_rnr_start end  FLAG:%08x", 0u);
    return 0;
}

} // namespace

extern "C" int CPUICC_T_RNR_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_T_RNR_START", body, mode, para, data);
}
