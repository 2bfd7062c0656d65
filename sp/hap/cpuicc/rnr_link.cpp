// The router link check's tables, control bits and access forms.

#include "hap/cpuicc/rnr_link.h"

#include <cstring>

namespace rnrlink {

// `para` and `data` are kept as plain pointers, so the caller's arrays must outlive the run.
Run::Run(HCEInfo* info, const char* m, const unsigned int* p, unsigned int* d)
    : f(info, "CPUICC_E_RNR_LINK_CHECK.cpp"), mode(m), para(p), data(d)
{
}

uint64_t Run::opsr(int i) const
{
    // The record is a byte array, so the value is copied out rather than read through a cast
    // pointer. Control word A, index 86, lies at byte 896 + 688 = 1584. The index is not checked
    // here.
    uint64_t v;
    std::memcpy(&v, record.data() + kTdOpsr + 8 * i, 8);
    return v;
}

uint32_t Run::txEq(int k, int j) const
{
    // Each k spans 128 bytes, or 32 words: k = 1, j = 2 reads byte 1792 + 128 + 8 = 1928.
    uint32_t v;
    std::memcpy(&v, record.data() + kTxEqCtrl + 128 * k + 4 * j, 4);
    return v;
}

uint32_t Run::portImr(int p) const
{
    uint32_t v;
    std::memcpy(&v, record.data() + kPortImr + 4 * p, 4);
    return v;
}

namespace {

// A routine's own recorded failure goes on (the step takes the nonzero
// result); a failed API call ends the run.
int routine(icc::Frame& f, int rc)
{
    // Any nonzero result becomes 1, so a routine's own negative code cannot be mistaken for the -1
    // that ends the run.
    return f.ends() ? -1 : (rc != 0 ? 1 : 0);
}

} // namespace

int Run::csrRead(uint64_t a, uint64_t& v, uint64_t stride)
{
    const unsigned long long req[9] = {a, 1, stride, 0, 0, 0, 0, 0, 0};
    unsigned long long d[1] = {0}, m[1] = {0};
    const int rc = routine(f, CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, d, m));
    // The value is copied from a local as soon as the routine returns, so a read inside an I2C
    // block needs csrReadTo(), whose `out` must live until the block ends.
    v = d[0];
    return rc;
}

int Run::csrReadTo(uint64_t a, unsigned long long* out, uint64_t stride)
{
    const unsigned long long req[9] = {a, 1, stride, 0, 0, 0, 0, 0, 0};
    *out = 0;
    return routine(f, CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, out, nullptr));
}

int Run::csrReadN(uint64_t a, uint64_t* v, unsigned n)
{
    // n must be at most 16, the size of the local arrays; the same limit holds for csrWriteN().
    const unsigned long long req[9] = {a, n, 1, 0, 0, 0, 0, 0, 0};
    unsigned long long d[16] = {}, m[16] = {};
    const int rc = routine(f, CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, d, m));
    for (unsigned i = 0; i < n && i < 16; ++i)
        v[i] = d[i];
    return rc;
}

int Run::csrWrite(uint64_t a, uint64_t v, uint64_t stride)
{
    const unsigned long long req[9] = {a, 1, stride, 0, 0, 0, 0, 0, 0};
    unsigned long long d[1] = {v}, m[1] = {0};
    return routine(f, CPUICC_COM_CSR_RW(f.info, rnr, "WRITE", req, d, m));
}

int Run::csrWriteN(uint64_t a, const uint64_t* v, unsigned n)
{
    const unsigned long long req[9] = {a, n, 1, 0, 0, 0, 0, 0, 0};
    unsigned long long d[16] = {}, m[16] = {};
    for (unsigned i = 0; i < n && i < 16; ++i)
        d[i] = v[i];
    return routine(f, CPUICC_COM_CSR_RW(f.info, rnr, "WRITE", req, d, m));
}

int Run::csrMasked(uint64_t a, uint64_t v, uint64_t mask)
{
    // Request word 4 is 1 and the mask is passed in `m`; the plain writes leave both at 0.
    const unsigned long long req[9] = {a, 1, 1, 0, 1, 0, 0, 0, 0};
    unsigned long long d[1] = {v}, m[1] = {mask};
    return routine(f, CPUICC_COM_CSR_RW(f.info, rnr, "WRITE", req, d, m));
}

int Run::serdesFlags(int lane, uint32_t word, uint32_t& result, unsigned s, uint32_t expect, uint32_t flags)
{
    // `lane` is 0-19 and selects the bus address, so lane 1 of port 3 is 7. d[0] carries the word
    // in and the result out, and `result` is assigned even when the routine fails.
    const unsigned int req[8] = {kRcvSbus[lane], 3, s, 1, 1, 0, expect, flags};
    unsigned int d[2] = {word, 0};
    const int rc = routine(f, CPUICC_COM_LINKREG_RW(f.info, rnr, "WRITE", req, d));
    result = d[0];
    return rc;
}

int Run::serdes(int lane, uint32_t word, uint32_t& result, unsigned s, uint32_t expect)
{
    // Flag bit 0 is always added here; a caller that must control it uses serdesFlags(), which
    // passes the flags unchanged.
    return serdesFlags(lane, word, result, s, expect, linkregFlags | 1);
}

int Run::mldRead(int lane, uint32_t reg, uint32_t& v)
{
    const unsigned int req[6] = {kMldPcsSbus[lane], reg, 1, 1, 1, 0};
    unsigned int d[2] = {0, 0};
    const int rc = routine(f, CPUICC_COM_SBUS_CMD(f.info, rnr, "READ", req, d));
    v = d[0];
    return rc;
}

int Run::mldWrite(int lane, uint32_t reg, uint32_t v)
{
    const unsigned int req[6] = {kMldPcsSbus[lane], reg, 1, 1, 1, 0};
    unsigned int d[2] = {v, 0};
    return routine(f, CPUICC_COM_SBUS_CMD(f.info, rnr, "WRITE", req, d));
}

int Run::i2cRead(uint32_t cmd, uint32_t& v)
{
    unsigned int w = 0;
    // `cmd` is the complete command word, as portCmd() builds it: base 0x30 and port 2 give
    // 0xB2000000. The local `w` is copied right after the call, so this form belongs outside an
    // I2C block.
    f.api->hapi_i2c_read32(f.info, f.file, __LINE__, rnr, 0, cmd, 1, &w, 4, ICC_SP_FLAGS);
    v = w;
    return f.failed() ? -1 : 0;
}

int Run::i2cWrite(uint32_t cmd, uint32_t v)
{
    const unsigned int w = v;
    return routine(f, CPUICC_COM_I2C_WRITE32(f.info, rnr, 0, cmd, 1, &w, 4, ICC_SP_FLAGS));
}

int Run::put(uint32_t cmd, uint32_t v)
{
    const int rc = i2cWrite(cmd, v);
    if (rc < 0)
        return -1;
    // A nonzero result that does not end the run is handed to carry() and the caller sees 0, so
    // callers need to test only for -1.
    carry(rc);
    return 0;
}

int Run::wait(unsigned ms)
{
    // The time is narrowed to 16 bits, so `ms` must not exceed 65535.
    f.api->hapi_wait(f.info, f.file, __LINE__, static_cast<unsigned short>(ms));
    return f.failed() ? -1 : 0;
}

int Run::blockStart()
{
    const int rc = f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
    // A failed frame gives -1; otherwise any nonzero result of the call is reduced to 1, matching
    // the other access forms.
    return f.failed() ? -1 : (rc != 0);
}

int Run::blockEnd()
{
    const int rc = f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
    return f.failed() ? -1 : (rc != 0);
}

} // namespace rnrlink
