// Router link bring-up, step 0: the link registers of every port from the
// generation data, the port identifiers, the lane reversal and the error
// masks. A failed write does not stop the rows: the first mailbox error is
// reported once all of them are written.

#include "hap/cpuicc/rnr_linkup.h"

namespace rnrlinkup {

namespace {

// After a failed write: keep the first mailbox error (code and its detail
// word 0) with where it happened.
void defer(Up& u, int rc, uint32_t at)
{
    if (rc == 0 || u.goOn || u.deferred)
        return;
    HAP_ERR_T e{};
    u.s.f.api->getHAPErr(u.s.f.info, &e);
    if (e.code != HAP_HW_UNEXP_DATA_UE)
        return;
    u.deferred = true;
    u.deferredCode = e.code;
    u.deferredDetail = e.detail[0];
    u.deferredAt = at;
}

} // namespace

int stepZero(Up& u)
{
    icc::Frame& f = u.s.f;
    const uint32_t t0 = u.stepTarget[0];
    f.print(__LINE__, "ICC REG set");
    for (int row = 0; row < 18; ++row) {
        const LinkRow& r = kLinkRows[row];
        for (int p = 0; p < kPorts; ++p) {
            if (!(t0 & (1u << p)))
                continue;
            f.print(__LINE__, "ICC REG set loop %d start %d -end %d", row, r.first, r.last + 1);
            unsigned long long data[32] = {}, mask[32] = {};
            for (int i = r.first; i <= r.last; ++i)
                data[i - r.first] = u.opsr[static_cast<size_t>(i)];
            if (row == 6)
                mask[0] = u.opsr[20];
            const uint64_t address = r.base | (static_cast<uint64_t>(p) << 20);
            if (row == 2) {
                data[0] = u.opsr[3] | u.portId[static_cast<size_t>(p)];
                f.print(__LINE__, "pa %016llx data %016llx", static_cast<unsigned long long>(address), data[0]);
            }
            if (row == 14) {
                if (u.opsrBit(93, 41))
                    data[0] &= ~0x8000ull;
                f.print(__LINE__, "PORT %d MonitorMask 0x750 %016llx", p, data[0]);
            }
            const int rc =
                u.csr("WRITE", {address, r.words[0], r.words[1], r.words[2], r.words[3], r.words[4]}, data, mask);
            if (rc < 0)
                return -1;
            defer(u, rc, row == 2 ? 0x21102u : 0x1102u | (static_cast<uint32_t>(row) << 4));
        }
    }
    f.print(__LINE__, "LANE %08x REVERSAL LANE %08x", t0, u.reversal);
    for (int p = 0; p < kPorts; ++p) {
        if (!(t0 & u.reversal & (1u << p)))
            continue;
        f.print(__LINE__, "LANE %08x REVERSAL LANE %08x Write REVERSAL LANE %d", t0, u.reversal, p);
        unsigned long long v = u.opsr[1] | 0x102u;
        f.print(__LINE__, "LANE %08x REVERSAL LANE %08x Write REVERSAL LANE %d %016llx", t0, u.reversal, p, v);
        const int rc = u.csr("WRITE", {td(p, 0x08), 1, 1, 1}, &v);
        if (rc < 0)
            return -1;
        defer(u, rc, 0x131102);
    }
    if (u.opsrBit(93, 33) && t0) {
        f.print(__LINE__, "Rilo-Port ErrorMASK Set");
        unsigned long long data[4] = {~0ull, ~0ull, ~0ull, u.opsr[53] | 0xFFFFFCCFFFFFFFFFull};
        for (int k = 0; k < 4; ++k)
            f.print(__LINE__, "ICC ERROR_MASK set para %016llx target %016llx data %016llx", 0x49000380ull,
                    static_cast<unsigned long long>(t0), data[k]);
        const int rc = u.csr("WRITE", {0x49000380, 4, 1, 0, 0, 0, t0}, data);
        if (rc < 0)
            return -1;
        defer(u, rc, 0x11103);
    }
    if (u.deferred && !u.goOn) {
        u.s.f.err = HAP_ERR_T{};
        u.s.f.err.detail[1] = u.deferredAt;
        u.s.f.err.detail[2] = u.deferredDetail;
        return u.checkFail(__LINE__);
    }
    return 0;
}

} // namespace rnrlinkup
