// The SBC RAM entries of the node controllers and the chassis controller,
// and the routines that start the controllers' RAM engine.

#include "hap/sbc/sbc_ram.h"

#include <initializer_list>

namespace {

using sbc::Units;

constexpr uint32_t RAM_CTL = 0x150000;
constexpr uint32_t RAM_CTL2 = 0x150002;
constexpr uint32_t RAM_SUM = 0x150004;
constexpr uint32_t RAM_END = 0x150008;
constexpr uint32_t RAM_STATUS = 0x15000C;
constexpr uint32_t RAM_ERRBITS = 0x150010;
// Status bits tested below. Before each start the whole status register is written with ones, so
// that a later read reflects the new run.
constexpr uint32_t RAM_STATUS_DONE = 0x40000000;
constexpr uint32_t RAM_STATUS_BUSY = 0x08000000;
constexpr uint32_t RAM_STATUS_ERROR = 0x02000000;
constexpr uint32_t RAM_IO_INIT = 0x79000000;
constexpr uint32_t RAM_IO_CHECK = 0x78000000;
constexpr uint32_t RAM_IO_SUM = 0x7A000000;
// Largest piece handed to one RAM read or write call, 32 KiB.
constexpr uint32_t RAM_CHUNK = 0x8000;
constexpr uint32_t CSUM_HEADER = 0x20000;
constexpr int BOBC_CONTROLLER = 24;

// One register write: offset, value and width in bytes, the width being 1, 2 or 4 as sbc::wr takes
// it.
struct RegWrite {
    uint32_t offset;
    uint32_t value;
    unsigned int bytes;
};

// Writes the registers in order. Returns -1 when automatic return ended
// the writes, else 0, with `bad` set when a write returned non-zero.
int writeRegs(HCEInfo* info, Units& units, std::initializer_list<RegWrite> regs, bool& bad)
{
    for (const RegWrite& r : regs) {
        // A failed write does not end the list while automatic return is off; bad collects the
        // failures for the caller to judge after the last write.
        bad |= sbc::wr(info, SBC_AT, units, r.offset, r.value, r.bytes) != 0;
        if (sbc::autoRtn(info))
            return -1;
    }
    return 0;
}

// Engine start shared by Initialize and MemCheck: end address, status
// cleared, engine armed, then the I/O request (write for the
// initialisation, read for the check).
int startEngine(HCEInfo* info, Units& units, int controller, uint32_t cmd, bool write)
{
    // The end address is the last byte of the controller's RAM, one less than the ramSize of its
    // descriptor: 0x01000000 gives 0x00FFFFFF for a node, 0x10000000 gives 0x0FFFFFFF for the
    // chassis controller.
    const uint32_t end = controller == BOBC_CONTROLLER ? 0x0FFFFFFF : 0x00FFFFFF;
    bool bad = false;
    if (writeRegs(info, units, {{RAM_END, end, 4}, {RAM_STATUS, 0xFFFFFFFF, 4}, {RAM_CTL, 0x2000, 2}}, bad) != 0)
        return -1;
    sbc::Api* a = sbc::api(info);
    // The request carries no data, only the command word, and it is issued even if a register
    // write failed; the result then is still -1.
    bad |= (write ? a->hapi_sbc_io_write(info, SBC_AT, units, cmd, 0, nullptr, 0)
                  : a->hapi_sbc_io_read(info, SBC_AT, units, cmd, 0, nullptr, 0)) != 0;
    if (sbc::autoRtn(info))
        return -1;
    return bad ? -1 : 0;
}

enum RamMode { M_READ, M_WRITE, M_INIT, M_DIAG, M_IDIAG, M_CSUM, M_IIDIAGC };

// State of one call, passed to each mode routine. Registers are reached through ctl and RAM
// contents through ram; ramEntry makes sure both have a first unit before a routine indexes them.
// hap is a reference and must outlive the call.
struct RamCtx {
    HCEInfo* info;
    const sbc::RamHap& hap;
    Units ctl;
    Units ram;
    int controller;
};

// Moves para[1] bytes between data and the RAM from offset para[0], in pieces of at most
// RAM_CHUNK. A length of 0x12000 becomes two pieces of 0x8000 and one of 0x2000. data must hold
// the full length, since nothing here can check its size.
int ramTransfer(RamCtx& c, RamMode m, const unsigned int* para, unsigned int* data)
{
    const bool read = m == M_READ;
    const uint32_t off = para[0], len = para[1];
    if (off % 4 != 0)
        return sbc::fail(c.info, SBC_AT, HAP_ARG_PARA_CEI, read ? 2 : 5, c.ctl[0], {off});
    if (len % 4 != 0)
        return sbc::fail(c.info, SBC_AT, HAP_ARG_PARA_CEI, read ? 3 : 6, c.ctl[0], {len});
    // Offset and length come from outside (node requests): a range past the
    // controller's RAM, or one that wraps 32 bits, is refused before any access.
    if (static_cast<uint64_t>(off) + len > c.hap.ramSize)
        return sbc::fail(c.info, SBC_AT, HAP_ARG_PARA_CEI, read ? 3 : 6, c.ctl[0], {len, off});
    // Tested after the checks above, so an empty transfer with a bad offset is still refused.
    if (len == 0)
        return 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
    sbc::Api* a = sbc::api(c.info);
    // The node controller's read attempts every chunk and then reports the
    // first that failed; everything else stops at the first failure.
    const bool allChunks = read && !c.hap.bobc;
    // Automatic return is off during the loop so that a failed chunk comes back as a return code
    // and the following chunks are still read.
    if (allChunks)
        a->setAutoErrRtn(c.info, 0);
    bool failed = false;
    uint32_t firstBad = 0;
    for (uint32_t done = 0; done < len; done += RAM_CHUNK) {
        const uint32_t n = len - done < RAM_CHUNK ? len - done : RAM_CHUNK;
        int rc = read ? a->hapi_sbcram_read(c.info, SBC_AT, c.ram, off + done, bytes + done, n)
                      : a->hapi_sbcram_write(c.info, SBC_AT, c.ram, off + done, bytes + done, n);
        if (!allChunks && sbc::autoRtn(c.info))
            return -1;
        // Only the first failing offset is kept, since the single error record made after the loop
        // names one address.
        if (rc != 0 && !failed) {
            failed = true;
            firstBad = off + done;
            if (!allChunks)
                break;
        }
    }
    if (allChunks)
        a->setAutoErrRtn(c.info, 1);
    if (failed)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 4, c.ram[0], {firstBad});
    return 0;
}

// Reads the error bits of a RAM check and reports them: `points` are the
// error points of a failed read, error bits 0xa0, 0x50 and of neither.
// With `controllerWord` the detail words carry the controller first.
int reportCheck(RamCtx& c, uint32_t status, std::initializer_list<unsigned int> points, Component* readFailUnit,
                bool controllerWord)
{
    // Ends in -1 on every path, since it is called only for a run that did not finish properly.
    // The list must hold four points, in the order they are indexed here.
    const unsigned int* p = points.begin();
    uint32_t bits = 0;
    int rc = sbc::rd(c.info, SBC_AT, c.ctl, RAM_ERRBITS, bits, 1);
    if (sbc::autoRtn(c.info))
        return -1;
    if (rc != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, p[0], readFailUnit);
    const uint32_t ctlNo = static_cast<uint32_t>(c.controller);
    // The 0xA0 group is tested first and wins when both groups are set: bits 0x90 contain 0x80 and
    // 0x10 and are reported as HAP_HW_DIAG_UE.
    if (bits & 0xA0)
        return controllerWord ? sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, p[1], c.ram[0], {ctlNo, bits})
                              : sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, p[1], c.ram[0], {bits});
    if (bits & 0x50)
        return controllerWord ? sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_MCE, p[2], c.ram[0], {ctlNo, bits})
                              : sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_MCE, p[2], c.ram[0], {bits});
    return controllerWord ? sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, p[3], c.ram[0], {ctlNo, status})
                          : sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, p[3], c.ram[0], {bits, status});
}

// para[0] selects the steps: 0 starts the engine and then checks the result, 1 only starts it, 2
// only checks an earlier start. Any other value is refused before the hardware is touched.
int ramStartCheck(RamCtx& c, RamMode m, const unsigned int* para)
{
    // Error points of one mode, by the step that failed; nameStart tells whether a failed start
    // names the controller as error unit. The zeros of kInit are never reported, because INIT
    // returns before reportCheck.
    struct Points {
        unsigned start, read, errRead, ue, mce, other, para;
        bool nameStart;
    };
    static const Points kInit{8, 9, 0, 0, 0, 0, 11, true};
    static const Points kDiag{12, 13, 14, 15, 16, 17, 18, false};
    static const Points kIdiag{19, 20, 21, 22, 23, 24, 25, true};
    const Points& pt = m == M_INIT ? kInit : (m == M_DIAG ? kDiag : kIdiag);
    const uint32_t sub = para[0];
    if (sub == 0 || sub == 1) {
        // Each start returns 0 or -1, so the sum is non-zero when at least one failed. IDIAG
        // issues both, initialisation first, even if that one fails.
        int r = 0;
        if (m == M_INIT || m == M_IDIAG)
            r += Initialize(c.info, c.ctl, c.controller);
        if (m == M_DIAG || m == M_IDIAG)
            r += MemCheck(c.info, c.ctl, c.controller);
        if (r != 0 && sbc::autoRtn(c.info))
            return -1;
        if (r != 0)
            return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, pt.start, pt.nameStart ? c.ctl[0] : nullptr);
        if (sub == 1)
            return 0;
    }
    if (sub != 0 && sub != 2)
        return sbc::fail(c.info, SBC_AT, HAP_ARG_PARA_CEI, pt.para, c.ctl[0], {sub});
    uint32_t status = 0;
    int rc = sbc::rd(c.info, SBC_AT, c.ctl, RAM_STATUS, status, 4);
    if (sbc::autoRtn(c.info))
        return -1;
    if (rc != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, pt.read);
    if (status & RAM_STATUS_DONE)
        return 0;
    // A failed initialisation is reported with the bare status; the error bits are read for the
    // two check modes only.
    if (m == M_INIT)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 10, c.ram[0], {status});
    return reportCheck(c, status, {pt.errRead, pt.ue, pt.mce, pt.other}, nullptr, false);
}

int ramReadWord(RamCtx& c, uint32_t off, uint32_t& v)
{
    unsigned char b[4] = {};
    int rc = sbc::api(c.info)->hapi_sbcram_read(c.info, SBC_AT, c.ram, off, b, 4);
    // The word is stored low byte first: bytes 04 03 02 01 give 0x01020304. It is put together by
    // shifts, so the result does not depend on the host's byte order.
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return rc;
}

// Lets the engine sum the region named by the header and compares the result with the sum stored
// in RAM. para[0] works as in ramStartCheck: 0 runs and checks, 1 only runs, 2 only checks.
int ramCheckSum(RamCtx& c, const unsigned int* para)
{
    const uint32_t sub = para[0];
    if (sub > 2)
        return sbc::fail(c.info, SBC_AT, HAP_ARG_PARA_CEI, 32, c.ctl[0], {sub});
    // The header names the region and where its expected sum lies; it is
    // read for every run and check, and must lie inside the RAM.
    uint32_t sumOff = 0, start = 0, length = 0;
    int bad = ramReadWord(c, CSUM_HEADER, sumOff);
    if (sbc::autoRtn(c.info))
        return -1;
    bad |= ramReadWord(c, CSUM_HEADER + 4, start);
    if (sbc::autoRtn(c.info))
        return -1;
    bad |= ramReadWord(c, CSUM_HEADER + 8, length);
    if (sbc::autoRtn(c.info))
        return -1;
    // The three reads are judged together, so with automatic return off a failure in one of them
    // gives a single record with point 26.
    if (bad != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 26);
    // The additions are done in 64 bits so that a large header value cannot wrap and pass. A zero
    // length is refused as well, because the end address computed below is start + length - 1.
    if (static_cast<uint64_t>(sumOff) + 4 > c.hap.ramSize || length == 0 ||
        static_cast<uint64_t>(start) + length > c.hap.ramSize)
        return sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, 34, c.ram[0], {sumOff, start, length});

    if (sub != 2) {
        bool failed = false;
        // The end register takes the last byte of the region: start 0x1000 with length 0x200 gives
        // 0x11FF. The old status and sum are cleared before the engine is armed, and the request
        // with the start address follows last.
        if (writeRegs(c.info, c.ctl,
                      {{RAM_END, start + length - 1, 4}, {RAM_STATUS, 0xFFFFFFFF, 4}, {RAM_CTL2, 0, 2},
                       {RAM_SUM, 0, 4}, {RAM_CTL, 0x2000, 2}},
                      failed) != 0)
            return -1;
        failed |= sbc::api(c.info)->hapi_sbc_io_read(c.info, SBC_AT, c.ctl, RAM_IO_SUM, start, nullptr, 0) != 0;
        if (sbc::autoRtn(c.info))
            return -1;
        if (failed)
            return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 26);
        if (sub == 1)
            return 0;
    }
    // With para[0] equal to 2 control comes straight here, so status and sum are those of a run
    // started by an earlier call.
    uint32_t status = 0;
    int rc = sbc::rd(c.info, SBC_AT, c.ctl, RAM_STATUS, status, 4);
    if (sbc::autoRtn(c.info))
        return -1;
    if (rc != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 27, c.ctl[0]);
    if (!(status & RAM_STATUS_DONE))
        return sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, 28, c.ram[0], {status});
    uint32_t sum = 0;
    rc = sbc::rd(c.info, SBC_AT, c.ctl, RAM_SUM, sum, 4);
    if (sbc::autoRtn(c.info))
        return -1;
    if (rc != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 29, c.ctl[0]);
    // The stored sum is expected to be 0xAA higher than the engine's, modulo 32 bits: an engine
    // sum of 0x100 matches a stored 0x1AA.
    sum += 0xAA;
    uint32_t expected = 0;
    rc = ramReadWord(c, sumOff, expected);
    if (sbc::autoRtn(c.info))
        return -1;
    if (rc != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 30, c.ram[0]);
    if (sum != expected)
        return sbc::fail(c.info, SBC_AT, HAP_HW_DIAG_UE, 31, c.ram[0], {sum, expected, start, length, sumOff});
    return 0;
}

// Waits for a busy engine and judges the status of an idle one; it starts nothing and takes no
// parameters.
int ramBusyWait(RamCtx& c)
{
    sbc::Api* a = sbc::api(c.info);
    uint32_t status = 0;
    int rc = sbc::rd(c.info, SBC_AT, c.ctl, RAM_STATUS, status, 4);
    if (sbc::autoRtn(c.info))
        return -1;
    if (rc != 0)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 43, c.ctl[0]);
    if (status & RAM_STATUS_BUSY) {
        // At most 17 waits with 16 status reads between them: the 17th wait is printed and then
        // the loop ends without another read, giving error point 49.
        for (int n = 1; n <= 17; ++n) {
            a->hapi_wait(c.info, SBC_AT, 4096);
            if (sbc::autoRtn(c.info))
                return -1;
            a->hapi_print(c.info, SBC_AT, "XXXX poling ... %d XXXX", n);
            if (n == 17)
                break;
            rc = sbc::rd(c.info, SBC_AT, c.ctl, RAM_STATUS, status, 4);
            if (sbc::autoRtn(c.info))
                return -1;
            if (rc != 0)
                return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 43, c.ctl[0]);
            if (!(status & RAM_STATUS_BUSY))
                return 0;
        }
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 49, c.ctl[0], {BOBC_CONTROLLER});
    }
    // The error bit is tested before the done bit, so a status with both set counts as a failure.
    if (status & RAM_STATUS_ERROR)
        return sbc::fail(c.info, SBC_AT, HAP_HW_ACCESS_UE, 50, c.ctl[0], {BOBC_CONTROLLER});
    if (status & RAM_STATUS_DONE)
        return 0;
    // Neither busy, failed nor done: the error bits decide, with the controller number put first
    // in the detail words.
    return reportCheck(c, status, {44, 45, 46, 47}, c.ctl[0], true);
}

int ramEntry(HCEInfo* info, const sbc::RamHap& hap, const char* mode, const unsigned int* para, unsigned int* data)
{
    sbc::Api* a = sbc::api(info);
    a->hapi_trace_hap_arg(info, SBC_AT, para, 8, data, 0, mode);
    // The controller number is a placeholder until the mode is known; no routine that uses it runs
    // before it is set.
    RamCtx c{info, hap, {}, {}, 0};
    int n = sbc::target(info, SBC_AT, hap.ctlKind, c.ctl);
    if (n < 0)
        return -1;
    if (n < 1 || c.ctl.empty())
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 0);
    n = sbc::target(info, SBC_AT, hap.ramKind, c.ram);
    if (n < 0)
        return -1;
    if (n < 1 || c.ram.empty())
        return sbc::fail(info, SBC_AT, HAP_ARG_UNIT_CEI, 1);
    // The order must match RamMode, because the index found here is cast to it. A node controller
    // searches only the first five names, so CSUM and IIDIAGC are refused there as unknown modes.
    static const char* const kModes[] = {"READ", "WRITE", "INIT", "DIAG", "IDIAG", "CSUM", "IIDIAGC"};
    const int modes = hap.bobc ? 7 : 5;
    int m = -1;
    for (int i = 0; i < modes && m < 0; ++i) {
        if (a->checkMode(info, mode, kModes[i]))
            m = i;
    }
    if (m < 0)
        return sbc::fail(info, SBC_AT, HAP_ARG_MODE_CEI, hap.bobc ? 33 : 26, c.ctl[0]);
    // The chassis controller has a fixed number, on which startEngine picks the end address; a
    // node controller uses the number of its first unit.
    c.controller = hap.bobc ? BOBC_CONTROLLER : c.ctl[0]->getNo();
    switch (static_cast<RamMode>(m)) {
    case M_READ:
    case M_WRITE:
        return ramTransfer(c, static_cast<RamMode>(m), para, data);
    case M_CSUM:
        return ramCheckSum(c, para);
    case M_IIDIAGC:
        return ramBusyWait(c);
    default:
        return ramStartCheck(c, static_cast<RamMode>(m), para);
    }
}

} // namespace

// Starts the initialisation and returns without waiting for it to end: 0 when the request was
// accepted, else -1. Completion has to be read from the status register, as ramStartCheck does.
int Initialize(HCEInfo* info, std::vector<Component*> units, int controller)
{
    return startEngine(info, units, controller, RAM_IO_INIT, true);
}

// Same start sequence with the check command, issued as a read request; the result likewise covers
// the start only.
int MemCheck(HCEInfo* info, std::vector<Component*> units, int controller)
{
    return startEngine(info, units, controller, RAM_IO_CHECK, false);
}

namespace sbc {

// The last field is the RAM size in bytes, the limit for transfers and check-sum regions. It has
// to agree with the end addresses in startEngine.
const RamHap RAM_NODE{"SBC_NODE_SBCRAM", KIND_NODE, KIND_RAM_NODE, false, 0x01000000};
const RamHap RAM_BOBC{"SBC_BOBC_SBCRAM", KIND_BOBC, KIND_RAM_BOBC, true, 0x10000000};

int sbcram(HCEInfo* info, const RamHap& hap, const char* mode, const unsigned int* para, unsigned int* data)
{
    // guard calls the lambda before it returns, so capturing the arguments by reference is enough.
    return guard(info, hap.name, [&] { return ramEntry(info, hap, mode, para, data); });
}

} // namespace sbc
