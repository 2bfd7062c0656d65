// What the router captured for the error kinds the caller names (PARA[1 +
// n] port n in the port word layout, PARA[11] the router kinds): 8 KB
// blocks in DATA, handed out in the order router, port captures, port
// status, port dumps, each with its header {bytes, identifier, word 2, 5}.
// The port dumps take the groups of bits 0-7 of td_opsr[86] (bit 7: the
// optical-module alarms).

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_dump.h"
#include "hap/cpuicc/rnr_err.h"

#include <cstring>
#include <vector>

namespace {

// One router block plus a capture, a status and a dump block for each of the ten ports makes 31.
// DATA must hold all 31 x 2048 = 63488 words, however few kinds the caller names, because run()
// clears the whole area.
constexpr unsigned kBlockWords = 2048, kBlocks = 31;
constexpr unsigned kRnrRecordBytes = 0x2400, kOpsr86 = 0x630;
// kCaptureKinds is the union of the kinds in kStores, and kDumpKinds is kCaptureKinds plus
// kStatusKinds. So a port with a capture or status block also has a dump block, and run() relies
// on this when it reads the registers under kDumpKinds alone.
constexpr uint32_t kRouterKinds = 0xFFF8210A, kCaptureKinds = 0xBBBB62D6, kStatusKinds = 0x8000,
                   kDumpKinds = 0xBBBBE2D6, kModuleKinds = 0xBBBB0000;
constexpr unsigned kAlarmAt = 1792, kAlarmWords = 160;

// The port number goes in from bit 20 up: offset 0x318 of port 3 is 0x49300318.
uint64_t portCsr(uint32_t offset, int n)
{
    return 0x49000000ull | offset | (static_cast<uint64_t>(n) << 20);
}

// What the port capture block takes for the kinds named: the module's
// error word (no values) or capture values c[first..] from `word` on
// (word 36 of the d14 row stays 0).
struct Store {
    uint32_t kinds;
    unsigned word, first, values;
};
// A kind may match several rows: 0x4000 puts the module word at 28 and c[0] at 44. Kind 0x10 puts
// c[1] and c[2] at words 20-23. The highest word used is 95, inside the 400 bytes (100 words) that
// the capture header announces.
constexpr Store kStores[] = {
    {0x88880000, 4, 0, 0},  {0x00002200, 12, 1, 2}, {0x00000010, 20, 1, 2}, {0x00004000, 28, 0, 0},
    {0x00004000, 44, 0, 1}, {0x22220000, 52, 0, 0}, {0x00000080, 60, 3, 2}, {0x00000004, 68, 3, 2},
    {0x11110000, 76, 0, 0}, {0x00000040, 84, 5, 2}, {0x00000002, 92, 5, 2},
};

void header(unsigned int* b, uint32_t bytes, uint32_t id, uint32_t word2)
{
    b[0] = bytes;
    b[1] = id;
    b[2] = word2;
    b[3] = 5;
}

// Block numbers of the router, the port captures, port status and port
// dumps (-1: not allocated), handed out without gaps in that order.
struct Layout {
    int router = -1;
    int capture[rnrdump::kPorts], status[rnrdump::kPorts], dump[rnrdump::kPorts];
    // With PARA[11] = 2, PARA[1] = 0x8000 and PARA[3] = 0x10 the blocks are router 0, capture[2]
    // 1, status[0] 2, dump[0] 3 and dump[2] 4. Callers must test for -1 before passing a number to
    // block().
    explicit Layout(const unsigned int* para)
    {
        int next = 0;
        if (para[11] & kRouterKinds)
            router = next++;
        for (int n = 0; n < rnrdump::kPorts; ++n)
            capture[n] = (para[1 + n] & kCaptureKinds) ? next++ : -1;
        for (int n = 0; n < rnrdump::kPorts; ++n)
            status[n] = (para[1 + n] & kStatusKinds) ? next++ : -1;
        for (int n = 0; n < rnrdump::kPorts; ++n)
            dump[n] = (para[1 + n] & kDumpKinds) ? next++ : -1;
    }
};

// One object serves one call. The helpers share the frame f for access and error state, and
// correctable_ carries a module error past the remaining reads to the end of run().
class RcRead {
public:
    RcRead(HCEInfo* info, unsigned int* data) : f(info, "CPUICC_E_RNR_RC_READ.cpp"), data_(data) {}

    int run(const unsigned int* para, const char* mode);

private:
    unsigned int* block(int b) { return data_ + static_cast<size_t>(b) * kBlockWords; }
    // A module HAP run between the automatic-return switches: 0 to go on,
    // -1 when an uncorrectable access error ends the entry (its record
    // stands); the first correctable one is kept for the end.
    int moduleHap(Component* unit, const char* name, unsigned int para, unsigned int* result);
    int units(Component*& cmuc, Component*& router, Component*& rnr);

    icc::Frame f;
    unsigned int* data_;
    HAP_ERR_T correctable_{};
};

// Each of CMUC, router, CPU and RNR must be found exactly once, since the next step works with
// element 0 of the list. The number of AOC units is not checked; only a failed lookup ends the
// entry there.
int RcRead::units(Component*& cmuc, Component*& router, Component*& rnr)
{
    IccUnits cmucs, aocs, routers, cpus, rnrs;
    const int nm = f.target("CMUC", cmucs);
    if (nm < 0)
        return -1;
    if (nm != 1) {
        f.print(__LINE__, "RNR_RC_READ CMUC %d", nm);
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CMUC});
    }
    cmuc = cmucs[0];
    f.print(__LINE__, "RNR_RC_READ HAPI_GET_TARGET CMUC OK %d %x", 1, static_cast<unsigned>(cmuc->getNo()));
    if (f.units("AOC", cmuc, aocs) < 0)
        return -1;
    const int nr = rnrerr::routerOf(f, routers);
    if (nr < 0)
        return -1;
    if (nr != 1) {
        f.print(__LINE__, "RNR_RC_READ ROUTER ERR %d", nr);
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_ROUTER});
    }
    router = routers[0];
    const int nc = rnrerr::cpuOf(f, router, cpus);
    if (nc < 0)
        return -1;
    if (nc != 1) {
        f.print(__LINE__, "RNR_RC_READ CPU ERR %d", nc);
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CPU});
    }
    const int nn = f.units("RNR", cpus[0], rnrs);
    if (nn < 0)
        return -1;
    if (nn != 1) {
        f.print(__LINE__, "RNR_RC_READ RNR ERR %d", nn);
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_RNR});
    }
    rnr = rnrs[0];
    f.print(__LINE__, "RNR_RC_READ HAPI_GET_TARGET OK %d %x", 1, static_cast<unsigned>(rnr->getNo()));
    return 0;
}

// The automatic return is off only around the call, so that the error code can be looked at here.
// An error other than the two tested gives 0 as well and is not kept in correctable_.
int RcRead::moduleHap(Component* unit, const char* name, unsigned int para, unsigned int* result)
{
    f.api->setAutoErrRtn(f.info, 0);
    const int rc = f.api->hapi_exec_hap(f.info, unit, name, "READ", &para, result);
    f.api->setAutoErrRtn(f.info, 1);
    if (rc == 0)
        return 0;
    HAP_ERR_T e{};
    f.api->getHAPErr(f.info, &e);
    if (e.code == HAP_HW_ACCESS_UE)
        return -1;
    if (e.code == HAP_HW_ACCESS_CEI && correctable_.code == 0)
        correctable_ = e;
    return 0;
}

// Units and extraction level come first, then the clearing of DATA and the block layout, then the
// ports and last the router registers. A negative result on the way returns at once, with the
// blocks filled only up to that point.
int RcRead::run(const unsigned int* para, const char* mode)
{
    f.trace(__LINE__, para, 48, data_, 0, mode);
    Component *cmuc = nullptr, *router = nullptr, *rnr = nullptr;
    if (units(cmuc, router, rnr) < 0)
        return -1;
    f.fetchFlags();
    const uint32_t linkregFlags = rnrdump::linkregFlags(f);
    std::vector<unsigned char> record(kRnrRecordBytes);
    f.api->hapi_get_currenthard_data(f.info, f.file, __LINE__, rnr, record.data(), kRnrRecordBytes);
    if (f.failed())
        return -1;
    uint64_t opsr86 = 0;
    // The record is a plain byte buffer, so the 64-bit value is copied out rather than read
    // through a cast pointer.
    std::memcpy(&opsr86, record.data() + kOpsr86, 8);
    const uint32_t level = static_cast<uint32_t>(opsr86) & 0xFF;
    const rnrdump::Groups groups = rnrdump::Groups::of(level);
    const bool alarms = level & 0x80;

    // Blocks are filled sparsely from here on; words that no named kind writes read as 0 because
    // of this.
    std::memset(data_, 0, sizeof *data_ * kBlockWords * kBlocks);
    const Layout at(para);
    uint32_t alarmPorts = 0;
    for (int n = 0; n < rnrdump::kPorts; ++n)
        if (para[1 + n] & kModuleKinds)
            alarmPorts |= 1u << n;

    const uint32_t rk = para[11];
    if (at.router >= 0)
        header(block(at.router), 0x2000, 0x90, 0x5E0);
    // Bits 19-28 stand for ports 0-9. They are part of kRouterKinds, so the router block exists
    // here. One named port is enough to have all ten read, but only the named ones are stored.
    if (rk & 0x1FF80000u) {
        for (int i = 0; i < rnrdump::kPorts; ++i) {
            unsigned long long c[3] = {};
            if (f.csrRead(rnr, portCsr(0x300, i), 3, 1, c) < 0)
                return -1;
            if (rk & (1u << (19 + i)))
                for (int j = 0; j < 3; ++j)
                    rnrdump::put64(block(at.router) + 308 - 32 * i + 2 * j, c[j]);
        }
    }

    rnrdump::PortDump dump;
    for (int n = 0; n < rnrdump::kPorts; ++n) {
        const uint32_t k = para[1 + n];
        if (at.capture[n] >= 0)
            header(block(at.capture[n]), 400, 0xA0u + static_cast<unsigned>(n), 0x180);
        // c[0..6] come from offset 0x318 and c[7] from 0x748. The array is new for each port, so
        // nothing carries over from the port before.
        unsigned long long c[8] = {};
        if (k & kDumpKinds) {
            f.print(__LINE__, "TL_%d RC_READ", n);
            if (f.csrRead(rnr, portCsr(0x318, n), 7, 1, c) < 0 || f.csrRead(rnr, portCsr(0x748, n), 1, 0, c + 7) < 0)
                return -1;
            // The module routine gets a mask with just this port's bit, and its word 31 is the
            // error word that the kStores rows without values store.
            unsigned int result[32] = {};
            if (moduleHap(cmuc, "AOC_R_CMUC_ERAS_ICC_READ", 1u << n, result) < 0)
                return -1;
            const uint32_t m = result[31];
            if (at.capture[n] >= 0) {
                unsigned int* b = block(at.capture[n]);
                for (const Store& st : kStores) {
                    if (!(k & st.kinds))
                        continue;
                    if (st.values == 0)
                        b[st.word] = m;
                    for (unsigned v = 0; v < st.values; ++v)
                        rnrdump::put64(b + st.word + 2 * v, c[st.first + v]);
                }
            }
        }
        // A status kind is also a dump kind, so c[7] has been read by now.
        if (at.status[n] >= 0) {
            unsigned int* b = block(at.status[n]);
            header(b, 0x50, 0xB0u + static_cast<unsigned>(n), 0x40);
            b[4] = b[5] = 0;
            rnrdump::put64(b + 12, c[7]);
        }
        if (at.dump[n] >= 0) {
            unsigned int* b = block(at.dump[n]);
            f.print(__LINE__, "TL_%d RCB 0xcx_READ", n);
            header(b, 0x2000, 0xC0u + static_cast<unsigned>(n), 0);
            // The object is reused for all ports; without the reset, groups not collected for this
            // port could show the previous port's values.
            dump = rnrdump::PortDump{};
            if (rnrdump::collectLists(f, rnr, n, groups, dump) < 0)
                return -1;
            const int rc = rnrdump::collectLanes(f, rnr, n, groups, linkregFlags, dump);
            if (rc < 0)
                return -1;
            rnrdump::packCaptureDump(dump, b);
            // This has to follow the packing: it clears words 856-1791, up to the alarm area,
            // whatever the packing put there.
            std::memset(b + 856, 0, (kAlarmAt - 856) * sizeof *b);
            if (alarms) {
                // Ports without a kind from kModuleKinds skip the routine and get 160 zero words.
                // The buffer has 256 words, of which the first 160 are copied.
                std::vector<unsigned int> result(256, 0);
                if ((alarmPorts >> n) & 1u) {
                    if (moduleHap(router, "AOC_R_RT_ALARM_COLLECT", 1u << n, result.data()) < 0)
                        return -1;
                }
                std::memcpy(b + kAlarmAt, result.data(), kAlarmWords * sizeof *b);
            }
        }
    }

    // Bits 31 and 30 share one pass over five words, read between blockStart and blockEnd. Bit 31
    // takes the first three to words 4-6, bit 30 the last two to words 348 and 349.
    if (rk & 0xC0000000u) {
        unsigned int w[5] = {};
        if (rnrerr::blockStart(f) < 0)
            return -1;
        for (unsigned i = 0; i < 5; ++i) {
            const int rc = f.api->hapi_i2c_read32(f.info, f.file, __LINE__, rnr, 0, (0x97u + i) << 24, 1, &w[i], 4,
                                                  ICC_SP_FLAGS);
            if (rc != 0 || f.failed()) {
                f.print(__LINE__, "HAP ERR");
                return -1;
            }
        }
        if (rnrerr::blockEnd(f) < 0)
            return -1;
        unsigned int* b = block(at.router);
        if (rk & 0x80000000u)
            std::memcpy(b + 4, w, 3 * sizeof *w);
        if (rk & 0x40000000u) {
            b[348] = w[3];
            b[349] = w[4];
        }
    }
    // The monitor data goes to words 380-891 for any router kind, even when none of the register
    // kinds below is named.
    if (at.router >= 0) {
        unsigned int* b = block(at.router);
        std::vector<unsigned int> monitor(512, 0);
        if (CPUICC_COM_XB_RT_RD(f.info, rnr, monitor.data()) != 0 || f.failed()) {
            f.print(__LINE__, "HAP ERR");
            return -1;
        }
        std::memcpy(b + 380, monitor.data(), 512 * sizeof *b);
        // The mask is bits 29, 13, 8, 3 and 1, the kinds tested below. Bit 3 has no register value
        // to store; its word 364 is 0.
        if (rk & 0x2000210Au) {
            unsigned long long x[5] = {}, last = 0;
            if (f.csrRead(rnr, 0x4A000108, 5, 1, x) < 0 || f.csrRead(rnr, 0x4A000348, 1, 0, &last) < 0)
                return -1;
            if (rk & (1u << 29))
                rnrdump::put64(b + 12, x[2]);
            if (rk & (1u << 13)) {
                rnrdump::put64(b + 340, x[0]);
                rnrdump::put64(b + 342, x[3]);
            }
            if (rk & (1u << 8)) {
                rnrdump::put64(b + 356, x[1]);
                rnrdump::put64(b + 358, x[4]);
            }
            if (rk & (1u << 3))
                b[364] = 0;
            if (rk & (1u << 1))
                rnrdump::put64(b + 372, last);
        }
    }
    f.print(__LINE__, "END");
    // The first correctable module error is reported only now, so the caller gets complete blocks
    // along with it. It takes precedence over what finish() would return.
    if (correctable_.code != 0) {
        f.err = correctable_;
        return f.report(__LINE__);
    }
    // A routine that failed on the way: the blocks are complete, the entry
    // fails with that routine's error.
    return f.finish();
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    RcRead r(info, data);
    return r.run(para, mode);
}

} // namespace

extern "C" int CPUICC_E_RNR_RC_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_RC_READ", body, mode, para, data);
}
