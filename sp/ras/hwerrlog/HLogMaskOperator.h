#pragma once
// Builds one alarm-status enable record of all 25 board controllers and
// issues it to the board controller driver on /dev/sbc_as: read the closed
// enables, open (OR-set) or close (AND-set) enables, clear the latched
// factors, read the enable registers back. Enable bits 0x100 and 0x200
// let a controller's alarm-status factors interrupt.

#include "kernel/sbcdrv/mbc_ioctl.h"

#include <cstdint>

extern "C" {
// Opens or closes a node's enables by mode (see HLogMaskOperator::setNodeMask);
// 0 also when refused because an exclusive job runs on the node (mode 4).
int zqpdklib_setNodeASMask(unsigned int node, int mode);
}

namespace sp::hardlog {

class HLogMaskOperator {
public:
    // Record words: 0 format, 1 BOBC, 2-9 CMU controllers, 10-25 nodes.
    HLogMaskOperator();
    virtual ~HLogMaskOperator() {}

    int setTargetMask(int group, int unit, unsigned int value);
    int getMask(mbc_as_intr* out);
    // Modes: 0 read closed enables, 1 OR-set, 2 AND-set, 3 clear the
    // latched factors, 4 read the enable registers back.
    int execIOCTL(int fd, int mode);
    int reg_read(int fd);
    int clearFactAS(int fd) { return execIOCTL(fd, 3); }
    int afterInterrupt(int group, int unit, unsigned int value);
    int setNodeMask(int mode, int unit);
    int reOpenMask();

    bool busy() const { return busy_; }

private:
    uint32_t* words() { return reinterpret_cast<uint32_t*>(&record_); }
    void allOnes();

    mbc_as_intr record_;
    bool busy_ = false;
};

// Asks the job manager to reopen the enables `closed` of node `index`
// (cmu false) or CMU controller `index` (cmu true) once no job with one of
// `flags` holds `units` any more, at once when none does: an error refused
// its analysis job stays latched behind them and interrupts again then.
// 0, or the job manager's non-zero answer.
int reopenOnceFree(bool cmu, int index, uint32_t closed, uint64_t units, uint32_t flags);

} // namespace sp::hardlog
