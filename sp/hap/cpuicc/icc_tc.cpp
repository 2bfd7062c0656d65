/*
 * Holds the register tables, unit selection and shared bodies for the transfer controllers, the
 * network interface's error registers and the RAM self-tests. The two select routines differ: the
 * TC one hands back lists and records error units, the RNI one hands back a single unit and
 * records none. The switched entries build their own Frame, select the unit, and touch the
 * register only when PARA[0] is 1. The self-test start fills a Start with the units and mode that
 * the tests then work from.
 */
#include "hap/cpuicc/icc_tc.h"

namespace icc::tc {

// A register's index is its position here, and the offsets do not ascend (0x480 follows 0x570), so
// sorting the rows would renumber the registers. The flag tells bracketed() whether to clear
// TC_RAMC_CTRL around the access.
const Reg kEg[13] = {
    {0x470, true},  {0x478, false}, {0x530, false}, {0x560, true},  {0x568, true},  {0x570, true}, {0x480, true},
    {0x488, false}, {0x538, false}, {0x578, true},  {0x580, true},  {0x588, true},  {0x490, false},
};

const Reg kOpsr[15] = {
    {0x440, false}, {0x448, true},  {0x450, true}, {0x458, false}, {0x460, false}, {0x468, false},
    {0x500, false}, {0x508, true},  {0x510, true}, {0x518, false}, {0x520, false}, {0x528, true},
    {0x548, true},  {0x550, true},  {0x558, true},
};

int select(Frame& f, IccUnits& cpus, IccUnits& rnis)
{
    rnis.clear();
    const int n = f.target("CPU", cpus);
    if (n < 0)
        return -1;
    // With two or more CPUs the lookup is skipped and rnis stays empty from the clear above, so
    // the call ends in the RNI error and not in the CPU one.
    if (n == 1 && f.units("RNI", cpus, rnis) < 0)
        return -1;
    if (n == 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU}, &cpus);
    if (rnis.empty())
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNI}, &rnis);
    return 0;
}

bool refused(Frame& f, int line, uint32_t tc, std::initializer_list<uint32_t> detail, IccUnits& push)
{
    // The check gets a scratch error record; what the frame records is the caller's line, detail
    // words and error units.
    HAP_ERR_T probe{};
    if (!SUB_CPUICC_IS_INVALID_TC_NO(tc, &probe))
        return false;
    f.fail(line, HAP_ARG_PARA_CEI, detail, &push);
    return true;
}

int clearRamc(Frame& f, Component* rni, uint32_t tc)
{
    unsigned long long zero = 0;
    const uint64_t a = address(tc, kRamcCtrl);
    if (f.csr(rni, "WRITE", {a, 1}, &zero) < 0)
        return -1;
    f.print(__LINE__, "Clear TC_RAMC_CTRL @ 0x%010llx", static_cast<unsigned long long>(a));
    return 0;
}

} // namespace icc::tc

namespace icc::rni {

int select(Frame& f, Component*& rni)
{
    IccUnits cpus, rnis, none;
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU}, &none);
    const int nr = f.units("RNI", cpus[0], rnis);
    if (nr < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNI}, &none);
    rni = rnis[0];
    return 0;
}

// For d = 0x00040000 the first four rows match and give 0xF0; with bit 0 of p set the word becomes
// 0x040000F0. Bit 31 of d matches all five rows and gives 0x1F0.
uint32_t resetWord(uint32_t p, uint32_t d)
{
    // An error of a higher group (3, 4) or bit 31 resets the summaries of
    // the lower groups too; bit 30 none.
    constexpr struct {
        uint32_t bit, errors;
    } kSummaries[] = {{0x10, 0xBFFC003F}, {0x20, 0xBFFC0FC0}, {0x40, 0xBFFFF000}, {0x80, 0xBFFC0000},
                      {0x100, 0xBF000000}};
    uint32_t w = 0;
    for (const auto& s : kSummaries)
        if (d & s.errors)
            w |= s.bit;
    if (p & 1u)
        w |= 0x04000000;
    return w;
}

int switchedRead(HCEInfo* info, const char* file, const char* mode, const unsigned int* para, unsigned int* data,
                 uint8_t command, unsigned clear)
{
    Frame f(info, file);
    f.trace(__LINE__, para, 4, data, 0, mode);
    Component* rni = nullptr;
    if (select(f, rni) < 0)
        return -1;
    if (para[0] == 1) {
        uint32_t v = 0;
        if (f.read32(rni, command, v) < 0)
            return -1;
        // DATA needs clear + 1 words. It is changed only after the read worked, so a failed read
        // leaves the caller's words as they were.
        data[0] = v;
        for (unsigned i = 1; i <= clear; ++i)
            data[i] = 0;
    }
    f.trace(__LINE__, para, 4, data, 4, "HAP_OUT");
    return 0;
}

int switchedWrite(HCEInfo* info, const char* file, const char* mode, const unsigned int* para, unsigned int* data,
                  uint8_t command)
{
    Frame f(info, file);
    f.trace(__LINE__, para, 4, data, 4, mode);
    Component* rni = nullptr;
    if (select(f, rni) < 0)
        return -1;
    if (para[0] == 1 && f.write32(rni, command, data[0]) < 0)
        return -1;
    f.trace(__LINE__, para, 4, data, 0, "HAP_OUT");
    return 0;
}

} // namespace icc::rni

namespace icc::rbist {

const unsigned long long kPhases[7] = {0x0, 0x180, 0x8F, 0x32F, 0x3AF, 0x10F, 0x1005};

// The row number is the unit number. Only the first `count` of the eight RAM slots are in use, and
// the rest are zero, which would otherwise look like a RAM with ID 0.
const TcUnit kTcUnits[kUnits] = {
    {0x18, 3, {{0x40, 0x3F}, {0x80, 0x7F}, {0x20, 0xFF}}},
    {0x10,
     8,
     {{0x80, 0x1FF}, {0x81, 0x1FF}, {0x82, 0x1FF}, {0x83, 0x1FF}, {0x44, 0x7F}, {0x45, 0x7F}, {0x46, 0x7F},
      {0x47, 0x7F}}},
    {0x08, 2, {{0x40, 0x7F}, {0x80, 0x1FF}}},
    {0, 1, {{0x10, 0x3FF}}},
    {0, 4, {{0x00, 0xFF}, {0x01, 0xFF}, {0x02, 0xFF}, {0x03, 0xFF}}},
    {0, 1, {{0x00, 0x7F}}},
    {0, 1, {{0x40, 0x7F}}},
};

const Ram kTdRams[3] = {{0xF0, 0xFF}, {0xF1, 0x1FF}, {0xF2, 0x3FF}};

uint32_t tcResultOffset(unsigned unit)
{
    return unit < kUnits ? kTcUnits[unit].resultOffset : 0;
}

uint16_t tcSize(unsigned unit, unsigned id)
{
    switch (unit) {
    case 0:
        // In unit 0, IDs 0 to 3 give 0xFF, 4 to 0xF give 0x3F, 0x10 gives 0x7F, 0x11 to 0x13 give
        // 0x3F, and 0x14 upwards give 0xFF. IDs are not range-checked; only an unknown unit yields
        // 0.
        if (id < 4)
            return 0xFF;
        if (id == 0x10)
            return 0x7F;
        return id < 0x14 ? 0x3F : 0xFF;
    case 1: return (id <= 3 || (id >= 8 && id <= 11)) ? 0x1FF : 0x7F;
    case 2: return id < 0x18 ? 0x7F : 0x1FF;
    case 3: return 0x3FF;
    case 4: return 0xFF;
    case 5:
    case 6: return 0x7F;
    default: return 0;
    }
}

uint16_t tdSize(unsigned id)
{
    if (id == 0x10)
        return 0xFF;
    if (id >= 0x11 && id <= 0x27)
        return 0x3FF;
    // Every ID outside 0x10 to 0x27 ends up here, with no check that such a RAM exists.
    return 0x1FF;
}

int start(Frame& f, const char* mode, const unsigned int* para, unsigned paraBytes, bool single, Start& s)
{
    f.err = HAP_ERR_T{};
    f.trace(__LINE__, para, paraBytes, nullptr, 0, mode);
    f.fetchFlags();
    const int n = f.target("CPU", s.cpus);
    if (n < 0)
        return -1;
    f.print(__LINE__, "cpu num %d", n);
    // The tree keeps a router's RNR under the router, which leads to no
    // CPU: a router handed for "TD" stands for its CPU.
    IccUnits routerRnrs;
    // The RNR lookup runs only when no CPU was found and the mode is "TD". A failed lookup also
    // leaves routerTd false, so f.failed() has to be tested before the missing-CPU error is
    // raised.
    const bool routerTd = n < 1 && f.modeIndex(mode, {"TD"}) == 0 && f.target("RNR", routerRnrs) > 0;
    if (f.failed())
        return -1;
    if (n < 1 && !routerTd)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    const int m = f.modeIndex(mode, {"TD", "TC"});
    // A router start has already matched "TD", so an unknown mode can get here only with at least
    // one CPU, and cpus[0] exists.
    if (m < 0) {
        f.fail(__LINE__, HAP_ARG_MODE_CEI, {});
        if (single)
            f.api->pushErrUnit(f.info, s.cpus);
        else
            f.api->pushErrUnit(f.info, s.cpus[0]);
        return -1;
    }
    s.tc = m == 1;
    s.suppress = s.tc ? f.flagBit(28, 30) : f.flagBit(29, 30);
    int k = 0;
    if (routerTd) {
        // The CPU list is empty on this path, so the RNRs found above are taken over directly
        // instead of being looked up under CPUs.
        s.units = routerRnrs;
        k = static_cast<int>(s.units.size());
    } else if ((k = f.units(s.tc ? "RNI" : "RNR", s.cpus, s.units)) < 0) {
        return -1;
    }
    f.print(__LINE__, "unit num %d", k);
    if (single)
        f.print(__LINE__, "DIS HAPCMP_ERR %d", s.suppress ? 1 : 0);
    if (k < 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, s.tc ? ICC_CHK_RNI : ICC_CHK_RNR});
    return 0;
}

} // namespace icc::rbist
