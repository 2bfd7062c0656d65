// The CSR mailbox of the interconnect controller: address word 0xFF,
// second write word 0xFE, data word 0xFD, status 0xFB.

#include "hap/cpuicc/common/icc_frame.h"

namespace {

constexpr uint8_t kMbStatus = 0xFB, kMbSecond = 0xFE, kMbData = 0xFD, kMbAddress = 0xFF;

// The address word's CSR address after a multi-unit write: moved to the
// highest unit of the mask inside a known window (bits 53-44 then carry
// the mask), else unchanged.
bool moveToUnit(uint32_t& addr, uint32_t scheme, uint32_t mask)
{
    const uint32_t units = scheme ? (mask & 0x3Fu) : (mask & 0x3FFu);
    if (units == 0)
        return false;
    uint32_t k = 31;
    while (!(units & (1u << k)))
        --k;
    if (scheme == 0 && (addr & 0xFF000000u) == 0x49000000u) {
        addr = (addr & ~0x00F00000u) + k * 0x100000u;
    } else if (scheme == 0 && (addr & 0xFFFFFF00u) == 0x47000000u) {
        addr = (addr & ~0xF0u) + (k + 1) * 0x10u;
    } else if (scheme == 0 && (addr & 0xFFFF0000u) == 0x46000000u) {
        addr = (addr & ~0xF000u) + k * 0x1000u;
    } else if (scheme == 1 && (addr & 0xFF000000u) == 0x48000000u) {
        addr = (addr & ~0x00F00000u) + k * 0x100000u;
    } else {
        return false;
    }
    return true;
}

} // namespace

int CPUICC_COM_CSR_RW(HCEInfo* info, Component* unit, const char* mode, const unsigned long long* para,
                      unsigned long long* data, unsigned long long* mask)
{
    icc::Frame f(info, "CPUICC_COM_CSR_RW.cpp");
    const int m = f.modeIndex(mode, {"READ", "READ_STEP", "WRITE", "WRITE_STEP"});
    const bool write = m >= 2;

    if (para[0] >= (1ull << 40))
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0}, unit);
    if (para[1] >= (1ull << 32))
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 1}, unit);
    if (para[2] >= 16)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 2}, unit);
    if (write) {
        const unsigned long long limits[] = {1, 1, 1, 1023, 1};
        for (unsigned i = 3; i <= 7; ++i)
            if (para[i] > limits[i - 3])
                return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, i}, unit);
        // A multi-unit write over the TC windows needs one of their six units.
        if (para[5] == 1 && para[6] != 0 && (para[6] & 0x3Fu) == 0)
            return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 6}, unit);
    }
    f.fetchFlags();
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, unit);

    const uint64_t count = para[1];
    const bool step = m == 1 || m == 3;
    bool batch = false;
    if (m == 0)
        batch = count > 1;
    else if (m == 2)
        batch = count > 1 ? !(para[3] && para[8]) : (para[3] || para[4]);

    // The windows are known by the physical address; the address word
    // carries its CSR form.
    uint32_t addr = static_cast<uint32_t>(para[0]);
    uint64_t unitBits = 0;
    if (write && para[6] != 0 && moveToUnit(addr, static_cast<uint32_t>(para[5]), static_cast<uint32_t>(para[6])))
        unitBits = para[6] << 44;
    addr = SUB_CPUICC_PAtoCSR_ADR(addr);
    uint64_t word = (static_cast<uint64_t>(para[2]) << 60) | (count == 1 ? 1ull << 59 : 0) | addr;
    if (write)
        word |= (para[3] << 57) | (para[4] << 56) | (para[5] << 54) | unitBits;

    bool open = false;
    if (batch) {
        f.api->hapi_i2c_block_start(info, f.file, __LINE__);
        if (f.failed())
            return -1;
        open = true;
    }
    (void)step;   // the _STEP forms differ only in never batching
    if (f.write64(unit, kMbAddress, word) < 0)
        return -1;

    if (!write) {
        f.api->hapi_i2c_read_loop64(info, f.file, __LINE__, unit, 0, static_cast<unsigned int>(kMbData) << 24, 1, data, 8, ICC_SP_FLAGS,
                                    static_cast<unsigned int>(count));
        if (f.failed())
            return -1;
    } else {
        const bool checkOn = para[3] && !f.flagBit(28, 30);
        for (uint64_t i = 0; i < count; ++i) {
            if ((para[3] || para[4]) && (i == 0 || para[7]))
                if (f.write64(unit, kMbSecond, mask[i]) < 0)
                    return -1;
            if (f.write64(unit, kMbData, data[i]) < 0)
                return -1;
            if (checkOn && ((para[8] & 0xFFFFFFFFu) != 0 || i + 1 == count)) {
                if (open) {
                    f.api->hapi_i2c_block_end(info, f.file, __LINE__);
                    open = false;
                    if (f.failed())
                        return -1;
                }
                uint64_t status = 0;
                if (f.read64(unit, kMbStatus, status) < 0)
                    return -1;
                if (status & 0x8000u)
                    return f.fail(__LINE__, HAP_HW_UNEXP_DATA_UE, {static_cast<uint32_t>(i), 0}, unit);
            }
        }
    }
    if (open) {
        const int rc = f.api->hapi_i2c_block_end(info, f.file, __LINE__);
        return rc < 0 ? -1 : 0;
    }
    return 0;
}
