// Clears the crossbar history (frozen meanwhile) and lets it run again.

#include "hap/cpuicc/cpuicc.h"

// Reads the control word at 0x8C once and writes it back with bit 29 set, so that the history
// stands still while it is cleared. Each selector in kHistorySelectors then goes to the control
// CSR, followed by 16 zeros to the access CSR, and a last write drops bit 29. A failed access
// returns -1 at once and skips the later steps.
int CPUICC_COM_XB_HISTORY_RELEASE(HCEInfo* info, Component* unit)
{
    icc::Frame f(info, "CPUICC_COM_XB_HISTORY_RELEASE.cpp");
    f.print(__LINE__, "XB History Freeze : History Control Register [ADR=0x0C] bit[29]=1");
    f.print(__LINE__, "HAPI_I2C_READ32 : cmd=%02x", 0x8C);
    uint32_t r = 0;
    if (f.read32(unit, 0x8C, r) < 0)
        return -1;
    f.print(__LINE__, "History Control Register Read  Data = %08x", r);
    f.print(__LINE__, "History Control Register Write Data = %08x", r | 0x20000000u);
    f.print(__LINE__, "HAPI_I2C_WRITE32 : cmd=%02x data=%08x", 0x8C, r | 0x20000000u);
    if (f.write32(unit, 0x8C, r | 0x20000000u) < 0)
        return -1;
    for (uint64_t sel : kHistorySelectors) {
        unsigned long long s = sel;
        f.print(__LINE__, "Write ICC_XB_HISTORYCONTROL : address=%010llx data=%016llx",
                static_cast<unsigned long long>(kHistoryControl), s);
        if (f.csrWrite(unit, kHistoryControl, 1, &s) < 0)
            return -1;
        f.print(__LINE__, "Write ICC_XB_HISTORYACCESS : address=%010llx", static_cast<unsigned long long>(kHistoryAccess));
        unsigned long long zero[16] = {};
        if (f.csrWrite(unit, kHistoryAccess, 16, zero) < 0)
            return -1;
    }
    f.print(__LINE__, "XB History Release : History Control Register [ADR=0x0C] bit[29]=0");
    f.print(__LINE__, "History Control Register Write Data = %08x", r & ~0x20000000u);
    f.print(__LINE__, "HAPI_I2C_WRITE32 : cmd=%02x data=%08x", 0x8C, r & ~0x20000000u);
    // Built from the r read at the start, so the other bits go back to their first values; bit 29
    // ends clear even if it was set on entry.
    return f.write32(unit, 0x8C, r & ~0x20000000u);
}
