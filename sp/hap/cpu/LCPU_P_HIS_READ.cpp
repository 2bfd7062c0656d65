#include "hap/cpu/cpu_chip.h"
#include "hap/cpu/cpu_seq.h"

namespace {

constexpr unsigned kAreaWords = 1024;
constexpr unsigned kChipOffset = 0x6000;

// One history area: its area word with command 0xA7, then 1024 looped
// reads of the same command (each in a batch of its own with debug word
// 16 bit 16).
int readArea(cpu::Frame& f, Component* cpu, uint32_t area, unsigned int* out, bool batched)
{
    if (f.spWrite1(cpu, 0xA7, area) < 0)
        return -1;
    if (batched) {
        f.api->hapi_i2c_block_start(f.info, f.at(), __LINE__);
        if (f.failed())
            return -1;
    }
    f.api->hapi_i2c_read_loop32(f.info, f.at(), __LINE__, cpu, 0, 0xA7u << 24, 1, out, 4, CPU_SP_FLAGS, kAreaWords);
    if (f.failed())
        return -1;
    if (batched) {
        f.api->hapi_i2c_block_end(f.info, f.at(), __LINE__);
        if (f.failed())
            return -1;
    }
    return 0;
}

} // namespace

// History dump of one CMG's banks (four buffers of three areas each) and
// of the chip level.
int LCPU_P_HIS_READ(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para, unsigned int* data)
{
    (void)mode;
    cpu::Frame f(info, "LCPU_P_HIS_READ");
    f.fetchFlags();
    const bool batched = f.flag(16) & 0x10000;
    f.traceIn(para, 8, nullptr, 0, "LCPU_P_HIS_READ IN");
    cpu::Chip chip(f);
    if (chip.findCpu(unit) < 0)
        return -1;
    const int k = cpu::cmgOf(para[1]);
    if (k < 0)
        return f.fail(HAP_ARG_PARA_CEI, {0, 2, para[1]});
    if (para[0] == 0) {
        data[0] = 16;
        data[1] = data[2] = data[3] = 0;
    } else if (para[0] > 3) {
        return f.fail(HAP_ARG_PARA_CEI, {0, 1, para[0]});
    }
    if (para[0] == 1 || para[0] == 3) {
        for (unsigned b = 0; b < 2; ++b) {
            const uint32_t s = cpu::bankSelect(static_cast<unsigned>(k), b);
            unsigned int v = 0;
            if (chip.sense(s, 0x7F, &v) < 0)
                return -1;
            const uint32_t keep = v & ~0xFu;
            for (unsigned i = 0; i < 4; ++i) {
                if (chip.load(s, 0x5F, keep | i) < 0)
                    return -1;
                for (unsigned a = 0; a < 3; ++a)
                    if (readArea(f, chip.cpu(), 32 + a, data + b * 12288 + i * 3072 + a * kAreaWords, batched) < 0)
                        return -1;
            }
            if (chip.load(s, 0x5F, keep) < 0)
                return -1;
        }
    }
    if (para[0] == 1 || para[0] == 2) {
        if (chip.select(0x03000000) < 0)
            return -1;
        for (unsigned a = 0; a < 3; ++a)
            if (readArea(f, chip.cpu(), 32 + a, data + kChipOffset + a * kAreaWords, batched) < 0)
                return -1;
    }
    f.traceIn(nullptr, 0, nullptr, 0, "LCPU_P_HIS_READ OUT");
    return 0;
}
