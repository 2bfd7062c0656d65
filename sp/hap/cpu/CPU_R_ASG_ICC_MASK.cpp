#include "hap/cpu/cpu_seq.h"

// Interconnect bit (14) of the CPU's root interrupt mask: "OPEN" sets it
// as the generation data has it, "CLOSE" clears the register.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_R_ASG_ICC_MASK");
    cpu::Seq s(f);
    f.traceIn(para, 0, data, 0, mode);
    if (s.one("CPU", 1, s.cpu) < 0)
        return -1;
    unsigned int zero[32] = {};
    unsigned int m[32] = {};
    if (f.mode(mode, "OPEN")) {
        current_cpu_hard_info_t hard{};
        if (s.hard(hard) < 0 || s.wr(0x88, 0x00004000) < 0)
            return -1;
        m[0] = hard.gendata.imr_root[0] & 0x4000u;
    } else if (!f.mode(mode, "CLOSE")) {
        return f.fail(HAP_ARG_MODE_CEI, {0});
    }
    LCPU_P_ROOT_IMR_RW(info, s.cpu, "WRITE", zero, m);
    return s.after();
}

} // namespace

extern "C" int CPU_R_ASG_ICC_MASK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_R_ASG_ICC_MASK", body, mode, para, data);
}
