#pragma once
// Fixture of the memory-side tests: the product fixture with the memory
// model of node 0's CPU, the fast waits and poll limits of the generation
// data, all four MACs available, and the helpers that set the CPU's current
// hardware data and call the internal routines.

#include "CpuProductFixture.h"

#include "dataload/CpuHardInfo.h"
#include "hap/cpu/cpu_mem.h"
#include "model/cpu/MemorySide.h"

namespace {

using sp::sim::cpu::MacFaults;
using sp::sim::cpu::MemorySide;

constexpr unsigned kGen = offsetof(current_cpu_hard_info_t, gendata);
constexpr unsigned kTemp = kGen + offsetof(gen_cpu_info_t, temp_parameter);
constexpr unsigned kDbgrM = kGen + offsetof(gen_cpu_info_t, dbgr_m);
constexpr unsigned kAvailableMac =
    offsetof(current_cpu_hard_info_t, fru_intnl_use_area) + offsetof(intnl_use_area_cpu_t, cpuAvailableMAC);

class CpuMemory : public CpuProduct {
protected:
    void SetUp() override
    {
        CpuProduct::SetUp();
        mem_ = sp::sim::cpu::memory(vc_->model(), 0);
        ASSERT_NE(mem_, nullptr);
        // The fast waits: 1 ms after an SBus command, 2 ms after an interrupt.
        setTemp(3, 0x00020001);
        setTemp(4, 0x00010001);
        setAvailableMacs(0xF0);
        // Poll limits of the HAPs: 16 reads per SBus command, interrupt and
        // wrapper step.
        setTemp(1, 0x00100010);
        setTemp(2, 0x00100010);
    }
    void setHard(unsigned offset, const void* p, unsigned n)
    {
        TreePath("/SYSTEM#0/NODE#0/CPU#0").getComponent()->setProperty(PROP_CURRENT_HARD_INFO, offset, p, n);
    }
    void setTemp(unsigned word, uint32_t v) { setHard(kTemp + 4 * word, &v, 4); }
    void setAvailableMacs(uint8_t bits) { setHard(kAvailableMac, &bits, 1); }
    void setDbgrM(uint32_t v) { setHard(kDbgrM, &v, 4); }
    // The PHY register HAPs: PARA {mask, wrapper?, w, channel, register or
    // instruction, length, end action, pre, post}.
    Result phyReg(bool fast, const char* mode, std::vector<unsigned> para, std::vector<unsigned>& data)
    {
        data.resize(2048, 0);
        return run(fast ? "CPU_M_HBM_PHY_REG_RW_FAST" : "CPU_M_HBM_PHY_REG_RW", mode, std::move(para), data.data());
    }
    // The routine's request: MAC, channel flags, receiver, register; words
    // 16 to 19 check suppression and poll limits.
    static std::vector<unsigned> request(unsigned mac, unsigned rcv, unsigned reg, unsigned limits = 0,
                                         unsigned suppress = 0)
    {
        std::vector<unsigned> p(20, 0);
        p[0] = mac;
        p[2] = rcv;
        p[3] = reg;
        p[16] = suppress;
        p[18] = limits;
        return p;
    }
    Result routine(const char* name, const std::vector<unsigned>& para, unsigned* data)
    {
        std::vector<unsigned> p = para;
        p.resize(64, 0);
        p[8] = 0;   // no unit numbers: the CPU itself
        return run("CPUT_CALL", name, p, data);
    }

    MemorySide* mem_ = nullptr;
};

} // namespace
