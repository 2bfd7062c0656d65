// Router link bring-up after the link registers: the port RAM self test
// (step 1), the clearing of the links' retry counters, history, error
// status and error reports (step 2), and the per-port reset and clock
// (steps 4, 5, 6).

#include "hap/cpuicc/rnr_linkup.h"

namespace rnrlinkup {

// Runs the later bring-up steps on one shared Up object, which holds the step mask, the port
// targets, the goOn switch and the error frame. Each entry tests its own bits of stepMask and
// returns 0 to let the bring-up go on or -1 to end it. In the clearing and reset steps a negative
// access result ends the entry at once, while mismatches and positive results stop it only with
// goOn clear. Bad data is recorded in the frame's error, with a step code in detail 1, and
// reported by checkFail; failed accesses hand their code to accessFail.
int selfTest(Up& u)
{
    icc::Frame& f = u.s.f;
    if (!(u.stepMask & 0x2))
        return 0;
    if (u.opsrBit(86, 24)) {
        f.print(__LINE__, "Onborad Rbist 256/512/1024 skip");
        return 0;
    }
    const uint32_t t1 = u.stepTarget[1];
    if (!t1)
        return 0;
    f.print(__LINE__, "Onborad Rbist 256/512/1024");
    unsigned int para[64] = {t1, 7}, data[64] = {};
    const int rc = f.api->hapi_exec_hap(f.info, u.s.router, "CPUICC_COM_RBIST", "TD", para, data);
    if (rc >= 0 || u.goOn)
        return 0;
    HAP_ERR_T e{};
    f.api->getHAPErr(f.info, &e);
    if (e.code != HAP_HW_UNEXP_DATA_UE)
        return f.failed() ? -1 : 0;
    f.err = HAP_ERR_T{};
    f.err.detail[1] = 0x1202;
    f.err.detail[2] = e.detail[0];
    // Details 0 to 4 of the routine's error move up to 2 to 6, since detail 1 now holds the step
    // code; detail 8 adds the port targets.
    for (int k = 1; k <= 4; ++k)
        f.err.detail[2 + k] = e.detail[k];
    f.err.detail[8] = t1;
    return u.checkFail(__LINE__);
}

namespace {

// Ports of `ports` whose value has a bit of `bits`; `first` the value of
// the lowest-numbered one.
uint32_t failing(const std::array<unsigned int, kPorts>& v, uint32_t ports, uint32_t bits, uint32_t& first)
{
    uint32_t out = 0;
    // Walks from the highest port down so that the last assignment to first comes from the lowest
    // failing port. With v[2] = 5, v[7] = 1 and ports 0x84 the result is 0x84 and first is 5; with
    // no failing port first keeps its old value.
    for (int p = kPorts - 1; p >= 0; --p)
        if ((ports & (1u << p)) && (v[static_cast<size_t>(p)] & bits)) {
            out |= 1u << p;
            first = v[static_cast<size_t>(p)];
        }
    return out;
}

// Queues a read of one command register inside an open I2C block. The value arrives when the block
// ends, so out must stay valid until blockEnd and be tested only after it.
int queueRead(Up& u, uint8_t cmd, unsigned int* out)
{
    u.s.f.api->hapi_i2c_read32(u.s.f.info, u.s.f.file, __LINE__, u.s.rnr, 0, static_cast<unsigned int>(cmd) << 24, 1,
                               out, 4, ICC_SP_FLAGS);
    return u.s.f.failed() ? -1 : 0;
}

int counterDisplay(Up& u)
{
    icc::Frame& f = u.s.f;
    bool bad = false;
    for (int p = 0; p < kPorts; ++p) {
        unsigned long long c[10] = {}, mon = 0;
        int rc = u.csr("READ", {td(p, 0x300), 10, 1}, c);
        if (rc < 0)
            return -1;
        bad |= rc != 0;
        if ((rc = u.csr("READ", {td(p, 0x748), 1, 1}, &mon)) < 0)
            return -1;
        bad |= rc != 0;
        f.print(__LINE__, "DISP %d PORT %d FATAL0/1/2 RETRY 0x%016llx 0x%016llx 0x%016llx 0x%016llx ", 0, p, c[0],
                c[1], c[2], c[3]);
        f.print(__LINE__, "DISP %d PORT %d MAJ0/1    MNR0/1 0x%016llx 0x%016llx 0x%016llx 0x%016llx ", 0, p, c[4],
                c[5], c[6], c[7]);
        f.print(__LINE__, "DISP %d PORT %d NOT0/1 MON       0x%016llx 0x%016llx 0x%016llx ", 0, p, c[8], c[9], mon);
        // Tested after the port's lines are printed, so the values of the port that failed still
        // reach the log.
        if (bad && !u.goOn)
            return u.accessFail(__LINE__, 0x1204);
    }
    return 0;
}

} // namespace

int errorClear(Up& u)
{
    icc::Frame& f = u.s.f;
    if (!(u.stepMask & 0x4))
        return 0;
    const uint32_t t2 = u.stepTarget[2];
    if (u.opsrBit(93, 11) && counterDisplay(u) < 0)
        return -1;

    // Retry counters: cleared twice, then read.
    f.print(__LINE__, "RILO-LINK ErrorClear RC");
    std::array<unsigned int, kPorts> v{};
    uint32_t first = 0;
    if (t2 & kPortMask) {
        int rc = u.blockStart();
        if (rc < 0)
            return -1;
        bool bad = rc != 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int p = 0; p < kPorts; ++p) {
                if (!(t2 & (1u << p)))
                    continue;
                // Each port has two registers to clear: port 3 is written at 0xE5 and 0xEF and
                // read back at 0xDB.
                for (uint8_t base : {0xE2, 0xEC}) {
                    if ((rc = u.s.write(static_cast<uint8_t>(base + p), 0x3FF)) < 0)
                        return -1;
                    bad |= rc != 0;
                }
            }
        // The reads are queued behind both write passes, so they show the registers after the
        // second clear.
        for (int p = 0; p < kPorts; ++p)
            if ((t2 & (1u << p)) && queueRead(u, static_cast<uint8_t>(0xD8 + p), &v[static_cast<size_t>(p)]) < 0)
                return -1;
        if ((rc = u.blockEnd()) < 0)
            return -1;
        bad |= rc != 0;
        if (bad && !u.goOn)
            return u.accessFail(__LINE__, 0x1304);
        const uint32_t ports = failing(v, t2, 0x3FF, first);
        // Any of the low ten bits still set means the clear did not take. Detail 2 numbers the
        // part of the step, 1 to 4, that failed.
        if (ports && !u.goOn) {
            f.err = HAP_ERR_T{};
            f.err.detail[1] = 0x1304;
            f.err.detail[2] = 1;
            f.err.detail[4] = first;
            f.err.detail[7] = t2;
            f.err.detail[8] = ports;
            return u.checkFail(__LINE__);
        }
    }
    // History: bit 30 of 0x8C set and cleared.
    if (t2) {
        f.print(__LINE__, "RILO-LINK ErrorClear HIS");
        uint32_t h = 0;
        // Read before the block opens, because both writes are built from the value and must keep
        // the other bits of 0x8C. With h = 0x5 the writes are 0x40000005 and 0x5, and the
        // read-back must be 0x5.
        if (u.s.read(0x8C, h) < 0)
            return -1;
        unsigned int back = 0;
        if (u.blockStart() < 0 || u.s.write(0x8C, h | 0x40000000u) < 0 || u.s.write(0x8C, h & ~0x40000000u) < 0 ||
            queueRead(u, 0x8C, &back) < 0 || u.blockEnd() < 0)
            return -1;
        if (!u.goOn && back != (h & ~0x40000000u)) {
            f.err = HAP_ERR_T{};
            f.err.detail[1] = 0x1304;
            f.err.detail[2] = 2;
            f.err.detail[4] = back;
            f.err.detail[5] = h & ~0x40000000u;
            f.err.detail[7] = f.err.detail[8] = t2;
            return u.checkFail(__LINE__);
        }
    }
    // Link error status of each port: write 1 to clear, read back.
    f.print(__LINE__, "RILO-LINK ErrorClear ERAS");
    if (t2 & kPortMask) {
        v = {};
        if (u.blockStart() < 0)
            return -1;
        for (int p = 0; p < kPorts; ++p) {
            if (!(t2 & (1u << p)))
                continue;
            if (u.s.write(static_cast<uint8_t>(0xB0 + p), 0x3FF) < 0 ||
                queueRead(u, static_cast<uint8_t>(0xB0 + p), &v[static_cast<size_t>(p)]) < 0)
                return -1;
        }
        if (u.blockEnd() < 0)
            return -1;
        const uint32_t ports = failing(v, t2, 0x3FF, first);
        if (ports && !u.goOn) {
            f.err = HAP_ERR_T{};
            f.err.detail[1] = 0x1304;
            f.err.detail[2] = 3;
            f.err.detail[4] = first;
            f.err.detail[7] = ports;
            return u.checkFail(__LINE__);
        }
    }
    // Error status: the router's bits and each port's.
    f.print(__LINE__, "RILO-LINK ErrorClear ErrorStatusRegister");
    if (t2) {
        v = {};
        // The targets go in the upper half beside four low bits: t2 = 0x5 writes 0x5000F.
        if (u.blockStart() < 0 || u.s.write(0xFB, 0xFu | (t2 << 16)) < 0)
            return -1;
        for (int p = 0; p < kPorts; ++p) {
            if (!(t2 & (1u << p)))
                continue;
            // All ports share register 0xFB, so each read must directly follow the write of its
            // own port's bit: port 2 writes 0x40000, then reads. The low four bits read must be
            // zero.
            if (u.s.write(0xFB, 0x10000u << p) < 0 || queueRead(u, 0xFB, &v[static_cast<size_t>(p)]) < 0)
                return -1;
        }
        if (u.blockEnd() < 0)
            return -1;
        const uint32_t ports = failing(v, t2, 0xF, first);
        if (ports && !u.goOn) {
            f.err = HAP_ERR_T{};
            f.err.detail[1] = 0x1304;
            f.err.detail[2] = 4;
            f.err.detail[4] = first;
            f.err.detail[7] = t2;
            f.err.detail[8] = ports;
            return u.checkFail(__LINE__);
        }
    }
    // Debug packet status and error reports of the ports.
    f.print(__LINE__, "TD Debug Packet Status Register Clear");
    // With allPorts set the targets come from secondStepTarget, so this part can run even when t2
    // is zero and the clears above were skipped.
    const uint32_t t = u.allPorts ? u.secondStepTarget[2] : t2;
    if (t) {
        int rc = u.blockStart();
        if (rc < 0)
            return -1;
        bool bad = rc != 0;
        f.print(__LINE__, "TD Debug Packet Status Register Clear %08x", t);
        if ((rc = u.s.write(0xFA, t)) < 0)
            return -1;
        bad |= rc != 0;
        f.print(__LINE__, "TD Error Reportting Parts AS Clear");
        uint32_t w = 0;
        // Each port sets two bits ten places apart: port 2 adds 0x1004, bits 2 and 12.
        for (int p = 0; p < kPorts; ++p)
            if (t & (1u << p))
                w |= 0x401u << p;
        f.print(__LINE__, "TD Error Reportting Parts AS Clear Clear %08x", w);
        if ((rc = u.s.write(0xA0, w)) < 0)
            return -1;
        bad |= rc != 0;
        if ((rc = u.blockEnd()) < 0)
            return -1;
        bad |= rc != 0;
        if (bad && !u.goOn)
            return u.accessFail(__LINE__, 0x1305);
    }
    return 0;
}

// Runs the steps in table order, each a read, change and write of one register limited to the
// step's targets. Step 4 clears bits of 0x88 that step 6 can set again, with step 5 on 0x89
// between them.
int resetsAndClocks(Up& u)
{
    struct Step {
        int bit;
        uint8_t cmd;
        bool set;
        uint32_t at;
    };
    static const Step kSteps[3] = {{4, 0x88, false, 0x1400}, {5, 0x89, true, 0x1500}, {6, 0x88, true, 0x1600}};
    for (const Step& s : kSteps) {
        const uint32_t t = u.stepTarget[static_cast<size_t>(s.bit)];
        if (!(u.stepMask & (1u << s.bit)) || !t)
            continue;
        uint32_t v = 0;
        int rc = u.s.read(s.cmd, v);
        if (rc < 0)
            return -1;
        // The write is skipped when the read failed, so an unread value is not written back. With
        // v = 0x3FF and t = 0x6, clearing writes 0x3F9 and setting writes 0x3FF.
        if (rc == 0 && (rc = u.s.write(s.cmd, s.set ? (v | t) : (v & ~t))) < 0)
            return -1;
        if (rc && !u.goOn)
            return u.accessFail(__LINE__, s.at);
    }
    return 0;
}

} // namespace rnrlinkup
