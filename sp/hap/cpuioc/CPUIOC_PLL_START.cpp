// Starts the I/O controller's PLLs: the settings and the generation data's
// register lists in one I2C block, the PLL and DLL lock polls, then the
// core-memory reset pulse and error reporting in a second block.

#include "hap/cpuioc/ioc_pll.h"

#include "dataload/IocHardInfo.h"

#include <memory>

namespace {

// Brings the PLLs up in a fixed order: settings under reset, PLL lock, DLL lock, then the
// core-memory pulse and error reporting. The register lists of the generation data go out in two
// halves, the "bef" lists ahead of the reset steps and the "aft" lists at the very end. Locks are
// polled between the two I2C blocks, not inside them. This constant limits each poll to 100 reads,
// with a wait after every one.
constexpr unsigned kLockTries = 100;

// The 32-bit and 64-bit register lists (at most four entries each).
int writeLists(icc::Frame& f, Component* u, uint32_t n32, const uint8_t* a32, const uint32_t* d32, uint32_t n64,
               const uint8_t* a64, const uint64_t* d64)
{
    // The counts come from the generation data, so they pass through ioc::bounded with the slot
    // count before they index the arrays. The 32-bit list goes out first, and 0x7F keeps each
    // address within seven bits.
    for (unsigned i = 0; i < ioc::bounded(n32, kIocI2cRegSlots); ++i)
        if (ioc::write32(f, u, a32[i] & 0x7Fu, d32[i]) < 0)
            return -1;
    for (unsigned i = 0; i < ioc::bounded(n64, kIocI2cRegSlots); ++i)
        if (ioc::write64(f, u, a64[i] & 0x7Fu, d64[i]) < 0)
            return -1;
    return 0;
}

// Reads register 0x51 until `bit` of its low word is set; false after all tries.
int lockPoll(icc::Frame& f, Component* u, uint32_t bit, bool pll, bool& locked)
{
    // Cleared on entry, so a caller can reuse one variable for both polls. Running out of tries
    // still returns 0: the caller must test `locked` as well as the return value.
    locked = false;
    for (unsigned t = 0; t < kLockTries && !locked; ++t) {
        uint64_t v = 0;
        if (ioc::read64(f, u, 0x51, v) < 0 || ioc::wait(f, 10) < 0)
            return -1;
        if (pll)
            f.print(__LINE__, "rdt64 = %16llx", static_cast<unsigned long long>(v));
        else
            f.print(__LINE__, "rdt64 = %llx", static_cast<unsigned long long>(v));
        f.print(__LINE__, "rdt32[0] = %8x ", static_cast<uint32_t>(v >> 32));
        f.print(__LINE__, "rdt32[1] = %8x ", static_cast<uint32_t>(v));
        locked = (static_cast<uint32_t>(v) & bit) != 0;
    }
    return 0;
}

// Each step returns -1 on failure, and a lock that never comes is reported as a hardware state
// error that names the unit.
int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    icc::Frame f(info, "CPUIOC_PLL_START.cpp");
    f.trace(__LINE__, nullptr, 0, nullptr, 0, mode);
    IccUnits iocs;
    if (ioc::selectRouterIoc(f, "INIT routerMax = %d", 0x012FFF00u, 0x012FFF01u, false, iocs) < 0)
        return -1;
    Component* u = iocs[0];
    f.fetchFlags();
    if (ioc::blockStart(f) < 0)
        return -1;
    f.print(__LINE__, "pll setting ");
    auto hard = std::make_unique<current_ioc_hard_info_t>();
    if (f.api->hapi_get_currenthard_data(info, f.file, __LINE__, u, reinterpret_cast<unsigned char*>(hard.get()),
                                         sizeof *hard) < 0 &&
        f.failed())
        return -1;
    const gen_ioc_info_t& g = hard->gendata;
    f.print(__LINE__, "PLL dll_post_enableb setting ");
    if (ioc::write64(f, u, 0x54, 0x081000005000003Full) < 0)
        return -1;
    f.print(__LINE__, "PLL i_ch_enableb,i_aux_byp_en_* = 1 setting ");
    if (ioc::write64(f, u, 0x53, 0x00000006003F3F00ull) < 0)
        return -1;
    f.print(__LINE__, "i_ch6_mdiv setting for DFT_CLK");
    if (ioc::write64(f, u, 0x52, 0x0C3CF00000000000ull) < 0)
        return -1;
    // Written before register 0x00 is touched, so these settings are in place when the PLL reset
    // is released.
    if (writeLists(f, u, g.i2c_reg_setting_bef32_num, g.i2c_reg_setting_bef32_addr, g.i2c_reg_setting_bef32_data,
                   g.i2c_reg_setting_bef64_num, g.i2c_reg_setting_bef64_addr, g.i2c_reg_setting_bef64_data) < 0)
        return -1;
    f.print(__LINE__, "ALL reset ");
    if (ioc::write32(f, u, 0x00, 0x68000000u) < 0)
        return -1;
    f.print(__LINE__, "PLL reset off ");
    // Adds bit 25 to the previous word, 0x68000000 to 0x6A000000. The block is closed here because
    // the polls that follow run outside it.
    if (ioc::write32(f, u, 0x00, 0x6A000000u) < 0 || ioc::blockEnd(f) < 0)
        return -1;
    // When this flag is set, both polls are skipped and so is the 0xEA000000 write between them.
    // Bit 31 is then first set by the pulse below, whose values all contain it.
    if (!f.flagBit(1, 0)) {
        f.print(__LINE__, "Wait PLL LOCK ");
        bool locked = false;
        if (lockPoll(f, u, 0x00800000u, true, locked) < 0)
            return -1;
        if (!locked)
            return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0x012FFF02u}, u);
        f.print(__LINE__, "PLL_post reset off ");
        // Adds bit 31 to 0x6A000000. This comes only after PLL lock and before the DLL is polled.
        if (ioc::write32(f, u, 0x00, 0xEA000000u) < 0 || ioc::wait(f, 10) < 0)
            return -1;
        f.print(__LINE__, "Wait DLL LOCK ");
        if (lockPoll(f, u, 0x00100000u, false, locked) < 0)
            return -1;
        if (!locked)
            return f.fail(__LINE__, HAP_HW_UNEXP_STATE_UE, {0x012FFF03u}, u);
    }
    if (ioc::blockStart(f) < 0)
        return -1;
    // The values differ only in bit 30, which goes low, high and low again, with a wait after each
    // write. The other bits must stay equal, or the pulse would also switch other resets.
    static const struct {
        const char* text;
        uint32_t value;
    } pulse[] = {{"CORE_MEM_RESET = 0", 0xAA000000u}, {"CORE_MEM_RESET = 1", 0xEA000000u},
                 {"CORE_MEM_RESET = 0", 0xAA000000u}};
    for (const auto& p : pulse) {
        f.print(__LINE__, "%s", p.text);
        if (ioc::write32(f, u, 0x00, p.value) < 0 || ioc::wait(f, 20) < 0)
            return -1;
    }
    f.print(__LINE__, "pll setting parity error check enable");
    if (ioc::write32(f, u, 0x1D, 0x60000000u) < 0)
        return -1;
    f.print(__LINE__, "PE ERROR REPORT ENABLE ");
    // The last pulse value with bit 24 added; bit 30 stays clear.
    if (ioc::write32(f, u, 0x00, 0xAB000000u) < 0)
        return -1;
    f.print(__LINE__, "PE IMR fatal setting (fatal only)");
    // Only bit 31 is set in this mask register, the bit that stands for FE in the ERAS word.
    if (ioc::write32(f, u, 0x19, 0x80000000u) < 0)
        return -1;
    if (writeLists(f, u, g.i2c_reg_setting_aft32_num, g.i2c_reg_setting_aft32_addr, g.i2c_reg_setting_aft32_data,
                   g.i2c_reg_setting_aft64_num, g.i2c_reg_setting_aft64_addr, g.i2c_reg_setting_aft64_data) < 0)
        return -1;
    if (ioc::blockEnd(f) < 0)
        return -1;
    f.print(__LINE__, "PEcor PLL START END");
    return 0;
}

} // namespace

extern "C" int CPUIOC_PLL_START(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_PLL_START", body, mode, para, data);
}
