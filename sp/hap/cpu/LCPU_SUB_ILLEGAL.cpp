#include "hap/cpu/cpu_frame.h"

// The illegal-state check between the steps of the control sequences:
// root AS word bit 4, read only under debug word 16 bit 12.
int LCPU_SUB_ILLEGAL(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_SUB_ILLEGAL");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    f.fetchFlags();
    if (f.flag(16) & 0x1000) {
        uint32_t a = 0;
        if (f.spRead1(unit, 0x9D, a) < 0)
            return -1;
        if (a & 0x10) {
            f.api->addUnit(f.errUnits, unit);
            return f.fail(HAP_HW_UNEXP_DATA_UE, {0, 0xBADBADBAu, para ? para[0] : 0});
        }
    }
    f.traceOut(nullptr, 0, data, 4);
    return 0;
}
