// A SerDes link register: the access, then reads until the SerDes is no
// longer busy, and for a write the check of the value it gives back.

#include "hap/cpuicc/cpuicc.h"

namespace {

// What differs between data addresses when waiting and checking; the rest of the routine is common
// to all of them.
struct Class {
    uint32_t busy;       // busy bit in the value read (0: none)
    uint8_t readBack;    // data address read after a write
    uint32_t compare;    // bits compared with PARA[6]
};

// Addresses 3 and 4 are both read back at 4, and 2 and 8 at 8. Any other address is never busy and
// has no bits to compare, so a write to it succeeds only when PARA[7] waives the comparison.
Class classOf(uint8_t da)
{
    if (da == 3 || da == 4)
        return {0x10000u, 4, 0xFFFFu};
    if (da == 2 || da == 8)
        return {0x8000u, 8, 0xFFFF0000u};
    return {0, da, 0};
}

} // namespace

int CPUICC_COM_LINKREG_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                          unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_LINKREG_RW.cpp");
    f.trace(__LINE__, para, 32, data, 8, mode);
    f.fetchFlags();

    const int m = f.modeIndex(mode, {"READ", "WRITE"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {0, para[0], para[1], para[2], para[3], para[4], para[5], para[6],
                                                   para[7]});
    const bool write = m == 1;
    // DATA holds two words: a request for more would run past it.
    if (para[4] > 2)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 4}, unit);

    // A debug flag moves the whole access to the JTAG path. Target, mode names and the third
    // request word (900) must change together.
    const bool jtag = f.flagBit(29, 9);
    Component* target = unit;
    if (jtag) {
        IccUnits cpus;
        const int n = f.units("CPU", unit, cpus);
        if (n < 0)
            return -1;
        if (n == 0)
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, 1});
        target = cpus[0];
    }
    const char* readMode = jtag ? "READ_JTAG" : "READ";
    const char* writeMode = jtag ? "WRITE_JTAG" : "WRITE";
    // Only a count of 1 limits the checks to the first word. A count of 0 is treated like 2.
    const bool one = para[4] == 1;
    const uint8_t da = static_cast<uint8_t>(para[1]);
    const Class cls = classOf(da);
    // Identifies the access in error details: a write of 0x1234 to address 3 gives 0x00031234, a
    // read leaves the low half 0. It is built before DATA is overwritten.
    const uint32_t key = (para[1] << 16) | (write ? (data[0] & 0xFFFFu) : 0);
    const bool noCheck = para[7] & 0x12u;   // bit 1 or bit 4
    const bool noAccessErr = para[7] & 0x10u;

    unsigned int req[6] = {para[0], para[1], jtag ? 900u : para[2], para[3], para[4], para[5]};
    // The first failed access: its step (3 the write, 0x13 a read) and detail.
    uint32_t failStep = 0;
    HAP_ERR_T failErr{};
    // 1: go on, 0: the access failed and the routine ends (-1 in rc).
    auto access = [&](const char* accessMode, unsigned int* words, uint32_t step, int& rc) -> bool {
        const int r = CPUICC_COM_SBUS_CMD(info, target, accessMode, req, words);
        if (f.failed()) {
            rc = -1;
            return false;
        }
        if (r == 0)
            return true;
        // Only the first failure is examined. The state error ends the routine at once with its
        // details, while other codes are remembered and the passes go on.
        if (failStep == 0 && !noAccessErr) {
            f.api->getHAPErr(info, &failErr);
            if (failErr.code == HAP_HW_UNEXP_STATE_UE) {
                rc = f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE,
                            {0, step, failErr.detail[0], failErr.detail[1], failErr.detail[2], failErr.detail[3],
                             failErr.detail[4], 0, 0},
                            unit);
                return false;
            }
        }
        // This is never cleared, so a failed write stays the reported step (3) even when later
        // reads fail too, and no later read is taken as a result.
        if (failStep == 0)
            failStep = step;
        return true;
    };
    auto store = [&](const unsigned int* w) {
        data[0] = w[0];
        data[1] = one ? 0 : w[1];
    };
    auto busy = [&](const unsigned int* w) {
        // A class without a busy bit counts as ready at once. For one word w[1] is ignored.
        return cls.busy && ((w[0] & cls.busy) || (!one && (w[1] & cls.busy)));
    };
    auto busyFail = [&](const unsigned int* w) {
        return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0, 5, key, cls.busy, w[0], one ? 0 : w[1], 254, 0, 0}, unit);
    };
    // Passes that only repeated a failed access end with that failure
    // (unless failed accesses are no error): no DATA was read.
    auto accessFailure = [&]() {
        if (noAccessErr) {
            f.trace(__LINE__, para, 32, data, 8, mode);
            return 0;
        }
        return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE,
                      {0, failStep, failErr.detail[0], failErr.detail[1], failErr.detail[2], failErr.detail[3],
                       failErr.detail[4], 0, 0},
                      unit);
    };
    auto ok = [&]() {
        f.trace(__LINE__, para, 32, data, 8, mode);
        return 0;
    };

    int rc = 0;
    if (!write) {
        for (unsigned r = 0; r < 255; ++r) {
            f.print(__LINE__, jtag ? "SBUS READ_JTAG %d" : "SBUS READ %d", r);
            unsigned int w[2] = {0, 0};
            if (!access(readMode, w, 0x13, rc))
                return rc;
            if (failStep)
                continue;
            if (busy(w)) {
                // Passes run from 0 to 254, so a register still busy on the 255th read is given up
                // here, as an error or, with bit 1 or 4 of PARA[7], with the busy value returned.
                if (r < 254)
                    continue;
                if (noCheck) {
                    f.print(__LINE__, "PROGRESS NO CHECK");
                    store(w);
                    return ok();
                }
                return busyFail(w);
            }
            f.print(__LINE__, "PROGRESS COMPLETE");
            store(w);
            return ok();
        }
        return accessFailure();
    }

    f.print(__LINE__, jtag ? "SBUS WRITE_JTAG" : "SBUS WRITE");
    {
        // The write works on a copy, so DATA keeps the caller's words until a read-back is stored.
        unsigned int w[2] = {data[0], data[1]};
        if (!access(writeMode, w, 3, rc))
            return rc;
    }
    // From here on the request reads the class's read-back address: a write to 3 is checked at 4.
    req[1] = cls.readBack;
    for (unsigned r = 0; r < 255; ++r) {
        f.print(__LINE__, jtag ? "SBUS WRITE_JTAG CHECK %d" : "SBUS WRITE CHECK %d", r);
        unsigned int w[2] = {0, 0};
        if (!access(readMode, w, 0x13, rc))
            return rc;
        if (failStep)
            continue;
        if (busy(w)) {
            f.print(__LINE__, "SBUS WRITE PROGRESS CHECK %d", r);
            if (r < 254)
                continue;
            // Unlike the read path, this leaves DATA as the caller set it.
            if (noCheck) {
                f.print(__LINE__, "PROGRESS NO CHECK");
                return ok();
            }
            return busyFail(w);
        }
        // PARA[6] is compared unshifted. For address 2 or 8 a value of 0x00120001 matches PARA[6]
        // = 0x00120000. With two words, one match is enough.
        const bool match = cls.compare && (para[6] == (w[0] & cls.compare) || (!one && para[6] == (w[1] & cls.compare)));
        // Bit 0 of PARA[7] waives only this comparison; bits 1 and 4 also accept a busy register.
        if (match || (para[7] & 0x13u)) {
            if (!match)
                f.print(__LINE__, "SBUS WRITE RESULT NOCHECK %d", r);
            store(w);
            return ok();
        }
        // The first read that is not busy decides; a wrong value is not read again.
        return f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, {0, 6, key, para[6], w[0], one ? 0 : w[1], r, 0, 0}, unit);
    }
    return accessFailure();
}
