// Unit selection and register access of the router's error entries.

#include "hap/cpuicc/rnr_err.h"
#include "hap/cpuicc/cpuicc.h"
#include "modelsysobj/ModelTypes.h"

#include <algorithm>

namespace rnrerr {

// The CPU targets; when none is handed but one router is, the CPU that
// holds that router's RNR unit (cpuOf). The count found, -1 on a failure.
int cpuTargets(icc::Frame& f, IccUnits& cpus)
{
    // A nonzero result leaves at once, whether it is a count or a failure, so handed CPUs take
    // precedence and the router is consulted only when there are none.
    const int n = f.target("CPU", cpus);
    if (n != 0)
        return n;
    IccUnits routers;
    const int nr = routerOf(f, routers);
    if (nr < 0)
        return -1;
    // Several routers give 0 rather than a failure of their own; callers that need exactly one CPU
    // then record the CPU check number.
    return nr == 1 ? cpuOf(f, routers[0], cpus) : 0;
}

int selectRnr(icc::Frame& f, Component*& rnr)
{
    IccUnits cpus, rnrs;
    const int nc = cpuTargets(f, cpus);
    if (nc < 0)
        return -1;
    // None and several CPUs both stop here, which also makes the index cpus[0] below valid.
    if (nc != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    const int nr = f.units("RNR", cpus[0], rnrs);
    if (nr < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    rnr = rnrs[0];
    return 0;
}

int conditionUnits(icc::Frame& f, const char* name, Component*& rnr)
{
    IccUnits cpus, rnrs;
    const int nc = cpuTargets(f, cpus);
    if (nc < 0)
        return -1;
    if (nc != 1) {
        f.print(__LINE__, "%s ERR %d", name, nc);
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    }
    const int nr = f.units("RNR", cpus[0], rnrs);
    if (nr < 0)
        return -1;
    if (nr != 1) {
        f.print(__LINE__, "%s ERR %d", name, nr);
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    }
    rnr = rnrs[0];
    f.print(__LINE__, "%s HAPI_GET_TARGET OK %d %p", name, 1, static_cast<void*>(rnr));
    return 0;
}

int writeConditions(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data, bool freeze)
{
    icc::Frame f(info, freeze ? "CPUICC_E_RNR_RC_FREEZE.cpp" : "CPUICC_E_RNR_RC_RELEASE.cpp");
    f.trace(__LINE__, para, 48, data, 0, mode);
    Component* rnr = nullptr;
    if (conditionUnits(f, freeze ? "RNR_RC_FREEZE" : "RNR_RC_RELEASE", rnr) < 0)
        return -1;
    uint32_t words[kPorts + 1];
    conditionWords(para, words);
    // All eleven words are computed and traced before the first write, so the trace shows the full
    // set even when a write fails.
    for (int i = 0; i <= kPorts; ++i)
        f.print(__LINE__, "WRITE DATA,PARA%d %x", i, words[i]);
    if (freeze && blockStart(f) < 0)
        return -1;
    const uint8_t port = freeze ? kFreezePort : kReleasePort, router = freeze ? kFreezeRouter : kReleaseRouter;
    // Indexes 0-9 add the port to the base command and index 10 takes the router command: freezing
    // port 3 writes 0xE5 (0xE2 + 3), and the last write goes to 0xA7.
    for (int i = 0; i <= kPorts; ++i)
        if (f.write32(rnr, static_cast<uint8_t>(i < kPorts ? port + i : router), words[i]) < 0) {
            f.print(__LINE__, "HAP ERR");
            return -1;
        }
    if (freeze && blockEnd(f) < 0)
        return -1;
    // para[11] holds the router kinds. This step follows the condition writes, and its outcome is
    // taken from the frame's failure state.
    if (!freeze && releasesCrossbar(para[11])) {
        CPUICC_COM_XB_HISTORY_RELEASE(info, rnr);
        if (f.failed())
            return -1;
    }
    f.print(__LINE__, "END");
    return 0;
}

namespace {

// Appends the CPUs that hold the router's RNR units (each once).
int addCpusOf(icc::Frame& f, Component* router, IccUnits& cpus)
{
    IccUnits rnrs;
    if (f.units("RNR", router, rnrs) < 0)
        return -1;
    // An RNR unit can have parents of other types, so only CPUs are kept. The search covers the
    // whole list, so a CPU reached through two routers is still entered once.
    for (Component* r : rnrs) {
        IccUnits ups;
        r->getParents(ups);
        for (Component* up : ups)
            if (up && up->getType() == COMPO_CPU && std::find(cpus.begin(), cpus.end(), up) == cpus.end())
                cpus.push_back(up);
    }
    // This is the size of the whole list, including CPUs that were in it before the call, not the
    // number added.
    return static_cast<int>(cpus.size());
}

} // namespace

int cpuOf(icc::Frame& f, Component* router, IccUnits& cpus)
{
    const int n = f.target("CPU", cpus);
    if (n != 0 || router == nullptr)
        return n;
    return addCpusOf(f, router, cpus);
}

int needRouterCpus(icc::Frame& f, IccUnits& cpus)
{
    const int n = f.target("CPU", cpus);
    if (n != 0)
        return n;
    IccUnits handed, routers;
    if (f.target("", handed) < 0 || f.target("ROUTER", routers) < 0)
        return -1;
    // The loop runs over the ROUTER targets, which fixes the order of the CPUs. A router without a
    // CPU adds nothing and is no error as long as another one supplies a CPU.
    for (Component* r : routers)
        if (std::find(handed.begin(), handed.end(), r) != handed.end() && addCpusOf(f, r, cpus) < 0)
            return -1;
    if (cpus.empty())
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU}, &cpus);
    return static_cast<int>(cpus.size());
}

int routerOf(icc::Frame& f, IccUnits& routers)
{
    IccUnits handed, found;
    routers.clear();
    if (f.target("", handed) < 0 || f.target("ROUTER", found) < 0)
        return -1;
    for (Component* u : found)
        if (std::find(handed.begin(), handed.end(), u) != handed.end())
            routers.push_back(u);
    // With no match among the handed units, every ROUTER target is returned, so the count can
    // exceed one.
    if (routers.empty())
        routers = found;
    return static_cast<int>(routers.size());
}

int read32(icc::Frame& f, Component* rnr, uint8_t command, unsigned int* out)
{
    // The command byte becomes the top byte of the command word: 0xA0 gives 0xA0000000. The cast
    // comes first because a uint8_t would be promoted to signed int. Inside a block, `out` must
    // stay alive until blockEnd() and must not be used before it.
    f.api->hapi_i2c_read32(f.info, f.file, __LINE__, rnr, 0, static_cast<unsigned int>(command) << 24, 1, out, 4,
                           ICC_SP_FLAGS);
    return f.failed() ? -1 : 0;
}

int blockStart(icc::Frame& f)
{
    f.api->hapi_i2c_block_start(f.info, f.file, __LINE__);
    return f.failed() ? -1 : 0;
}

int blockEnd(icc::Frame& f)
{
    f.api->hapi_i2c_block_end(f.info, f.file, __LINE__);
    return f.failed() ? -1 : 0;
}

} // namespace rnrerr
