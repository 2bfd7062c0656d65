/*
 * Reads a controller's console log with a single register request to the driver, on a descriptor
 * opened at the first valid read and kept until destruction.
 */
#include "sbcreg/SBCRegAccesser.h"

#include "devlayer/DevLayer.h"
#include "kernel/sbcdrv/mbc_ioctl.h"

#include <cerrno>
#include <fcntl.h>

SBCRegAccesser::SBCRegAccesser(unsigned char channel) : channel_(channel), fd_(-1) {}

SBCRegAccesser::~SBCRegAccesser()
{
    if (fd_ >= 0)
        sp_dev_close(fd_);
}

int SBCRegAccesser::readTxLogBuffer(void* buffer)
{
    if (buffer == nullptr || channel_ >= MBC_CH_MAX)
        return -1;
    if (fd_ < 0) {
        fd_ = sp_dev_open(MBC_DEV_IO, O_RDWR | O_CLOEXEC);
        // The descriptor stays negative after a failed open, so the next call tries again.
        if (fd_ < 0)
            return errno ? -errno : -1;
    }
    static_assert(SBCREG_TXLOG_SIZE <= MBC_REG_RW_MAX, "one register request reads the whole log");
    mbc_reg_rw req{};
    req.cabinet = MBC_CABINET_BASE;
    // OR equals addition only while the channel base has the offset's bits clear.
    req.address = MBC_CH_BASE(channel_) | SBCREG_TXLOG_OFFSET;
    req.size = SBCREG_TXLOG_SIZE;
    req.data = buffer;
    if (sp_dev_ioctl(fd_, MBC_IOCTL_READ_REGISTER, &req) < 0)
        return errno ? -errno : -1;
    return 0;
}
