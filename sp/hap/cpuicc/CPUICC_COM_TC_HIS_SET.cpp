// One of the nine 4-bit history selection fields of a TC, set through the
// operation-status read-modify-write entry.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

namespace {

// Selector: the OPSR and the field's lowest bit.
constexpr struct {
    // Selectors 0-7 cover bits 32-63 of OPSR 6 in steps of four, so selector 3 is bits 44-47;
    // selector 8 is bits 19-22 of OPSR 11.
    uint32_t opsr, lsb;
} kFields[9] = {{6, 32}, {6, 36}, {6, 40}, {6, 44}, {6, 48}, {6, 52}, {6, 56}, {6, 60}, {11, 19}};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_HIS_SET.cpp");
    f.err = HAP_ERR_T{};
    f.trace(__LINE__, para, 8, data, 4, mode);
    IccUnits units;
    const int n = f.target("", units);
    if (n < 0)
        return -1;
    if (n == 0)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_NODE}, &units);
    const uint32_t tc = para[0], sel = para[1];
    HAP_ERR_T probe{};
    if (SUB_CPUICC_IS_INVALID_TC_NO(tc, &probe) || sel > 8)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, tc, sel}, &units);
    const unsigned int opsrPara[3] = {tc, kFields[sel].opsr, kFields[sel].lsb};
    // The second word is the field width that CPUICC_COM_TC_OPSR_RMW expects. The value is not
    // limited here, because that entry cuts it to the field: 0x1F ends up as 0xF. Using a local
    // array leaves the caller's DATA unchanged.
    unsigned int opsrData[2] = {data[0], 4};
    if (f.api->hapi_exec_hap(info, units[0], "CPUICC_COM_TC_OPSR_RMW", "", opsrPara, opsrData) < 0)
        return -1;
    f.trace(__LINE__, para, 8, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TC_HIS_SET(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_HIS_SET", body, mode, para, data);
}
