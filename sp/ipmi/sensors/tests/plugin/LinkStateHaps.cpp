// Test plug-in of the interconnect port status: the router link check and
// link bring-up HAPs answer from a table the test writes under the root,
// "/tmp/link_states" (lines "<router> fail" or "<router> <physical port>
// <link state>", numbers in C notation), and note each call in
// "/tmp/link_calls" ("<HAP> <router> <first input word> <second>").

#include "hce/HCEInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using sp::hce::hce::HCEInfo;

namespace {

int routerOf(HCEInfo* info)
{
    std::vector<sp::sysobj::Component*> units;
    info->getHAPUnitList(units);
    for (auto* c : units)
        if (c->getType() == COMPO_ROUTER)
            return c->getNo();
    return -1;
}

// Fills the link states of the router; false when its row says "fail".
bool linkStates(int router, unsigned int* data)
{
    std::ifstream in(sp::platform::rootPath("/tmp/link_states"));
    bool ok = true;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string r, a, b;
        f >> r >> a >> b;
        if (r.empty() || strtol(r.c_str(), nullptr, 0) != router)
            continue;
        if (a == "fail")
            ok = false;
        else if (data && !b.empty())
            data[strtol(a.c_str(), nullptr, 0) % 30] = static_cast<unsigned>(strtoul(b.c_str(), nullptr, 0));
    }
    return ok;
}

void note(const char* hap, int router, const unsigned int* para, int words)
{
    std::ofstream out(sp::platform::rootPath("/tmp/link_calls"), std::ios::app);
    out << hap << " " << router;
    for (int i = 0; i < words; ++i)
        out << " 0x" << std::hex << (para ? para[i] : 0) << std::dec;
    out << "\n";
}

} // namespace

extern "C" int CPUICC_E_RNR_LINK_CHECK(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    const int r = routerOf(info);
    note("CPUICC_E_RNR_LINK_CHECK", r, para, 1);
    return linkStates(r, data) ? 0 : -1;
}

extern "C" int CPUICC_T_RNR_LINK_UP(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    const int r = routerOf(info);
    note("CPUICC_T_RNR_LINK_UP", r, para, 2);
    return linkStates(r, nullptr) ? 0 : -1;
}
