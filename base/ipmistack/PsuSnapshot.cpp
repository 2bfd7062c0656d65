// The PSU snapshot of the power-log task's PSU records: the PSU
// controller's registers read through the engine interface of the host
// process (its symbols are global there).

#include "ipmistack/EnvLogPayload.h"

#include <dlfcn.h>
#include <string.h>

namespace {

using ReadHap = int (*)(const char*, const char*, const char*, uint32_t*, uint32_t*, void*);

// "BOB_R_BOBC_PSUC" READ: one input word per group selecting its rows, the
// image running on across the groups (13 rows each) and the common group.
constexpr int kGroups = 3;
constexpr int kGroupRows = 13;
constexpr int kCommon = kGroups * kGroupRows;   // first word of the common group
constexpr int kImageWords = kCommon + 8;
constexpr uint32_t kIntAndMaskRows = 0xff;      // rows 0-3 interrupts, 4-7 masks
constexpr int kFruStatusRow = 9;
constexpr uint32_t kStatusRows = 0xf;           // PresentSts .. PSONSts

} // namespace

namespace envlog {

bool psuSnapshot(int psu, env_log_interrupt_t& rec)
{
    memset(rec.env_intr_psu_intr, 0, sizeof rec.env_intr_psu_intr);
    memset(rec.env_intr_psu_mask, 0, sizeof rec.env_intr_psu_mask);
    memset(rec.env_intr_psu_sts, 0, sizeof rec.env_intr_psu_sts);
    memset(rec.env_intr_psu_fru, 0, sizeof rec.env_intr_psu_fru);
    if (psu < 0 || psu >= 18)
        return false;
    static const auto readHap = reinterpret_cast<ReadHap>(dlsym(RTLD_DEFAULT, "zqlib_hce_exechap_noerrlogregist"));
    if (!readHap)
        return false;
    const int group = (psu % 9) / 3;
    uint32_t para[kGroups + 1];
    for (int g = 0; g < kGroups; ++g)
        para[g] = 1u << kFruStatusRow | (g == group ? kIntAndMaskRows : 0);
    para[kGroups] = kStatusRows;
    uint32_t image[kImageWords] = {};
    uint8_t scratch[256];
    if (readHap("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", para, image, scratch) != 0)
        return false;
    const uint32_t* g = image + group * kGroupRows;
    for (int i = 0; i < 4; ++i) {
        rec.env_intr_psu_intr[i] = static_cast<uint8_t>(g[i]);
        rec.env_intr_psu_mask[i] = static_cast<uint8_t>(g[4 + i]);
        rec.env_intr_psu_sts[i] = image[kCommon + i];
    }
    for (int k = 0; k < kGroups; ++k)
        rec.env_intr_psu_fru[k] = image[k * kGroupRows + kFruStatusRow];
    return true;
}

} // namespace envlog
