// Voltage checks of the power sequences and the margin decision for
// set-points taken from the FRU data.

#include "hap/bob/bob_frame.h"

#include <cmath>
#include <cstring>

namespace {
constexpr double kMaxMargin = 0.2;
constexpr double kEqual = 2.220446049250313e-16;

bool same(double a, double b)
{
    return std::fabs(a - b) < kEqual;
}
} // namespace

double bob_maxmgn_chk(HCEInfo* info, double s, double d)
{
    using bob::print;
    const double low = d * 0.8;
    const double high = d * 1.2;
    if (same(s, d)) {
        print(info, BOB_AT, "DISPLAY FRU-ROM standard vout_setting=%f vout_std=%f", s, d);
        return s;
    }
    if (same(s, low)) {
        print(info, BOB_AT, "DISPLAY FRU-ROM normal_low_limit_margin vout_setting=%f vout_std=%f", s, d);
        return s;
    }
    if (same(s, high)) {
        print(info, BOB_AT, "DISPLAY FRU-ROM normal_high_limit_margin vout_setting=%f vout_std=%f", s, d);
        return s;
    }
    if (s < low) {
        print(info, BOB_AT, "DISPLAY FRU-ROM error_low_margin_recovery vout_setting=%f vout_std=%f VOUT_MAXMGN=%f", s, d,
              kMaxMargin);
        return d;
    }
    if (s > high) {
        print(info, BOB_AT, "DISPLAY FRU-ROM error_high_margin_recovery vout_setting=%f vout_std=%f VOUT_MAXMGN=%f", s,
              d, kMaxMargin);
        return d;
    }
    if (s < d) {
        print(info, BOB_AT, "DISPLAY FRU-ROM normal_low_margin vout_setting=%f vout_std=%f", s, d);
        return s;
    }
    print(info, BOB_AT, "DISPLAY FRU-ROM normal_high_margin vout_setting=%f vout_std=%f", s, d);
    return s;
}

namespace {
// Debug word 47: every voltage check passes.
constexpr uint32_t kDbgForcePass = 0x4;

// The RAS code of a violation; null for an argument error.
const char* rasOf(uint8_t type, bool on, bool high)
{
    if (type != BOB_ELEM_PSW && type != BOB_ELEM_POL)
        return nullptr;
    const bool psw = type == BOB_ELEM_PSW;
    if (on)
        return high ? (psw ? "BOB_PSW0401-0" : "BOB_POL0112-0") : (psw ? "BOB_PSW0401-1" : "BOB_POL0112-1");
    if (high)
        return psw ? "BOB_PSW0111" : "BOB_POL0113";
    return nullptr;
}
} // namespace

int bob_volchk(HCEInfo* info, uint8_t type, uint8_t no, double limit, double read, bool on, bool high,
               uint8_t& retry)
{
    using bob::print;
    print(info, BOB_AT, "volchk element_type=%d element_no=%d std_vol_pmchk=%.3f[V] read_vol=%.3f[V] on=%d high=%d",
          type, no, limit, read, on ? 1 : 0, high ? 1 : 0);
    if (high) {
        if (!(limit < read)) {
            print(info, BOB_AT, "OK - std_vol_pmchk >= read_vol");
            return 0;
        }
        print(info, BOB_AT, "NG - std_vol_pmchk < read_vol");
    } else {
        if (!(limit > read)) {
            print(info, BOB_AT, "OK - std_vol_pmchk <= read_vol");
            return 0;
        }
        print(info, BOB_AT, "NG - std_vol_pmchk > read_vol");
    }
    if (bob::debugWord(info, 47) & kDbgForcePass) {
        print(info, BOB_AT, "force normal return (dbgflg=1)");
        return 0;
    }
    if (retry != 0) {
        print(info, BOB_AT, "retry count 0x%02x -> 0x%02x", retry, static_cast<uint8_t>(retry - 1));
        --retry;
        bob::wait(info, BOB_AT, 150);
        return bob::autoRtn(info) ? -1 : 0;
    }
    const char* ras = rasOf(type, on, high);
    if (!ras) {
        // An argument error still records the violation, with an empty detail.
        print(info, BOB_AT, "NG - ARG");
        HAP_ERR_T rec;
        std::memset(&rec, 0, sizeof rec);
        rec.code = HAP_HW_SPECIFIC_ERR;
        bob::api(info)->setHAPErr(info, BOB_AT, &rec);
        return -1;
    }
    const uint8_t pos1[6] = {no, 0, 0, 0, 0, 0};
    return bob::rasError(info, BOB_AT, ras, pos1, nullptr, nullptr);
}
