#pragma once
// What the memory side reads out of a stack's repair record without the
// hardware: the rows the next power-on repairs, and the record's copy in a
// MAC's error capture. Both take any record the HAP data holds.

#include "hap/cpu/cpu_hbm_record.h"

namespace cpu::hbm {

// The soft repairs of one stack: list (HBM channel) j, pseudo channel p,
// entry e (SID e >> 4, bank e & 0xF), slot h.
struct RowRequest {
    bool on = false;
    uint32_t row = 0;
};
struct RepairPlan {
    RowRequest at[8][2][32][2];
    bool marked[8] = {};   // the channel has a request
};
// A used slot that stops the plan.
struct RecordFault {
    unsigned j = 0, e = 0, h = 0;
    uint32_t value = 0;
};
// The requests of the record: used (bit 31) and not yet applied (bit 30
// clear) slots, row bits 13-0. Vendor 6 has no pseudo channel 1: a used
// slot there gives false with the slot in *fault; of two requests of the
// same row pair in banks e and e ^ 2, vendor 6 keeps the later position.
bool planRepairs(const lsi_area_org_cpu_hbm_t& rec, uint8_t vendor, RepairPlan& out, RecordFault& fault);

// The record's words in the MAC capture layout (words kCaptureFirst to
// kCaptureLast of the capture; no other word is written).
constexpr unsigned kCaptureFirst = 600, kCaptureLast = 1817;
void copyToCapture(const lsi_area_org_cpu_hbm_t& r, unsigned int* d);

} // namespace cpu::hbm
