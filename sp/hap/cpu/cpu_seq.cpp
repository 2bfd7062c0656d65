/*
 * Wraps the frame's API calls so that a sequence can chain its steps and stop at the first
 * negative result. checkCpu has to come first, because it fills the cpu member, null until then,
 * that the JTAG, scan and hardware-data steps pass on. Those steps do not look at what the API
 * call returns; after() turns the frame's failure state into 0 or -1.
 */
#include "hap/cpu/cpu_seq.h"

namespace cpu {

// Steps 0 to 15 hold zero, and steps 60 to 63 share one word.
const uint32_t kPllSettings[64] = {
    0,          0,          0,          0,          0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0,          0,
    0x00203606, 0x00203606, 0x00203606, 0x00203906, 0x00203C06, 0x00213405, 0x00203705, 0x00213905,
    0x00203C05, 0x00203204, 0x00203404, 0x00203604, 0x00203804, 0x00203A04, 0x00203C04, 0x00212E03,
    0x00203003, 0x00213103, 0x00203303, 0x00213403, 0x00203603, 0x00213703, 0x00203903, 0x00213A03,
    0x00203C03, 0x00202902, 0x00202A02, 0x00202B02, 0x00202C02, 0x00202D02, 0x00202E02, 0x00202F02,
    0x00203002, 0x00203102, 0x00203202, 0x00203302, 0x00203402, 0x00203502, 0x00203602, 0x00203702,
    0x00203802, 0x00203902, 0x00203A02, 0x00203B02, 0x00203C02, 0x00203C02, 0x00203C02, 0x00203C02,
};

int Seq::one(const char* kind, uint32_t check, Component*& out)
{
    CpuUnits found;
    const int n = f.target(kind, found, kInstalled, 0);
    if (n < 0)
        return -1;
    if (n != 1 || found.size() != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, check});
    out = found[0];
    return 0;
}

int Seq::checkCpu()
{
    if (one("CPU", 1, cpu) < 0)
        return -1;
    unsigned int para[32] = {};
    unsigned int v[32] = {};
    LCPU_SUB_VER_READ(f.info, cpu, "", para, v);
    if (f.failed())
        return -1;
    // The test needs bit 31 clear and bits 23 to 20 equal to 1: 0x00120000 passes, 0x00200000
    // fails.
    if (!familyVersion(v[0])) {
        f.api->addUnit(f.errUnits, cpu);
        return f.fail(HAP_HW_UNEXP_DATA_UE, {0, 1, v[0]});
    }
    return 0;
}

int Seq::hard(current_cpu_hard_info_t& h)
{
    f.api->hapi_get_currenthard_data(f.info, f.at(), __LINE__, cpu, reinterpret_cast<unsigned char*>(&h), sizeof h);
    return after();
}

int Seq::load(uint8_t instruction, uint32_t d)
{
    // The instruction fills the top byte, so 0x81 gives 0x81000000. The cast comes before the
    // shift because a promoted int would overflow there.
    const unsigned int p = static_cast<unsigned int>(instruction) << 24;
    unsigned int w = d;
    LCPU_SUB_JTAG_RW(f.info, cpu, "LOAD", &p, &w);
    return after();
}

int Seq::loads(std::initializer_list<std::pair<uint8_t, uint32_t>> l)
{
    // Loads run in list order; a failure leaves the earlier ones done.
    for (const auto& x : l)
        if (load(x.first, x.second) < 0)
            return -1;
    return 0;
}

int Seq::exec(Component* unit, const char* name, const char* mode, const unsigned int* para, unsigned int* data)
{
    f.api->hapi_exec_hap(f.info, unit, name, mode, para, data);
    return after();
}

int Seq::exec(CpuUnits& units, const char* name, const char* mode, const unsigned int* para, unsigned int* data)
{
    f.api->hapi_exec_hap(f.info, units, name, mode, para, data);
    return after();
}

int Seq::scanIn(uint16_t instruction, unsigned char* buf, unsigned bits)
{
    f.api->hapi_jtag_scan_in(f.info, f.at(), __LINE__, cpu, instruction, buf, bits, 0x22);
    return after();
}

int Seq::scanOut(uint16_t instruction, unsigned char* buf, unsigned bits)
{
    f.api->hapi_jtag_scan_out(f.info, f.at(), __LINE__, cpu, instruction, buf, bits, 0x22);
    return after();
}

int Seq::wait(unsigned ms)
{
    // The API takes 16 bits, so ms has to stay within 65535.
    f.api->hapi_wait(f.info, f.at(), __LINE__, static_cast<unsigned short>(ms));
    return after();
}

} // namespace cpu

namespace cpu {

} // namespace cpu
