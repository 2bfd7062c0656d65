// Dumps a 4 KiB PCIe configuration window (selector 1: 0x30020000, 4:
// 0x30000000; 1024 words in address order) or the registers of the PBG (2),
// PEU (8) or SMMU (16) map table (four words per register: address high,
// low, value high, low). All reads of a dump go out in one I2C block.

#include "hap/cpuioc/cpuioc.h"

#include <vector>

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_REG_DUMP.cpp");
    f.trace(__LINE__, para, 4, data, 16, mode);
    uint32_t base = 0;
    int (*table)(unsigned int, unsigned int*) = nullptr;
    switch (para[0]) {
    case 1: base = 0x30020000u; break;
    case 4: base = 0x30000000u; break;
    case 2: table = SUB_CPUIOC_PBG_MEM_MAP; break;
    case 8: table = SUB_CPUIOC_PEU_MEM_MAP; break;
    case 16: table = SUB_CPUIOC_SMMU_MEM_MAP; break;
    default: return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0x020FFF00u});
    }
    ioc::Units u;
    if (ioc::selectIoc(f, "CPUIOC_REG_DUMP nodeMax = %d", 0x020FFF01u, 0x020FFF02u, u) < 0)
        return -1;
    Component* io = u.iocs[0];
    // The reads land here when the block is closed.
    std::vector<unsigned long long> values;
    std::vector<std::pair<uint32_t, uint32_t>> addresses;
    if (table) {
        unsigned int a[2];
        for (unsigned i = 0; table(i, a) == 0; ++i)
            addresses.emplace_back(a[0], a[1]);
    } else {
        for (unsigned k = 0; k < 1024; ++k)
            addresses.emplace_back(k % 2 ? 0xF0000000u : 0x0F000000u, base + 4 * k);
    }
    values.assign(addresses.size(), 0);
    if (ioc::blockStart(f) < 0)
        return -1;
    for (size_t k = 0; k < addresses.size(); ++k)
        if (ioc::write64(f, io, 0x20, static_cast<uint64_t>(addresses[k].first) << 32 | addresses[k].second) < 0 ||
            ioc::read64Into(f, io, 0x40, &values[k]) < 0)
            return -1;
    if (ioc::blockEnd(f) < 0)
        return -1;
    for (size_t k = 0; k < addresses.size(); ++k) {
        if (!table) {
            data[k] = static_cast<unsigned int>(k % 2 ? values[k] >> 32 : values[k]);
            continue;
        }
        data[4 * k] = addresses[k].first;
        data[4 * k + 1] = addresses[k].second;
        data[4 * k + 2] = static_cast<unsigned int>(values[k] >> 32);
        data[4 * k + 3] = static_cast<unsigned int>(values[k]);
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_REG_DUMP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_REG_DUMP", body, mode, para, data);
}
