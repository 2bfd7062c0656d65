// Router link bring-up: the working sets, the general-purpose register and
// the port checks before the steps.

#include "hap/cpuicc/rnr_linkup.h"
#include "hap/cpuicc/rnr_err.h"

#include <cstring>

namespace rnrlinkup {

// The first request word equals last - first + 1, as in the row for indexes 4 to 15 with 12, and
// the longest row has 22 words, which fits the 32-word buffers of stepZero. That function treats
// rows 2, 6 and 14 specially by number, so the order of the rows must not change.
const LinkRow kLinkRows[18] = {
    {0x49000000, 0, 1, {2, 1, 1, 0, 0}},    {0x49000018, 2, 2, {1, 1, 0, 0, 0}},
    {0x49000020, 3, 3, {1, 1, 0, 0, 0}},    {0x49000028, 4, 15, {12, 1, 1, 0, 0}},
    {0x49000090, 16, 17, {2, 1, 1, 0, 0}},  {0x490000B0, 18, 19, {2, 1, 1, 0, 0}},
    {0x490000C0, 20, 20, {1, 0, 0, 1, 0}},  {0x490000C8, 21, 21, {1, 0, 1, 0, 0}},
    {0x49000168, 22, 40, {19, 1, 1, 0, 0}}, {0x49000290, 41, 43, {3, 1, 1, 0, 0}},
    {0x49000350, 44, 65, {22, 1, 1, 0, 0}}, {0x490005C8, 66, 66, {1, 0, 1, 0, 0}},
    {0x49000670, 67, 75, {9, 1, 1, 0, 0}},  {0x490006D0, 76, 80, {5, 1, 1, 0, 0}},
    {0x49000750, 81, 82, {2, 1, 1, 0, 0}},  {0x49001000, 83, 83, {1, 0, 1, 0, 0}},
    {0x49001040, 84, 85, {2, 1, 1, 0, 0}},  {0x49001058, 87, 92, {6, 1, 1, 0, 0}},
};

uint64_t portIdentifier(const unsigned char* router, int p)
{
    const unsigned char* info = router + rnrpwr::kPhyPort + rnrpwr::kPortInfoBytes * p;
    // The id byte holds the port's own id in its upper half and the other side's in its lower
    // half. They go to bits 35-32 and 3-0, with the six coordinates between them. An id byte of
    // 0x21 with coordinates 1, 2, 3, 0, 0, 0 gives 0x200044301.
    const uint64_t id = info[rnrpwr::kIdByte], self = id >> 4, other = id & 0xF;
    auto c = [&](int i) { return static_cast<uint64_t>(info[i]); };
    return ((self & 0xF) << 32) | ((c(0) & 0x1F) << 18) | ((c(1) & 0x1F) << 13) | ((c(2) & 0x1F) << 8) |
           ((c(3) & 1) << 7) | ((c(4) & 3) << 5) | ((c(5) & 1) << 4) | (other & 0xF);
}

uint32_t reversalSet(uint32_t checked, int routerNo, uint32_t w30, uint32_t w31)
{
    uint32_t r = checked;
    // Bit 21 of word 30 forces port 7 into the set and port 5 out of it.
    if ((w30 >> 21) & 1u)
        r = (checked & ~0xA0u) | 0x80u;
    const bool even = (routerNo & 1) == 0;
    // Even routers look at bit 31 of word 31, odd ones at bit 30. This case starts again from the
    // checked mask, so it overrides the one above. With bit 31 set and a checked mask of 0x20,
    // router 2 gets 0xA0 and router 0 gets 0.
    if ((even && ((w31 >> 31) & 1u)) || (!even && ((w31 >> 30) & 1u)))
        r = (routerNo & 2) ? (checked | 0xA0u) : (checked & ~0xA0u);
    return r;
}

Up::Up(HCEInfo* info, const unsigned int* p, const char* file) : s(info, file), para(p) {}

int Up::csr(const char* mode, std::initializer_list<unsigned long long> req, unsigned long long* data,
            unsigned long long* mask)
{
    // Words not given stay 0, and words beyond the ninth are dropped.
    unsigned long long words[9] = {};
    unsigned i = 0;
    for (unsigned long long w : req)
        if (i < 9)
            words[i++] = w;
    // Stands in when the caller passes no mask, so the routine gets a full 32-word buffer either
    // way.
    unsigned long long zeros[32] = {};
    const int rc = CPUICC_COM_CSR_RW(s.f.info, s.rnr, mode, words, data, mask ? mask : zeros);
    // Tested before failed(), so that an error the routine flags as its own returns 1 and leaves
    // the choice of going on to the caller.
    if (rc != 0 && s.f.info->isAPIRtnOwnError())
        return 1;
    return s.f.failed() ? -1 : (rc != 0);
}

void Up::readModes()
{
    // The flags must be fetched before the bits of word 29 are tested. The step mask is the second
    // parameter word, so para needs at least two words.
    s.f.fetchFlags();
    goOn = s.f.flagBit(29, 31);
    allPorts = s.f.flagBit(29, 25);
    stepMask = para[1];
}

const unsigned char* Up::rnrRecord(int line)
{
    s.f.print(line, "Get Gendata");
    // The next call on the same thread overwrites this buffer, so a caller has to copy what it
    // wants to keep, as prepare does with opsr.
    static thread_local unsigned char rec[rnrpwr::kRnrRecordBytes];
    std::memset(rec, 0, sizeof rec);
    s.f.api->hapi_get_currenthard_data(s.f.info, s.f.file, line, s.rnr, rec, sizeof rec);
    return s.f.failed() ? nullptr : rec;
}

int Up::blockStart()
{
    // Gives -1 when the entry has to end, 1 for a non-zero result without that, and 0 for success;
    // blockEnd works the same way.
    const int rc = s.f.api->hapi_i2c_block_start(s.f.info, s.f.file, __LINE__);
    return s.f.failed() ? -1 : (rc != 0);
}

int Up::blockEnd()
{
    const int rc = s.f.api->hapi_i2c_block_end(s.f.info, s.f.file, __LINE__);
    return s.f.failed() ? -1 : (rc != 0);
}

int Up::accessFail(int line, uint32_t at)
{
    // The API's or the routine's own record says what failed; an all-zero
    // record would hide it.
    if (s.f.info->error.getErrCode() != 0 || s.f.info->error.getHAPErrorCode() != 0) {
        // With an error already recorded only the return value is set, and `at` is not used.
        // Otherwise `at` tells the places apart: prepare passes 0x1001 for the first register
        // reads, 0x1002 for the link status reads and 0x1003 for the writes.
        s.f.info->setAPIRtnValue(-1);
        return -1;
    }
    return s.f.fail(line, HAP_HW_ACCESS_UE, {0, at});
}

int Up::checkFail(int line)
{
    // Only the code is set here. The details must already be in s.f.err, as stepZero puts them
    // there just before its call.
    s.f.err.code = HAP_HW_UNEXP_DATA_UE;
    IccUnits units;
    s.f.api->addUnit(units, s.rnr);
    s.f.api->setHAPErr(s.f.info, s.f.file, line, &s.f.err);
    s.f.api->pushErrUnit(s.f.info, units);
    return -1;
}

// Fills s.router, s.cpu and s.rnr, and cmuc on request. Each kind that is needed must come out as
// exactly one unit, or the call fails with a detail naming the kind.
int selectRouterUnits(Up& u, bool needCmuc)
{
    icc::Frame& f = u.s.f;
    IccUnits routers, cpus, cmucs, rnrs;
    if (rnrerr::routerOf(f, routers) < 0)
        return -1;
    if (routers.size() != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
    u.s.router = routers[0];
    // A router leads to no CPU in the tree: none handed is taken as its own.
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    if (nc > 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    if (needCmuc) {
        const int nm = f.target("CMUC", cmucs);
        if (nm < 0)
            return -1;
        if (nm != 1)
            return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CMUC});
        u.cmuc = cmucs[0];
    }
    // The RNR is looked up through the CPU when one was handed, and through the router when that
    // gives none. A negative result skips the second lookup and ends the call.
    int nr = nc ? f.units("RNR", cpus, rnrs) : 0;
    if (nr == 0)
        nr = f.units("RNR", u.s.router, rnrs);
    if (nr < 0)
        return -1;
    if (nr != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    // Stays null when no CPU was handed, so later users of s.cpu have to allow for that.
    u.s.cpu = nc ? cpus[0] : nullptr;
    u.s.rnr = rnrs[0];
    return 0;
}

int selectHandedRouter(Up& u)
{
    IccUnits handed;
    const int n = u.s.f.target("", handed);
    if (n < 0)
        return -1;
    if (n != 1)
        return u.s.f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ONE_UNIT});
    return selectRouterUnits(u, false);
}

// Returns 0 with `done` set in three cases: no port asked for, no step bit set, or no port left
// after the link status check. Otherwise stepTarget holds the ports of each step for the phases
// that follow.
int prepare(Up& u, bool& done)
{
    icc::Frame& f = u.s.f;
    done = false;
    if (selectRouterUnits(u, true) < 0)
        return -1;
    const unsigned no = u.s.router->getNo();
    // A number above 15 is replaced by 0, and reversalSet then treats the router as number 0.
    u.routerNo = no <= 15 ? static_cast<int>(no) : 0;
    if (no <= 15)
        f.print(__LINE__, "Router Nomber %d %08x", u.routerNo, u.routerNo);

    u.readModes();
    if (u.allPorts) {
        // In this mode all ten ports are examined, and the ports actually asked for are kept in
        // `second`, which later limits the General-purpose register 1 writes.
        u.portSet = kPortMask;
        u.second = u.para[0];
    } else {
        u.portSet = u.para[0];
        if ((u.para[0] & kPortMask) == 0) {
            done = true;
            return 0;
        }
    }

    const unsigned char* rec = u.rnrRecord(__LINE__);
    if (!rec)
        return -1;
    f.api->hapi_get_currenthard_data(f.info, f.file, __LINE__, u.s.router, u.router, sizeof u.router);
    if (f.failed())
        return -1;
    for (int p = 0; p < kPorts; ++p) {
        if (!(u.portSet & (1u << p)))
            continue;
        const unsigned char* info = u.router + rnrpwr::kPhyPort + rnrpwr::kPortInfoBytes * p;
        const unsigned long long id = info[rnrpwr::kIdByte];
        f.print(__LINE__, "SELFPORTID %016llx OTHERPORTID %016llx PHYSICALNUMBER %08x", id >> 4, id & 0xF, p);
        f.print(__LINE__, "OTHER X:%016llx Y:%016llx Z:%016llx A:%016llx B:%016llx C:%016llx",
                static_cast<unsigned long long>(info[0]), static_cast<unsigned long long>(info[1]),
                static_cast<unsigned long long>(info[2]), static_cast<unsigned long long>(info[3]),
                static_cast<unsigned long long>(info[4]), static_cast<unsigned long long>(info[5]));
        u.portId[static_cast<size_t>(p)] = portIdentifier(u.router, p);
    }
    // Copied now because rec points to the buffer that rnrRecord reuses.
    std::memcpy(u.opsr.data(), rec + rnrpwr::kTdOpsrOffset, sizeof(uint64_t) * u.opsr.size());
    // The mask covers steps 0-7 and 16-19. Without one of them there is nothing to do, and the
    // call ends before its first CSR access.
    if ((u.stepMask & 0xF00FFu) == 0) {
        done = true;
        return 0;
    }
    // Needs a step among 0-7, a step among 16-19 and bit 40 of opsr[93], all together. It adds bit
    // 1 to the value written back for link-up.
    const bool bit1 = (u.stepMask & 0xFF) && (u.stepMask & 0xF0000) && u.opsrBit(93, 40);

    // General-purpose register 1 of every port, in one block.
    std::array<unsigned long long, kPorts> gp{};
    int rc = u.blockStart();
    if (rc < 0)
        return -1;
    bool bad = rc != 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!(u.portSet & (1u << p)))
            continue;
        if ((rc = u.csr("READ", {td(p, 0xC0), 1}, &gp[static_cast<size_t>(p)])) < 0)
            return -1;
        bad |= rc != 0;
    }
    if ((rc = u.blockEnd()) < 0)
        return -1;
    bad |= rc != 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!(u.portSet & (1u << p)))
            continue;
        f.print(__LINE__, "General_purpos 1 PARA %016llx DATA %016llx MASK %016llx",
                static_cast<unsigned long long>(td(p, 0xC0)), gp[static_cast<size_t>(p)], 0ull);
        // Kept because the link-up write below sends the whole register, so its other bits have to
        // come from this reading.
        u.gp1[static_cast<size_t>(p)] = gp[static_cast<size_t>(p)] | (bit1 ? 2u : 0u);
    }
    // With go-on mode set, a failed read does not end the call and the values in gp are used as
    // they are.
    if (bad && !u.goOn)
        return u.accessFail(__LINE__, 0x1001);

    // The per-port clocks: a port whose clock runs gets at most step 2.
    f.print(__LINE__, "RILO-LINK CLOCK_Control Register");
    uint32_t clocks = 0;
    if (u.s.read(0x89, clocks) < 0)
        return -1;
    // A set bit means a running clock, so the inverse gives the stopped ports: clocks = 0x001
    // gives 0x3FE.
    u.stopped = ~clocks & kPortMask;
    for (int p = 0; p < kPorts; ++p) {
        if (!(u.portSet & (1u << p)))
            continue;
        // A port with a running clock keeps step 2 and bits 16-19: a step mask of 0x1007F becomes
        // 0x10004.
        u.stepWord[static_cast<size_t>(p)] = (u.stopped & (1u << p)) ? u.stepMask : (u.stepMask & 0xF0004u);
        f.print(__LINE__, "PORT%d PARA %08x STOP_GT_CLK %08x PARA_MOD %08x", p, u.stepMask, u.stopped,
                u.stepWord[static_cast<size_t>(p)]);
    }

    f.print(__LINE__, "LANE REVERSAL check");
    unsigned int lrPara[64] = {}, lrData[64] = {};
    CPUICC_COM_LANEREV_CHK(f.info, u.s.router, "READ", lrPara, lrData);
    if (f.failed())
        return -1;
    // The forcing bits of debug words 30 and 31 are applied on top of what the check found.
    u.reversal = reversalSet(lrData[0], u.routerNo, f.flag(30), f.flag(31));
    f.print(__LINE__, "LANE REVERSAL result %08x set %08x", lrData[0], u.reversal);

    // Link status: a port up or enabled is skipped altogether.
    f.print(__LINE__, "TL_UP or LINK_ENABLE check");
    std::array<unsigned long long, kPorts> status{};
    if ((rc = u.blockStart()) < 0)
        return -1;
    bad = rc != 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!(u.portSet & (1u << p)))
            continue;
        if ((rc = u.csr("READ", {td(p, 0x10), 1}, &status[static_cast<size_t>(p)])) < 0)
            return -1;
        bad |= rc != 0;
    }
    if ((rc = u.blockEnd()) < 0)
        return -1;
    bad |= rc != 0;
    if (bad && !u.goOn)
        return u.accessFail(__LINE__, 0x1002);
    for (int p = 0; p < kPorts; ++p) {
        const uint64_t v = status[static_cast<size_t>(p)];
        // Bits 5 and 4 count only together, bit 1 counts alone: 0x30 or 0x02 skips the port, 0x10
        // does not.
        if ((u.portSet & (1u << p)) && ((v & 0x30) == 0x30 || (v & 0x2)))
            u.skip |= 1u << p;
    }
    u.target = u.portSet & ~u.skip & kPortMask;
    f.print(__LINE__, "PARA %08x PARAMODE %08x SKIP %08x TARTGET %08x", u.para[0], u.portSet, u.skip, u.target);
    if (u.allPorts)
        u.secondTarget = u.second & ~u.skip & kPortMask;
    for (int b = 0; b < kSteps; ++b) {
        for (int p = 0; p < kPorts; ++p) {
            const uint32_t bit = 1u << p;
            if ((u.stepWord[static_cast<size_t>(p)] >> b) & 1u) {
                // Turns the step word of each port into a port mask for each step: 0x10004 for
                // port 2 puts bit 0x4 into steps 2 and 16, if the port is a target. The masks are
                // only ORed, so they rely on starting at zero in a new Up.
                u.stepTarget[static_cast<size_t>(b)] |= u.target & bit;
                u.secondStepTarget[static_cast<size_t>(b)] |= u.secondTarget & bit;
            }
        }
        f.print(__LINE__, "STEP%d PARA %08x TARGET %08x", b, u.stepMask, u.stepTarget[static_cast<size_t>(b)]);
    }

    // General-purpose register 1: bit 0 for link-up, else bits 63:62 cleared.
    const uint32_t g = u.allPorts ? u.secondTarget : u.target;
    if (g) {
        f.print(__LINE__, "General purpos1 Set");
        if (u.stepMask & 0xF0000) {
            if ((rc = u.blockStart()) < 0)
                return -1;
            bad = rc != 0;
            for (int p = 0; p < kPorts; ++p) {
                if (!(g & (1u << p)))
                    continue;
                // The whole register is written with no mask, so v must carry the bits read
                // earlier as well as bit 0.
                unsigned long long v = u.gp1[static_cast<size_t>(p)] | 1u;
                f.print(__LINE__, "General_purpos 1 PARA %016llx DATA %016llx MASK %016llx",
                        static_cast<unsigned long long>(td(p, 0xC0)), v, 0ull);
                if ((rc = u.csr("WRITE", {td(p, 0xC0), 1}, &v)) < 0)
                    return -1;
                bad |= rc != 0;
            }
            if ((rc = u.blockEnd()) < 0)
                return -1;
            bad |= rc != 0;
        } else {
            bad = false;
            for (int p = 0; p < kPorts; ++p) {
                if (!(g & (1u << p)))
                    continue;
                // Data 0 under this mask clears bits 63-62 and leaves the others alone, so the
                // earlier reading is not needed. The request words after the address are those of
                // the link table's masked row, 1, 0, 0, 1.
                unsigned long long v = 0, m = 0xC000000000000000ull;
                f.print(__LINE__, "General_purpos 1 nolinkup PARA %016llx DATA %016llx MASK %016llx",
                        static_cast<unsigned long long>(td(p, 0xC0)), v, m);
                if ((rc = u.csr("WRITE", {td(p, 0xC0), 1, 0, 0, 1}, &v, &m)) < 0)
                    return -1;
                bad |= rc != 0;
            }
        }
        if (bad && !u.goOn)
            return u.accessFail(__LINE__, 0x1003);
    }
    // When every selected port is already up or enabled, no step has a port to work on.
    done = u.target == 0;
    return 0;
}

} // namespace rnrlinkup
