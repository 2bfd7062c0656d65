// Initialisation of a node's I/O controller: the firmware of the PCIe
// SerDes ring, the SerDes and lane width checks, the PE core
// configuration (once, or twice with the second pass), and the SerDes
// CFS work-around. Nodes without PE cores get the PLL settings only.

#include "hap/cpuioc/ioc_init.h"

namespace {

using ioc::Init;

// Ends the initialisation for nodes without usable PE cores: two PLL registers are written, with
// no firmware load and no lane check.
int pllSettingsOnly(Init& s)
{
    s.f.print(__LINE__, "PLL dll_post_enableb setting ");
    if (ioc::write64(s.f, s.ioc, 0x54, 0x081F00005000003Full) < 0)
        return -1;
    s.f.print(__LINE__, "PLL i_ch_enableb,i_aux_byp_en_* = 1 setting ");
    return ioc::write64(s.f, s.ioc, 0x53, 0x0000000600BFBF00ull);
}

// One full initialisation round, also run again by secondPass. Firmware load and lane setup repeat
// until the width reaches exp_width or the tries run out; a hard error ends the round at once.
int pass(Init& s)
{
    const unsigned retries = s.f.flagBit(DBGW_CPUIOCHAP, 29) ? 16 : 1;
    s.f.print(__LINE__, "retry_num = %d", retries);
    unsigned width = 0, attempt = 0;
    for (;;) {
        if (ioc::initFirmwareLoad(s) < 0 || ioc::initLanes(s, width) < 0)
            return -1;
        if (width >= s.g->exp_width)
            break;
        // With retries at 1 the first narrow result ends the loop; with 16, the sixteenth does.
        if (++attempt >= retries)
            break;
    }
    // attempt reaches 16 only when the retry flag is set, so a single narrow try gives no message.
    // Either way a narrow width is no error: initPeCore still runs with the width that was
    // reached.
    if (width < s.g->exp_width && attempt == 16)
        s.f.print(__LINE__, "NG !!!! EXP_LANE_WIDTH_CHECK  ");
    return ioc::initPeCore(s, width);
}

// Enables the LTSSM, notes the link status, stops the block and runs pass again. The status must
// be read before stopBlock and is held in `link` until the new pass is done, so what gets recorded
// belongs to the first round.
int secondPass(Init& s)
{
    s.f.print(__LINE__, "PEcore LTSSM Enable for SDS W.A.");
    if (ioc::csrUpdate(s.f, s.ioc, 0xFF000000u, 0x68000F00u, 0, 1, 0, 1) < 0 || ioc::wait(s.f, 1000) < 0)
        return -1;
    uint32_t hi = 0, link = 0;
    if (ioc::csrRead(s.f, s.ioc, 0x0F000000u, 0x30000080u, hi, link) < 0)
        return -1;
    // The three flags act independently and the waits add up. Bit 4 works the other way round, as
    // it removes its wait: no flags give 2000, bits 3 and 5 give 1000 + 2000 + 4000 = 7000, bit 4
    // alone gives none.
    if ((s.f.flagBit(DBGW_CPUIOCHAP2, 3) && ioc::wait(s.f, 1000) < 0) ||
        (!s.f.flagBit(DBGW_CPUIOCHAP2, 4) && ioc::wait(s.f, 2000) < 0) ||
        (s.f.flagBit(DBGW_CPUIOCHAP2, 5) && ioc::wait(s.f, 4000) < 0))
        return -1;
    if (ioc::stopBlock(s.f, s.ioc) < 0)
        return -1;
    if (pass(s) < 0)
        return -1;
    s.f.print(__LINE__, "record Link Status after 1st INIT");
    return ioc::csrUpdate(s.f, s.ioc, 0xFF000000u, 0x61000300u, 0, link, 0, 0xFFFF0000u);
}

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int*)
{
    Init s(info);
    icc::Frame& f = s.f;
    f.trace(__LINE__, nullptr, 0, nullptr, 0, mode);
    f.print(__LINE__, "*** FOR MORVEL *** ");
    const int nn = f.target("NODE", s.nodes);
    if (nn < 0)
        return -1;
    f.print(__LINE__, "CPUIOC_INIT nodeMax = %d", nn);
    if (nn != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {ioc::kInitUnitNode});
    const int ns = f.units("SYSTEM", s.nodes, s.sys);
    // A failed lookup passes its -1 down the chain, so the single test of nr covers all three.
    // Without a SYSTEM the other two counts stay 0.
    const int nb = ns < 0 ? -1 : ns > 0 ? f.units("BIOU", s.sys, s.biou) : 0;
    const int nr = nb < 0 ? -1 : ns > 0 ? f.units("ROUTER", s.sys, s.routers) : 0;
    if (nr < 0)
        return -1;
    f.print(__LINE__, "router_num = %d ", nr);
    const int nsb = nb > 0 ? f.units("SBC_B", s.biou, s.sbcb) : 0;
    const int nc = nsb < 0 ? -1 : f.units("CPU", s.nodes, s.cpus);
    const int ni = nc < 0 ? -1 : nc > 0 ? f.units("IOC", s.cpus, s.iocs) : 0;
    if (ni < 0)
        return -1;
    if (ns != 1 || nb != 1 || nsb != 1 || nc != 1 || ni != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {ioc::kInitUnits});
    s.ioc = s.iocs[0];
    s.node = s.nodes[0]->getNo();
    f.fetchFlags();
    bool pllOnly = false;
    if (f.flagBit(DBGW_CPUIOCHAP, 8)) {
        f.print(__LINE__, "FORCE_NIO_MODE = %x ", 0x100);
        pllOnly = true;
    } else {
        // Preset to 1, so the PE cores count as unused unless the called HAP writes 0.
        s.data[0] = 1;
        f.api->hapi_exec_hap(info, s.nodes[0], "CPUIOC_PECORE_UNUSED", "", s.para, s.data);
        if (f.failed())
            return -1;
        pllOnly = s.data[0] != 0;
    }
    if (pllOnly)
        return pllSettingsOnly(s) < 0 ? -1 : 0;
    s.hard = std::make_unique<current_ioc_hard_info_t>();
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, s.ioc, reinterpret_cast<unsigned char*>(s.hard.get()),
                                     sizeof *s.hard);
    if (f.failed())
        return -1;
    // Points into the buffer owned by s.hard, which must therefore stay alive through both passes
    // and initCfs.
    s.g = &s.hard->gendata;
    f.print(__LINE__, "exp_width %08x", s.g->exp_width);
    const int cpuRev = ioc::cpuRevision(f, s.cpus[0]);
    if (cpuRev < 0)
        return -1;
    f.print(__LINE__, "CPU_REV %08x", static_cast<unsigned>(cpuRev));
    s.rev = cpuRev >> 8;
    if (pass(s) < 0)
        return -1;
    if (f.flagBit(DBGW_CPUIOCHAP, 19) && secondPass(s) < 0)
        return -1;
    return ioc::initCfs(s) < 0 ? -1 : 0;
}

} // namespace

extern "C" int CPUIOC_INIT(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUIOC_INIT", body, mode, para, data);
}
