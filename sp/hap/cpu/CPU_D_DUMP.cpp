#include "hap/cpu/cpu_frame.h"

#include <array>

namespace {

constexpr int kCores = 52;
constexpr unsigned kBlockWords = 60;

// Select word, then one 4-byte read into *out.
int selectRead(cpu::Frame& f, Component* cpu, uint32_t select, uint8_t command, unsigned int* out)
{
    if (f.spWrite1(cpu, 0x81, select) < 0)
        return -1;
    return f.spRead(cpu, command, out, 4);
}

int dumpCores(cpu::Frame& f, const std::array<Component*, kCores>& table, const unsigned int* status,
              unsigned int* data)
{
    static const unsigned int kZero[1] = {0};
    static const unsigned int kAllRegs[1] = {0xFFFFFFFFu};
    using Routine = int (*)(HCEInfo*, Component*, const char*, const unsigned int*, unsigned int*);
    static const struct {
        Routine routine;
        const unsigned int* para;
        unsigned offset;
    } kSteps[] = {
        {LCPU_C_AS_RR, kZero, 1},       {LCPU_C_IMR_RW, kZero, 2},      {LCPU_C_DGSR_RW, kAllRegs, 4},
        {LCPU_C_DBGR_RW, kAllRegs, 8},  {LCPU_C_OPSR_RW, kAllRegs, 12}, {LCPU_C_CUCR_RW, kAllRegs, 40},
        {LCPU_C_AQR_RW, kAllRegs, 48},  {LCPU_C_QUIET_RW, kAllRegs, 49},
    };
    for (int c = 0; c < kCores; ++c) {
        // A marked core without a CORE unit keeps its block as passed in.
        if (!(status[c / 13] & (0x80000000u >> (c % 13))) || table[static_cast<size_t>(c)] == nullptr)
            continue;
        unsigned int* block = data + kBlockWords * static_cast<unsigned>(c);
        block[0] = static_cast<unsigned int>(c);
        for (const auto& step : kSteps) {
            step.routine(f.info, table[static_cast<size_t>(c)], "READ", step.para, block + step.offset);
            if (f.failed())
                return -1;
        }
    }
    return 0;
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_DUMP");
    f.traceIn(para, 4, data, 4, mode);
    CpuUnits cpus, cores;
    int n = f.target("CPU", cpus);
    if (n < 0)
        return -1;
    if (n != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 1});
    Component* cpu = cpus[0];
    n = f.units("CORE", cpu, cores);
    if (n < 0)
        return -1;
    if (n == 0)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
    const unsigned int zero[1] = {0};
    unsigned int status[4] = {};
    LCPU_SUB_CORE_STS(info, cpu, "", zero, status);
    if (f.failed())
        return -1;
    std::array<Component*, kCores> table{};
    if (status[0] | status[1] | status[2] | status[3]) {
        for (Component* core : cores) {
            // Only numbers a core can have enter the table.
            const int no = core->getNo();
            if (no >= 0 && no < kCores)
                table[static_cast<size_t>(no)] = core;
        }
    }

    int rc = 0;
    const unsigned int sel = para[0];
    switch (sel) {
    case 1:
        rc = f.spRead(cpu, 0x85, data, 4);
        break;
    case 2:
        rc = f.spRead(cpu, 0x86, data, 4);
        break;
    case 3:
        rc = f.spRead(cpu, 0x83, data, 4);
        break;
    case 4:
    case 5:
        rc = f.spRead(cpu, 0x84, data, 4);
        break;
    case 6:
    case 7:
    case 8:
        rc = selectRead(f, cpu, 0, static_cast<uint8_t>(0xB1 + (sel - 6)), data);
        break;
    case 9:
        for (unsigned k = 0; k < 4 && rc == 0; ++k)
            rc = selectRead(f, cpu, 0x08000000u | (0x00800000u >> k), 0xB3, data + k);
        break;
    case 256:
        rc = selectRead(f, cpu, 0, 0xB8, data);
        if (rc == 0) {
            data[1] = data[2] = data[3] = 0;
            for (unsigned k = 0; k < 4 && rc == 0; ++k)
                rc = selectRead(f, cpu, 0x08000000u | (0x00800000u >> k), 0xB8, data + 4 + k);
        }
        break;
    case 257:
        rc = f.spWrite1(cpu, 0x81, 0x01000000u);
        for (unsigned k = 0; k < 7 && rc == 0; ++k)
            rc = f.spRead(cpu, static_cast<uint8_t>(0x70 + k), data + 2 * k, 8);
        break;
    case 258:
        rc = selectRead(f, cpu, 0, 0xB9, data);
        break;
    case 14:
        LCPU_P_ROOT_AS_RR(info, cpu, "READ", zero, data);
        rc = f.failed() ? -1 : 0;
        break;
    case 15:
    case 16:
    case 32:
    case 33: {
        const unsigned int variant[1] = {sel == 15 || sel == 32 ? 1u : 2u};
        (sel < 32 ? LCPU_P_AS_RR : LCPU_P_IMR_RW)(info, cpu, "READ", variant, data);
        rc = f.failed() ? -1 : 0;
        break;
    }
    case 17: {
        const unsigned int in[1] = {0xFFFFFFFFu};
        LCPU_P_DGSR_RW(info, cpu, "READ", in, data);
        rc = f.failed() ? -1 : 0;
        break;
    }
    case 18:
    case 19:
    case 20:
    case 21: {
        const unsigned int in[2] = {0xFFFFFFFFu, 0x80000000u >> (sel - 18)};
        LCPU_P_OPSR_RW(info, cpu, "READ", in, data);
        rc = f.failed() ? -1 : 0;
        break;
    }
    case 22:
    case 23:
    case 24:
    case 25: {
        const unsigned int in[2] = {0xFFFFFFFFu, 0x80000000u >> (sel - 22)};
        LCPU_P_DBGR_RW(info, cpu, "READ", in, data);
        rc = f.failed() ? -1 : 0;
        break;
    }
    case 35: {
        const unsigned int in[1] = {0xFFFFFFFFu};
        LCPU_P_QUIET_RW(info, cpu, "READ", in, data);
        rc = f.failed() ? -1 : 0;
        break;
    }
    case 26:
        LCPU_P_ROOT_IMR_RW(info, cpu, "READ", zero, data);
        rc = f.failed() ? -1 : 0;
        break;
    case 34:
        LCPU_P_AQR_RW(info, cpu, "READ", zero, data);
        rc = f.failed() ? -1 : 0;
        break;
    case 4096:
        rc = dumpCores(f, table, status, data);
        break;
    case 0x1000000:
        LCPU_SUB_VER_READ(info, cpu, "", zero, data);
        rc = f.failed() ? -1 : 0;
        break;
    default:
        return f.fail(HAP_ARG_PARA_CEI, {0});
    }
    if (rc < 0)
        return -1;
    f.api->hapi_trace_hap_arg(info, f.at(), __LINE__, para, 4, data, 4, "HAP_OUT");
    f.traceIn(para, 4, data, 4, mode);
    return 0;
}

} // namespace

extern "C" int CPU_D_DUMP(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_DUMP", body, mode, para, data);
}
