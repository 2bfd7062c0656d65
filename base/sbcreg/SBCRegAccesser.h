#pragma once
// libsp_sbcreg_access: register access to one board controller channel
// through the board controller driver (and so through the device layer, to
// the simulated chassis in a simulator build).
//
// The console transmit log: every controller keeps the last 8 KiB that it
// sent on its console line in a read-only register window of its slice
// (SBCREG_TXLOG_OFFSET, SBCREG_TXLOG_SIZE bytes, oldest text first, zero
// bytes where nothing was sent yet).

#include <cstddef>
#include <cstdint>

#define SBCREG_TXLOG_OFFSET 0x1C0000u
#define SBCREG_TXLOG_SIZE 8192u

class SBCRegAccesser {
public:
    // channel: 0-15 node controllers, 16-23 CMU controllers, 24 BoB controller.
    explicit SBCRegAccesser(unsigned char channel);
    ~SBCRegAccesser();
    SBCRegAccesser(const SBCRegAccesser&) = delete;
    SBCRegAccesser& operator=(const SBCRegAccesser&) = delete;

    // Fills `buffer` (SBCREG_TXLOG_SIZE bytes) with the channel's transmit
    // log. 0, -1 for a null buffer or a channel outside 0-24, or the
    // driver's failure as a negative errno.
    int readTxLogBuffer(void* buffer);

private:
    unsigned char channel_;
    int fd_;
};
