// One register access to either side of the interconnect: a CSR of the
// network interface (side 0) or an SBus register of the router (side 1).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

namespace {

// Checks the arguments, finds the one unit kind that para[0] asks for and passes a single read or
// write to the CSR routine or the SBus command. For a CSR, para[1] and para[2] form the address;
// for the SBus they are the receiver and data addresses. A read puts its value into data, and a
// write takes it from there.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_REG_RW.cpp");
    f.trace(__LINE__, para, 12, data, 8, mode);
    IccUnits cpus, units;
    if (rnrerr::needRouterCpus(f, cpus) < 0)
        return -1;
    if (para[0] > 1)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 0}, &cpus);
    if (para[1] > 255)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 1}, &cpus);
    // para[3] to para[6] are checked for a write only, since a read never passes them on. An
    // unknown mode gets past here and is refused after the unit lookup.
    if (f.mode(mode, "WRITE")) {
        for (unsigned i = 3; i <= 5; ++i)
            if (para[i] > 1)
                return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, i}, &cpus);
        if (para[6] > 1023)
            return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, 6}, &cpus);
    }
    const bool router = para[0] == 1;
    if (f.needUnits(router ? "RNR" : "RNI", router ? ICC_CHK_RNR : ICC_CHK_RNI, cpus, units) < 0)
        return -1;
    const int m = f.modeIndex(mode, {"WRITE", "READ"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, &units);
    const bool write = m == 0;
    const char* routineMode = write ? "WRITE" : "READ";

    int rc;
    if (!router) {
        // para[1] gives address bits 32 to 39: 1 with 0x2000 makes 0x100002000. On a read, slots 3
        // to 8 stay zero.
        unsigned long long req[9] = {(static_cast<unsigned long long>(para[1]) << 32) | para[2], 1, 0};
        if (write)
            for (unsigned i = 3; i <= 6; ++i)
                req[i] = para[i];
        unsigned long long value = SUB_CPUICC_uint32to64(data);
        unsigned long long second = SUB_CPUICC_uint32to64(data + 2);
        rc = CPUICC_COM_CSR_RW(info, units[0], routineMode, req, &value, &second);
        if (rc == 0 && !f.failed() && !write)
            SUB_CPUICC_uint64to32(value, data);
    } else {
        const unsigned int req[6] = {para[1], para[2], 0, 0, 1, 0};
        rc = CPUICC_COM_SBUS_CMD(info, units[0], routineMode, req, data);
        // The SBus request asks for one word, so the second word of the value is cleared.
        if (rc == 0 && !f.failed() && !write)
            data[1] = 0;
    }
    if (rc != 0 || f.failed())
        return -1;
    f.trace(__LINE__, para, 12, data, 8, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_REG_RW(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_REG_RW", body, mode, para, data);
}
