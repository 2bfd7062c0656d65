// Voltage margin decision for set-points taken from the FRU data.

#include "hap/bob/bob_frame.h"

#include <cmath>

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
