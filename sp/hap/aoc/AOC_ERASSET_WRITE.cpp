// Masks a module for good after an error: its masks from data word 31 (the
// module's ERASM write entry), its page-2 forced masks cleared again, the
// router's ERPAS mask register 0x21 written 0 and the module's two SerDes
// lanes disabled through the routers' network interface.

#include "hap/aoc/aoc_eras.h"
#include "modelsysobj/ModelTypes.h"

#include <algorithm>

namespace {

constexpr const char* kErasmWrite[3] = {"AOC_E_ERASM_0_WRITE", "AOC_E_ERASM_1_WRITE", "AOC_E_ERASM_2_WRITE"};
constexpr uint32_t kSerdesBase[3][2] = {{0x1500, 0x1600}, {0x1900, 0x1A00}, {0x2500, 0x2600}};

} // namespace

extern "C" int AOC_ERASSET_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data,
                                 int module)
{
    aoc::Frame f(info, __FILE__, para, data, mode, 0);
    if (para[0] != aoc::AOC_SELECT_GROUP31)
        return 0;
    AocUnits modules, cmucs, routers;
    f.target("AOC", modules, true);
    f.target("CMUC", cmucs);
    f.target("ROUTER", routers);
    // The tree hangs a CMU controller below its two routers rather than the
    // routers below it: handed the controller alone, its routers are the
    // ones that hold it.
    if (routers.empty())
        for (Component* c : cmucs) {
            AocUnits ups;
            c->getParents(ups);
            for (Component* up : ups)
                if (up && up->getType() == COMPO_ROUTER && std::find(routers.begin(), routers.end(), up) == routers.end())
                    routers.push_back(up);
        }
    if (module >= 0 && module <= 2)
        f.exec(__LINE__, cmucs, kErasmWrite[module], mode, para, data);
    f.print(__LINE__, "AOC_ERASM set ; data=%x", data[31]);
    Component* m = nullptr;
    for (Component* u : modules)
        if (u->getNo() == module)
            m = u;
    if (m) {
        if (aoc::selectPage(f, m, 2))
            return -1;
        for (uint8_t reg = 212; reg <= 214; ++reg)
            if (aoc::writeByte(f, m, reg, 0))
                return -1;
    }
    {
        unsigned int p[8] = {0x21, 0};
        unsigned int d[64] = {};
        f.exec(__LINE__, routers, "CPUICC_COM_I2C_RW", "WRITE", p, d);
        f.print(__LINE__, "ICC_ERPASM set ; data=0");
    }
    if (!m)
        return 0;
    for (int lane = 0; lane < 2; ++lane) {
        const uint32_t base = kSerdesBase[module][lane];
        struct Step {
            const char* mode;
            uint32_t reg;
            uint32_t hi, lo;
        } steps[] = {{"WRITE", 0x4A001000, base | 0x210003, 0x10004},
                     {"READ", 0x4A001008, 0, 0},
                     {"WRITE", 0x4A001000, base | 0x220004, 0},
                     {"READ", 0x4A001008, 0, 0}};
        for (const Step& s : steps) {
            unsigned int p[8] = {0, 0, s.reg, 0, 0, 0, 0, 0};
            unsigned int d[64] = {s.hi, s.lo};
            f.exec(__LINE__, routers, "CPUICC_COM_REG_RW", s.mode, p, d);
        }
        f.print(__LINE__, "SerDes Disable ; lane=%d", lane);
    }
    return 0;
}

AOC_MODULE_ENTRIES(AOC_E_ERASSET, WRITE, AOC_ERASSET_WRITE)
