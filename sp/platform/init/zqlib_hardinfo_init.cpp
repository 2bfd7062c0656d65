// Preparation of the units' hardware records before their generation data
// is chosen: the loader picks a unit's generation entry by the kind and
// generation written here, taken from the unit's FRU copy (the CMU's
// internal-use area for the CPUs and their parts).

#include "platform/init/CmuFru.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "dataload/AocHardInfo.h"
#include "dataload/BiouHardInfo.h"
#include "dataload/CmuHardInfo.h"
#include "dataload/CpuHardInfo.h"
#include "dataload/GiouHardInfo.h"
#include "dataload/RnrHardInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"

#include <cstddef>
#include <cstring>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

constexpr unsigned SOC_PART_RECORD_SIZE = 9216; // I/O controller, router, interface

uint16_t be16(uint16_t stored)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&stored);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// Read-modify-write of a unit's hardware record under its write lock; a
// record not yet kept starts from zeros.
template <class F>
void changeRecord(Component* unit, unsigned size, F change)
{
    if (!unit)
        return;
    try {
        Component::WriteLock lock(unit);
        std::vector<uint8_t> rec(size, 0);
        try {
            unit->getProperty(PROP_CURRENT_HARD_INFO, rec.data(), size);
        } catch (...) {
        }
        change(rec.data());
        unit->setProperty(PROP_CURRENT_HARD_INFO, rec.data(), size);
    } catch (...) {
        trace(ERR, 0x3050010, "[HW_INIT]:hardware record of type=%d no=%d not prepared.",
              static_cast<unsigned long>(unit->getType()), static_cast<unsigned long>(unit->getNo()));
    }
}

// Multi-byte fields of the CPU part of the internal-use area: the ROM
// keeps them big-endian, the CPU's record in the processor's order.
struct Wide {
    size_t offset;
    unsigned width;
    unsigned count;
};
constexpr Wide CPU_AREA_WIDE[] = {
    {offsetof(intnl_use_area_cpu_t, BaseFrequency), 2, 1},
    {offsetof(intnl_use_area_cpu_t, BoostFrequency), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuAvailableCore), 2, 4},
    {offsetof(intnl_use_area_cpu_t, cpuiTLBEntry), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpudTLBEntry), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL1IChacheCapacity), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL1IChacheSize), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL1DChacheCapacity), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL1DChacheSize), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL2ChacheCapacity), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL2ChacheSize), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuL2ChacheWay), 2, 1},
    {offsetof(intnl_use_area_cpu_t, cpuDegradeSXWay), 4, 8},
    {offsetof(intnl_use_area_cpu_t, cpuDegradeTAGDWay), 4, 8},
    {offsetof(intnl_use_area_cpu_t, cpuPLLStateReg), 4, 10},
    {offsetof(intnl_use_area_cpu_t, cpuVoltageTbl), 2, 8},
    {offsetof(intnl_use_area_cpu_t, cpuSRAMBistVolt), 2, 2},
};
constexpr Wide MEM_WIDE[] = {
    {offsetof(intnl_use_area_cpumem_t, cpuHBMDateCode), 2, 1},
    {offsetof(intnl_use_area_cpumem_t, cpuHBMSerial), 8, 1},
    {offsetof(intnl_use_area_cpumem_t, cpuHBMRate), 2, 1},
};

void toHostOrder(uint8_t* base, const Wide& w)
{
    for (unsigned i = 0; i < w.count; ++i) {
        uint8_t* p = base + w.offset + static_cast<size_t>(i) * w.width;
        uint64_t v = 0;
        for (unsigned b = 0; b < w.width; ++b)
            v = v << 8 | p[b];
        std::memcpy(p, &v, w.width); // little-endian processor: the low bytes
    }
}

intnl_use_area_cpu_t cpuAreaInHostOrder(const intnl_use_area_cpu_t& rom)
{
    intnl_use_area_cpu_t out = rom;
    auto* base = reinterpret_cast<uint8_t*>(&out);
    for (const Wide& w : CPU_AREA_WIDE)
        toHostOrder(base, w);
    for (size_t j = 0; j < 4; ++j)
        for (const Wide& w : MEM_WIDE)
            toHostOrder(base + offsetof(intnl_use_area_cpu_t, mem) + j * sizeof(intnl_use_area_cpumem_t), w);
    return out;
}

// The head shared by a CPU's record and its parts' records.
soc_info_t socHead(const intnl_use_area_soc_head_t& h)
{
    soc_info_t s{};
    s.cpu_type = h.cpuType;
    s.cpu_umount = h.cpuUmount;
    s.cpu_gen_id = be16(h.cpuGenId);
    s.rni_gen_id = be16(h.rniGenId);
    s.rnr_gen_id = be16(h.rnrGenId);
    s.ioc_gen_id = be16(h.iocGenId);
    s.cpu_rev = be16(h.cpuRev);
    return s;
}

// Writes the identity fields of the head; the version slots stay as the
// loader left them.
void putSocHead(uint8_t* rec, const soc_info_t& s)
{
    soc_info_t h;
    std::memcpy(&h, rec, sizeof h);
    h.cpu_type = s.cpu_type;
    h.cpu_umount = s.cpu_umount;
    h.cpu_gen_id = s.cpu_gen_id;
    h.rni_gen_id = s.rni_gen_id;
    h.rnr_gen_id = s.rnr_gen_id;
    h.ioc_gen_id = s.ioc_gen_id;
    h.cpu_rev = s.cpu_rev;
    std::memcpy(rec, &h, sizeof h);
}

void prepareCmu(Component* cmu)
{
    cmu_intnl_use_area_info_t area;
    if (!readCmuArea(cmu, area) || !hasInternalArea(area)) {
        trace(ERR, 0x3050011, "[HW_INIT]:CMU#%d no FRU internal-use area. hardware records left as they are.",
              static_cast<unsigned long>(cmu->getNo()));
        return;
    }
    const uint16_t gen = be16(area.genId);
    changeRecord(cmu, sizeof(current_cmu_hard_info_t),
                 [gen](uint8_t* rec) { reinterpret_cast<current_cmu_hard_info_t*>(rec)->info.gen_id = gen; });
    for (int k = 0; k < 2; ++k) {
        // The packed area holds the CPU part unaligned: work on a copy.
        const intnl_use_area_soc_head_t romHead = area.cpu[k].head;
        intnl_use_area_cpu_t romCpu;
        std::memcpy(&romCpu, &area.cpu[k].cpu, sizeof romCpu);
        if (romHead.cpuUmount != 0)
            continue;
        Component* cpu = component(COMPO_CPU, k, cmu);
        if (!cpu)
            continue;
        const soc_info_t head = socHead(romHead);
        const intnl_use_area_cpu_t cpuArea = cpuAreaInHostOrder(romCpu);
        changeRecord(cpu, sizeof(current_cpu_hard_info_t), [&](uint8_t* rec) {
            putSocHead(rec, head);
            std::memcpy(rec + offsetof(current_cpu_hard_info_t, fru_intnl_use_area), &cpuArea, sizeof cpuArea);
        });
        for (int part : {COMPO_IOC, COMPO_RNR, COMPO_RNI})
            changeRecord(component(part, 0, cpu), SOC_PART_RECORD_SIZE,
                         [&head](uint8_t* rec) { putSocHead(rec, head); });
        trace(INFO, 0x3050012, "[HW_INIT]:CMU#%d/CPU#%d type=%2.2x generation=%4.4x prepared.",
              static_cast<unsigned long>(cmu->getNo()), static_cast<unsigned long>(k), head.cpu_type,
              head.cpu_gen_id);
    }
}

// A BIOU or GIOU: the generation stored after the board identifier of its
// internal-use area.
void prepareBoard(Component* unit, unsigned recordSize)
{
    std::vector<uint8_t> fru(FRU_MODEL_SIZE, 0);
    try {
        unit->getProperty(PROP_FRU_INFO, fru.data(), FRU_MODEL_SIZE);
    } catch (...) {
        return;
    }
    const size_t at = FRU_MODEL_INTERNAL_AREA + offsetof(cmu_intnl_use_area_info_t, genId);
    const auto gen = static_cast<uint16_t>(fru[at] << 8 | fru[at + 1]);
    if (gen == 0)
        return;
    changeRecord(unit, recordSize,
                 [gen](uint8_t* rec) { reinterpret_cast<unit_gen_info_t*>(rec)->gen_id = gen; });
}

} // namespace

extern "C" void zqlib_hardinfo_init(Component* unit, const void* data)
{
    if (!unit)
        return;
    switch (unit->getType()) {
    case COMPO_CMU:
        prepareCmu(unit);
        break;
    case COMPO_BIOU:
        prepareBoard(unit, sizeof(current_biou_hard_info_t));
        break;
    case COMPO_GIOU:
        prepareBoard(unit, sizeof(current_giou_hard_info_t));
        break;
    case COMPO_AOC:
        if (data) {
            uint16_t id[2];
            std::memcpy(id, data, sizeof id);
            changeRecord(unit, sizeof(current_aoc_hard_info_t), [&id](uint8_t* rec) {
                auto* h = reinterpret_cast<aoc_info_t*>(rec);
                h->aoc_type = static_cast<uint8_t>(id[0]);
                h->aoc_gen_id = id[1];
            });
        }
        break;
    default:
        break;
    }
}
