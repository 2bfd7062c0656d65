#include "hap/cpuicc/icc_tc.h"

namespace icc::tc {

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

namespace icc::rbist {

const unsigned long long kPhases[7] = {0x0, 0x180, 0x8F, 0x32F, 0x3AF, 0x10F, 0x1005};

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
    if (n < 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    const int m = f.modeIndex(mode, {"TD", "TC"});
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
    const int k = f.units(s.tc ? "RNI" : "RNR", s.cpus, s.units);
    if (k < 0)
        return -1;
    f.print(__LINE__, "unit num %d", k);
    if (single)
        f.print(__LINE__, "DIS HAPCMP_ERR %d", s.suppress ? 1 : 0);
    if (k < 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, s.tc ? ICC_CHK_RNI : ICC_CHK_RNR});
    return 0;
}

} // namespace icc::rbist
