#include "hap/cpu/cpu_mem_steps.h"

// The frequency code of stack PARA[0] (DATA[0]) and its data rate in MHz,
// cut to a multiple of 25 (DATA[1]).
int LCPU_M_HBM_FREQ_CODE(HCEInfo* info, Component* cpu, const char* mode, const unsigned int* para, unsigned int* data)
{
    using namespace cpu::mem;
    MemFrame f(info, "LCPU_M_HBM_FREQ_CODE", cpu);
    f.traceIn(para, 4, nullptr, 0, mode ? mode : "");
    // The number indexes the four stack descriptions.
    if (para[0] >= kMacs)
        return f.refuse(para[0]);
    auto hard = std::make_unique<current_cpu_hard_info_t>();
    f.api->hapi_get_currenthard_data(info, f.at(), __LINE__, cpu, reinterpret_cast<unsigned char*>(hard.get()),
                                     sizeof(current_cpu_hard_info_t));
    if (f.failed())
        return -1;
    uint32_t rate = 0;
    data[0] = freqCode(*hard, para[0], &rate);
    data[1] = rate;
    return 0;
}
