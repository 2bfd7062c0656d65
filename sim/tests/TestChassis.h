#pragma once
// Test fixture: a fresh root, scaled time and an in-process chassis that
// the device layer of the test program reaches.

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

// The driver's own state, for checks the requests cannot show.
#define __user
#define __iomem
extern "C" {
#include "kernel/sbcdrv/mbc_drv.h"
}
#undef __user
#undef __iomem

namespace sp::sim::test {

// Waits for POLLPRI on a device file, bounded in real time: the poll's own
// time-out runs on the scaled clock, which would shrink the bound with the
// time scale and fail on a loaded host. 1 when it came, 0 when not, -1 on
// a poll error.
inline int awaitPri(int fd, int realMs = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        pollfd p{fd, POLLPRI, 0};
        int n = sp_dev_poll(&p, 1, 10);
        if (n < 0) {
            return -1;
        }
        if (n > 0 && (p.revents & POLLPRI)) {
            return 1;
        }
        if (std::chrono::steady_clock::now() > end) {
            return 0;
        }
    }
}

class ChassisTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // Real time: a transfer's time-out runs on the scaled clock, and a
        // transfer that must end normally gets its whole time-out however
        // slow the host is. Tests of time-outs and long polls scale it up.
        timeScale("1");
        sp::sim::kernel::clearLogs();
        chassis_ = std::make_unique<VChassis>();
        chassis_->installInProcess();
        io_ = sp_dev_open(MBC_DEV_IO, O_RDWR);
        ASSERT_GE(io_, 0);
    }
    void TearDown() override
    {
        if (io_ >= 0) {
            sp_dev_close(io_);
        }
        chassis_.reset();
        unsetenv("SP_TIME_SCALE");
        sp::platform::clock::reloadScale();
    }
    Chassis& model() { return chassis_->model(); }

    // Waits (bounded, real time) until pred() holds.
    static bool waitUntil(const std::function<bool()>& pred, int ms = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    int reg(unsigned long cmd, uint32_t cab, uint32_t addr, void* data, uint32_t size, int fd = -1)
    {
        mbc_reg_rw r{cab, addr, size, data};
        return sp_dev_ioctl(fd < 0 ? io_ : fd, cmd, &r);
    }
    uint32_t read32(uint32_t addr)
    {
        uint32_t v = 0;
        EXPECT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, addr, &v, 4), 0);
        return v;
    }
    void write32(uint32_t addr, uint32_t v) { EXPECT_EQ(reg(MBC_IOCTL_SP_BOARD_W, 0, addr, &v, 4), 0); }

    static mbc_dma_req dmaReq(int ch, uint32_t cmd, uint32_t addr, void* data, uint32_t len, uint32_t timeoutMs = 3000)
    {
        mbc_dma_req r{};
        r.pid = static_cast<uint32_t>(getpid());
        r.tid = static_cast<uint32_t>(syscall(SYS_gettid));
        r.target.arg.fmt = MBC_BOARD_FMT;
        r.target.arg.target = 1u << ch;
        r.detail0 = cmd;
        r.detail1 = addr;
        r.data = data;
        r.length = len;
        r.timeout = timeoutMs;
        return r;
    }
    int dmaRead(int ch, uint32_t ramAddr, void* buf, uint32_t len, int fd = -1)
    {
        mbc_dma_req r = dmaReq(ch, 0x70000000, ramAddr, buf, len);
        return sp_dev_ioctl(fd < 0 ? io_ : fd, MBC_IOCTL_DMA_READ, &r);
    }
    int dmaWrite(int ch, uint32_t ramAddr, const void* buf, uint32_t len, int fd = -1)
    {
        mbc_dma_req r = dmaReq(ch, 0x70000000, ramAddr, const_cast<void*>(buf), len);
        return sp_dev_ioctl(fd < 0 ? io_ : fd, MBC_IOCTL_DMA_WRITE, &r);
    }
    int readError(int ch, mbc_error_info& e, int fd = -1)
    {
        e = mbc_error_info{};
        e.channel = static_cast<uint8_t>(ch);
        return sp_dev_ioctl(fd < 0 ? io_ : fd, MBC_IOCTL_READ_ERROR, &e);
    }
    // The clock at another scale for the rest of the test: 1 where a
    // transfer must not time out however slow the host is, a large one
    // where a time-out is what the test waits for.
    static void timeScale(const char* scale)
    {
        setenv("SP_TIME_SCALE", scale, 1);
        sp::platform::clock::reloadScale();
    }

    bool printed(const std::string& text)
    {
        for (auto& l : sp::sim::kernel::printkLines()) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<VChassis> chassis_;
    int io_ = -1;
};

} // namespace sp::sim::test
