// Register collection of a node controller's channel block: the HK capture
// registers, the chassis controller's SEM word, the SIBUS, sihis and RT
// blocks and the SK block, copied word by word into the error log record.

#include "hap/sbc/sbc_frame.h"

namespace {

// The order here is the order in the record: the nine registers land in data[4] to data[12].
constexpr uint32_t kHkRc[] = {0x100600, 0x100604, 0x100608, 0x10060C, 0x100610,
                              0x100614, 0x100618, 0x10061C, 0x100680};
constexpr uint32_t kSibus[] = {0x100048, 0x10004C, 0x80008, 0x8000C, 0x88008, 0x8800C};
constexpr uint32_t kChassisSem = 0x100040;
constexpr uint32_t kRtBlock = 0x178000;
constexpr uint32_t kSihis2Block = 0x179000;
// 1024 words of 4 bytes are 0x1000 bytes, so the RT block ends exactly where the block at 0x179000
// begins.
constexpr unsigned kBlockWords = 1024;

// Fills the record at fixed word positions, which the printed indexes repeat as literals; moving a
// field means changing both. Words 13 to 68, 1107 to 2047, 2054 to 2084 and those from 3109 on are
// not written here. Returns -1 as soon as autoRtn() asks for it; otherwise failed accesses are
// counted and the collection runs on to the end.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace sbc;
    Api* a = api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, para, 132, data, 4096, mode);
    a->hapi_print(info, SBC_AT, "valid size = %d", 8192);
    Units node, system, bobc, chassis;
    if (target(info, SBC_AT, KIND_NODE, node) < 0)
        return -1;
    if (node.empty())
        return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    // Walks from the node up to the system and down to the chassis controller. The units found in
    // one step are the parents of the next, so the rows cannot be reordered.
    const struct {
        const char* kind;
        Units* parents;
        Units* out;
    } chain[] = {{"SYSTEM", &node, &system}, {"BOBC", &system, &bobc}, {KIND_BOBC, &bobc, &chassis}};
    for (const auto& c : chain) {
        int n = a->hapi_get_units(info, SBC_AT, c.kind, *c.parents, *c.out, 0, 0);
        if (autoRtn(info))
            return -1;
        if (n < 1 || c.out->empty())
            return fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    }

    data[0] = 8192;
    data[1] = 4;
    data[2] = 64;
    data[3] = 1;
    a->hapi_print(info, SBC_AT, "HK_header / end idx = %d", 3);
    uint32_t v = 0;
    unsigned idx = 4;
    for (uint32_t off : kHkRc) {
        // The capture registers are copied as they read; their results do not count.
        rd(info, SBC_AT, node, off, v, 4);
        if (autoRtn(info))
            return -1;
        data[idx++] = v;
    }
    a->hapi_print(info, SBC_AT, "HK_RC     / end idx = %d", 12);

    int sum = 0;
    // Reads one register into data[word] and counts a failure in sum. v is cleared first so that
    // no earlier value is carried over. Returns false when the caller has to return -1.
    auto take = [&](Units& u, uint32_t off, unsigned bytes, unsigned word) {
        v = 0;
        sum += rd(info, SBC_AT, u, off, v, bytes) != 0;
        data[word] = v;
        return !autoRtn(info);
    };
    if (!take(chassis, kChassisSem, 4, 69))
        return -1;
    // The word was saved in data[69] just before; all ones are written only after that.
    sum += wr(info, SBC_AT, chassis, kChassisSem, 0xFFFFFFFF, 4) != 0;
    if (autoRtn(info))
        return -1;
    if (!take(node, 0x100044, 1, 70))
        return -1;
    for (unsigned i = 0; i < 6; ++i) {
        if (!take(node, kSibus[i], 4, 71 + i))
            return -1;
    }
    a->hapi_print(info, SBC_AT, "SIBUS   /  idx   = %d", 76);

    uint32_t lo = 0, hi = 0;
    sum += rd(info, SBC_AT, node, 0x160000, lo, 2) != 0;
    if (autoRtn(info))
        return -1;
    sum += rd(info, SBC_AT, node, 0x160010, hi, 1) != 0;
    if (autoRtn(info))
        return -1;
    // One byte from 0x160010 goes above the 16 bits from 0x160000: hi 0x12 and lo 0x3456 give
    // 0x123456.
    data[77] = (hi << 16) | lo;
    if (!take(node, 0x160020, 4, 78) || !take(node, 0x160030, 2, 79))
        return -1;
    a->hapi_print(info, SBC_AT, "sihis   /  idx   = %d", 79);

    sum += rd(info, SBC_AT, node, 0x170002, lo, 1) != 0;
    if (autoRtn(info))
        return -1;
    sum += rd(info, SBC_AT, node, 0x170110, hi, 2) != 0;
    if (autoRtn(info))
        return -1;
    // Here the low part is one byte, so the shift is 8: hi 0x1234 and lo 0x56 give 0x123456.
    data[80] = (hi << 8) | lo;
    if (!take(node, 0x170200, 4, 81) || !take(node, 0x170210, 4, 82))
        return -1;
    for (unsigned k = 0; k < kBlockWords; ++k) {
        if (!take(node, kRtBlock + 4 * k, 4, 83 + k))
            return -1;
    }
    a->hapi_print(info, SBC_AT, "RT     / end idx = %d", 1106);

    // The second header opens the upper half of the record, at word 2048.
    data[2048] = 8192;
    data[2049] = 8;
    data[2050] = 32;
    data[2051] = 1;
    a->hapi_print(info, SBC_AT, "SK_header / end idx = %d", 2051);
    // The SK words are copied as they read; their results do not count.
    for (unsigned i = 0; i < 2; ++i) {
        v = 0;
        rd(info, SBC_AT, node, i == 0 ? 0x100700 : 0x100780, v, 4);
        if (autoRtn(info))
            return -1;
        data[2052 + i] = v;
    }
    a->hapi_print(info, SBC_AT, "sihis 2   / idx     = %d", 2084);
    for (unsigned k = 0; k < kBlockWords; ++k) {
        if (!take(node, kSihis2Block + 4 * k, 4, 2085 + k))
            return -1;
    }
    a->hapi_print(info, SBC_AT, "sihis end / idx     = %d", 3108);
    // 0x170110 is cleared last, after its value went into data[80] and both blocks were copied.
    sum += wr(info, SBC_AT, node, 0x170110, 0, 2) != 0;
    if (autoRtn(info))
        return -1;
    // One counted failure is enough to report the access error, with the record filled as far as
    // the reads went.
    return sum == 0 ? 0 : fail(info, SBC_AT, HAP_HW_ACCESS_UE, 4);
}

} // namespace

extern "C" int SBC_NODE_SBCH_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return sbc::guard(info, "SBC_NODE_SBCH_RC_READ", [&] { return body(info, mode, para, data); });
}
