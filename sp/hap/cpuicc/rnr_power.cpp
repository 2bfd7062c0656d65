// Router power and start: the shared unit selection, register forms and
// step error record.

#include "hap/cpuicc/rnr_power.h"
#include "hap/cpuicc/rnr_err.h"

#include <algorithm>

namespace rnrpwr {

// Gives the router power entries their common base: select finds the units, the register forms act
// on the selected RNR, and stepFail turns a FLAG word into the error record. select must succeed
// first, because the accesses and the record use rnr. The access forms return -1 when the entry
// has to end. Otherwise verifiedWrite, modify and batch return 0 even after a failure and leave it
// in flag, which the caller must test, while the plain reads and writes return 1.
const uint32_t kXbRegisters[20] = {0x4A000090, 0x4A000098, 0x4A0000A0, 0x4A0000A8, 0x4A0000B0,
                                   0x4A0000D0, 0x4A000130, 0x4A000138, 0x4A000140, 0x4A000148,
                                   0x4A000150, 0x4A000158, 0x4A000160, 0x4A000168, 0x4A000170,
                                   0x4A000178, 0x4A0001E0, 0x4A000350, 0x4A000358, 0x4A000360};

uint64_t xbPortIds(const unsigned char* router)
{
    uint64_t v = 0;
    for (int k = 0; k < kPorts; ++k) {
        // Port 0 with id 0x3A and port 1 with id 0x52 give 0x53; the low four bits of each id are
        // dropped.
        const uint64_t id = router[kPhyPort + kPortInfoBytes * k + kIdByte];
        v |= (id >> 4) << (4 * k);
    }
    return v;
}

uint64_t ownCoordinates(const unsigned char* router)
{
    auto c = [&](int i) { return static_cast<uint64_t>(router[kSelfId + i]); };
    // Packs fields of 5, 5, 5, 1, 2 and 1 bits above four zero bits. Bytes 1, 2, 3, 1, 2, 1 give
    // 0x40000 + 0x4000 + 0x300 + 0x80 + 0x40 + 0x10 = 0x443D0.
    return ((c(0) & 0x1F) << 18) | ((c(1) & 0x1F) << 13) | ((c(2) & 0x1F) << 8) | ((c(3) & 1) << 7) |
           ((c(4) & 3) << 5) | ((c(5) & 1) << 4);
}

Steps::Steps(HCEInfo* info, const char* file) : f(info, file) {}

int Steps::select(RouterRule rule, bool checkInDetail3)
{
    IccUnits routers, cpus, rnrs;
    if (rule != NoRouter) {
        const int n = rnrerr::routerOf(f, routers);
        if (n < 0)
            return -1;
        if (n == 0 || (rule == OneRouter && n != 1))
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
        router = routers[0];
    }
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    // No CPU handed: the router's own, when exactly one router is handed
    // (the power-off and stop entries take no router otherwise).
    Component* own = router;
    // The router found here only helps to reach the RNR; the member router stays null under
    // NoRouter.
    if (nc == 0 && !own) {
        const int n = rnrerr::routerOf(f, routers);
        if (n < 0)
            return -1;
        if (n == 1)
            own = routers[0];
    }
    if (nc > 1 || (nc == 0 && !own))
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU, 0, checkInDetail3 ? 1u : 0u});
    int nr = nc ? f.units("RNR", cpus, rnrs) : 0;
    if (nr < 0)
        return -1;
    // The tree keeps the RNR under its router rather than under the CPU:
    // without one below the CPU, the RNR of the router selected (or of the
    // router handed) is taken.
    if (nr == 0 && (nr = own ? f.units("RNR", own, rnrs) : f.target("RNR", rnrs)) < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR, 0, checkInDetail3 ? 2u : 0u});
    // cpu is null after a successful select when only a router was handed, so callers must allow
    // for that.
    cpu = nc ? cpus[0] : nullptr;
    rnr = rnrs[0];
    return 0;
}

void Steps::formDbgFlag()
{
    f.fetchFlags();
    // A low nibble of 5 gives 0x1F, 0 gives no pass bits and 15 gives 0x7FFF.
    dbg = (1u << (f.flag(29) & 0xF)) - 1;
}

int Steps::write(uint8_t cmd, uint32_t value)
{
    const int rc = f.write32(rnr, cmd, value);
    return f.failed() ? -1 : (rc != 0);
}

int Steps::write64(uint8_t cmd, uint64_t value)
{
    const int rc = f.write64(rnr, cmd, value);
    return f.failed() ? -1 : (rc != 0);
}

int Steps::read(uint8_t cmd, uint32_t& value, unsigned char option)
{
    const int rc = f.read32(rnr, cmd, value, 0, option);
    return f.failed() ? -1 : (rc != 0);
}

// FLAG bits: 1 the write failed, 2 the read failed, 4 the values differ under compare. A failed
// write does not stop the read-back, so several bits can be set together.
int Steps::verifiedWrite(uint8_t cmd, uint32_t value, uint32_t compare, uint32_t& flag, Reg& reg)
{
    flag = 0;
    reg = Reg{cmd, value, 0};
    int rc = write(cmd, value);
    if (rc < 0)
        return -1;
    flag |= rc ? 0x1 : 0;
    if ((rc = read(cmd, reg.read)) < 0)
        return -1;
    flag |= rc ? 0x2 : 0;
    if ((reg.read & compare) != (value & compare))
        flag |= 0x4;
    return 0;
}

int Steps::modify(uint8_t cmd, uint32_t set, uint32_t clear, uint32_t compare, uint32_t& flag, Reg& reg)
{
    flag = 0;
    reg = Reg{cmd, 0, 0};
    uint32_t v = 0;
    int rc = read(cmd, v);
    if (rc < 0)
        return -1;
    flag |= rc ? 0x1 : 0;
    // Clearing comes first, so a bit in both masks ends set: v = 0xF0, clear = 0x30 and set = 0x11
    // give 0xD1.
    reg.written = (v & ~clear) | set;
    if ((rc = write(cmd, reg.written)) < 0)
        return -1;
    flag |= rc ? 0x2 : 0;
    if ((rc = read(cmd, reg.read)) < 0)
        return -1;
    flag |= rc ? 0x4 : 0;
    if ((reg.read & compare) != (reg.written & compare))
        flag |= 0x8;
    return 0;
}

// n must be at least 1, because cmds[0] fills reg, and at most 31, because bit 31 of flag is kept
// for the block.
int Steps::batch(const uint8_t* cmds, const uint32_t* values, int n, uint32_t& flag, Reg& reg)
{
    flag = 0;
    uint32_t failed = 0;
    unsigned int back[32] = {};
    int rc = f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
    if (f.failed())
        return -1;
    if (rc != 0)
        flag |= 0x80000000u;
    for (int k = 0; k < n; ++k) {
        if ((rc = write(cmds[k], values[k])) < 0)
            return -1;
        failed |= rc ? 1u << k : 0;
    }
    // Read-backs queued in the block: the values arrive at its end.
    for (int k = 0; k < n; ++k) {
        rc = f.api->hapi_i2c_read32(f.info, f.file, __LINE__, rnr, 0, static_cast<unsigned int>(cmds[k]) << 24, 1,
                                    &back[k], 4, ICC_SP_FLAGS);
        if (f.failed())
            return -1;
        failed |= rc < 0 ? 1u << k : 0;
    }
    rc = f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
    if (f.failed())
        return -1;
    if (rc != 0)
        flag |= 0x80000000u;
    // Compared only after the block end has filled back, and over all 32 bits. With registers 1
    // and 2 failing, flag holds 0x6 and reg describes register 2.
    for (int k = 0; k < n; ++k)
        if (back[k] != values[k])
            failed |= 1u << k;
    flag |= failed;
    reg = Reg{cmds[0], values[0], back[0]};
    for (int k = 0; k < n; ++k)
        if (failed & (1u << k))
            reg = Reg{cmds[k], values[k], back[k]};
    return 0;
}

int Steps::csrWrite(uint64_t address, uint64_t value)
{
    const unsigned long long req[9] = {address, 1, 0, 1, 0, 0, 0, 0, 0};
    unsigned long long d[1] = {value}, m[1] = {0};
    const int rc = CPUICC_COM_CSR_RW(f.info, rnr, "WRITE", req, d, m);
    // Tested before the frame's failed state, so that an error the routine recorded itself comes
    // back as 1 and the caller can report its own step.
    if (rc != 0 && f.info->isAPIRtnOwnError())
        return 1;
    return f.failed() ? -1 : (rc != 0);
}

int Steps::csrRead(uint64_t address, uint64_t& value)
{
    const unsigned long long req[9] = {address, 1, 0, 1, 0, 0, 0, 0, 0};
    unsigned long long d[1] = {0}, m[1] = {0};
    const int rc = CPUICC_COM_CSR_RW(f.info, rnr, "READ", req, d, m);
    // Stored before the result is tested, so value is overwritten on failure too.
    value = d[0];
    if (rc != 0 && f.info->isAPIRtnOwnError())
        return 1;
    return f.failed() ? -1 : (rc != 0);
}

int Steps::stepFail(int line, uint32_t step, uint32_t flag, uint32_t d4, uint32_t offset, uint64_t read,
                    uint64_t written)
{
    f.err = HAP_ERR_T{};
    f.err.code = HAP_HW_UNEXP_DATA_UE;
    f.err.detail[2] = step;
    f.err.detail[3] = flag;
    f.err.detail[4] = d4;
    f.err.detail[5] = offset;
    // The 64-bit values are split high word first: a read of 0x100000002 puts 1 in detail 6 and 2
    // in detail 7.
    f.err.detail[6] = static_cast<uint32_t>(read >> 32);
    f.err.detail[7] = static_cast<uint32_t>(read);
    f.err.detail[8] = static_cast<uint32_t>(written >> 32);
    f.err.detail[9] = static_cast<uint32_t>(written);
    IccUnits units;
    f.api->addUnit(units, rnr);
    f.api->setHAPErr(f.info, f.file, line, &f.err);
    // A CSR routine that failed in the step has named the RNR already.
    const auto& named = f.info->error.errUnits;
    if (std::find(named.begin(), named.end(), rnr) == named.end())
        f.api->pushErrUnit(f.info, units);
    return -1;
}

} // namespace rnrpwr
