#include "hap/cpu/cpu_err.h"
#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mem_steps.h"

#include <memory>

// The memory status read-outs of one CPU, by PARA[0] bits 28-31:
//   0x0  MAC PARA[0]: its capture (words 0-1999), availability (2000), HBM
//        rate (2001), registers 0x1C, 0x1D, 0x3F (2010-2012) and fifteen
//        registers of each odd channel (2013 + 15j + i);
//   0x8  the chip's error capture of group PARA[0] & 0xF;
//   0x9  six error registers of each available MAC (DATA[6i] on), the
//        service-port words 0x9D (24) and 0xCF (25, 26);
//   0xF  DATA[1] and DATA[0] stored at byte 0x1000 of the CPU's HAP data
//        (the start of stack 0's failing-bit table).
// Other functions do nothing.
namespace {

using namespace cpu::mem;

constexpr unsigned kAvailability = 2000, kRate = 2001, kMacRegs = 2010, kChannelRegs = 2013;
const uint8_t kMacSenses[] = {0x1C, 0x1D, 0x3F};
const uint8_t kChannelSenses[] = {0x40, 0x41, 0x42, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
                                  0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E};
const uint8_t kErrorSenses[] = {0x10, 0x18, 0x19, 0x1A, 0x1B, 0x14};
// Chip capture groups of function 0x8.
const uint32_t kCaptureKinds[] = {0x28, 0x27, 0x2A, 0x29};
constexpr unsigned kStoreAt = 0x1000, kStoreLength = 0x40;

int macStatus(MemFrame& f, const unsigned int* para, unsigned int* data)
{
    LCPU_M_RC_READ(f.info, f.cpu, "", para, data);
    if (f.failed())
        return -1;
    const unsigned m = para[0] & 0xFF;
    auto hard = hardData(f);
    if (!hard)
        return -1;
    data[kAvailability] = hard->fru_intnl_use_area.cpuAvailableMAC & (0x80u >> m);
    unsigned int freq[4] = {};
    LCPU_M_HBM_FREQ_CODE(f.info, f.cpu, "", para, freq);
    if (f.failed())
        return -1;
    data[kRate] = freq[1];
    if (f.select(macSelect(m)) < 0)
        return -1;
    for (unsigned i = 0; i < sizeof kMacSenses; ++i)
        if (f.sense(kMacSenses[i], &data[kMacRegs + i]) < 0)
            return -1;
    for (unsigned j = 0; j < 4; ++j) {
        if (f.load(0x9F, (2 * j + 1) << 28) < 0)
            return -1;
        for (unsigned i = 0; i < sizeof kChannelSenses; ++i)
            if (f.sense(kChannelSenses[i], &data[kChannelRegs + 15 * j + i]) < 0)
                return -1;
    }
    return 0;
}

int errorStatus(MemFrame& f, unsigned int* data)
{
    for (unsigned i = 0; i < kMacs; ++i) {
        auto hard = hardData(f);
        if (!hard)
            return -1;
        if (!(hard->fru_intnl_use_area.cpuAvailableMAC & (0x80u >> i)))
            continue;
        if (f.select(macSelect(i)) < 0)
            return -1;
        for (unsigned k = 0; k < sizeof kErrorSenses; ++k)
            if (f.sense(kErrorSenses[k], &data[6 * i + k]) < 0)
                return -1;
    }
    return f.spRead(f.cpu, 0x9D, &data[24], 4) < 0 || f.spRead(f.cpu, 0xCF, &data[25], 8) < 0 ? -1 : 0;
}

int store(MemFrame& f, const unsigned int* data)
{
    auto hap = std::make_unique<current_cpu_hap_info_t>();
    auto* whole = reinterpret_cast<unsigned char*>(hap.get());
    f.api->hapi_get_currenthap_data(f.info, f.at(), __LINE__, f.cpu, whole, sizeof(current_cpu_hap_info_t));
    if (f.failed())
        return -1;
    cpu::hbm::putLe32(whole + kStoreAt, data[1]);
    cpu::hbm::putLe32(whole + kStoreAt + 4, data[0]);
    f.api->hapi_set_fruhap_data(f.info, f.at(), __LINE__, f.cpu, whole + kStoreAt, 8, kStoreLength, whole,
                                sizeof(current_cpu_hap_info_t));
    return f.failed() ? -1 : 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_M_STS_READ");
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 4, data, 0, mode ? mode : "");
    Component *cpu = nullptr, *none = nullptr;
    if (serviceUnits(f, {"CPU", nullptr, 0, {0, 1}, {0, 0}}, cpu, none) < 0)
        return -1;
    MemFrame m(info, "CPU_M_STS_READ", cpu);
    switch (para[0] >> 28) {
    case 0x0:
        return macStatus(m, para, data);
    case 0x8: {
        const uint32_t g = para[0] & 0xF;
        const unsigned int q[4] = {g < 4 ? kCaptureKinds[g] : 0, 0xFFF80000u, 0xF0000000u, 0xF0000000u};
        LCPU_P_RC_READ(info, m.cpu, "", q, data);
        return f.failed() ? -1 : 0;
    }
    case 0x9:
        return errorStatus(m, data);
    case 0xF:
        return store(m, data);
    default:
        return 0;
    }
}

} // namespace

extern "C" int CPU_M_STS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_STS_READ", body, mode, para, data);
}
