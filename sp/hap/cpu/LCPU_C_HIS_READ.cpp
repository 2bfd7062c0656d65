#include "hap/cpu/cpu_err.h"

// History of every available core of one CMG: a slot of nine 1024-word
// blocks per core position, buffers 32 to 34 (in two halves chosen by bit
// 22 of DBGR register 0 when its bit 30 splits them), then 35 to 37 with
// bit 30 of DBGR register 1 clear and set.
namespace {

constexpr unsigned kSlotWords = 9216;
constexpr unsigned kBlockWords = 1024;

struct HisRead {
    cpu::Frame& f;
    Component* cpu;
    bool batched;

    int jtag(const char* mode, uint8_t instruction, unsigned int* word) { return f.jtag(cpu, mode, instruction, word); }
    int load(uint8_t instruction, unsigned int word) { return jtag("LOAD", instruction, &word); }
    // The buffer number, then `words` looped reads (in a batch of their own
    // with debug word 16 bit 16).
    int buffer(uint32_t number, unsigned int* out, unsigned words)
    {
        if (f.spWrite1(cpu, 0xA7, number) < 0)
            return -1;
        if (batched && (f.api->hapi_i2c_block_start(f.info, f.at(), __LINE__), f.failed()))
            return -1;
        f.api->hapi_i2c_read_loop32(f.info, f.at(), __LINE__, cpu, 0, 0xA7u << 24, 1, out, 4, CPU_SP_FLAGS, words);
        if (f.failed())
            return -1;
        if (batched && (f.api->hapi_i2c_block_end(f.info, f.at(), __LINE__), f.failed()))
            return -1;
        return 0;
    }
    int slot(unsigned g, unsigned p, unsigned int* e);
};

int HisRead::slot(unsigned g, unsigned p, unsigned int* e)
{
    const uint32_t bit = 0x80000000u >> p;
    if (f.spWrite1(cpu, 0x81, 0x08000000u | (0x00800000u >> g)) < 0 || f.spWrite1(cpu, 0xB0, bit) < 0 ||
        f.spWrite1(cpu, 0x81, 0x09000000u | (0x00800000u >> g)) < 0)
        return -1;
    unsigned int x0 = 0, x1 = 0;
    if (jtag("SENSE", 0x7E, &x0) < 0)
        return -1;
    const bool split = x0 & 0x40000000u;
    if (split && load(0x5E, x0 & ~0x00400000u) < 0)
        return -1;
    const unsigned h = split ? kBlockWords / 2 : kBlockWords;
    for (unsigned k = 0; k < 3; ++k) {
        if (buffer(32 + k, e + kBlockWords * k, h) < 0)
            return -1;
        if (split && (load(0x5E, x0 | 0x00400000u) < 0 || buffer(32 + k, e + kBlockWords * k + h, h) < 0 ||
                      load(0x5E, x0 & ~0x00400000u) < 0))
            return -1;
    }
    if (jtag("SENSE", 0x7F, &x1) < 0 || load(0x5F, x1 & ~0x40000000u) < 0)
        return -1;
    for (unsigned k = 3; k < 6; ++k)
        if (buffer(32 + k, e + kBlockWords * k, kBlockWords) < 0)
            return -1;
    if (load(0x5F, x1 | 0x40000000u) < 0)
        return -1;
    for (unsigned k = 6; k < 9; ++k)
        if (buffer(29 + k, e + kBlockWords * k, kBlockWords) < 0)
            return -1;
    return 0;
}

} // namespace

int LLCPU_C_HIS_READ(HCEInfo* info, CpuUnits units, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "LCPU_C_HIS_READ");
    f.fetchFlags();
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_C_HIS_READ IN");
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    if (f.api->countUnits(units) < 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 2});
    HisRead r{f, nullptr, (f.flag(16) & 0x10000) != 0};
    if (f.oneCpu(units, r.cpu) < 0)
        return -1;
    const unsigned int zero[8] = {};
    unsigned int s[8] = {};
    LCPU_SUB_CORE_STS(info, r.cpu, "", zero, s);
    if (f.failed())
        return -1;
    const int g = cpu::cmgOf(para[2]);
    if (g < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[2]});
    const uint32_t m = s[g] & 0xFFF80000u;
    if (para[0] == 0) {
        data[0] = 16;
        data[1] = data[2] = data[3] = 0;
    } else if (para[0] != 1) {
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[0]});
    } else {
        for (unsigned p = 0; p < 13; ++p)
            if ((m & (0x80000000u >> p)) && r.slot(static_cast<unsigned>(g), p, data + kSlotWords * p) < 0)
                return -1;
    }
    f.traceOut(nullptr, 0, nullptr, 0);
    return 0;
}

CPU_COLLECTING_FORMS(CPU_C_HIS_READ, "CORE")
