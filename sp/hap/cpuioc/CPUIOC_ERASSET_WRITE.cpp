// Raises ERAS bits of the I/O controller through the set registers of
// their PBG severity blocks. A node without PCIe I/O can raise FE only,
// through the mailbox's ERAS set register.

#include "hap/cpuioc/cpuioc.h"
#include "hap/cpuioc/ioc_eras.h"

namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUIOC_ERASSET_WRITE.cpp");
    f.trace(__LINE__, para, 4, data, 128, mode);
    ioc::Units u;
    if (ioc::erasStart(f, para, "CPUIOC_ERASSET_WRITE nodeMax = %d", 0x005FFF00u, u) < 0)
        return -1;
    Component* io = u.iocs[0];
    const int ioNode = ioc::ioNode(f, u.nodes[0]);
    if (ioNode < 0)
        return -1;
    const uint32_t bits = data[31] & 0xFF000000u;
    if (ioNode == 0) {
        if (bits != 0x80000000u)
            return f.fail(__LINE__, HAP_ARG_DATA_CEI, {0x005FFF03u});
        return ioc::write32(f, io, 0x1E, 0x80000000u);
    }
    if (bits == 0)
        return f.fail(__LINE__, HAP_ARG_DATA_CEI, {0x005FFF04u});
    for (const ioc::ErasBit& b : ioc::kErasBits) {
        if (!(bits >> b.bit & 1u))
            continue;
        f.print(__LINE__, "%s", b.setText);
        if (ioc::csrWrite(f, io, 0xFF000000u, b.setRegister, 0, b.setValue) < 0)
            return -1;
        if (b.bit == 31 && ioc::write32(f, io, 0x1E, 0x80000000u) < 0)
            return -1;
    }
    return 0;
}

} // namespace

extern "C" int CPUIOC_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_ERASSET_WRITE", body, mode, para, data);
}
