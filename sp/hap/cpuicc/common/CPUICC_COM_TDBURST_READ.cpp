#include "hap/cpuicc/common/icc_frame.h"

int CPUICC_COM_TDBURST_READ(HCEInfo* info, Component* unit, const unsigned int* list, unsigned int base,
                            unsigned int stride, unsigned long long* data, unsigned long long* mask, int start,
                            int size)
{
    icc::Frame f(info, "CPUICC_COM_TDBURST_READ.cpp");
    f.print(__LINE__, "arg_check list_size:%d baseadr:%x stride:%x adrs_count:%d", size, base, stride, start);
    if (size <= 0)
        return 0;
    // The run that holds the last entry is not read: callers close each
    // list with one entry that breaks the run before it.
    unsigned int head = list[0];
    unsigned int run = 1;
    for (int i = 1; i < size; ++i) {
        if (list[i] == head + run * stride) {
            ++run;
            continue;
        }
        const unsigned long long para[9] = {static_cast<unsigned long long>(base | head), run,
                                            static_cast<unsigned long long>(static_cast<int>(stride) / 8)};
        const int rc = CPUICC_COM_CSR_RW(info, unit, "READ", para, data + start, mask + start);
        if (rc != 0 || f.failed())
            return -1;
        f.print(__LINE__, "BURST READ: adr:%x access num:%x stride:%x write_count:%d headReg:%x nextReg:%x adrs_count:%d",
                base | head, run, static_cast<int>(stride) / 8, run, head, list[i], start);
        start += static_cast<int>(run);
        head = list[i];
        run = 1;
    }
    return 0;
}
