// The router's link recovery: state, access forms and error model.

#include "hap/cpuicc/rnr_recov.h"

#include <cstring>

namespace rnrrecov {

namespace {

// Decodes equalisation data and gives one Run its register access and error bookkeeping. Ordinary
// reads and writes leave automatic return as it is, while the noted and SerDes forms switch it
// off, and tolerated switches it back on and sorts the result into success, a failure the caller
// may weigh, or the end of the entry. serdesFailure and endNotes build rec from such failures, and
// report hands rec to the HAP and returns -1.
constexpr uint32_t kTapCode[17] = {0x262200, 0x262100, 0x262000, 0x262300, 0x263000, 0x263100,
                                   0x263200, 0x263300, 0x263400, 0x263500, 0x263600, 0x263700,
                                   0x263800, 0x263900, 0x263A00, 0x263B00, 0x263C00};

// Vendor names of the modules with their own equalisation set, blank
// padded to 16 characters.
struct Vendor {
    const char* name;
    int set;
};
constexpr Vendor kVendors[] = {{"Mellanox        ", 2}, {"SONY            ", 3}, {"DELTA           ", 4}};

} // namespace

uint32_t dfeTapCode(int j)
{
    return j >= 3 && j <= 19 ? kTapCode[j - 3] : 0;
}

uint32_t dfeTapWord(int j, uint32_t w)
{
    if (!(w & 0x8000) || j < 3 || j > 19)
        return 0;
    // Bit 15 of w marks a word to send, bit 14 moves to bit 15 and the low byte is kept: j = 7 and
    // w = 0xC012 give 0x26B012.
    return dfeTapCode(j) | (w & 0xFF) | ((w & 0x4000) ? 0x8000 : 0);
}

int eqSetOf(const uint32_t name[4])
{
    char text[16];
    // Unpacks the most significant byte first, so 0x41424344 becomes ABCD. The text has no
    // terminator, hence the 16-byte compare below; an unlisted name gets set 1.
    for (int i = 0; i < 16; ++i)
        text[i] = static_cast<char>(name[i / 4] >> (24 - 8 * (i % 4)));
    for (const Vendor& v : kVendors)
        if (std::memcmp(text, v.name, 16) == 0)
            return v.set;
    return 1;
}

bool vcIdle(uint64_t v)
{
    const uint32_t high = static_cast<uint32_t>(v >> 32);
    // With any of bits 8 to 17 set, the upper word decides: 0x10200000 is idle, since the second
    // mask ignores that lowest bit, but 0x10600000 is not.
    return (v & 0x3FF00) == 0 || (high & 0x11E00000) == 0x10400000 || (high & 0x11C00000) == 0x10000000;
}

Run::Run(HCEInfo* info, const char* m, const unsigned int* p)
    : f(info, "CPUICC_E_RNR_LINK_RECOV.cpp"), mode(m), para(p)
{
}

uint64_t Run::opsr(int i) const
{
    uint64_t v;
    // Copied because the record is a byte array and may not be aligned for a 64-bit load.
    std::memcpy(&v, record.data() + rnrlink::kTdOpsr + 8 * i, 8);
    return v;
}

uint32_t Run::txEq(int k, int j) const
{
    uint32_t v;
    std::memcpy(&v, record.data() + rnrlink::kTxEqCtrl + 128 * k + 4 * j, 4);
    return v;
}

void Run::serdesFailure(uint32_t marker, uint32_t failed)
{
    HAP_ERR_T e{};
    f.api->getHAPErr(f.info, &e);
    if (e.code != HAP_HW_UNEXP_STATE_UE && e.code != HAP_HW_UNEXP_DATA_UE)
        return;
    failedLanes |= failed;
    // Only the first failure fills the record, but detail 8 grows with each: lanes 0x1 and then
    // 0x4 leave 0x5.
    if (rec.code == 0) {
        rec.code = e.code;
        rec.detail[0] = 0;
        rec.detail[1] = e.detail[1] | marker;
        for (int i = 2; i <= 6; ++i)
            rec.detail[i] = e.detail[i];
        rec.detail[7] = recovPorts;
    }
    rec.detail[8] = failedLanes;
}

void Run::note(int p)
{
    HAP_ERR_T e{};
    f.api->getHAPErr(f.info, &e);
    if (!noted)
        notedDetail = e.detail[0];
    noted = true;
    notedPorts |= 1u << p;
}

bool Run::endNotes(uint32_t marker, uint32_t ports)
{
    const bool had = noted;
    // The notes are reset even when the failure is ignored, so the next step starts with none;
    // notedPorts must be read before the call.
    noted = false;
    notedPorts = 0;
    if (!had || serdesIgnore)
        return false;
    rec = HAP_ERR_T{};
    rec.code = HAP_HW_UNEXP_DATA_UE;
    rec.detail[1] = marker;
    rec.detail[2] = notedDetail;
    rec.detail[8] = ports;
    return true;
}

int Run::report(int line)
{
    IccUnits units;
    f.api->addUnit(units, rnr);
    f.err = rec;
    f.api->setHAPErr(f.info, f.file, line, &f.err);
    if (rec.code == HAP_HW_UNEXP_STATE_UE || rec.code == HAP_HW_UNEXP_DATA_UE)
        f.api->pushErrUnit(f.info, units);
    return -1;
}

int Run::tolerated(int rc)
{
    // Restored before anything else, so that no return path leaves automatic return off.
    f.api->setAutoErrRtn(f.info, 1);
    if (rc == 0)
        return 0;
    HAP_ERR_T e{};
    f.api->getHAPErr(f.info, &e);
    return e.code == HAP_HW_UNEXP_STATE_UE || e.code == HAP_HW_UNEXP_DATA_UE ? 1 : -1;
}

int Run::read(uint64_t a, uint64_t* v, unsigned count)
{
    // count must be at most 16, the size of d and m.
    const unsigned long long req[9] = {a, count, 1, 0, 0, 0, 0, 0, 0};
    unsigned long long d[16] = {}, m[16] = {};
    const int rc = CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, d, m);
    if (f.failed())
        return -1;
    for (unsigned i = 0; i < count && i < 16; ++i)
        v[i] = d[i];
    return rc != 0;
}

int Run::readNoted(uint64_t a, uint64_t* v)
{
    const unsigned long long req[9] = {a, 1, 1, 0, 0, 0, 0, 0, 0};
    unsigned long long d[1] = {}, m[1] = {};
    f.api->setAutoErrRtn(f.info, 0);
    const int rc = tolerated(CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, d, m));
    *v = d[0];
    return rc;
}

int Run::writeNoted(uint64_t a, uint64_t v)
{
    const unsigned long long req[9] = {a, 1, 1, 0, 0, 0, 0, 0, 0};
    unsigned long long d[1] = {v}, m[1] = {};
    f.api->setAutoErrRtn(f.info, 0);
    return tolerated(CPUICC_COM_CSR_RW(f.info, rnr, "WRITE", req, d, m));
}

int Run::write(uint64_t a, const uint64_t* v, unsigned count)
{
    const unsigned long long req[9] = {a, count, 1, 0, 0, 0, 0, 0, 0};
    unsigned long long d[16] = {}, m[16] = {};
    for (unsigned i = 0; i < count && i < 16; ++i)
        d[i] = v[i];
    const int rc = CPUICC_COM_CSR_RW(f.info, rnr, "WRITE", req, d, m);
    return f.failed() ? -1 : rc != 0;
}

int Run::serdes(int lane, uint32_t word, unsigned b, uint32_t expect, bool compare, uint32_t* answer, bool both)
{
    // Without compare, bit 0 is added to the flags of this command only; linkregFlags itself is
    // unchanged.
    const unsigned int req[8] = {rnrlink::kRcvSbus[lane], 3, b, 1, 1, 0, expect,
                                 compare ? linkregFlags : (linkregFlags | 1)};
    unsigned int d[2] = {word, both ? word : 0};
    f.api->setAutoErrRtn(f.info, 0);
    const int rc = tolerated(CPUICC_COM_LINKREG_RW(f.info, rnr, "WRITE", req, d));
    if (answer)
        *answer = d[0];
    return rc;
}

int Run::wait(unsigned ms)
{
    // ms must fit in 16 bits.
    f.api->hapi_wait(f.info, f.file, __LINE__, static_cast<unsigned short>(ms));
    return f.failed() ? -1 : 0;
}

} // namespace rnrrecov
