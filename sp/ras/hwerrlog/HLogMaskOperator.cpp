/*
 * Builds a record with one enable word per board controller and hands it to the driver or the job
 * manager. setTargetMask and setNodeMask fill in words, and execIOCTL then applies the whole
 * record, so a word that should change nothing must be neutral: zero for an OR-set, all ones for
 * an AND-set. The record is a member and keeps its words between calls. zqpdklib_setNodeASMask
 * wraps the node modes for C callers.
 */
#include "ras/hwerrlog/HLogMaskOperator.h"

#include "devlayer/DevLayer.h"
#include "jobqueue/JobQueue.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"
#include "sbcfd/SbcFd.h"

#include <cerrno>
#include <cstring>

namespace sp::hardlog {
namespace {

constexpr uint32_t kEnableOffset = 0x40180; // alarm-status enable register of a controller
constexpr int kBobcWord = 1, kCmucWord = 2, kNodeWord = 10;

// Marks the operator busy for one operation, whatever its outcome.
class Busy {
public:
    // Works on the operator's own flag through the reference, so the flag drops on every return
    // path, early errors included. It feeds busy() and locks nothing.
    explicit Busy(bool& b) : b_(b) { b_ = true; }
    ~Busy() { b_ = false; }
    // A copy would clear the flag on its own destruction, while the operation was still running.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& b_;
};

bool unitInRange(int unit) { return unit >= 1 && unit <= 17; }

} // namespace

HLogMaskOperator::HLogMaskOperator()
{
    memset(&record_, 0, sizeof record_);
    record_.intr.fmt = MBC_BOARD_FMT;
}

void HLogMaskOperator::allOnes()
{
    // Starts at word 1 to keep the format word. ANDing with all ones changes nothing, so the
    // caller then only lowers the bits to be closed.
    for (int w = 1; w < 26; ++w) {
        words()[w] = 0xFFFFFFFFu;
    }
}

// Changes the record only; no controller is affected until execIOCTL sends it. On -5 the record is
// unchanged.
int HLogMaskOperator::setTargetMask(int group, int unit, unsigned int value)
{
    const int n = nodeOfUnit(unit), c = cmucOfUnit(unit);
    switch (group) {
    case 0:
        words()[kBobcWord] = value;
        hlogTrace().debug(0xf0010001, unit, group, value, group);
        return 0;
    case 2:
        if (c < 0 || c > 7) {
            return -5;
        }
        words()[kCmucWord + c] = value;
        hlogTrace().debug(0xf0010002, unit, 2, value, 0);
        return 0;
    case 1:
        // Unit 17 names no node: its word would be past the record.
        if (n < 0 || n > 15) {
            return -5;
        }
        words()[kNodeWord + n] = value;
        hlogTrace().debug(0xf0010003, unit, 1, value, 0);
        return 0;
    default:
        return -5;
    }
}

int HLogMaskOperator::getMask(mbc_as_intr* out)
{
    if (out == nullptr) {
        return -5;
    }
    *out = record_;
    return 0;
}

int HLogMaskOperator::execIOCTL(int fd, int mode)
{
    int rc;
    switch (mode) {
    case 0:
        rc = sp_dev_ioctl(fd, MBC_IOCTL_READ_AS_MASK, &record_);
        break;
    case 1:
        rc = sp_dev_ioctl(fd, MBC_IOCTL_ORSET_AS_MASK, &record_);
        break;
    case 2:
        rc = sp_dev_ioctl(fd, MBC_IOCTL_ANDSET_AS_MASK, &record_);
        break;
    case 3:
        // Clearing sends no record, so the enable words prepared so far are kept.
        rc = sp_dev_ioctl(fd, MBC_IOCTL_CLEAR_FACT_AS, nullptr);
        break;
    case 4:
        rc = reg_read(fd);
        break;
    default:
        hlogTrace().error(0xf0050000, mode, 0, 0, 0);
        return -5;
    }
    // Any non-zero result becomes -1; the original code and errno survive only in the trace.
    if (rc != 0) {
        hlogTrace().error(0xf0050001, mode, rc, errno, 0);
        return -1;
    }
    return 0;
}

// Tries all 25 registers even when some fail and returns the last failure's code, or 0.
// Controllers lie 0x200000 apart: node 3 is at 0x40180 + 0x600000 = 0x640180 and goes to word 13.
// The CMU controllers continue where a node 16 would be, at 0x2040180, and the BOBC follows them.
int HLogMaskOperator::reg_read(int fd)
{
    int last = 0;
    auto readOne = [&](uint32_t address, int word, unsigned long id, int no) {
        uint32_t value = 0; // cleared before each read
        mbc_reg_rw rw;
        memset(&rw, 0, sizeof rw);
        rw.cabinet = 0;
        rw.address = address;
        rw.size = 4;
        rw.data = &value;
        const int rc = sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_R, &rw);
        if (rc != 0) {
            hlogTrace().error(id, no, last, errno, 0);
            last = rc;
        }
        words()[word] = value;
    };
    for (int n = 0; n < 16; ++n) {
        readOne(kEnableOffset + 0x200000u * n, kNodeWord + n, 0xf0060000, n);
    }
    for (int c = 0; c < 8; ++c) {
        readOne(0x2040180u + 0x200000u * c, kCmucWord + c, 0xf0060001, c);
    }
    readOne(0x3040180u, kBobcWord, 0xf0060002, 0);
    return last;
}

int HLogMaskOperator::afterInterrupt(int group, int unit, unsigned int value)
{
    if (!unitInRange(unit)) {
        return -5;
    }
    Busy b(busy_);
    // Clearing comes before opening, because a factor still latched would interrupt again once its
    // enable opened. If the clear fails, the enables are left alone.
    if (execIOCTL(global_sbcfd_as, 3) != 0) {
        return -1;
    }
    // With this flag set the call succeeds after the clear without opening anything.
    if (checkDebugFlag(4, 2)) {
        hlogTrace().info(0xf0020000, unit, group, 0, 0);
        return 0;
    }
    if (setTargetMask(group, unit, value) != 0) {
        return -5;
    }
    return execIOCTL(global_sbcfd_as, 1);
}

// Modes 1 and 3 close enables, the others open them. Modes 0 and 4 set the same bits and differ
// here only in their trace; the job check for mode 4 is made in zqpdklib_setNodeASMask.
int HLogMaskOperator::setNodeMask(int mode, int unit)
{
    if (!unitInRange(unit) || mode >= 7) {
        return -5;
    }
    if (mode < 0) {
        hlogTrace().error(0xf0040000, unit, 1, mode, 0);
        return -1;
    }
    const int n = nodeOfUnit(unit), c = cmucOfUnit(unit);
    // Unit 17 names no node, and node 15 has no following node for mode 5:
    // their words would lie past the record's 16 node words.
    if (n > 15 || (mode == 5 && n + 1 > 15)) {
        hlogTrace().error(0xf0040000, unit, 1, mode, 0);
        return -5;
    }
    Busy b(busy_);
    uint32_t* w = words();
    int ioctlMode = 1;
    switch (mode) {
    case 0:
        w[kNodeWord + n] = 0x300;
        hlogTrace().info(0xf0040001, unit, 1, n, 0);
        break;
    case 1:
        // Must run before the single words are set, or it would overwrite them. The masks
        // 0xFFFFFEFF and 0xFFFFFDFF then close just bit 0x100 of the node and bit 0x200 of the CMU
        // controller.
        allOnes();
        w[kNodeWord + n] = ~0x100u;
        w[kCmucWord + c] = ~0x200u;
        ioctlMode = 2;
        hlogTrace().info(0xf0040002, unit, 1, n, c);
        break;
    case 2:
        w[kNodeWord + n] = 0x200;
        w[kCmucWord + c] = 0x200;
        hlogTrace().info(0xf0040003, unit, 1, n, c);
        break;
    case 3:
        allOnes();
        w[kNodeWord + n] = ~0x100u;
        ioctlMode = 2;
        hlogTrace().info(0xf0040007, unit, 1, n, 0);
        break;
    case 4:
        w[kNodeWord + n] = 0x300;
        hlogTrace().info(0xf0040004, unit, 1, n, 0);
        break;
    case 5:
        w[kNodeWord + n] = 0x200;
        w[kNodeWord + n + 1] = 0x200;
        w[kCmucWord + c] = 0x200;
        hlogTrace().info(0xf0040005, unit, 2, 0, 0);
        break;
    case 6:
        w[kNodeWord + n] = 0x200;
        hlogTrace().info(0xf0040006, unit, 1, n, 0);
        break;
    }
    return execIOCTL(global_sbcfd_as, ioctlMode);
}

int reopenOnceFree(bool cmu, int index, uint32_t closed, uint64_t units, uint32_t flags)
{
    // The index selects an array element below, so it is checked against the 8 CMU controllers or
    // 16 nodes first.
    if (index < 0 || index >= (cmu ? 8 : 16)) {
        return -5;
    }
    mbc_as_intr rec;
    memset(&rec, 0, sizeof rec);
    rec.intr.fmt = MBC_BOARD_FMT;
    (cmu ? rec.intr.u.quorva.cmuc[index] : rec.intr.u.quorva.node[index]) = closed;
    return Job_CheckMaskOpen(&rec, nullptr, units, flags, 0, 0);
}

int HLogMaskOperator::reOpenMask()
{
    Busy b(busy_);
    // An OR-set of 0x200 leaves the 0x100 enables as they are.
    for (int w = 1; w < 26; ++w) {
        words()[w] = 0x200;
    }
    return execIOCTL(global_sbcfd_as, 1);
}

} // namespace sp::hardlog

extern "C" int zqpdklib_setNodeASMask(unsigned int node, int mode)
{
    try {
        // A new operator per call starts from a zeroed record, so words the mode does not name add
        // nothing to an OR-set.
        sp::hardlog::HLogMaskOperator op;
        // Node 3 becomes unit 4. Numbers above 16 pass unchanged, and from 18 on setNodeMask
        // refuses them.
        const int unit = node <= 16 ? static_cast<int>(node) + 1 : static_cast<int>(node);
        if (mode == 4) {
            uint32_t area[64];
            memset(area, 0, sizeof area);
            // The test guards both the shift, undefined from 64 on, and the later index into the
            // 64 entries of area.
            const int rc = node < 64 ? Job_CurrentQueueCheck(1ull << node, area) : -1;
            if (rc != 0) {
                sp::hardlog::hlogTrace().error(0xf00f0003, unit, 2, mode, rc);
                return rc;
            }
            if (area[node] & JOB_FLAG_EXCLUSIVE) {
                sp::hardlog::hlogTrace().info(0xf00f0002, unit, 2, mode, node);
                return 0;
            }
        }
        const int rc = op.setNodeMask(mode, unit);
        sp::hardlog::hlogTrace().debug(0xf00f0000, unit, 2, mode, rc);
        if (rc != 0) {
            sp::hardlog::hlogTrace().error(0xf00f0001, unit, 2, mode, rc);
        }
        return rc;
    } catch (...) {
        // Exceptions must not cross the C interface, so they end here as -1.
        return -1;
    }
}
